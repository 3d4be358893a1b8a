// SPDX-License-Identifier: GPL-3.0-or-later
#include "separation/CpuFeatures.h"

#include <gtest/gtest.h>

// A flag counts only as a whole space-separated word after the colon of a line that starts with
// "flags". The model name, the bugs line, a longer flag such as avx512_bf16x, and a line with no
// colon never match.
TEST(CpuFeatures, FlagsAreWholeWordsOfTheFlagsLine)
{
    const QByteArray cpuinfo = "processor\t: 0\nmodel name\t: Some CPU with amx_bf16 in its name\n"
                               "flags\t\t: fpu avx512f avx512_bf16x avx512_vnni\nbugs\t\t: amx_bf16\n"
                               "flags\t\t: fpu avx512_bf16\n";
    EXPECT_TRUE(CpuFeatures::listsFlag(cpuinfo, "avx512f"));
    EXPECT_TRUE(CpuFeatures::listsFlag(cpuinfo, "avx512_vnni")) << "the last word of the line";
    // The later flags line does list avx512_bf16 exactly, yet the answer is false, so only the
    // first flags line is consulted.
    EXPECT_FALSE(CpuFeatures::listsFlag(cpuinfo, "avx512_bf16")) << "a longer flag is another flag";
    EXPECT_FALSE(CpuFeatures::listsFlag(cpuinfo, "amx_bf16")) << "only the flags line counts";
    EXPECT_FALSE(CpuFeatures::listsFlag("", "fpu"));
    EXPECT_FALSE(CpuFeatures::listsFlag("flags without a colon fpu\n", "fpu"));
}
