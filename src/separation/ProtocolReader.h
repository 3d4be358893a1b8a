// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "separation/BackendMessage.h"
#include "separation/DecodedLine.h"
#include "separation/LineSplitter.h"

#include <QByteArray>
#include <QPointer>
#include <QString>
#include <memory>

class SeparationEngine;
class URLBag;

/// Reads one separation child's output: standard output as JSON lines that move the engine's
/// stage, progress, model and log and collect the announced stem files; standard error as free
/// text for the log. Lines are cut from the byte stream whole, however the reads split them.
/// One reader per run; main thread only. Does nothing once the engine is gone.
class ProtocolReader
{
public:
    ProtocolReader(SeparationEngine& engine, std::shared_ptr<URLBag> bag);

    /// From now on a "stem_done" file that does not lie in `folder` once links are resolved is
    /// ignored with a log line (a "complete" list names such files in the log), so a child can
    /// never make the application load, list, mix or copy a file elsewhere. An empty folder
    /// accepts every file.
    void acceptFilesOnlyIn(const QString& folder);

    /// A chunk of the child's standard output.
    void readStandardOutput(const QByteArray& chunk);
    /// A chunk of the child's standard error: logged as one "[stderr] " entry.
    void readStandardError(const QByteArray& chunk);
    /// The streams have ended: a last line without a line feed is handled now.
    void finish();

    /// Handles one whole line of standard output (without its line feed).
    void handleLine(QByteArrayView line);
    /// Handles one line already decoded (on a reading thread): a message is applied, other text
    /// is logged as it is, undecodable bytes are dropped.
    void applyLine(DecodedLine&& line);
    /// Applies one decoded message to the engine and the bag.
    static void handleMessage(SeparationEngine& engine, URLBag& bag, const BackendMessage& message);

private:
    // False (after logging why) when the message names a file outside the accepted folder.
    bool acceptsFiles(const BackendMessage& message);
    bool isInAcceptedFolder(const QString& path) const;

    QPointer<SeparationEngine> m_engine;
    bool m_restrictFiles = false;
    QString m_acceptedFolder;
    std::shared_ptr<URLBag> m_bag;
    LineSplitter m_lines;
    // The first bytes of a character that a standard-error read cut in two.
    QByteArray m_errorTail;
};
