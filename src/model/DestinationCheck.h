// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>
#include <optional>

/// Checks on a path before a file is written there or read from it. Writers put a temporary file
/// beside the destination and rename it into place; that must never replace a device, a FIFO or
/// a folder, and an output must never be one of the inputs. Blocking file-system calls; any thread.
namespace DestinationCheck {

/// Nothing when a new regular file may take the place of `path`: nothing is there, a regular
/// file is there, or a link is there whose target is a regular file or missing (the rename
/// replaces the link itself). Otherwise the reason, "Not a regular file: PATH".
std::optional<QString> refusal(const QString& path);

/// Nothing when `path` is a regular file (after following links) that can be opened without
/// blocking; otherwise "Not a regular file: PATH". Nothing is opened.
std::optional<QString> readableRefusal(const QString& path);

/// True when both paths name one file: the same device and inode when both exist, else the same
/// path once links are resolved (a file about to be written is compared by where it would be).
bool isSameFile(const QString& first, const QString& second);

/// "Not a regular file: PATH".
QString notRegularText(const QString& path);

} // namespace DestinationCheck
