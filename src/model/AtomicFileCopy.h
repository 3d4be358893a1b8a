// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>
#include <optional>

/// Copies a file to a destination the user chose, in one step: the bytes go to a new private
/// file in the destination's folder, which is then renamed over the destination. A failed copy
/// leaves an existing file as it was, and a link at the destination is replaced, never followed.
/// Blocking; any thread.
namespace AtomicFileCopy {

/// Nothing on success (copying a file onto itself is a success that writes nothing), else the
/// reason for the log and the failed stage.
std::optional<QString> copy(const QString& source, const QString& destination);

} // namespace AtomicFileCopy
