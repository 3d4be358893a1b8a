// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <string>

/// A separator killed outright could leave its hidden work files among the stems: the
/// converted input (".vela-input-…", from versions that named it) and the scratch stems kept
/// for later steps (".vela-TRACK-PID.wav", e.g. ".vela-vocals-123.wav"). Before a run writes into a
/// folder, those of the current user whose process is gone are removed; links are never
/// followed. Blocking; any thread.
namespace OutputLeftovers {

/// Returns how many files were removed.
int remove(const std::string& folder);

} // namespace OutputLeftovers
