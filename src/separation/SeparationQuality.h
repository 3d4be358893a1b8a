// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

/// How the built-in engine separates. Standard: htdemucs; high: htdemucs_ft (four models, about
/// four times slower); best: every stem from the model made for it (Recipes says which).
enum class SeparationQuality
{
    standard,
    high,
    best
};
