// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/components/TimeText.h"

#include <gtest/gtest.h>
#include <limits>

// Negative, NaN and infinite inputs all give "0:00". Fractions are dropped, so 65.9 gives "1:05",
// and minutes never roll into hours, so 3661 gives "61:01".
TEST(TimeText, FormatsMinutesAndTwoDigitSeconds)
{
    struct Case
    {
        double seconds;
        const char* expected;
    };
    const Case cases[] = {
        {0.0, "0:00"},
        {-3.0, "0:00"},
        {std::numeric_limits<double>::quiet_NaN(), "0:00"},
        {std::numeric_limits<double>::infinity(), "0:00"},
        {-std::numeric_limits<double>::infinity(), "0:00"},
        {65.9, "1:05"},
        {59.999, "0:59"},
        {75.9, "1:15"},
        {3661.0, "61:01"},
        {3725.0, "62:05"},
        {4500.0, "75:00"},
        // Far beyond any song: still minutes and seconds, no overflow.
        {1e12 + 7.0, "16666666666:47"},
    };
    // Streaming the input seconds names the failing case.
    for (const Case& c : cases)
        EXPECT_EQ(timeText(c.seconds), QString::fromLatin1(c.expected)) << c.seconds;
}
