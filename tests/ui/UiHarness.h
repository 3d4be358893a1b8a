// SPDX-License-Identifier: GPL-3.0-or-later
// A private application state for widget tests: preferences in a scratch file, every dialog
// answered with a canned value, the audio engine on the null output and the separation engine in
// temporary folders.
#pragma once

#include "app/AppState.h"
#include "app/PlatformServices.h"
#include "audio/AudioEngine.h"
#include "audio/IAudioOutput.h"
#include "model/StemCategory.h"
#include "model/StemTrack.h"
#include "separation/EngineEnvironment.h"
#include "separation/SeparationEngine.h"

#include "CannedDialogs.h"
#include <QCoreApplication>
#include <QCoroTask>
#include <QDir>
#include <QFile>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <functional>

#include <gtest/gtest.h>
#include <memory>
#include <sndfile.h>
#include <vector>

/// An output that cannot start, as on a machine without a sound device.
class NoDeviceOutput final : public IAudioOutput
{
public:
    std::optional<QString> start(PlaybackRenderer&, double, int) override
    {
        return QStringLiteral("no audio device");
    }
    void stop() override { }
    bool isRunning() const override { return false; }
    double latencySeconds() const override { return 0.0; }
};

class UiHarness
{
public:
    /// The audio engine plays through `output`, or the null output when none is given.
    explicit UiHarness(std::unique_ptr<IAudioOutput> output = {})
        : settings(dir.filePath(QStringLiteral("settings.ini")), QSettings::IniFormat)
        , audio(output ? new AudioEngine(std::move(output)) : new AudioEngine(AudioOutputKind::null))
        , separator(new SeparationEngine(privateEnvironment()))
        , state(&settings, &dialogs, audio, separator)
    {
        audio->setParent(&state);
        separator->setParent(&state);
        state.setLanguage(Language::english);
    }

    QString path(const QString& name) const { return dir.filePath(name); }

    /// A 16-bit WAV file of `frames` frames of silence.
    QUrl writeWav(const QString& name, int rate = 44100, int channels = 2, int frames = 44100)
    {
        SF_INFO info {};
        info.samplerate = rate;
        info.channels = channels;
        info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
        const QString file = path(name);
        SNDFILE* sf = sf_open(QFile::encodeName(file).constData(), SFM_WRITE, &info);
        EXPECT_NE(sf, nullptr);
        std::vector<short> samples(static_cast<std::size_t>(frames) * channels, 0);
        if (frames > 0)
            sf_writef_short(sf, samples.data(), frames);
        sf_close(sf);
        return QUrl::fromLocalFile(file);
    }

    /// A mono WAV file of `seconds` at 8 kHz holding a quiet constant.
    QUrl writeStem(const QString& name, double seconds = 2.0)
    {
        SF_INFO info {};
        info.samplerate = 8000;
        info.channels = 1;
        info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
        const QString file = path(name);
        SNDFILE* sf = sf_open(QFile::encodeName(file).constData(), SFM_WRITE, &info);
        EXPECT_NE(sf, nullptr);
        std::vector<short> samples(static_cast<std::size_t>(seconds * info.samplerate), 1000);
        sf_writef_short(sf, samples.data(), static_cast<sf_count_t>(samples.size()));
        sf_close(sf);
        return QUrl::fromLocalFile(file);
    }

    /// Loads one stem per id into the mixer as a finished separation would.
    StemTrackList loadStems(const QStringList& ids, double seconds = 2.0)
    {
        StemTrackList tracks;
        for (const QString& id : ids) {
            const StemCategory category = StemCategory::category(id).value_or(StemCategory::other());
            tracks.append(StemTrackPtr::create(category, writeStem(id + QStringLiteral(".wav"), seconds),
                localizedName(id, Language::english)));
        }
        QCoro::waitFor(state.adoptTracks(tracks));
        EXPECT_TRUE(audio->isLoaded());
        return tracks;
    }

    /// A plain file that is not audio.
    QUrl writeText(const QString& name)
    {
        QFile file(path(name));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("not audio\n");
        return QUrl::fromLocalFile(file.fileName());
    }

    QTemporaryDir dir;
    QSettings settings;
    CannedDialogs dialogs;
    AudioEngine* audio;
    SeparationEngine* separator;
    AppState state;

private:
    EngineEnvironment privateEnvironment()
    {
        EngineEnvironment env;
        QDir root(dir.path());
        root.mkpath(QStringLiteral("tmp"));
        root.mkpath(QStringLiteral("home"));
        env.temporaryDirectory = root.filePath(QStringLiteral("tmp"));
        env.venvDirectory = root.filePath(QStringLiteral("venv"));
        env.homeDirectory = root.filePath(QStringLiteral("home"));
        env.userName = QStringLiteral("tester");
        // Never the user's own downloaded models.
        env.modelsDirectory = root.filePath(QStringLiteral("models"));
        return env;
    }
};

/// Runs the event loop until `condition` holds or `ms` pass; true when it held.
inline bool waitUntil(const std::function<bool()>& condition, int ms = 3000)
{
    return QTest::qWaitFor(condition, ms);
}

/// Lets queued work (a drop's hand-over, deferred deletes) run.
inline void settle()
{
    for (int i = 0; i < 3; ++i)
        QCoreApplication::processEvents();
}
