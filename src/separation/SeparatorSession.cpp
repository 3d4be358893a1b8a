// SPDX-License-Identifier: GPL-3.0-or-later
#include "separation/SeparatorSession.h"

#include "separation/ChildProcess.h"
#include "separation/ProtocolReader.h"
#include "separation/SeparationEngine.h"
#include "separation/SeparationRunner.h"
#include "separation/URLBag.h"

#include <QFile>
#include <utility>

// An awaitable that suspends a caller until the current song ends; it does not suspend at all when
// no song is running. The handle is kept in the session's single m_waiter slot and resumed by
// resumeWaiter.
class SeparatorSession::SongEnd
{
public:
    explicit SongEnd(SeparatorSession& session)
        : m_session(session)
    {
    }
    bool await_ready() const noexcept { return !m_session.m_songRunning; }
    void await_suspend(std::coroutine_handle<> waiter) { m_session.m_waiter = waiter; }
    void await_resume() const noexcept { }

private:
    SeparatorSession& m_session;
};

// The program starts at once and stays alive with its input open, so later songs are fed through
// separate. This first reader only receives what the program writes before the first song, because
// separate replaces it.
SeparatorSession::SeparatorSession(
    SeparationEngine& engine, const QString& program, const QStringList& arguments)
    : QObject(&engine)
    , m_engine(engine)
    , m_arguments(arguments)
    , m_child(new ChildProcess(this))
    , m_reader(std::make_unique<ProtocolReader>(engine, std::make_shared<URLBag>()))
{
    m_child->keepStandardInputOpen();
    m_child->setGracePeriod(engine.environment().cancelGracePeriod);
    m_child->setStandardOutputLineHandler([this](DecodedLine&& line) { takeLine(std::move(line)); });
    m_child->setStandardErrorHandler([this](const QByteArray& chunk) { m_reader->readStandardError(chunk); });
    // Whatever the program said last has been handed on by the time it is reported ended.
    connect(m_child, &ChildProcess::ended, this, &SeparatorSession::endSong);
    m_child->start(program, arguments);
}

// The shared flag is cleared before the waiter is resumed. A separate call suspended in SongEnd
// then sees the session is gone and returns an empty list without touching it.
SeparatorSession::~SeparatorSession()
{
    *m_alive = false;
    resumeWaiter();
}

bool SeparatorSession::isRunning() const
{
    return !m_child->hasEnded();
}

// Each song goes to the program as one line of tab-separated fields, so a tab, newline or carriage
// return in a path would break that line.
bool SeparatorSession::canCarry(const QString& path)
{
    return !path.contains(QLatin1Char('\t')) && !path.contains(QLatin1Char('\n'))
        && !path.contains(QLatin1Char('\r'));
}

// For example, "/a/b.wav" and "/out/b" become "/a/b.wav\t/out/b\n", in the local file-name
// encoding.
QByteArray SeparatorSession::songLine(const QString& input, const QString& outputDir)
{
    return QFile::encodeName(input) + '\t' + QFile::encodeName(outputDir) + '\n';
}

QCoro::Task<QList<QUrl>> SeparatorSession::separate(QString input, QString outputDir)
{
    // This is copied before any suspension because the session can be deleted while the coroutine
    // waits, for example when runInSession starts a session with other arguments.
    const std::shared_ptr<bool> alive = m_alive;
    const auto bag = std::make_shared<URLBag>();
    // A fresh reader and bag for each song keep a previous song's announced files out of this
    // result.
    m_reader = std::make_unique<ProtocolReader>(m_engine, bag);
    m_reader->acceptFilesOnlyIn(outputDir);
    if (m_child->hasEnded()) {
        m_engine.setStage(SeparationStage::failed(
            QStringLiteral("The built-in separator is no longer running. Check the log.")));
        co_return QList<QUrl>();
    }
    m_songRunning = true;
    m_songReported = false;
    m_child->writeToStandardInput(songLine(input, outputDir));
    co_await SongEnd(*this);
    if (!*alive)
        co_return QList<QUrl>();

    // An unreported end means the song stopped because the program itself ended, so its exit
    // status decides the failure text. An exit with status zero but no "complete" message still
    // fails the stage.
    if (!m_songReported) {
        const ChildProcess::Exit exit = co_await m_child->waitForExit();
        if (!*alive || exit.abandoned)
            co_return QList<QUrl>();
        m_reader->finish();
        if (!exit.launched) {
            m_engine.setStage(SeparationStage::failed(
                QStringLiteral("Could not launch the built-in separator: ") + exit.launchError));
        } else if (!m_engine.isCancelling() && m_engine.stage().kind() != SeparationStage::Kind::failed) {
            m_engine.setStage(SeparationStage::failed(exit.status != 0
                    ? SeparationRunner::exitText(exit)
                    : QStringLiteral(
                        "The built-in separator ended before the song was done. Check the log.")));
        }
    }
    co_return bag->snapshot();
}

void SeparatorSession::close()
{
    m_child->closeStandardInput();
}

void SeparatorSession::takeLine(DecodedLine&& line)
{
    // This is computed before applyLine because the line is moved into the reader.
    const bool ends = m_songRunning && line.message
        && (line.message->type == QLatin1String("complete") || line.message->type == QLatin1String("error"));
    m_reader->applyLine(std::move(line));
    if (ends) {
        m_songReported = true;
        endSong();
    }
}

void SeparatorSession::endSong()
{
    // Both a final message and the child's ended signal can arrive for one song; only the first
    // one ends it.
    if (!m_songRunning)
        return;
    m_songRunning = false;
    // From the event loop, so that the waiter goes on once the reader's handlers have returned.
    QMetaObject::invokeMethod(this, &SeparatorSession::resumeWaiter, Qt::QueuedConnection);
}

void SeparatorSession::resumeWaiter()
{
    // The exchange clears the slot before resuming, so the same handle cannot be resumed twice,
    // for example from the destructor.
    if (m_waiter)
        std::exchange(m_waiter, nullptr).resume();
}
