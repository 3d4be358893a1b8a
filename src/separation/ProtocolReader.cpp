// SPDX-License-Identifier: GPL-3.0-or-later
#include "separation/ProtocolReader.h"

#include "separation/ModelFailureText.h"
#include "separation/ModelStore.h"
#include "separation/SeparationEngine.h"
#include "separation/URLBag.h"
#include "separation/Utf8Text.h"

#include <QFileInfo>
#include <QUrl>
#include <cmath>

namespace {

// A whole number of frames a stem can have; anything else is not a frame count.
std::optional<qint64> frameCount(const std::optional<double>& value)
{
    constexpr double kLimit = 9007199254740992.0; // 2^53: every whole number below is exact
    // Rejects a missing value, a negative one, NaN, infinity and anything with a fraction. NaN
    // fails the negated range test because every comparison with NaN is false. For example, 12.5
    // fails the floor test, while 44100.0 passes and becomes 44100.
    if (!value || !(*value >= 0.0 && *value < kLimit) || *value != std::floor(*value))
        return std::nullopt;
    return qint64(*value);
}

std::optional<StemFrames> stemFrames(const BackendMessage& message)
{
    const std::optional<qint64> frames = frameCount(message.frames);
    const std::optional<qint64> total = frameCount(message.total);
    // The message is usable only when it names the stem and both files and carries whole frame
    // counts, with no more frames written than the total. A message with frames 50000 and total
    // 44100 is dropped whole rather than clamped.
    if (!message.stem || !message.path || !message.partial || !frames || !total || *frames > *total)
        return std::nullopt;
    return StemFrames {*message.stem, *message.path, *message.partial, *frames, *total};
}

} // namespace

// The engine is held through a QPointer, which turns null when the engine object is destroyed, and
// every handler below checks it first. The bag is shared and lives as long as this reader holds
// it.
ProtocolReader::ProtocolReader(SeparationEngine& engine, std::shared_ptr<URLBag> bag)
    : m_engine(&engine)
    , m_bag(std::move(bag))
{
}

void ProtocolReader::acceptFilesOnlyIn(const QString& folder)
{
    // The folder is resolved once, with links followed. A folder that does not exist gives an
    // empty path; restriction then stays on, so isInAcceptedFolder refuses every file.
    m_restrictFiles = !folder.isEmpty();
    m_acceptedFolder = m_restrictFiles ? QFileInfo(folder).canonicalFilePath() : QString();
}

bool ProtocolReader::isInAcceptedFolder(const QString& path) const
{
    if (!m_restrictFiles)
        return true;
    if (m_acceptedFolder.isEmpty() || path.isEmpty())
        return false;
    const QFileInfo file(path);
    // A file that does not exist (yet) is judged by the folder it would be in.
    QString resolved = file.canonicalFilePath();
    // A file that exists is resolved through all its links. For one that does not, its folder is
    // resolved and the bare name is appended. A dangling link is refused, since its target cannot
    // be checked.
    if (resolved.isEmpty()) {
        const QString folder = QFileInfo(file.absolutePath()).canonicalFilePath();
        if (folder.isEmpty() || file.fileName().isEmpty() || file.isSymLink())
            return false;
        resolved = folder + QLatin1Char('/') + file.fileName();
    }
    // The added slash keeps out a sibling with a common prefix. With the folder /out, /out2/a.wav
    // fails and /out/a.wav passes; the folder itself also fails.
    return resolved.startsWith(m_acceptedFolder + QLatin1Char('/'));
}

bool ProtocolReader::acceptsFiles(const BackendMessage& message)
{
    if (message.type == QLatin1String("stem_done") && message.path && !isInAcceptedFolder(*message.path)) {
        m_engine->appendLog(QStringLiteral("Ignored a stem outside the output folder: ") + *message.path);
        return false;
    }
    // A stem being written names two files: where it is read now and where it will be.
    if (message.type == QLatin1String("stem_frames")) {
        for (const std::optional<QString>& file : {message.partial, message.path}) {
            if (file && !isInAcceptedFolder(*file)) {
                m_engine->appendLog(QStringLiteral("Ignored a stem outside the output folder: ") + *file);
                return false;
            }
        }
    }
    // Files outside the folder in a complete list are only logged, not refused, because
    // handleMessage takes no file from that list. The count it logs still includes them.
    if (message.type == QLatin1String("complete") && message.vader) {
        for (const BackendStem& stem : *message.vader) {
            if (!isInAcceptedFolder(stem.path))
                m_engine->appendLog(QStringLiteral("Ignored a stem outside the output folder: ") + stem.path);
        }
    }
    return true;
}

void ProtocolReader::readStandardOutput(const QByteArray& chunk)
{
    if (chunk.isEmpty())
        return;
    // Each whole line cut from the stream goes to handleLine, so a line split across two reads is
    // handled once its end arrives.
    m_lines.feed(chunk, [this](QByteArrayView line) { handleLine(line); });
}

void ProtocolReader::readStandardError(const QByteArray& chunk)
{
    if (chunk.isEmpty() || !m_engine)
        return;
    // The first bytes of a character cut at the end of a read are held back and put in front of
    // the next chunk. A chunk ending in the first byte of a two-byte character logs without it,
    // and the next read decodes both bytes together.
    QByteArray bytes = m_errorTail + chunk;
    const qsizetype tail = Utf8Text::incompleteTailLength(bytes);
    m_errorTail = bytes.right(tail);
    bytes.chop(tail);
    if (bytes.isEmpty())
        return;
    const std::optional<QString> text = Utf8Text::decode(bytes);
    // A chunk that still fails to decode is dropped without a log line.
    if (!text)
        return;
    m_engine->appendLog(QStringLiteral("[stderr] ") + text->trimmed());
}

void ProtocolReader::finish()
{
    m_lines.finish([this](QByteArrayView line) { handleLine(line); });
    // A cut character left over on standard error is discarded, not logged.
    m_errorTail.clear();
}

void ProtocolReader::handleLine(QByteArrayView line)
{
    if (m_engine)
        applyLine(DecodedLine::decode(line));
}

void ProtocolReader::applyLine(DecodedLine&& line)
{
    if (!m_engine)
        return;
    // A line carries either a message or plain text. When neither is set, as for undecodable
    // bytes, nothing happens. The folder check runs only on this path; calling handleMessage
    // directly applies a message unchecked.
    if (line.message) {
        if (acceptsFiles(*line.message))
            handleMessage(*m_engine, *m_bag, *line.message);
    } else if (line.text)
        m_engine->appendLog(*line.text);
}

void ProtocolReader::handleMessage(SeparationEngine& engine, URLBag& bag, const BackendMessage& message)
{
    const QString& type = message.type;
    if (type == QLatin1String("stem_done") && message.path)
        bag.append(QUrl::fromLocalFile(*message.path));

    // The model is set before the stage, so a download text in the same message names the model it
    // announces.
    if (type == QLatin1String("stage")) {
        if (message.model)
            engine.setCurrentModel(*message.model);
        // A download says which model and how large, by the name the user knows.
        if (message.name == QLatin1String("Downloading model"))
            engine.setStage(
                SeparationStage::loadingModel(ModelFailureText::downloading(engine.currentModel())));
        else if (message.name)
            engine.setStage(SeparationStage::loadingModel(*message.name));
        // The log gets a line even for a stage without a name, with the name left empty.
        engine.appendLog(QStringLiteral("Stage: ") + message.name.value_or(QString()));
    } else if (type == QLatin1String("progress")) {
        // A progress message without a value counts as 0.
        const double fraction = message.progress.value_or(0.0);
        engine.setProgressValue(fraction);
        engine.setStage(SeparationStage::processingAudio(fraction));
    } else if (type == QLatin1String("stem_done")) {
        engine.setStage(SeparationStage::savingFiles());
        if (message.path)
            engine.noteStemDone(*message.path);
        engine.appendLog(
            QStringLiteral("Stem ready: ") + message.stem.value_or(message.path.value_or(QString())));
    } else if (type == QLatin1String("stem_frames")) {
        // Sent after every piece of every stem: too many for the log, and the stage stays.
        if (const std::optional<StemFrames> frames = stemFrames(message))
            engine.noteStemFrames(*frames);
    } else if (type == QLatin1String("complete")) {
        const qsizetype count = message.vader ? message.vader->size() : 0;
        engine.appendLog(QStringLiteral("Complete. Files: ") + QString::number(count));
    } else if (type == QLatin1String("error")) {
        // The detail follows the message after a blank line. The advice names the models folder
        // resolved by ModelStore from the environment's setting.
        QString text = message.message.value_or(QStringLiteral("Unknown error"));
        if (message.detail && !message.detail->isEmpty())
            text += QStringLiteral("\n\n") + *message.detail;
        const QString models
            = ModelStore::forCurrentUser(engine.environment().modelsDirectory).modelsDirectory();
        engine.setStage(
            SeparationStage::failed(ModelFailureText::advised(text, models, engine.currentModel())));
    } else if (type == QLatin1String("backends")) {
        engine.appendLog(QStringLiteral("Backends: ")
            + (message.available ? message.available->join(QStringLiteral(", ")) : QStringLiteral("none")));
    } else {
        // Any other type logs its message text, or the type itself when it has none.
        engine.appendLog(message.message.value_or(type));
    }
}
