// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "audio/MixExportOptions.h"
#include "audio/StemFileWriter.h"
#include "model/AudioFileInfo.h"
#include "model/Language.h"
#include "model/StemCategory.h"
#include "model/StemFormat.h"
#include "model/StemTrack.h"
#include "separation/BuiltInSeparator.h"
#include "separation/StemFrames.h"

#include <QCoroTask>
#include <QHash>
#include <QMap>
#include <QObject>
#include <QSet>
#include <QUrl>
#include <atomic>
#include <memory>
#include <optional>

class AudioEngine;
class PlatformServices;
class QSettings;
class QTemporaryDir;
class SeparationEngine;

/// Everything the user has chosen and the windows show, and the user-level flows: choosing
/// files and folders, ticking stem kinds, separating, loading the result into the mixer and
/// exporting a mix. One instance for the whole application. Main thread only.
class AppState : public QObject
{
    Q_OBJECT

public:
    /// `settings` is the preferences store (the user's own in the application, a scratch file in
    /// tests); `services` answers the dialogs. Neither is owned. The engines are created here
    /// unless given (the command line passes an audio engine on the null output).
    AppState(QSettings* settings, PlatformServices* services, AudioEngine* audioEngine = nullptr,
        SeparationEngine* separator = nullptr, QObject* parent = nullptr);
    ~AppState() override;

    // Stored fields.
    Language language() const { return m_language; }
    void setLanguage(Language language);
    /// The separation engine (built-in by default) and the built-in engine's quality; stored.
    SeparationEngineKind engineKind() const;
    void setEngineKind(SeparationEngineKind kind);
    SeparationQuality quality() const;
    void setQuality(SeparationQuality quality);
    /// Per stem, the model or ensemble Best uses instead of the recipe's ("vocals" → "A+B");
    /// stored, and handed to the engine only while the quality is Best.
    const QMap<QString, QString>& modelChoices() const { return m_modelChoices; }
    void setModelChoices(const QMap<QString, QString>& choices);
    QString customPythonPath() const { return m_customPythonPath; }
    /// Where the Python engine runs the model ("auto", "cpu", "cuda"), persisted and handed to
    /// the separation engine.
    QString device() const;
    void setDevice(const QString& device);
    /// The number format of the built-in engine's matrix work: "auto" (bfloat16 only for models
    /// measured accurate in it, on a processor that has it), "float32" or "bfloat16"; stored and
    /// handed to the engine. Anything else reads as "auto".
    QString precision() const;
    void setPrecision(const QString& precision);
    void setCustomPythonPath(const QString& path);
    StemFormat stemFormat() const { return m_stemFormat; }
    /// The stem format stored in `settings`, 16-bit WAV when none or an unknown one is.
    static StemFormat storedStemFormat(const QSettings& settings);
    /// Stores the format and hands it to the separation engine for the next runs.
    void setStemFormat(StemFormat format);
    const std::optional<AudioFileInfo>& inputFile() const { return m_inputFile; }
    const std::optional<QUrl>& outputFolder() const { return m_outputFolder; }
    void setOutputFolder(const std::optional<QUrl>& folder);
    const QSet<QString>& selectedCategoryIDs() const { return m_selectedCategoryIDs; }
    void setSelectedCategoryIDs(const QSet<QString>& ids);
    const StemTrackList& loadedTracks() const { return m_loadedTracks; }
    AudioEngine* audioEngine() const { return m_audioEngine; }
    SeparationEngine* separator() const { return m_separator; }
    /// Whether a separation's stems go into the mixer while they are still being written (the
    /// built-in engine says how far each is): the rows appear once every top-level stem asked for
    /// has its first frames, and playback waits wherever they are not written yet. Off unless
    /// set (the window sets it; the command line mixes only finished stems).
    bool playsWhileSeparating() const { return m_playsWhileSeparating; }
    void setPlaysWhileSeparating(bool plays) { m_playsWhileSeparating = plays; }
    /// Whether the loaded tracks are stems of the separation still running: the exports wait
    /// for its end.
    bool isPlayingWhileSeparating() const { return m_live.started; }
    bool showLog() const { return m_showLog; }
    void setShowLog(bool show);
    /// Why the loaded stems cannot be played (the audio output would not start), or empty when
    /// they can. The stems stay loaded and exportable either way.
    QString playbackUnavailableReason() const { return m_playbackUnavailableReason; }
    bool isPlaybackAvailable() const { return m_playbackUnavailableReason.isEmpty(); }
    /// What the last finished export wrote ("Mix exported: Song_VELA_mix.wav"), until the stage
    /// or the loaded stems change; empty when there is nothing to report.
    QString exportNotice() const { return m_exportNotice; }
    /// The folder of the file the notice is about.
    QUrl exportNoticeFolder() const { return m_exportNoticeFolder; }
    /// Whether an export is being written (from the moment its dialog was accepted).
    bool isExporting() const { return m_isExporting; }
    /// How far the running export is, 0…1; below 0 while it cannot tell (the mix export).
    double exportProgress() const { return m_exportProgress; }
    /// Whether the running export can be stopped (the stem file export).
    bool canCancelExport() const { return m_isExporting && m_exportCancel != nullptr; }
    /// Stops the running stem file export: it ends without a file and without a failure.
    void cancelExport();
    /// Whether the loaded stems were opened from a stem file rather than separated.
    bool hasStemFileLoaded() const { return m_stemFileFolder != nullptr; }
    /// Whether a stem file chosen as input is being opened.
    bool isOpeningStemFile() const { return m_isOpeningStemFile; }

    // Derived values, computed on every read.
    bool hasOutputFolder() const { return m_outputFolder.has_value(); }
    bool isProcessing() const;
    QList<StemCategory> selectedCategories() const;
    bool canSeparate() const;

    // Flows.
    void openFile();
    /// Probes `url` and makes it the input file, blocking (the command line, tests).
    void loadInputFile(const QUrl& url);
    /// Probes `url` on a worker thread, then makes it the input file unless another was chosen
    /// meanwhile (the window's open dialog and drops). A file that is no audio is shown as such
    /// and cannot be separated.
    QCoro::Task<> chooseInputFile(QUrl url);
    /// Whether a chosen file is being probed.
    bool isProbingInput() const { return !m_probingInput.isEmpty(); }
    void chooseOutputFolder();
    void toggleCategory(const StemCategory& category);
    void selectAll();
    /// Runs a separation and loads its stems; resumes on the main thread.
    QCoro::Task<> startSeparation();
    /// Makes `tracks` the loaded result and loads them into the mixer with their mix applied; a
    /// load failure sets the failed stage and keeps the tracks.
    QCoro::Task<> adoptTracks(StemTrackList tracks);
    void applyTrackVolume(const StemTrackPtr& track);
    /// Save dialog, then the audible mix as 24-bit WAV. The dialog offers to export at the
    /// practice tempo and key (when they differ from the song's) and only the loop (when one is
    /// set); both are off by default.
    QCoro::Task<> saveMix();
    /// Exports the audible mix to a chosen file without a dialog (the command line's --mix and
    /// `mix`), shaped by `options`. Returns false and sets the failed stage when the export fails.
    QCoro::Task<bool> exportMix(QUrl destination, MixExportOptions options = {});
    /// Copies one stem file to a place the user picks (the mixer row's export button), replacing
    /// a file the dialog agreed to overwrite. A failed copy sets the failed stage.
    void exportStem(const StemTrackPtr& track);
    /// "Song — Vocals.wav" for the vocals of a song named Song, in the stem file's format.
    QString proposedStemName(const StemTrackPtr& track) const;
    void revealOutputFolder();
    /// Shows the folder of the last finished export in the file browser.
    void revealExportFolder();
    /// Where the export dialogs start: the folder the loaded stems were written to, else the
    /// chosen output folder, else the home folder.
    QUrl exportStartFolder() const;
    /// Save dialog, then the audible mix as a stem file's master with the loaded stems folded
    /// into its four stems (AAC).
    QCoro::Task<> saveStemFile();
    /// Exports a stem file without a dialog; its title and artist come from `tagsFrom`, else
    /// from the input file. Returns false and sets the failed stage when the export fails.
    QCoro::Task<bool> exportStemFile(
        QUrl destination, StemFileCodec codec, std::optional<QUrl> tagsFrom = {});
    /// Decodes the four stems of a stem file and loads them as the tracks of the mixer. Returns
    /// false and sets the failed stage when the file cannot be read.
    QCoro::Task<bool> openStemFile(QUrl url);

    /// The open-file dialog's filters, in order: any audio ("Audio files"), stem files, MP3, WAV,
    /// FLAC, AIFF, Ogg, MPEG-4 audio. The dialog shows their names without the patterns.
    static QStringList audioFileFilters(Language language = Language::english);
    /// "Song_VELA_mix.wav" for an input named Song, "mix_VELA_mix.wav" without an input.
    QString proposedMixFileName() const;
    /// "Song.stem.m4a" for an input named Song (an input stem file keeps its name), "mix.stem.m4a" without
    /// one.
    QString proposedStemFileName() const;

Q_SIGNALS:
    void languageChanged();
    void customPythonPathChanged();
    void engineChanged();
    void deviceChanged();
    void stemFormatChanged();
    void inputFileChanged();
    void outputFolderChanged();
    void selectedCategoryIDsChanged();
    void loadedTracksChanged();
    void showLogChanged();
    /// Any input of `canSeparate` or `isProcessing` may have changed.
    void canSeparateChanged();
    /// A load of separated stems into the mixer ended, successfully or not.
    void stemsLoadFinished();
    void playbackUnavailableReasonChanged();
    void exportNoticeChanged();
    void playingWhileSeparatingChanged();
    void isProbingInputChanged();
    void isOpeningStemFileChanged();
    /// `isExporting`, `exportProgress` or `canCancelExport` changed.
    void exportProgressChanged();

private:
    // Why an export must not be written to `destination`: something other than a regular file
    // is there, or it is a file the open song is made of (its input, a loaded stem, or one of
    // `alsoRead`), which the export reads or the window goes on playing.
    std::optional<QString> exportRefusal(const QString& destination, const QList<QUrl>& alsoRead = {}) const;
    void setLoadedTracks(const StemTrackList& tracks);
    void setPlaybackUnavailableReason(const QString& reason);
    void setExportNotice(const QString& notice, const QUrl& folder);
    void followStemFrames(const StemFrames& frames);
    QCoro::Task<> followStemFile(QString path);
    QCoro::Task<> finishListenedRun(StemTrackList tracks);
    void endListening(bool keepTracks);

    // The separation being listened to while it runs.
    struct LiveRun
    {
        bool listening = false;
        bool started = false;
        QSet<QString> expected; // the top-level stems asked for
        QHash<QString, StemFrames> first; // by stem, until the rows appear
        QHash<QString, StemTrackPtr> tracks; // by final path, once they did
        QHash<QString, qint64> totals; // by final path
    };
    void setExportProgress(bool exporting, double progress);
    void setProbingInput(const QUrl& url);
    void setOpeningStemFile(bool opening);
    QCoro::Task<bool> openStemFileNow(QUrl url);
    void adoptInputFile(const AudioFileInfo& info);

    QSettings* m_settings;
    PlatformServices* m_services;
    Language m_language;
    QString m_customPythonPath;
    QMap<QString, QString> m_modelChoices;
    StemFormat m_stemFormat = StemFormat::wav16;
    std::optional<AudioFileInfo> m_inputFile;
    std::optional<QUrl> m_outputFolder;
    QSet<QString> m_selectedCategoryIDs;
    StemTrackList m_loadedTracks;
    AudioEngine* m_audioEngine;
    SeparationEngine* m_separator;
    bool m_showLog = false;
    bool m_playsWhileSeparating = false;
    LiveRun m_live;
    bool m_isLoadingStems = false;
    QString m_playbackUnavailableReason;
    QString m_exportNotice;
    QUrl m_exportNoticeFolder;
    // Where the last export of this session went; the next one starts there.
    QUrl m_lastExportFolder;
    bool m_isExporting = false;
    double m_exportProgress = -1.0;
    bool m_isOpeningStemFile = false;
    QUrl m_probingInput;
    // Set while a stem file export runs; its worker holds a reference too.
    std::shared_ptr<std::atomic<bool>> m_exportCancel;
    // The decoded stems of an opened stem file, for as long as they are the loaded tracks.
    std::unique_ptr<QTemporaryDir> m_stemFileFolder;
};
