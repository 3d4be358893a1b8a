// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "model/SeparationRequest.h"
#include "separation/EngineEnvironment.h"
#include "separation/SeparationEngine.h"

#include <QCoroTask>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QStringList>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <memory>

/// The longest gap between ticks of a 10 ms main-thread timer, measured from construction until
/// `stop()`: how long the main thread was held up while the engine worked.
class MainThreadGapMeter
{
public:
    MainThreadGapMeter()
    {
        m_ticker.setInterval(10);
        QObject::connect(&m_ticker, &QTimer::timeout,
            [this] { m_longestGapMs = std::max(m_longestGapMs, m_sinceTick.restart()); });
        m_sinceTick.start();
        m_ticker.start();
    }

    void stop() { m_ticker.stop(); }
    qint64 longestGapMs() const { return m_longestGapMs; }

private:
    QElapsedTimer m_sinceTick;
    QTimer m_ticker;
    qint64 m_longestGapMs = 0;
};

/// A private world for one engine test: temporary, data and home folders of its own, no
/// interpreter candidates, no login shells. Tests add the fakes they need.
class EngineHarness
{
public:
    EngineHarness()
    {
        QDir root(m_root.path());
        root.mkpath(QStringLiteral("tmp"));
        root.mkpath(QStringLiteral("home"));
        root.mkpath(QStringLiteral("out"));
        environment.temporaryDirectory = root.filePath(QStringLiteral("tmp"));
        environment.venvDirectory = root.filePath(QStringLiteral("data/VELA Divud/venv"));
        environment.homeDirectory = root.filePath(QStringLiteral("home"));
        environment.userName = QStringLiteral("tester");
        environment.loginShellTimeout = std::chrono::seconds(5);
        environment.cancelGracePeriod = std::chrono::milliseconds(500);
        QFile input(root.filePath(QStringLiteral("Song.mp3")));
        input.open(QIODevice::WriteOnly);
    }

    /// A fake interpreter or shell of tests/fixtures/interpreters.
    static QString fake(const QString& name)
    {
        return QStringLiteral(VELA_TEST_DATA) + QStringLiteral("/interpreters/") + name;
    }

    QString path(const QString& relative) const { return QDir(m_root.path()).filePath(relative); }

    std::unique_ptr<SeparationEngine> makeEngine() const
    {
        return std::make_unique<SeparationEngine>(environment);
    }

    /// The input "Song.mp3" into the folder "out", with the given kinds (and "other").
    SeparationRequest request(const QSet<QString>& ids) const
    {
        return SeparationRequest::make(QUrl::fromLocalFile(path(QStringLiteral("Song.mp3"))),
            QUrl::fromLocalFile(path(QStringLiteral("out"))), ids);
    }

    /// The folder the run writes its stems into.
    QString stemFolder() const { return path(QStringLiteral("out/VELA Divud — Song")); }

    EngineEnvironment environment;

private:
    QTemporaryDir m_root;
};

/// The log without its "[time] " prefixes.
inline QStringList withoutTimes(const QStringList& log)
{
    QStringList lines;
    for (const QString& entry : log)
        lines.append(entry.mid(entry.indexOf(QStringLiteral("] ")) + 2));
    return lines;
}

/// Runs a task to its end on a nested event loop.
template<typename T> T await(QCoro::Task<T>&& task)
{
    return QCoro::waitFor(std::move(task));
}

/// Whether a call recorded by a fake interpreter (VELA_FAKE_RECORD) ran in a private folder of
/// its own: made in the temporary folder for it, not ours, and gone once it ended.
inline bool ranInPrivateFolder(const QString& recordedFolder)
{
    const QString prefix = QDir(QDir::tempPath()).filePath(QStringLiteral("vela_child_"));
    return recordedFolder.startsWith(prefix) && recordedFolder != QDir::currentPath()
        && !QFileInfo::exists(recordedFolder);
}
