// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/cli/CliSession.h"

#include "app/AppState.h"
#include "app/StageTitle.h"
#include "app/cli/PrintableText.h"
#include "audio/AudioEngine.h"
#include "audio/MixRenderer.h"
#include "separation/SeparationEngine.h"

#include <QDir>
#include <QFileInfo>
#include <QSocketNotifier>
#include <QTextStream>
#include <csignal>
#include <fcntl.h>
#include <qcorotask.h>
#include <unistd.h>

namespace {

// The self-pipe that carries signals into the event loop: index 0 is the read end the notifier
// watches, index 1 the end the handler writes. Both stay -1 unless cancelOnInterrupt opened the
// pipe, and the destructor checks that to know whether handlers were installed.
int gInterruptPipe[2] = {-1, -1};

// Writes one byte per signal. The write end is non-blocking, so a burst of signals never blocks
// inside the handler; bytes that pile up before the loop runs are drained together.
void onInterrupt(int)
{
    const char byte = 1;
    // Only async-signal-safe work here: the event loop picks the byte up.
    [[maybe_unused]] const auto written = ::write(gInterruptPipe[1], &byte, 1);
}

// Cells in the progress bar: progress 0.4 fills 12 cells and leaves 18 empty.
constexpr int kBarWidth = 30;

} // namespace

// QTemporaryDir replaces the X's with unique characters and removes the folder, with the settings
// copy in it, when the session is destroyed.
CliSession::CliSession()
    : m_settingsFolder(QDir(QDir::tempPath()).filePath(QStringLiteral("vela_cli_XXXXXX")))
{
    // The user's settings are read but never written: the run works on a private copy.
    const QSettings user(QStringLiteral("VELA"), QStringLiteral("VELA Divud"));
    // The copy lives in the temporary folder, so the run writes its settings there instead of to
    // the user's store.
    m_settings = std::make_unique<QSettings>(
        m_settingsFolder.filePath(QStringLiteral("settings.ini")), QSettings::IniFormat);
    // Copies every key, so the state starts with the user's choices and any write it makes lands
    // in the copy.
    for (const QString& key : user.allKeys())
        m_settings->setValue(key, user.value(key));
    // Parented to the session, so Qt deletes it along with the session.
    m_audioEngine = new AudioEngine(AudioOutputKind::null, this);
    m_audioEngine->setGathersEnvelopes(false); // nothing draws them here
    // The state holds raw pointers to the settings, the dialogs and the engine, so all three must
    // outlive it.
    m_state = std::make_unique<AppState>(m_settings.get(), &m_dialogs, m_audioEngine);
}

CliSession::~CliSession()
{
    // Destroys the state first, in the destructor body, while the settings, the dialogs and the
    // engine it points to still exist.
    m_state.reset();
    // Restores the default actions only when handlers were installed, so a signal after the
    // session is gone no longer writes to the pipe.
    if (gInterruptPipe[0] >= 0) {
        std::signal(SIGINT, SIG_DFL);
        std::signal(SIGTERM, SIG_DFL);
    }
}

bool CliSession::openLog(const std::optional<QString>& file, bool quiet)
{
    if (file) {
        m_logFile.setFileName(*file);
        if (!m_logFile.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Text))
            return false;
    } else {
        // With neither a file nor standard error as a target, entries are dropped: writeLogEntry
        // writes nowhere.
        m_logToStderr = !quiet && !::isatty(STDERR_FILENO);
    }
    followLog(m_state->separator());
    return true;
}

void CliSession::followLog(SeparationEngine* engine)
{
    // The prefix is looked up for each entry, so setLogPrefix affects only later entries; an
    // engine with no prefix gets an empty one from QHash::value.
    connect(engine, &SeparationEngine::logAppended, this,
        [this, engine](const QString& entry) { writeLogEntry(m_logPrefixes.value(engine) + entry); });
}

void CliSession::writeLogEntry(const QString& entry)
{
    // A log file wins over standard error, and each entry is flushed so the file holds everything
    // up to an interruption.
    if (m_logFile.isOpen()) {
        m_logFile.write(entry.toUtf8() + '\n');
        m_logFile.flush();
    } else if (m_logToStderr) {
        QTextStream(stderr) << entry << '\n';
    }
}

void CliSession::showProgress(bool enabled)
{
    // When disabled nothing is connected, and finishProgress does nothing because
    // m_statusOnTerminal stays false.
    if (!enabled)
        return;
    // On a terminal one line is redrawn in place; elsewhere each new stage title is a line of its own,
    // unless the log already goes there.
    m_statusOnTerminal = ::isatty(STDERR_FILENO);
    // Reads m_logToStderr, so openLog must run first. Off a terminal with the log already on
    // standard error, no status is shown at all.
    m_statusPlain = !m_statusOnTerminal && !m_logToStderr;
    if (!m_statusOnTerminal && !m_statusPlain)
        return;
    connect(m_state->separator(), &SeparationEngine::stageChanged, this, &CliSession::redrawStatus);
    connect(m_state->separator(), &SeparationEngine::progressValueChanged, this, &CliSession::redrawStatus);
}

void CliSession::redrawStatus()
{
    SeparationEngine* engine = m_state->separator();
    const SeparationStage stage = engine->stage();
    const QString title = StageTitle::title(stage, false, Language::english);
    // Plain mode prints only when the title changes, so progress ticks within one stage print
    // nothing.
    if (m_statusPlain) {
        if (title != m_lastStatus)
            QTextStream(stderr) << title << '\n';
        m_lastStatus = title;
        return;
    }
    const bool running = m_state->isProcessing();
    // A completed stage always shows a full bar, whatever value the engine last reported.
    const double progress = stage.kind() == SeparationStage::Kind::complete ? 1.0 : engine->progressValue();
    // Truncates to whole cells and clamps values outside 0..1: progress 0.5 gives 15 filled cells,
    // 1.2 gives 30.
    const int filled = std::clamp(static_cast<int>(progress * kBarWidth), 0, kBarWidth);
    // Carriage return plus erase-to-end-of-line redraws in place, so a shorter title leaves
    // nothing of the previous one behind.
    QString line = QStringLiteral("\r\033[K") + title;
    // When idle and not complete, only the title is shown.
    if (running || stage.kind() == SeparationStage::Kind::complete) {
        line += QStringLiteral("  [") + QString(filled, QChar(0x2588))
            + QString(kBarWidth - filled, QChar(0x2591)) + QStringLiteral("] ")
            + QString::number(static_cast<int>(progress * 100)) + QLatin1Char('%');
    }
    // Flushed explicitly because the line has no newline.
    QTextStream(stderr) << line << Qt::flush;
    m_lastStatus = title;
}

void CliSession::finishProgress()
{
    // Redraws the final state, then ends the line so later output starts on a fresh line; nothing
    // happens if no status was ever drawn.
    if (m_statusOnTerminal && !m_lastStatus.isEmpty()) {
        redrawStatus();
        QTextStream(stderr) << '\n';
    }
}

void CliSession::cancelOnInterrupt()
{
    // A non-blocking read end lets the drain loop stop when the pipe is empty, and close-on-exec
    // keeps it out of child processes. If the pipe cannot be made, no handlers are installed and
    // the signals keep their default actions.
    if (::pipe2(gInterruptPipe, O_CLOEXEC | O_NONBLOCK) != 0)
        return;
    m_interruptNotifier = new QSocketNotifier(gInterruptPipe[0], QSocketNotifier::Read, this);
    connect(m_interruptNotifier, &QSocketNotifier::activated, this, [this] {
        char buffer[16];
        // Drains every pending byte so the notifier does not fire again for signals already
        // handled.
        while (::read(gInterruptPipe[0], buffer, sizeof buffer) > 0) { }
        m_interrupted = true;
        // Cancels only the state's own engine; other engines must react to interrupted().
        m_state->separator()->cancel();
        Q_EMIT interrupted();
    });
    struct sigaction action
    {
    };
    action.sa_handler = onInterrupt;
    sigemptyset(&action.sa_mask);
    // Restarts system calls the signal interrupts instead of making them fail with EINTR.
    action.sa_flags = SA_RESTART;
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
}

int CliSession::exportMix(const MixSettings& mix, const QString& file, const MixExportOptions& options)
{
    // The choices go onto the tracks and then into the engine's mix, before the export reads it.
    mix.applyTo(m_state->loadedTracks());
    m_audioEngine->updateMix(m_state->loadedTracks());
    const QString path = QFileInfo(file).absoluteFilePath();
    // Runs an event loop until the export coroutine finishes; false means it failed, and the stage
    // text then holds the reason.
    if (!QCoro::waitFor(m_state->exportMix(QUrl::fromLocalFile(path), options))) {
        QTextStream(stderr) << m_state->separator()->stage().text() << '\n';
        return 1;
    }
    // Prints the name actually written, which may differ from the one given (the writtenFile
    // mapping), escaped so it stays on one line.
    QTextStream(stdout) << PrintableText::escaped(
        MixRenderer::writtenFile(QUrl::fromLocalFile(path)).toLocalFile())
                        << '\n';
    return 0;
}
