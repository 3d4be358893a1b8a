// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/AppState.h"

#include "app/PlatformServices.h"
#include "audio/AudioEngine.h"
#include "audio/AudioEngineError.h"
#include "audio/MixGainRule.h"
#include "audio/MixRenderer.h"
#include "audio/PracticeControls.h"
#include "audio/StemFileExport.h"
#include "audio/StemFileReader.h"
#include "model/AtomicFileCopy.h"
#include "model/DestinationCheck.h"
#include "model/LocalizedText.h"
#include "model/SeparationRequest.h"
#include "model/StemHierarchy.h"
#include "separation/SeparationEngine.h"
#include "separation/TrackFactory.h"

#include <QCoreApplication>
#include <QCoroFuture>
#include <QCoroSignal>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMimeDatabase>
#include <QPointer>
#include <QSettings>
#include <QTemporaryDir>
#include <QtConcurrent>
#include <algorithm>

namespace {

const QString kLanguageKey = QStringLiteral("vela.language");
const QString kPythonPathKey = QStringLiteral("vela.pythonPath");
const QString kEngineKey = QStringLiteral("vela.separationEngine");
const QString kQualityKey = QStringLiteral("vela.separationQuality");
const QString kOutputFolderKey = QStringLiteral("vela.outputFolder");
const QString kDeviceKey = QStringLiteral("vela.device");
const QString kStemFormatKey = QStringLiteral("vela.stemFormat");
const QString kModelChoicesKey = QStringLiteral("vela.modelChoices");
const QString kPrecisionKey = QStringLiteral("vela.matrixPrecision");

QString knownPrecision(const QString& precision)
{
    static const QStringList known {
        QStringLiteral("auto"), QStringLiteral("float32"), QStringLiteral("bfloat16")};
    return known.contains(precision) ? precision : QStringLiteral("auto");
}

bool isTerminal(SeparationStage::Kind kind)
{
    using K = SeparationStage::Kind;
    return kind == K::idle || kind == K::complete || kind == K::failed || kind == K::cancelled;
}

QString patternsFor(const QMimeType& type)
{
    return type.globPatterns().join(QLatin1Char(' '));
}

} // namespace

AppState::AppState(QSettings* settings, PlatformServices* services, AudioEngine* audioEngine,
    SeparationEngine* separator, QObject* parent)
    : QObject(parent)
    , m_settings(settings)
    , m_services(services)
    , m_language(Languages::fromRawValue(settings->value(kLanguageKey).toString())
                     .value_or(Languages::systemDefault()))
    , m_customPythonPath(settings->value(kPythonPathKey).toString())
    , m_stemFormat(storedStemFormat(*settings))
    , m_selectedCategoryIDs {QStringLiteral("vocals"), QStringLiteral("other")}
    , m_audioEngine(audioEngine ? audioEngine : new AudioEngine(AudioOutputKind::automatic, this))
    , m_separator(separator ? separator : new SeparationEngine(this))
{
    if (settings->contains(kOutputFolderKey))
        m_outputFolder = QUrl::fromLocalFile(settings->value(kOutputFolderKey).toString());

    // The restored interpreter is handed over as a later change would be, without persisting.
    m_separator->setPythonOverridePath(
        m_customPythonPath.isEmpty() ? std::nullopt : std::optional<QString>(m_customPythonPath));
    m_separator->setCachedPythonPath(std::nullopt);
    // The built-in engine is the default; an engine handed in keeps its own unless one is stored.
    if (!separator || settings->contains(kEngineKey)) {
        m_separator->setEngineKind(BuiltInSeparator::parseEngine(settings->value(kEngineKey).toString())
                                       .value_or(SeparationEngineKind::builtIn));
    }
    m_separator->setQuality(BuiltInSeparator::parseQuality(settings->value(kQualityKey).toString())
                                .value_or(SeparationQuality::standard));
    const QVariantMap storedChoices = settings->value(kModelChoicesKey).toMap();
    for (auto it = storedChoices.begin(); it != storedChoices.end(); ++it)
        m_modelChoices.insert(it.key(), it.value().toString());
    m_separator->setModelChoices(
        m_separator->quality() == SeparationQuality::best ? m_modelChoices : QMap<QString, QString>());
    m_separator->setDevice(settings->value(kDeviceKey, QStringLiteral("auto")).toString());
    m_separator->setPrecision(knownPrecision(settings->value(kPrecisionKey).toString()));
    m_separator->setStemFormat(m_stemFormat);

    connect(m_separator, &SeparationEngine::stageChanged, this, &AppState::canSeparateChanged);
    // A notice about an export is news only until something else happens.
    connect(m_separator, &SeparationEngine::stageChanged, this, [this] { setExportNotice({}, {}); });
    connect(m_separator, &SeparationEngine::isInstallingBackendChanged, this, &AppState::canSeparateChanged);
    connect(m_separator, &SeparationEngine::stemFramesWritten, this, &AppState::followStemFrames);
    connect(m_separator, &SeparationEngine::stemFileWritten, this,
        [this](const QString& path) { followStemFile(path); });
    // A stem file that stops being readable while it plays is told in the header; a running
    // separation keeps the header for itself.
    connect(m_audioEngine, &AudioEngine::playbackFailed, this, [this](const QString& message) {
        if (!isProcessing())
            m_separator->setStage(
                SeparationStage::failed(QStringLiteral("Could not play audio: ") + message));
    });
}

AppState::~AppState() = default;

void AppState::setLanguage(Language language)
{
    m_settings->setValue(kLanguageKey, Languages::rawValue(language));
    if (m_language == language)
        return;
    m_language = language;
    Q_EMIT languageChanged();
}

SeparationEngineKind AppState::engineKind() const
{
    return m_separator->engineKind();
}

void AppState::setEngineKind(SeparationEngineKind kind)
{
    m_settings->setValue(kEngineKey, BuiltInSeparator::engineName(kind));
    if (m_separator->engineKind() == kind)
        return;
    m_separator->setEngineKind(kind);
    Q_EMIT engineChanged();
}

SeparationQuality AppState::quality() const
{
    return m_separator->quality();
}

void AppState::setQuality(SeparationQuality quality)
{
    m_settings->setValue(kQualityKey, BuiltInSeparator::qualityName(quality));
    if (m_separator->quality() == quality)
        return;
    m_separator->setQuality(quality);
    m_separator->setModelChoices(
        quality == SeparationQuality::best ? m_modelChoices : QMap<QString, QString>());
    Q_EMIT engineChanged();
}

void AppState::setModelChoices(const QMap<QString, QString>& choices)
{
    QVariantMap stored;
    for (auto it = choices.begin(); it != choices.end(); ++it)
        stored.insert(it.key(), it.value());
    m_settings->setValue(kModelChoicesKey, stored);
    if (m_modelChoices == choices)
        return;
    m_modelChoices = choices;
    if (m_separator->quality() == SeparationQuality::best)
        m_separator->setModelChoices(choices);
    Q_EMIT engineChanged();
}

QString AppState::device() const
{
    return m_separator->device();
}

void AppState::setDevice(const QString& device)
{
    const QString value = SeparationEngine::devices().contains(device) ? device : QStringLiteral("auto");
    m_settings->setValue(kDeviceKey, value);
    if (m_separator->device() == value)
        return;
    m_separator->setDevice(value);
    Q_EMIT deviceChanged();
}

QString AppState::precision() const
{
    return m_separator->precision();
}

void AppState::setPrecision(const QString& precision)
{
    const QString value = knownPrecision(precision);
    m_settings->setValue(kPrecisionKey, value);
    if (m_separator->precision() == value)
        return;
    m_separator->setPrecision(value);
    Q_EMIT engineChanged();
}

void AppState::setCustomPythonPath(const QString& path)
{
    m_settings->setValue(kPythonPathKey, path);
    m_separator->setPythonOverridePath(path.isEmpty() ? std::nullopt : std::optional<QString>(path));
    m_separator->setCachedPythonPath(std::nullopt);
    if (m_customPythonPath == path)
        return;
    m_customPythonPath = path;
    Q_EMIT customPythonPathChanged();
}

StemFormat AppState::storedStemFormat(const QSettings& settings)
{
    return StemFormats::fromRawValue(settings.value(kStemFormatKey).toString()).value_or(StemFormat::wav16);
}

void AppState::setStemFormat(StemFormat format)
{
    m_settings->setValue(kStemFormatKey, StemFormats::rawValue(format));
    m_separator->setStemFormat(format);
    if (m_stemFormat == format)
        return;
    m_stemFormat = format;
    Q_EMIT stemFormatChanged();
}

void AppState::setOutputFolder(const std::optional<QUrl>& folder)
{
    if (folder)
        m_settings->setValue(kOutputFolderKey, folder->toLocalFile());
    else
        m_settings->remove(kOutputFolderKey);
    if (m_outputFolder == folder)
        return;
    m_outputFolder = folder;
    Q_EMIT outputFolderChanged();
    Q_EMIT canSeparateChanged();
}

void AppState::setSelectedCategoryIDs(const QSet<QString>& ids)
{
    if (m_selectedCategoryIDs == ids)
        return;
    m_selectedCategoryIDs = ids;
    Q_EMIT selectedCategoryIDsChanged();
    Q_EMIT canSeparateChanged();
}

void AppState::setShowLog(bool show)
{
    if (m_showLog == show)
        return;
    m_showLog = show;
    Q_EMIT showLogChanged();
}

void AppState::setLoadedTracks(const StemTrackList& tracks)
{
    if (m_loadedTracks == tracks)
        return;
    m_loadedTracks = tracks;
    setExportNotice({}, {});
    Q_EMIT loadedTracksChanged();
}

void AppState::setPlaybackUnavailableReason(const QString& reason)
{
    if (m_playbackUnavailableReason == reason)
        return;
    m_playbackUnavailableReason = reason;
    Q_EMIT playbackUnavailableReasonChanged();
}

void AppState::setExportNotice(const QString& notice, const QUrl& folder)
{
    if (m_exportNotice == notice && m_exportNoticeFolder == folder)
        return;
    m_exportNotice = notice;
    m_exportNoticeFolder = folder;
    if (!folder.isEmpty())
        m_lastExportFolder = folder;
    Q_EMIT exportNoticeChanged();
}

void AppState::setExportProgress(bool exporting, double progress)
{
    if (m_isExporting == exporting && m_exportProgress == progress)
        return;
    m_isExporting = exporting;
    m_exportProgress = progress;
    Q_EMIT exportProgressChanged();
}

void AppState::cancelExport()
{
    if (m_exportCancel)
        m_exportCancel->store(true);
}

bool AppState::isProcessing() const
{
    return !isTerminal(m_separator->stage().kind());
}

QList<StemCategory> AppState::selectedCategories() const
{
    QList<StemCategory> result;
    for (const StemCategory& c : StemCategory::available()) {
        if (m_selectedCategoryIDs.contains(c.id))
            result.append(c);
    }
    return result;
}

bool AppState::canSeparate() const
{
    // A second run must not start while the private environment is being installed either.
    // A file that is no audio is refused before a run can make a folder for it.
    return m_inputFile.has_value() && m_inputFile->readable && m_probingInput.isEmpty() && hasOutputFolder()
        && !m_selectedCategoryIDs.isEmpty() && !isProcessing() && !m_separator->isInstallingBackend();
}

QStringList AppState::audioFileFilters(Language language)
{
    const QMimeDatabase db;
    QStringList anyAudio;
    for (const QMimeType& type : db.allMimeTypes()) {
        if (type.name().startsWith(QLatin1String("audio/")))
            anyAudio += type.globPatterns();
    }
    anyAudio.removeDuplicates();
    anyAudio.sort();
    const QString generic = QStringLiteral("%1 (%2)").arg(
        text(TextId::audioFilesText, language), anyAudio.join(QLatin1Char(' ')));

    // A kind the system has no type for falls back to the generic audio filter.
    auto byExample = [&](const QString& label, const QString& example) {
        const QMimeType type = db.mimeTypeForFile(example, QMimeDatabase::MatchExtension);
        if (type.isDefault() || type.globPatterns().isEmpty())
            return generic;
        return QStringLiteral("%1 (%2)").arg(label, patternsFor(type));
    };
    const QMimeType mp4 = db.mimeTypeForName(QStringLiteral("audio/mp4"));
    return {
        generic,
        text(TextId::stemFileFilterText, language) + QStringLiteral(" (*.stem.m4a *.stem.mp4)"),
        byExample(QStringLiteral("MP3"), QStringLiteral("x.mp3")),
        byExample(QStringLiteral("WAV"), QStringLiteral("x.wav")),
        byExample(QStringLiteral("FLAC"), QStringLiteral("x.flac")),
        byExample(QStringLiteral("AIFF"), QStringLiteral("x.aiff")),
        byExample(QStringLiteral("Ogg"), QStringLiteral("x.ogg")),
        mp4.isValid() && !mp4.globPatterns().isEmpty()
            ? QStringLiteral("MPEG-4 audio (%1)").arg(patternsFor(mp4))
            : generic,
    };
}

void AppState::openFile()
{
    // The running separation keeps its input; asking for another would only be ignored.
    if (isProcessing())
        return;
    const auto url = m_services->openFile(text(TextId::openText, m_language), audioFileFilters(m_language));
    if (url)
        chooseInputFile(*url);
}

void AppState::loadInputFile(const QUrl& url)
{
    // A running separation keeps the stage; a new file now would hide its progress and let a
    // second run start beside it.
    if (isProcessing())
        return;
    // A FIFO or a device is never opened (reading one could block the window for good).
    if (const auto refusal = DestinationCheck::readableRefusal(url.toLocalFile())) {
        m_separator->setStage(SeparationStage::failed(*refusal));
        return;
    }
    adoptInputFile(AudioFileInfo::probe(url));
}

QCoro::Task<> AppState::chooseInputFile(QUrl url)
{
    if (isProcessing())
        co_return;
    const std::optional<QString> refusal = DestinationCheck::readableRefusal(url.toLocalFile());
    if (refusal) {
        m_separator->setStage(SeparationStage::failed(*refusal));
        co_return;
    }
    // Reading a file (a slow disk, a network share) must not freeze the window.
    setProbingInput(url);
    const QPointer<AppState> self(this);
    // Named, not a temporary of the co_await expression (which this compiler mishandles).
    auto probing = QtConcurrent::run([url] { return AudioFileInfo::probe(url); });
    const AudioFileInfo info = co_await probing;
    // A later choice wins over this one.
    if (!self || m_probingInput != url)
        co_return;
    setProbingInput({});
    if (!isProcessing())
        adoptInputFile(info);
}

void AppState::setProbingInput(const QUrl& url)
{
    if (m_probingInput == url)
        return;
    m_probingInput = url;
    Q_EMIT isProbingInputChanged();
    Q_EMIT canSeparateChanged();
}

void AppState::adoptInputFile(const AudioFileInfo& info)
{
    const QUrl url = info.url;
    m_inputFile = info;
    Q_EMIT inputFileChanged();
    m_audioEngine->unloadAll();
    setLoadedTracks({});
    setPlaybackUnavailableReason({});
    m_separator->setStage(SeparationStage::idle());
    Q_EMIT canSeparateChanged();
    // A stem file brings its stems: they go straight into the mixer to be re-mixed.
    if (StemFileReader::hasStemFileName(url.toLocalFile()))
        openStemFile(url);
}

void AppState::chooseOutputFolder()
{
    const auto folder = m_services->chooseFolder(text(TextId::chooseFolderText, m_language), m_outputFolder);
    if (folder)
        setOutputFolder(*folder);
}

void AppState::toggleCategory(const StemCategory& category)
{
    if (!category.isAvailable || category.id == StemCategory::other().id)
        return;
    QSet<QString> ids = m_selectedCategoryIDs;
    if (!ids.remove(category.id))
        ids.insert(category.id);
    setSelectedCategoryIDs(ids);
}

void AppState::selectAll()
{
    QSet<QString> ids;
    for (const StemCategory& c : StemCategory::available())
        ids.insert(c.id);
    setSelectedCategoryIDs(ids);
}

QCoro::Task<> AppState::startSeparation()
{
    if (!m_inputFile || !m_outputFolder)
        co_return;
    const SeparationRequest request
        = SeparationRequest::make(m_inputFile->url, *m_outputFolder, m_selectedCategoryIDs);
    // Either may be destroyed during the run (the separator with this object, or on its own).
    const QPointer<AppState> self(this);
    const QPointer<SeparationEngine> separator(m_separator);
    m_live = LiveRun();
    m_live.listening = m_playsWhileSeparating;
    for (const StemCategory& category : request.categories) {
        if (!category.isSubStem())
            m_live.expected.insert(category.id);
    }
    const StemTrackList tracks = co_await m_separator->run(request);
    if (!self || !separator)
        co_return;

    const auto kind = m_separator->stage().kind();
    const bool failed = kind == SeparationStage::Kind::failed || kind == SeparationStage::Kind::cancelled;
    if (failed || tracks.isEmpty()) {
        // A stopped run keeps no stems, so the mixer lets go of what it played of them.
        endListening(false);
        co_return;
    }
    if (m_live.started)
        co_await finishListenedRun(tracks);
    else {
        endListening(false);
        co_await adoptTracks(tracks);
    }
}

void AppState::followStemFrames(const StemFrames& frames)
{
    // What a cancelled run still says before it ends is not shown any more.
    if (!m_live.listening || m_separator->isCancelling())
        return;
    if (m_live.started) {
        if (const StemTrackPtr track = m_live.tracks.value(frames.path))
            m_audioEngine->growStem(track->id(), frames.frames);
        return;
    }
    m_live.first.insert(frames.stem, frames);
    for (const QString& id : std::as_const(m_live.expected)) {
        if (!m_live.first.contains(id))
            return;
    }
    // Every top-level stem asked for has its first frames: the rows appear, and Play works.
    QList<QUrl> urls;
    QHash<QUrl, StemFrames> byUrl;
    for (const StemFrames& stem : std::as_const(m_live.first)) {
        const QUrl url = QUrl::fromLocalFile(stem.path);
        urls.append(url);
        byUrl.insert(url, stem);
    }
    const StemTrackList tracks = TrackFactory::makeTracks(urls, StemHierarchy(m_separator->runPartitions()));
    QList<GrowingStem> growing;
    for (const StemTrackPtr& track : tracks) {
        const StemFrames& stem = byUrl[track->fileURL()];
        growing.append({track, stem.partial, stem.frames, stem.total});
    }
    setPlaybackUnavailableReason({});
    const std::optional<AudioEngineError> error = m_audioEngine->loadGrowingTracks(growing);
    if (error && error->kind() != AudioEngineError::Kind::engineStartFailed) {
        // Not playable while written: the stems come into the mixer at the end, as they always did.
        m_separator->appendLog(
            QStringLiteral("Cannot play the stems while they are separated: ") + error->description());
        m_live.listening = false;
        setLoadedTracks({});
        return;
    }
    if (error) {
        m_separator->appendLog(QStringLiteral("Playback unavailable: ") + error->description());
        setPlaybackUnavailableReason(error->payload().isEmpty() ? error->description() : error->payload());
    }
    m_live.started = true;
    for (const StemTrackPtr& track : tracks) {
        const QString path = track->fileURL().toLocalFile();
        m_live.tracks.insert(path, track);
        m_live.totals.insert(path, byUrl[track->fileURL()].total);
    }
    setLoadedTracks(tracks);
    m_audioEngine->updateMix(tracks);
    Q_EMIT playingWhileSeparatingChanged();
}

QCoro::Task<> AppState::followStemFile(QString path)
{
    // A stem made from a whole one (a drum or vocal part) joins the rows once it is written.
    if (!m_live.started || m_live.tracks.contains(path))
        co_return;
    // Lists filled one by one: GCC 12 cannot put a braced list into a coroutine's frame.
    QList<QUrl> urls;
    urls.append(QUrl::fromLocalFile(path));
    const StemTrackPtr track = TrackFactory::makeTracks(urls).first();
    StemTrackList joining;
    joining.append(track);
    m_live.tracks.insert(path, track);
    StemTrackList tracks = m_loadedTracks;
    tracks.append(track);
    std::stable_sort(tracks.begin(), tracks.end(), [](const StemTrackPtr& a, const StemTrackPtr& b) {
        return TrackFactory::rank(a->category().id) < TrackFactory::rank(b->category().id);
    });
    // As in a mixer loaded at once: a part whose whole stem is there starts muted, unless the
    // parts sum to it: the last of them to come takes the parent's place.
    StemHierarchy(m_separator->runPartitions()).join(*track, tracks);
    const QPointer<AppState> self(this);
    const std::optional<AudioEngineError> error = co_await m_audioEngine->addTracks(joining);
    if (!self || !m_live.started || error)
        co_return; // the end of the run loads what is missing, and reports what fails
    setLoadedTracks(tracks);
    m_audioEngine->updateMix(tracks);
}

QCoro::Task<> AppState::finishListenedRun(StemTrackList tracks)
{
    // The stems played while written are the finished ones now: their tracks (and the user's
    // faders on them) stay; stems that came only at the end join them.
    StemTrackList added;
    for (StemTrackPtr& track : tracks) {
        const QString path = track->fileURL().toLocalFile();
        if (const StemTrackPtr live = m_live.tracks.value(path)) {
            m_audioEngine->growStem(live->id(), m_live.totals.value(path));
            track = live;
        } else {
            added.append(track);
        }
    }
    const QPointer<AppState> self(this);
    std::optional<AudioEngineError> error;
    if (!added.isEmpty())
        error = co_await m_audioEngine->addTracks(added);
    if (!self)
        co_return;
    endListening(true);
    if (tracks != m_loadedTracks)
        setLoadedTracks(tracks);
    if (error && error->kind() != AudioEngineError::Kind::engineStartFailed)
        m_separator->setStage(
            SeparationStage::failed(QStringLiteral("Could not load audio: ") + error->description()));
    m_audioEngine->updateMix(tracks);
    Q_EMIT stemsLoadFinished();
}

void AppState::endListening(bool keepTracks)
{
    const bool started = m_live.started;
    m_live = LiveRun();
    if (!started)
        return;
    if (!keepTracks) {
        m_audioEngine->unloadAll();
        setLoadedTracks({});
    }
    Q_EMIT playingWhileSeparatingChanged();
}

QCoro::Task<> AppState::adoptTracks(StemTrackList tracks)
{
    setLoadedTracks(tracks);
    setPlaybackUnavailableReason({});
    m_isLoadingStems = true;
    const std::optional<AudioEngineError> error = co_await m_audioEngine->loadTracks(tracks);
    m_isLoadingStems = false;
    Q_EMIT stemsLoadFinished();
    if (error && error->kind() == AudioEngineError::Kind::engineStartFailed) {
        // The stems were written and decoded; only the sound device is missing. They stay
        // listed and exportable, and the header says why they cannot be heard.
        m_separator->appendLog(QStringLiteral("Playback unavailable: ") + error->description());
        setPlaybackUnavailableReason(error->payload().isEmpty() ? error->description() : error->payload());
    } else if (error) {
        m_separator->setStage(
            SeparationStage::failed(QStringLiteral("Could not load audio: ") + error->description()));
        co_return;
    }
    m_audioEngine->updateMix(tracks);
}

void AppState::applyTrackVolume(const StemTrackPtr& track)
{
    if (m_audioEngine->hasStemNode(track->id()))
        m_audioEngine->setEffectiveVolume(track->id(), track->isMuted() ? 0.0f : float(track->volume()));
    m_audioEngine->updateMix(m_loadedTracks);
}

QString AppState::proposedMixFileName() const
{
    return (m_inputFile ? m_inputFile->name : QStringLiteral("mix")) + QStringLiteral("_VELA_mix.wav");
}

QCoro::Task<> AppState::saveMix()
{
    // Stems still being separated are not whole yet: the export waits for the end of the run.
    if (m_loadedTracks.isEmpty() || isPlayingWhileSeparating())
        co_return;
    // The export can follow what the user practises: off unless asked, and only offered when
    // there is something to follow.
    const PracticeControls* practice = m_audioEngine->practice();
    MixExportOptions shaped;
    shaped.tempo = practice->tempo();
    shaped.semitones = practice->semitones();
    QList<SaveDialogOption> options {
        {text(TextId::exportWithSpeedAndPitchText, m_language), shaped.isStretched(), false},
        {text(TextId::exportLoopOnlyText, m_language), practice->hasLoop(), false},
    };
    const auto url = m_services->saveFileWithOptions(text(TextId::exportMixText, m_language),
        proposedMixFileName(), {QStringLiteral("WAV (*.wav)")}, exportStartFolder(), options);
    if (!url)
        co_return;
    MixExportOptions chosen;
    if (options[0].enabled && options[0].checked) {
        chosen.tempo = shaped.tempo;
        chosen.semitones = shaped.semitones;
    }
    if (options[1].enabled && options[1].checked) {
        chosen.startSeconds = practice->loopStart();
        chosen.endSeconds = practice->loopEnd();
    }
    if (co_await exportMix(*url, chosen)) {
        // The export may have added the extension its container needs.
        const QUrl written = MixRenderer::writtenFile(*url);
        setExportNotice(text(TextId::mixExportedText, m_language) + QStringLiteral(": ") + written.fileName(),
            QUrl::fromLocalFile(QFileInfo(written.toLocalFile()).absolutePath()));
    }
}

QCoro::Task<bool> AppState::exportMix(QUrl destination, MixExportOptions options)
{
    // The rows and the export button appear with the tracks, before their files are decoded;
    // an export asked for in between waits for the load instead of finding no stems.
    while (m_isLoadingStems)
        co_await qCoro(this, &AppState::stemsLoadFinished);
    const StemTrackList tracks = m_loadedTracks;
    // Checked as given and as the file the mix becomes: a name without a known extension gets ".wav".
    std::optional<QString> refusal = DestinationCheck::refusal(destination.toLocalFile());
    if (!refusal)
        refusal = exportRefusal(MixRenderer::writtenFile(destination).toLocalFile());
    std::optional<AudioEngineError> error;
    if (!refusal) {
        // The notice of an earlier export would read as this one's result.
        setExportNotice({}, {});
        setExportProgress(true, -1.0);
        const QPointer<AppState> self(this);
        error = co_await m_audioEngine->exportMix(tracks, destination, options);
        if (!self)
            co_return false;
        setExportProgress(false, -1.0);
    }
    if (!error && !refusal)
        co_return true;
    // The engine's export errors already begin with "Export failed: "; don't say it twice.
    const QString description = refusal ? *refusal : error->description();
    const QString prefix = QStringLiteral("Export failed: ");
    m_separator->setStage(
        SeparationStage::failed(description.startsWith(prefix) ? description : prefix + description));
    co_return false;
}

QString AppState::proposedStemName(const StemTrackPtr& track) const
{
    // "Song — Vocals.wav": the song and the stem as the mixer names them, in the stem's format.
    const QString source = track->fileURL().toLocalFile();
    const QString name = TrackFactory::shownName(*track, m_language);
    const QString suffix
        = QFileInfo(source).suffix().isEmpty() ? QStringLiteral("wav") : QFileInfo(source).suffix();
    const QString song = m_inputFile ? m_inputFile->name : QStringLiteral("mix");
    return song + QStringLiteral(" — ") + name + QLatin1Char('.') + suffix;
}

void AppState::exportStem(const StemTrackPtr& track)
{
    // Its file is not in place before the separation ends.
    if (isPlayingWhileSeparating())
        return;
    const QString source = track->fileURL().toLocalFile();
    const QString suffix = QFileInfo(source).suffix().toLower();
    const QString filter
        = suffix == QLatin1String("flac") ? QStringLiteral("FLAC (*.flac)") : QStringLiteral("WAV (*.wav)");
    // Where the last export went, else beside the stems.
    const QUrl startIn = !m_lastExportFolder.isEmpty() && QFileInfo(m_lastExportFolder.toLocalFile()).isDir()
        ? m_lastExportFolder
        : exportStartFolder();
    const auto url = m_services->saveFile(
        text(TextId::exportStemToolTipText, m_language).arg(TrackFactory::shownName(*track, m_language)),
        proposedStemName(track), {filter}, startIn);
    if (!url)
        return;
    const QString destination = url->toLocalFile();
    // Copying the stem onto itself would change nothing and report success: refused, as the
    // command line does; onto another file of the song, never either.
    if (DestinationCheck::isSameFile(source, destination)) {
        m_separator->setStage(SeparationStage::failed(
            QStringLiteral("Could not export %1: the file chosen is the stem itself; choose another file")
                .arg(QFileInfo(source).fileName())));
        return;
    }
    std::optional<QString> reason = exportRefusal(destination);
    // Written beside the destination and renamed into place: a failed copy leaves an existing file
    // as it was, and a link planted at the destination is replaced rather than written through.
    if (!reason)
        reason = AtomicFileCopy::copy(source, destination);
    if (reason) {
        m_separator->setStage(SeparationStage::failed(
            QStringLiteral("Could not export %1 to %2: %3")
                .arg(QFileInfo(source).fileName(), QDir::toNativeSeparators(destination), *reason)));
        return;
    }
    setExportNotice(text(TextId::stemExportedText, m_language) + QStringLiteral(": ") + url->fileName(),
        QUrl::fromLocalFile(QFileInfo(destination).absolutePath()));
}

std::optional<QString> AppState::exportRefusal(const QString& destination, const QList<QUrl>& alsoRead) const
{
    if (const std::optional<QString> refusal = DestinationCheck::refusal(destination))
        return refusal;
    QList<QUrl> read = alsoRead;
    if (m_inputFile)
        read.append(m_inputFile->url);
    for (const StemTrackPtr& track : m_loadedTracks) {
        if (track)
            read.append(track->fileURL());
    }
    for (const QUrl& file : std::as_const(read)) {
        if (file.isLocalFile() && DestinationCheck::isSameFile(destination, file.toLocalFile()))
            return QStringLiteral("%1 is one of the files of the open song; choose another file")
                .arg(QDir::toNativeSeparators(destination));
    }
    return std::nullopt;
}

void AppState::revealOutputFolder()
{
    if (m_outputFolder)
        m_services->revealFolder(*m_outputFolder);
}

void AppState::revealExportFolder()
{
    if (!m_exportNoticeFolder.isEmpty())
        m_services->revealFolder(m_exportNoticeFolder);
}

QUrl AppState::exportStartFolder() const
{
    // Stems decoded from a stem file live in a temporary folder: start beside the stem file.
    if (m_stemFileFolder && m_inputFile && m_inputFile->url.isLocalFile())
        return QUrl::fromLocalFile(QFileInfo(m_inputFile->url.toLocalFile()).absolutePath());
    for (const StemTrackPtr& track : m_loadedTracks) {
        const QFileInfo stem(track->fileURL().toLocalFile());
        if (track->fileURL().isLocalFile() && stem.absoluteDir().exists())
            return QUrl::fromLocalFile(stem.absolutePath());
    }
    if (m_outputFolder && QFileInfo(m_outputFolder->toLocalFile()).isDir())
        return *m_outputFolder;
    return QUrl::fromLocalFile(QDir::homePath());
}

QString AppState::proposedStemFileName() const
{
    if (!m_inputFile)
        return QStringLiteral("mix.stem.m4a");
    const QString name = m_inputFile->name;
    return (name.endsWith(QLatin1String(".stem"), Qt::CaseInsensitive) ? name
                                                                       : name + QStringLiteral(".stem"))
        + QStringLiteral(".m4a");
}

QCoro::Task<> AppState::saveStemFile()
{
    if (m_loadedTracks.isEmpty() || isPlayingWhileSeparating())
        co_return;
    // The dialog's file type chooses the codec: AAC, the default, or ALAC.
    const QStringList types {QStringLiteral("Stem file, AAC (*.stem.m4a *.stem.mp4)"),
        QStringLiteral("Stem file, ALAC lossless (*.stem.m4a *.stem.mp4)")};
    const auto answer = m_services->saveFileChoosingFilter(
        text(TextId::exportStemFileText, m_language), proposedStemFileName(), types, exportStartFolder());
    if (!answer)
        co_return;
    const StemFileCodec codec = answer->filter == 1 ? StemFileCodec::alac : StemFileCodec::aac;
    if (co_await exportStemFile(answer->url, codec)) {
        setExportNotice(
            text(TextId::stemFileExportedText, m_language) + QStringLiteral(": ") + answer->url.fileName(),
            QUrl::fromLocalFile(QFileInfo(answer->url.toLocalFile()).absolutePath()));
    }
}

QCoro::Task<bool> AppState::exportStemFile(
    QUrl destination, StemFileCodec codec, std::optional<QUrl> tagsFrom)
{
    while (m_isLoadingStems)
        co_await qCoro(this, &AppState::stemsLoadFinished);
    StemTrackList tracks = m_loadedTracks;
    tracks.removeAll(StemTrackPtr());
    std::optional<AudioEngineError> error;
    QList<QUrl> tagFile;
    if (tagsFrom)
        tagFile.append(*tagsFrom);
    if (tracks.isEmpty() || !m_audioEngine->isLoaded()) {
        error = AudioEngineError::exportFailed(QStringLiteral("No stems loaded"));
    } else if (const std::optional<QString> refusal = exportRefusal(destination.toLocalFile(), tagFile)) {
        // The stem file is renamed over the destination, like the mix.
        error = AudioEngineError::exportFailed(*refusal);
    } else {
        // The master is the audible mix, as the mix export renders it; the stems are the
        // separated material at full level, as DJ software expects them.
        const bool anySoloed = MixGainRule::anySoloed(tracks);
        QList<MixItem> items;
        QList<StemFileInput> stems;
        for (const StemTrackPtr& track : std::as_const(tracks)) {
            items.append({track->fileURL(), MixGainRule::gain(*track, anySoloed)});
            stems.append({track->category().id, track->fileURL()});
        }
        const double duration = m_audioEngine->totalDuration();
        const std::optional<QUrl> tagSource
            = tagsFrom ? tagsFrom : (m_inputFile ? std::optional(m_inputFile->url) : std::nullopt);
        auto cancel = std::make_shared<std::atomic<bool>>(false);
        m_exportCancel = cancel;
        setExportNotice({}, {});
        setExportProgress(true, 0.0);
        const QPointer<AppState> self(this);
        // The worker reports whole percents; each one is shown on the main thread.
        const auto progress = [self](double share) {
            QMetaObject::invokeMethod(
                QCoreApplication::instance(),
                [self, share] {
                    if (self && self->m_isExporting)
                        self->setExportProgress(true, share);
                },
                Qt::QueuedConnection);
        };
        auto writing = QtConcurrent::run([=]() -> std::optional<AudioEngineError> {
            try {
                const StemFileTags tags = tagSource ? StemFileTags::read(*tagSource) : StemFileTags {};
                StemFileExport::render(items, StemFileLayout::fold(stems), destination, duration, codec, tags,
                    cancel.get(), progress);
                return std::nullopt;
            } catch (const AudioEngineError& failure) {
                return failure;
            }
        });
        error = co_await writing;
        if (!self)
            co_return false;
        m_exportCancel.reset();
        setExportProgress(false, -1.0);
        // A cancel is what the user asked for, not a failure: nothing is written, nothing is said.
        if (error && cancel->load())
            co_return false;
    }
    if (!error)
        co_return true;
    const QString description = error->description();
    const QString prefix = QStringLiteral("Export failed: ");
    m_separator->setStage(
        SeparationStage::failed(description.startsWith(prefix) ? description : prefix + description));
    co_return false;
}

void AppState::setOpeningStemFile(bool opening)
{
    if (m_isOpeningStemFile == opening)
        return;
    m_isOpeningStemFile = opening;
    Q_EMIT isOpeningStemFileChanged();
}

QCoro::Task<bool> AppState::openStemFile(QUrl url)
{
    setOpeningStemFile(true);
    const QPointer<AppState> self(this);
    const bool opened = co_await openStemFileNow(url);
    if (self)
        setOpeningStemFile(false);
    co_return opened;
}

QCoro::Task<bool> AppState::openStemFileNow(QUrl url)
{
    auto folder = std::make_unique<QTemporaryDir>();
    if (!folder->isValid()) {
        m_separator->setStage(
            SeparationStage::failed(QStringLiteral("Could not load audio: ") + folder->errorString()));
        co_return false;
    }
    const QString path = folder->path();
    auto extracting = QtConcurrent::run(
        [url, path]() -> std::variant<AudioEngineError, std::pair<QList<QUrl>, QStringList>> {
            try {
                const auto facts = StemFileReader::inspect(url);
                if (!facts)
                    return AudioEngineError::unsupportedFormat();
                return std::pair(StemFileReader::extractStems(url, path), facts->names);
            } catch (const AudioEngineError& failure) {
                return failure;
            }
        });
    const auto result = co_await extracting;
    if (const auto* failure = std::get_if<AudioEngineError>(&result)) {
        m_separator->setStage(
            SeparationStage::failed(QStringLiteral("Could not load audio: ") + failure->description()));
        co_return false;
    }
    // Another file may have been chosen while this one was decoded.
    if ((m_inputFile && m_inputFile->url != url) || isProcessing())
        co_return false;
    const auto& [files, names] = std::get<1>(result);
    StemTrackList tracks = TrackFactory::makeTracks(files);
    for (const StemTrackPtr& track : std::as_const(tracks)) {
        const qsizetype slot = StemFileLayout::slotIDs().indexOf(track->category().id);
        if (slot >= 0 && slot < names.size() && names[slot] != track->category().id)
            track->setDisplayName(names[slot]);
    }
    m_stemFileFolder = std::move(folder);
    co_await adoptTracks(tracks);
    co_return m_separator->stage().kind() != SeparationStage::Kind::failed;
}
