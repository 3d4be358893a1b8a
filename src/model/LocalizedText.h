// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "model/Language.h"

#include <QString>

/// Every text of the main window that changes with the language.
enum class TextId
{
    separateAndExportText,
    separatingText,
    cancelText,
    inputFileText,
    dropAudioFileText,
    orText,
    chooseText,
    outputFolderText,
    noFolderSelectedText,
    chooseFolderText,
    whatToExtractText,
    allText,
    noneText,
    readyToSeparateText,
    loadingModelText,
    processingAudioText,
    savingFilesText,
    separationCompleteText,
    separationFailedText,
    cancelledText,
    checkingBackendsText,
    buildingOtherText,
    noVaderLoadedText,
    exportMixText,
    exportingMixText,
    exportStemFileText,
    openFolderText,
    fileMenuText,
    openText,
    settingsText,
    quitText,
    windowMenuText,
    showLogText,
    playbackUnavailableText,
    mixExportedText,
    stemExportedText,
    stemFileExportedText,
    helpMenuText,
    aboutText,
    exportWithSpeedAndPitchText,
    exportLoopOnlyText,
    speedText,
    pitchText,
    loopText,
    loopButtonText,
    speedHelpText,
    pitchHelpText,
    loopHelpText,
    waitingForSeparationText,
    exportAfterSeparationText,
};

/// The text for an id in a language; every id has all four translations. Any thread.
QString text(TextId id, Language language);
