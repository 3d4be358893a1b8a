// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "separation/DecodedLine.h"

#include <QCoroTask>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <coroutine>
#include <memory>

class ChildProcess;
class ProtocolReader;
class SeparationEngine;
class URLBag;

/// The built-in separator kept running between runs (`--batch -`), so that a batch of songs
/// loads the model once: each song is one "INPUT<TAB>OUTPUT_DIR" line on the program's standard
/// input and ends with the program's "complete" or "error" for it. The engine's stage, progress
/// and log follow the song as they follow a program run for one song. Made and owned by the
/// engine (its QObject parent); main thread only.
class SeparatorSession : public QObject
{
    Q_OBJECT

public:
    /// Starts `program` with `arguments` (which make it read songs from standard input).
    SeparatorSession(SeparationEngine& engine, const QString& program, const QStringList& arguments);
    /// Stops the program if it still runs (see ChildProcess); a song still waited for resolves
    /// with nothing, and its waiter must not touch the engine any more.
    ~SeparatorSession() override;

    const QStringList& arguments() const { return m_arguments; }
    /// False once the program has exited or could not be launched.
    bool isRunning() const;
    ChildProcess* process() const { return m_child; }

    /// Whether a path can travel in one line of the program's input (no tab, no line break).
    static bool canCarry(const QString& path);
    /// The line that hands one song to the program.
    static QByteArray songLine(const QString& input, const QString& outputDir);

    /// Hands one song to the program and resolves once it has ended: with the files announced
    /// for it that lie in `outputDir`. A program that exits during the song fails the engine's
    /// stage (unless cancelling) and ends the session. One song at a time.
    QCoro::Task<QList<QUrl>> separate(QString input, QString outputDir);

    /// Ends the program's input: it exits once the current song (if any) is done.
    void close();

private:
    class SongEnd;

    void takeLine(DecodedLine&& line);
    void endSong();
    void resumeWaiter();

    SeparationEngine& m_engine;
    QStringList m_arguments;
    ChildProcess* m_child = nullptr;
    std::unique_ptr<ProtocolReader> m_reader;
    bool m_songRunning = false;
    // The program said the song's last word ("complete" or "error") before anything else ended it.
    bool m_songReported = false;
    std::coroutine_handle<> m_waiter;
    // Cleared when this object goes while a song is waited for.
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};
