// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>
#include <chrono>

/// The temporary folders our runs make ("vela_run_…" for the script, "vela_ff_…",
/// "vela_spleeter_…" and "vela_…" made by the script, "vela_cli_…" for the command line, "vela_child_…" where
/// a child starts) are removed when a run ends; a run killed outright leaves them behind. At start those
/// older than `maxAge` are removed, only folders of the current user, links never followed. Blocking; any
/// thread.
namespace TemporaryLeftovers {

void removeStale(const QString& temporaryDirectory, std::chrono::hours maxAge = std::chrono::hours(24));

} // namespace TemporaryLeftovers
