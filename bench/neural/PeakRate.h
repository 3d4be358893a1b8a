// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

/// The machine's measured arithmetic rates in GFLOP/s, 0 where the CPU lacks the instructions.
struct PeakRate
{
    double fmaFloat32 = 0; // a tight loop of independent 512-bit fused multiply-adds
    double dotBfloat16 = 0; // the same with bfloat16 pair dot products into float32
    double gemmFloat32 = 0; // a large matrix product through the compute library
    double gemmBfloat16 = 0;

    static PeakRate measure(int threads);
};
