// SPDX-License-Identifier: GPL-3.0-or-later
#include "separation/EnvironmentInstaller.h"

#include "separation/ChildProcess.h"
#include "separation/InterpreterDiscovery.h"
#include "separation/InterpreterProbes.h"
#include "separation/LineSplitter.h"
#include "separation/SeparationEngine.h"
#include "separation/Utf8Text.h"

#include <QCoroFuture>
#include <QDir>
#include <QFileInfo>
#include <QPointer>
#include <QtConcurrent/QtConcurrentRun>

namespace {

// Logs every whole, non-empty line of one of pip's streams with a prefix. Lines are cut from
// the stream, not from each read, so a line that two reads split is still one entry.
class PipStream
{
public:
    PipStream(SeparationEngine& engine, QString prefix)
        : m_engine(&engine)
        , m_prefix(std::move(prefix))
    {
    }

    void read(const QByteArray& chunk) { log(m_lines.feed(chunk)); }
    void finish() { log(m_lines.finish()); }

private:
    // Lines that are not UTF-8 (no decoded value) and empty lines are dropped without an entry.
    void log(const QList<QByteArray>& lines)
    {
        for (const QByteArray& line : lines) {
            const std::optional<QString> text = Utf8Text::decode(line);
            if (m_engine && text && !text->isEmpty())
                m_engine->appendLog(m_prefix + *text);
        }
    }

    // A guarded pointer: lines that arrive after the engine is destroyed are discarded instead of
    // logged.
    QPointer<SeparationEngine> m_engine;
    QString m_prefix;
    LineSplitter m_lines;
};

} // namespace

EnvironmentInstaller::EnvironmentInstaller(SeparationEngine& engine)
    : m_engine(engine)
{
}

QStringList EnvironmentInstaller::packages()
{
    return {QStringLiteral("demucs"), QStringLiteral("imageio-ffmpeg"), QStringLiteral("soundfile")};
}

// For example: "install", "demucs", "imageio-ffmpeg", "soundfile".
QStringList EnvironmentInstaller::pipArguments()
{
    return QStringList {QStringLiteral("install")} + packages();
}

// A second call while an install runs returns false at once and touches neither stage nor log.
// After every suspension the guard is checked; if the engine is gone, the coroutine returns false
// without touching it again. Every other path that ends the install clears the installing flag
// before it returns.
QCoro::Task<bool> EnvironmentInstaller::installDemucs()
{
    SeparationEngine& engine = m_engine;
    if (engine.isInstallingBackend())
        co_return false;
    const QPointer<SeparationEngine> guard(&engine);

    engine.setInstallingBackend(true);
    engine.clearLog();
    engine.setStage(SeparationStage::loadingModel(QStringLiteral("Installing demucs…")));

    const std::optional<QString> base = co_await engine.m_discovery->findBasePython();
    if (!guard)
        co_return false;
    if (!base) {
        engine.setStage(SeparationStage::failed(
            QStringLiteral("No Python 3 found.\n\nInstall it:\n  brew install python3\nor from python.org")));
        engine.setInstallingBackend(false);
        co_return false;
    }

    const QString venv = engine.environment().venvDirectory;
    engine.appendLog(QStringLiteral("Base Python: ") + *base);
    engine.appendLog(QStringLiteral("Creating environment at ") + venv + QStringLiteral("…"));

    // Only the parent of the environment folder is made here; the environment folder itself is
    // left to the creation step.
    QDir().mkpath(QFileInfo(venv).absolutePath());
    // The context and both paths are captured by value, so the pool thread works on its own
    // copies.
    const InterpreterProbes::Context context = engine.m_discovery->probeContext();
    const QString basePython = *base;
    // Named before it is awaited: GCC 12 mishandles temporaries that live across a suspension.
    const QFuture<bool> creation = QtConcurrent::run(&engine.m_probePool, [basePython, venv, context] {
        return InterpreterProbes::createVirtualEnvironment(basePython, venv, context);
    });
    const bool created = co_await creation;
    if (!guard)
        co_return false;
    if (!created) {
        engine.setStage(
            SeparationStage::failed(QStringLiteral("Could not create Python virtual environment.")));
        engine.setInstallingBackend(false);
        co_return false;
    }

    engine.appendLog(QStringLiteral("Virtual environment created ✓"));
    engine.appendLog(
        QStringLiteral("Installing demucs + imageio-ffmpeg (downloads ~300 MB model — please wait)…"));
    // The pip inside the new environment is run, so the packages land in the private environment
    // and not in the base interpreter.
    const bool installed = co_await runPip(venv + QStringLiteral("/bin/pip"));
    if (!guard)
        co_return false;

    if (installed) {
        engine.appendLog(QStringLiteral("✓ demucs installed successfully!"));
        // Caching the new interpreter lets later discovery return it without scanning, unless a
        // configured override takes precedence.
        engine.setCachedPythonPath(venv + QStringLiteral("/bin/python3"));
        engine.setStage(SeparationStage::idle());
    } else {
        engine.setStage(SeparationStage::failed(
            QStringLiteral("pip install demucs failed.\nCheck the log for details.")));
    }
    engine.setInstallingBackend(false);
    co_return installed;
}

// Both streams live in the coroutine frame, and the handlers capture them by reference; they stay
// valid while the coroutine is suspended in waitForExit. Standard output is logged without a
// prefix and standard error with "[pip] ".
QCoro::Task<bool> EnvironmentInstaller::runPip(QString pip)
{
    SeparationEngine& engine = m_engine;
    PipStream output(engine, QString());
    PipStream errors(engine, QStringLiteral("[pip] "));

    // Owned by the engine, so that pip is stopped if the engine goes away during the install.
    auto* child = new ChildProcess(&engine);
    child->setStandardOutputHandler([&output](const QByteArray& chunk) { output.read(chunk); });
    child->setStandardErrorHandler([&errors](const QByteArray& chunk) { errors.read(chunk); });
    child->start(pip, pipArguments());
    const ChildProcess::Exit exit = co_await child->waitForExit();
    if (exit.abandoned)
        co_return false; // the engine is going away, and the child with it
    // The child is deleted through the event loop rather than at once. The streams are flushed
    // after the exit, so a last line without a line feed is still logged.
    child->deleteLater();
    output.finish();
    errors.finish();
    // A failed launch or a non-zero status counts as a failed install.
    co_return exit.launched&& exit.status == 0;
}
