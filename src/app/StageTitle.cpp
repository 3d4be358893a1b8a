// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/StageTitle.h"

#include "model/LocalizedText.h"

namespace StageTitle {

// An idle stage reads as complete when stems are already loaded, so a song reopened with its stems
// shows the same title as one just separated.
QString title(const SeparationStage& stage, bool hasLoadedTracks, Language language)
{
    using K = SeparationStage::Kind;
    switch (stage.kind()) {
    case K::idle:
        return text(hasLoadedTracks ? TextId::separationCompleteText : TextId::readyToSeparateText, language);
    case K::complete:
        return text(TextId::separationCompleteText, language);
    case K::checkingBackend:
        return text(TextId::checkingBackendsText, language);
    case K::loadingModel:
        // The separator's own stage name says what the table's text says, in English only.
        if (stage.text().isEmpty() || stage.text() == QLatin1String("Loading Demucs"))
            return text(TextId::loadingModelText, language);
        // Any other stage name from the separator is shown as given, untranslated.
        return stage.text();
    case K::processingAudio:
        // The fraction is truncated, not rounded: 0.999 gives "99%", and 100% appears only once
        // the fraction reaches 1.
        return text(TextId::processingAudioText, language) + QLatin1Char(' ')
            + QString::number(static_cast<long long>(stage.fraction() * 100)) + QLatin1Char('%');
    case K::savingFiles:
        return text(TextId::savingFilesText, language);
    case K::buildingOther:
        return text(TextId::buildingOtherText, language);
    case K::failed:
        return text(TextId::separationFailedText, language);
    case K::cancelled:
        return text(TextId::cancelledText, language);
    }
    // Reached only for a kind value outside the listed cases, which gets an empty title.
    return {};
}

QString subtitle(const SeparationStage& stage, int loadedTrackCount)
{
    // The failure's own text wins over the stem count, even when stems are loaded.
    if (stage.kind() == SeparationStage::Kind::failed)
        return stage.text();
    if (loadedTrackCount > 0)
        return QString::number(loadedTrackCount) + QStringLiteral(" stems loaded");
    return {};
}

} // namespace StageTitle
