// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

/// How far one stem of a running separation is written (a "stem_frames" line): its first
/// `frames` frames can be read from `partial` now; `path` is where the finished stem will be,
/// `total` its length then. A plain value; any thread.
struct StemFrames
{
    QString stem;
    QString path;
    QString partial;
    qint64 frames = 0;
    qint64 total = 0;
};
