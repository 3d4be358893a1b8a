// SPDX-License-Identifier: GPL-3.0-or-later
// Presses Separate on a song with the built-in engine, as the window does, and plays the stems
// as soon as the mixer shows them, through the null output (a real-time clock without a
// device). Prints when the rows appeared, when the first frame was heard, whether playback ever
// waited for the separation (and for how long), when the separation ended, and the machine's
// load, which matters on a shared machine.
//
//   listen_while_separating MODEL.th SONG WORK_FOLDER [QUALITY]
//
// MODEL.th is placed in WORK_FOLDER/models under the name of the quality's model (Standard:
// htdemucs), so any checkpoint of that architecture serves (real, or random full-size weights).
#include "app/AppState.h"
#include "app/NoDialogs.h"
#include "audio/AudioEngine.h"
#include "separation/ModelCatalog.h"
#include "separation/SeparationEngine.h"

#include <QCoreApplication>
#include <QCoroTask>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QSettings>
#include <QTimer>
#include <cstdio>

namespace {

QString loadAverage()
{
    QFile file(QStringLiteral("/proc/loadavg"));
    return file.open(QIODevice::ReadOnly)
        ? QString::fromLatin1(file.readAll()).section(QLatin1Char(' '), 0, 2)
        : QStringLiteral("?");
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (argc < 4) {
        std::fprintf(stderr, "usage: %s MODEL.th SONG WORK_FOLDER [standard|high]\n", argv[0]);
        return 2;
    }
    const QString work = QDir(QString::fromLocal8Bit(argv[3])).absolutePath();
    const QString quality = argc > 4 ? QString::fromLocal8Bit(argv[4]) : QStringLiteral("standard");
    QDir root(work);
    for (const char* folder : {"tmp", "home", "models", "out"})
        root.mkpath(QString::fromLatin1(folder));
    EngineEnvironment env;
    env.temporaryDirectory = root.filePath(QStringLiteral("tmp"));
    env.venvDirectory = root.filePath(QStringLiteral("venv"));
    env.homeDirectory = root.filePath(QStringLiteral("home"));
    env.modelsDirectory = root.filePath(QStringLiteral("models"));
    env.separatorProgram = QStringLiteral(VELA_SEPARATE_PATH);
    const ModelCatalog::Entry* entry = ModelCatalog::find(
        quality == QLatin1String("high") ? QStringLiteral("htdemucs_ft") : QStringLiteral("htdemucs"));
    for (const QString& name : entry->files) {
        const QString placed = QDir(env.modelsDirectory).filePath(name);
        if (!QFile::exists(placed) && !QFile::link(QFile::decodeName(argv[1]), placed)) {
            std::fprintf(stderr, "cannot place the model at %s\n", qPrintable(placed));
            return 1;
        }
    }

    QSettings settings(root.filePath(QStringLiteral("settings.ini")), QSettings::IniFormat);
    NoDialogs dialogs;
    auto* audio = new AudioEngine(AudioOutputKind::null);
    auto* separator = new SeparationEngine(env);
    AppState state(&settings, &dialogs, audio, separator);
    audio->setParent(&state);
    separator->setParent(&state);
    state.setEngineKind(SeparationEngineKind::builtIn);
    state.setQuality(
        quality == QLatin1String("high") ? SeparationQuality::high : SeparationQuality::standard);
    state.setPlaysWhileSeparating(true);
    state.loadInputFile(QUrl::fromLocalFile(QFile::decodeName(argv[2])));
    state.setOutputFolder(QUrl::fromLocalFile(root.filePath(QStringLiteral("out"))));

    QElapsedTimer clock;
    qint64 rowsAt = -1;
    qint64 heardAt = -1;
    qint64 waitStarted = -1;
    qint64 waited = 0;
    int waits = 0;
    QObject::connect(&state, &AppState::playingWhileSeparatingChanged, [&] {
        if (state.isPlayingWhileSeparating() && rowsAt < 0) {
            rowsAt = clock.elapsed();
            audio->play();
            std::printf("rows shown after      %8.2f s\n", rowsAt / 1000.0);
            std::fflush(stdout);
        }
    });
    QObject::connect(audio, &AudioEngine::isWaitingForSeparationChanged, [&] {
        if (audio->isWaitingForSeparation()) {
            ++waits;
            waitStarted = clock.elapsed();
            std::printf("waiting at %8.2f s of the song, %8.2f s after Separate\n", audio->currentTime(),
                waitStarted / 1000.0);
        } else if (waitStarted >= 0) {
            waited += clock.elapsed() - waitStarted;
            std::printf("  went on after %.2f s\n", (clock.elapsed() - waitStarted) / 1000.0);
            waitStarted = -1;
        }
        std::fflush(stdout);
    });
    // The separator's own steps (model loaded, separating), to tell its share from the player's.
    QObject::connect(separator, &SeparationEngine::stageChanged, [&] {
        if (separator->stage().kind() != SeparationStage::Kind::processingAudio)
            std::printf("  stage \"%s\" at %.2f s\n", qPrintable(separator->stage().text()),
                clock.elapsed() / 1000.0);
        std::fflush(stdout);
    });
    QTimer poll;
    poll.setInterval(2);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (heardAt < 0 && audio->mixer().position() > 0) {
            heardAt = clock.elapsed();
            std::printf(
                "first frame heard at  %8.2f s (load %s)\n", heardAt / 1000.0, qPrintable(loadAverage()));
            std::fflush(stdout);
        }
    });
    poll.start();

    const QString loadBefore = loadAverage();
    clock.start();
    QCoro::waitFor(state.startSeparation());
    const qint64 doneAt = clock.elapsed();
    if (waitStarted >= 0)
        waited += doneAt - waitStarted;
    std::printf("stage: %s\n", qPrintable(separator->stage().text()));
    std::printf("separation done after %8.2f s\n", doneAt / 1000.0);
    std::printf("playback position     %8.2f s of %.2f s\n", audio->currentTime(), audio->totalDuration());
    std::printf("waits for separation  %d (%.2f s in all)\n", waits, waited / 1000.0);
    std::printf("load average before: %s, after: %s\n", qPrintable(loadBefore), qPrintable(loadAverage()));
    return separator->stage().kind() == SeparationStage::Kind::complete ? 0 : 1;
}
