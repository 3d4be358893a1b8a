// SPDX-License-Identifier: GPL-3.0-or-later
// A separation listened to while it runs: the application state with the built-in engine set to
// a fake separator that writes its stems segment by segment, each segment only once the test
// opens its gate, and an audio output the test renders by hand.
#pragma once

#include "../audio/AudioTestSupport.h"
#include "CannedDialogs.h"
#include "app/AppState.h"
#include "audio/AudioEngine.h"
#include "separation/SeparationEngine.h"

#include <QDir>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>
#include <memory>

class ListeningRun : public ::testing::Test
{
protected:
    static constexpr std::int64_t kSegment = 16384; // two of the player's chunks
    static constexpr std::int64_t kSegments = 4;

    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        QDir root(m_dir.path());
        for (const char* folder : {"tmp", "home", "gate", "out"})
            root.mkpath(QString::fromLatin1(folder));
        EngineEnvironment env;
        env.temporaryDirectory = path("tmp");
        env.venvDirectory = path("venv");
        env.homeDirectory = path("home");
        env.userName = QStringLiteral("tester");
        env.modelsDirectory = path("models");
        env.cancelGracePeriod = std::chrono::milliseconds(2000);
        env.separatorProgram = QStringLiteral(VELA_TEST_DATA "/app/fake-separate-streaming");
        qputenv("FAKE_GATE", path("gate").toUtf8());
        qputenv("FAKE_SEGMENTS", QByteArray::number(kSegments));
        qputenv("FAKE_SEGMENT_FRAMES", QByteArray::number(kSegment));

        m_settings = std::make_unique<QSettings>(path("settings.ini"), QSettings::IniFormat);
        m_audio = new AudioEngine(std::make_unique<AudioTestSupport::ManualOutput>());
        m_separator = new SeparationEngine(env);
        m_state = std::make_unique<AppState>(m_settings.get(), &m_dialogs, m_audio, m_separator);
        m_audio->setParent(m_state.get());
        m_separator->setParent(m_state.get());
        m_state->setLanguage(Language::english);
        m_state->setEngineKind(SeparationEngineKind::builtIn);
        m_state->setPlaysWhileSeparating(true);
        m_state->loadInputFile(
            AudioTestSupport::writeWav(path("Song.wav"), 44100, 2, 100, [](long long, int) { return 0.0f; }));
        m_state->setOutputFolder(QUrl::fromLocalFile(path("out")));
        // "kick" is made from the whole drums at the end; vocals and "other" grow.
        m_state->setSelectedCategoryIDs({QStringLiteral("vocals"), QStringLiteral("kick")});
    }
    void TearDown() override
    {
        qunsetenv("FAKE_GATE");
        qunsetenv("FAKE_SEGMENTS");
        qunsetenv("FAKE_SEGMENT_FRAMES");
    }

    QString path(const char* name) const { return m_dir.filePath(QString::fromUtf8(name)); }
    QString stemFolder() const { return path("out/VELA Divud — Song"); }
    /// Lets the fake separator write segment `gate` (a number), or complete ("end").
    void open(const char* gate)
    {
        QFile file(path("gate") + QLatin1Char('/') + QString::fromUtf8(gate));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    /// Renders as a device would, while the event loop takes the separator's news, until the
    /// mixer has held still at one frame for a while (waiting) or reached `until`; returns where.
    std::int64_t playOn(std::int64_t until = -1)
    {
        std::int64_t at = -1;
        int still = 0;
        (void)QTest::qWaitFor(
            [&] {
                m_audio->waitUntilBuffered(200);
                const std::int64_t before = m_audio->mixer().position();
                AudioTestSupport::render(m_audio->mixer(), 2, 1024, 256);
                m_audio->updatePosition();
                at = m_audio->mixer().position();
                still = at == before ? still + 1 : 0;
                return (until >= 0 && at >= until) || (until < 0 && still >= 20);
            },
            10000);
        return at;
    }

    QTemporaryDir m_dir;
    std::unique_ptr<QSettings> m_settings;
    CannedDialogs m_dialogs;
    AudioEngine* m_audio = nullptr;
    SeparationEngine* m_separator = nullptr;
    std::unique_ptr<AppState> m_state;
};
