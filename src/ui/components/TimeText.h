// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

/// A duration in seconds as minutes, a colon and two-digit seconds ("1:05", "75:00"; minutes are
/// never wrapped into hours). Not-a-number, infinite and negative durations give "0:00". Any thread.
QString timeText(double seconds);
