// SPDX-License-Identifier: GPL-3.0-or-later
#include "separation/SeparationRunner.h"

#include "model/AudioFileInfo.h"
#include "separation/BackendChoice.h"
#include "separation/BuiltInSeparator.h"
#include "separation/ChildProcess.h"
#include "separation/ProtocolReader.h"
#include "separation/SeparationEngine.h"
#include "separation/SeparatorSession.h"
#include "separation/TrackFactory.h"
#include "separation/URLBag.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QSaveFile>
#include <QTemporaryDir>
#include <QUuid>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace {

// "auto" is the program's default and is left out, as the format is.
QStringList precisionArguments(const SeparationEngine& engine)
{
    if (engine.precision() == QLatin1String("auto"))
        return {};
    return {QStringLiteral("--precision"), engine.precision()};
}

} // namespace

SeparationRunner::SeparationRunner(SeparationEngine& engine)
    : m_engine(engine)
{
}

QString SeparationRunner::noPythonText()
{
    return QStringLiteral(
        "Python 3 not found.\n\nInstall Python:\n  brew install python3\nor download from "
        "python.org\n\nThen install a separation backend:\n  pip3 install demucs\n  — or —\n  pip3 "
        "install spleeter");
}

QString SeparationRunner::noBackendText(const QString& python)
{
    // A system Python refuses pip installs (it is managed by the distribution): the way that
    // works is VELA Divud's own environment, or the engine that needs no Python at all.
    return QStringLiteral("No AI backend installed.\n\nInstall demucs into VELA Divud's own Python "
                          "environment (about 300 MB, once): Settings → Install, or "
                          "vela-divud-cli install-backend. Or choose the Built-in engine in "
                          "Settings, which needs no Python.\n\nPython used: ")
        + python;
}

QString SeparationRunner::pipCommand(const QString& python)
{
    return QString(python)
        .replace(QStringLiteral("python3"), QStringLiteral("pip3"))
        .replace(QStringLiteral("python"), QStringLiteral("pip3"));
}

QString SeparationRunner::outputDirectory(const SeparationRequest& request)
{
    const QDir folder(request.outputFolder.toLocalFile());
    if (!request.folderName.isEmpty())
        return folder.filePath(request.folderName);
    // The same name the window shows: ".song.wav" gives ".song", and ".song" stays ".song".
    const QString inputName = nameWithoutExtension(QFileInfo(request.inputURL.toLocalFile()).fileName());
    return folder.filePath(QStringLiteral("VELA Divud — ") + inputName);
}

QStringList SeparationRunner::scriptArguments(const QString& scriptPath, const SeparationRequest& request,
    const QString& outputDirectory, const QString& backend, const QString& model)
{
    return {scriptPath, request.inputURL.toLocalFile(), QStringLiteral("--output"), outputDirectory,
        QStringLiteral("--backend"), backend, QStringLiteral("--model"), model, QStringLiteral("--stems"),
        request.stemsArgument()};
}

QByteArray SeparationRunner::scriptText()
{
    QFile resource(QStringLiteral(":/separate.py"));
    if (!resource.open(QIODevice::ReadOnly))
        return {};
    return resource.readAll();
}

QCoro::Task<StemTrackList> SeparationRunner::run(SeparationRequest request)
{
    SeparationEngine& engine = m_engine;
    const QPointer<SeparationEngine> guard(&engine);
    // Only the built-in engine's runs make parts that sum to their parent.
    engine.m_runPartitions.clear();

    if (engine.engineKind() == SeparationEngineKind::builtIn)
        co_return co_await runBuiltIn(std::move(request));

    engine.m_isCancelling = false;
    engine.setStage(SeparationStage::checkingBackend());
    engine.clearLog();

    const std::optional<QString> python = co_await engine.findPython();
    if (!guard)
        co_return StemTrackList();
    // A cancel before the child exists ends the run here: launching it anyway would run a whole
    // separation the user has already dismissed.
    if (engine.m_isCancelling) {
        engine.setStage(SeparationStage::cancelled());
        co_return StemTrackList();
    }
    if (!python) {
        engine.setStage(SeparationStage::failed(noPythonText()));
        co_return StemTrackList();
    }

    const BackendCheck check = co_await engine.checkBackends(*python);
    if (!guard)
        co_return StemTrackList();
    if (engine.m_isCancelling) {
        engine.setStage(SeparationStage::cancelled());
        co_return StemTrackList();
    }
    engine.appendLog(QStringLiteral("Backends available: ")
        + (check.available.isEmpty() ? QStringLiteral("none") : check.available.join(QStringLiteral(", "))));
    if (!check.issues.isEmpty()) {
        engine.appendLog(QStringLiteral("⚠️ Dependency issues: ")
            + check.issues.join(QStringLiteral(", ")) + QStringLiteral(" — check stderr for details"));
    }
    if (check.available.isEmpty()) {
        engine.setStage(SeparationStage::failed(noBackendText(*python)));
        co_return StemTrackList();
    }

    const BackendChoice choice = BackendChoice::choose(request, check.available);
    engine.setCurrentModel(choice.model);
    engine.appendLog(
        QStringLiteral("Selected backend: ") + choice.backend + QStringLiteral(", model: ") + choice.model);

    // The script goes into a folder of its own (mode 0700) rather than the shared temporary
    // folder: Python puts the script's folder first on its module path, so anything another user
    // planted beside it would be imported. The run's other temporary files go there too.
    QTemporaryDir runFolder(
        QDir(engine.environment().temporaryDirectory).filePath(QStringLiteral("vela_run_XXXXXX")));
    if (!runFolder.isValid()) {
        engine.setStage(SeparationStage::failed(
            QStringLiteral("Could not write temp script: ") + runFolder.errorString()));
        co_return StemTrackList();
    }
    // Written beside and renamed into place, so the interpreter never reads a half-written script.
    const QString scriptPath = runFolder.filePath(QStringLiteral("vela_sep_")
        + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper() + QStringLiteral(".py"));
    QSaveFile script(scriptPath);
    const QByteArray text = scriptText();
    if (!script.open(QIODevice::WriteOnly) || script.write(text) != text.size() || !script.commit()) {
        engine.setStage(
            SeparationStage::failed(QStringLiteral("Could not write temp script: ") + script.errorString()));
        co_return StemTrackList();
    }

    const QString outputDir = outputDirectory(request);
    m_madeFolder = QFileInfo::exists(outputDir) ? QString() : outputDir;
    QDir().mkpath(outputDir);
    if (const std::optional<QString> refusal = songFolderRefusal(outputDir)) {
        engine.setStage(SeparationStage::failed(*refusal));
        co_return StemTrackList();
    }
    m_outputFolder = outputDir;
    m_temporaryFolder = runFolder.path();

    engine.setStage(SeparationStage::loadingModel(choice.model));
    QStringList arguments = scriptArguments(scriptPath, request, outputDir, choice.backend, choice.model);
    // Said only when chosen, so the usual command line stays as it always was.
    if (engine.device() != QLatin1String("auto"))
        arguments << QStringLiteral("--device") << engine.device();
    // 16-bit WAV is the script's own default; another format is asked for by name.
    if (engine.stemFormat() != StemFormat::wav16)
        arguments << QStringLiteral("--format") << StemFormats::rawValue(engine.stemFormat());
    const QList<QUrl> urls = co_await runProcess(*python, arguments);
    if (!guard)
        co_return StemTrackList();
    co_return finishRun(urls);
}

QCoro::Task<StemTrackList> SeparationRunner::runBuiltIn(SeparationRequest request)
{
    SeparationEngine& engine = m_engine;
    const QPointer<SeparationEngine> guard(&engine);

    engine.m_isCancelling = false;
    engine.setStage(SeparationStage::checkingBackend());
    engine.clearLog();

    const QString program = engine.environment().separatorProgram;
    if (program.isEmpty()) {
        engine.setStage(SeparationStage::failed(BuiltInSeparator::notFoundText()));
        co_return StemTrackList();
    }
    const QString model = BuiltInSeparator::modelFor(request, engine.quality());
    const RecipeChoice choice = engine.recipeChoice();
    const QString& models = engine.environment().modelsDirectory;
    engine.m_runRecipe = BuiltInSeparator::recipeKey(request, choice, models);
    engine.m_runModels = BuiltInSeparator::recipeModels(request, choice, models);
    engine.m_runPartitions = BuiltInSeparator::recipePartitions(request, choice, models);
    engine.setCurrentModel(
        choice.quality == SeparationQuality::best ? engine.m_runModels.value(0, model) : model);
    engine.appendLog(
        QStringLiteral("Selected backend: built-in (") + program + QStringLiteral("), model: ") + model);

    const QString outputDir = outputDirectory(request);
    m_madeFolder = QFileInfo::exists(outputDir) ? QString() : outputDir;
    QDir().mkpath(outputDir);
    if (const std::optional<QString> refusal = songFolderRefusal(outputDir)) {
        engine.setStage(SeparationStage::failed(*refusal));
        co_return StemTrackList();
    }
    engine.setStage(SeparationStage::loadingModel(model));
    const QString input = request.inputURL.toLocalFile();
    QList<QUrl> urls;
    if (engine.m_keepsSeparatorRunning && SeparatorSession::canCarry(input)
        && SeparatorSession::canCarry(outputDir)) {
        urls = co_await runInSession(program, request, outputDir, model);
    } else {
        m_outputFolder = outputDir;
        urls = co_await runProcess(program,
            BuiltInSeparator::arguments(
                request, outputDir, model, engine.environment().modelsDirectory, engine.stemFormat())
                + BuiltInSeparator::recipeArguments(choice) + precisionArguments(engine),
            QStringLiteral("Could not launch the built-in separator: "));
    }
    if (!guard)
        co_return StemTrackList();
    co_return finishRun(urls);
}

QCoro::Task<QList<QUrl>> SeparationRunner::runInSession(
    QString program, SeparationRequest request, QString outputDir, QString model)
{
    SeparationEngine& engine = m_engine;
    const QStringList arguments = BuiltInSeparator::sessionArguments(request, model,
                                      engine.environment().modelsDirectory, engine.stemFormat())
        + BuiltInSeparator::recipeArguments(engine.recipeChoice()) + precisionArguments(engine);
    // Another model or other stems need the program started anew.
    if (engine.m_session && (!engine.m_session->isRunning() || engine.m_session->arguments() != arguments))
        delete engine.m_session;
    if (!engine.m_session)
        engine.m_session = new SeparatorSession(engine, program, arguments);
    if (engine.m_currentProcess && engine.m_currentProcess->parent() == &engine)
        engine.m_currentProcess->deleteLater();
    engine.m_currentProcess = engine.m_session->process();
    co_return co_await engine.m_session->separate(request.inputURL.toLocalFile(), outputDir);
}

StemTrackList SeparationRunner::finishRun(const QList<QUrl>& urls)
{
    SeparationEngine& engine = m_engine;
    // A run that ends with nothing leaves no empty song folder behind (only one it made, and
    // only while empty: rmdir never removes a file).
    const QString madeFolder = std::exchange(m_madeFolder, QString());
    const auto removeIfEmpty = [&] {
        if (!madeFolder.isEmpty())
            QDir().rmdir(madeFolder);
    };
    if (engine.m_isCancelling) {
        engine.setStage(SeparationStage::cancelled());
        removeIfEmpty();
        return StemTrackList();
    }
    if (engine.stage().kind() == SeparationStage::Kind::failed) {
        removeIfEmpty();
        return StemTrackList();
    }
    engine.setStage(SeparationStage::buildingOther());
    StemTrackList tracks = TrackFactory::makeTracks(urls, StemHierarchy(engine.runPartitions()));
    engine.setStage(SeparationStage::complete(urls));
    return tracks;
}

QCoro::Task<QList<QUrl>> SeparationRunner::runProcess(
    QString python, QStringList arguments, QString launchFailureText)
{
    SeparationEngine& engine = m_engine;
    const QPointer<SeparationEngine> guard(&engine);
    const auto bag = std::make_shared<URLBag>();
    ProtocolReader reader(engine, bag);
    reader.acceptFilesOnlyIn(std::exchange(m_outputFolder, QString()));

    // The previous run's child is kept until now; it has exited. A kept program is not ours.
    if (engine.m_currentProcess && engine.m_currentProcess->parent() == &engine)
        engine.m_currentProcess->deleteLater();
    auto* child = new ChildProcess(&engine);
    engine.m_currentProcess = child;
    child->setStandardOutputLineHandler([&reader](DecodedLine&& line) { reader.applyLine(std::move(line)); });
    child->setStandardErrorHandler([&reader](const QByteArray& chunk) { reader.readStandardError(chunk); });
    child->setGracePeriod(engine.environment().cancelGracePeriod);
    // A Python run: its temporary files go into its private folder, and neither it nor the
    // interpreters it starts (`-m demucs`) look for modules in the script's or current folder.
    if (const QString folder = std::exchange(m_temporaryFolder, QString()); !folder.isEmpty()) {
        child->setEnvironmentVariable(QStringLiteral("TMPDIR"), folder);
        child->isolatePythonPath();
    }
    child->start(python, arguments);

    const ChildProcess::Exit exit = co_await child->waitForExit();
    if (!guard)
        co_return QList<QUrl>();
    reader.finish();

    if (!exit.launched) {
        engine.setStage(SeparationStage::failed(launchFailureText + exit.launchError));
        co_return QList<QUrl>();
    }
    if (exit.status != 0 && !engine.m_isCancelling
        && engine.stage().kind() != SeparationStage::Kind::failed) {
        engine.setStage(SeparationStage::failed(exitText(exit)));
    }
    co_return bag->snapshot();
}

QString SeparationRunner::exitText(const ChildProcess::Exit& exit)
{
    if (exit.crashed) {
        const char* name = ::strsignal(exit.status);
        return QStringLiteral("Separation was stopped by signal %1 (%2). Check the log.")
            .arg(exit.status)
            .arg(name ? QString::fromLocal8Bit(name) : QStringLiteral("unknown signal"));
    }
    return QStringLiteral("Separation exited with code ") + QString::number(exit.status)
        + QStringLiteral(". Check the log.");
}

std::optional<QString> SeparationRunner::songFolderRefusal(const QString& folder)
{
    // Another user's folder (or a link to one) at the song folder's name would have the stems of
    // this run written where that user decides; refuse it instead of writing into it.
    const QByteArray native = QFile::encodeName(folder);
    struct stat link
    {
    };
    struct stat target
    {
    };
    if (::lstat(native.constData(), &link) != 0 || ::stat(native.constData(), &target) != 0)
        return std::nullopt; // mkpath failed; the child reports the folder it cannot make
    const uid_t self = ::geteuid();
    if (!S_ISDIR(target.st_mode))
        return QStringLiteral("Not a folder: ") + folder;
    if (target.st_uid != self || (S_ISLNK(link.st_mode) && link.st_uid != self)) {
        return QStringLiteral("The folder %1 belongs to another user. Choose another output folder.")
            .arg(folder);
    }
    return std::nullopt;
}
