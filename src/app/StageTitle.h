// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "model/Language.h"
#include "separation/SeparationStage.h"

#include <QString>

/// The status header's words for where a separation stands, shared by the mixer panel and the
/// command line's status line. Any thread.
namespace StageTitle {
/// The title for a stage; an idle stage with loaded stems reads as complete.
QString title(const SeparationStage& stage, bool hasLoadedTracks, Language language);
/// The failure text for a failed stage, "N stems loaded" with loaded stems, otherwise empty.
QString subtitle(const SeparationStage& stage, int loadedTrackCount);
} // namespace StageTitle
