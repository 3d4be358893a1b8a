// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

/// Checks of the paths a command is given, made before anything is read or written; each returns
/// the reason for a usage error, or an empty string when the path is fine.
namespace PathChecks {

/// "Not an executable file: PATH" unless `path` is an executable regular file.
QString executableRefusal(const QString& path);

/// "Not a regular file: PATH" when something other than a regular file is at `path`, which a
/// rename would replace (a device, a FIFO, a folder).
QString destinationRefusal(const QString& path);

/// Why the arguments cannot be used: one of them is not valid UTF-8, so the file it names could
/// not be found again under that name, nor a file be written under it.
QString invalidArgument(int argc, char** argv);

/// Why the WAV and FLAC files of `folder` cannot all be used: one has a name that is not valid UTF-8.
QString invalidWavNameIn(const QString& folder);

} // namespace PathChecks
