// SPDX-License-Identifier: GPL-3.0-or-later
// Renders the main window, the settings window, the mixer panel and the log window, offscreen, in the states
// worth looking at, one PNG file per state: vela-screenshots FOLDER
#include "app/AppState.h"
#include "app/NoDialogs.h"
#include "audio/AudioEngine.h"
#include "audio/IAudioOutput.h"
#include "audio/PracticeControls.h"
#include "model/StemCategory.h"
#include "separation/EngineEnvironment.h"
#include "separation/SeparationEngine.h"
#include "separation/TrackFactory.h"
#include "ui/components/DarkTheme.h"
#include "ui/log/LogView.h"
#include "ui/main/ContentView.h"
#include "ui/main/LeftPanelView.h"
#include "ui/mixer/RightPanelView.h"
#include "ui/settings/SettingsView.h"
#include "ui/shell/MainWindow.h"
#include "ui/shell/SettingsWindow.h"

#include <QApplication>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSettings>
#include <QTemporaryDir>
#include <QTextStream>
#include <QTimer>
#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <sndfile.h>
#include <vector>

namespace {

// The mixer's share of the main window at its default size.
const QSize kPanelSize(829, 720);
// Longer than every animation of the panel (fades, fills, knob growth).
constexpr int kSettleMs = 450;

/// A machine without a sound device: the output never starts.
class NoDeviceOutput final : public IAudioOutput
{
public:
    // The start call reports failure by returning a message rather than an empty optional, so
    // playback never begins.
    std::optional<QString> start(PlaybackRenderer&, double, int) override
    {
        return QStringLiteral("no audio device");
    }
    void stop() override { }
    bool isRunning() const override { return false; }
    double latencySeconds() const override { return 0.0; }
};

// Device selects the audio output a Scene builds: the null output for present, or NoDeviceOutput
// for missing.
enum class Device
{
    present,
    missing
};

/// A private application state: settings, engine folders and stems all in one temporary folder.
class Scene
{
public:
    // Each scene gets its own numbered subfolder of dir, "1", "2" and so on, because s_count is
    // incremented before use. Members are initialised in declaration order, so m_dir exists before
    // m_settings and environment() use it, and both engines exist before m_state receives them.
    explicit Scene(const QTemporaryDir& dir, Device device = Device::present)
        : m_dir(dir.path() + QStringLiteral("/") + QString::number(++s_count))
        , m_settings(m_dir.filePath(QStringLiteral("settings.ini")), QSettings::IniFormat)
        , m_audio(device == Device::present ? new AudioEngine(AudioOutputKind::null)
                                            : new AudioEngine(std::make_unique<NoDeviceOutput>()))
        , m_separator(new SeparationEngine(environment()))
        , m_state(&m_settings, &m_dialogs, m_audio, m_separator)
    {
        // Parenting both engines to m_state makes the state's QObject destruction delete them.
        // Scene never deletes these raw pointers itself.
        m_audio->setParent(&m_state);
        m_separator->setParent(&m_state);
        // English is set here, so a state that needs another language has to set it after
        // construction, as the German and Spanish renders do.
        m_state.setLanguage(Language::english);
    }

    AppState& state() { return m_state; }
    SeparationEngine& separator() { return *m_separator; }
    PlatformServices& dialogs() { return m_dialogs; }

    /// Adopts a few seconds of a tone as the input file, as a drop would.
    void loadSong(const QString& name) { m_state.loadInputFile(writeTone(name)); }

    /// One stem file per id, a few seconds of a quiet tone each, turned into tracks and loaded
    /// as a finished separation does, so the rows carry the names the window really shows.
    StemTrackList loadStems(const QStringList& ids, bool shaped = false)
    {
        // Files keep the order of ids, and files.size() before each append gives writeShaped its
        // index: 0 for the first stem, 1 for the second, and so on.
        QList<QUrl> files;
        for (const QString& id : ids) {
            // With `shaped`, each stem swells and fades in a rhythm of its own, so its waveform shows.
            const QString name = QStringLiteral("VELA Divud — Night Drive/") + id + QStringLiteral(".wav");
            files.append(shaped ? writeShaped(name, int(files.size())) : writeTone(name));
        }
        // The tracks are adopted synchronously through waitFor, then the stage is set to complete
        // so the views show a finished separation.
        const StemTrackList tracks = TrackFactory::makeTracks(files);
        QCoro::waitFor(m_state.adoptTracks(tracks));
        m_separator->setStage(SeparationStage::complete({}));
        return tracks;
    }

private:
    // Only tmp and home are created here. The venv path is handed to the engine without being
    // created.
    EngineEnvironment environment()
    {
        m_dir.mkpath(QStringLiteral("tmp"));
        m_dir.mkpath(QStringLiteral("home"));
        EngineEnvironment env;
        env.temporaryDirectory = m_dir.filePath(QStringLiteral("tmp"));
        env.venvDirectory = m_dir.filePath(QStringLiteral("venv"));
        env.homeDirectory = m_dir.filePath(QStringLiteral("home"));
        env.userName = QStringLiteral("screenshots");
        return env;
    }

    // The tone is a stereo 44.1 kHz file of 132300 + 3087 = 135387 frames, just over 3.07 seconds.
    // Both channels carry the same sine at amplitude 3000 that advances 0.05 radians per sample.
    QUrl writeTone(const QString& name)
    {
        SF_INFO info {};
        info.samplerate = 44100;
        info.channels = 2;
        info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
        const QString path = m_dir.filePath(name);
        // The name may contain a subfolder, so the parent directory is created before sf_open.
        QFileInfo(path).absoluteDir().mkpath(QStringLiteral("."));
        SNDFILE* file = sf_open(QFile::encodeName(path).constData(), SFM_WRITE, &info);
        const int frames = info.samplerate * 3 + 7 * 441;
        // Samples are interleaved left then right, so frame i fills indices 2i and 2i+1.
        std::vector<short> samples(static_cast<std::size_t>(frames) * 2);
        for (int i = 0; i < frames; ++i)
            samples[2 * i] = samples[2 * i + 1] = static_cast<short>(3000 * std::sin(i * 0.05));
        sf_writef_short(file, samples.data(), frames);
        sf_close(file);
        return QUrl::fromLocalFile(path);
    }

    // Twenty seconds of a tone whose loudness pulses at a rate that differs per stem.
    QUrl writeShaped(const QString& name, int index)
    {
        SF_INFO info {};
        info.samplerate = 44100;
        info.channels = 1;
        info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
        const QString path = m_dir.filePath(name);
        QFileInfo(path).absoluteDir().mkpath(QStringLiteral("."));
        SNDFILE* file = sf_open(QFile::encodeName(path).constData(), SFM_WRITE, &info);
        // Twenty seconds of mono is 882000 frames.
        const int frames = info.samplerate * 20;
        std::vector<short> samples(static_cast<std::size_t>(frames));
        // The pulse rate in hertz grows with the index: 0.5 for stem 0, 1.2 for stem 1, 1.9 for
        // stem 2.
        const double pulse = 0.5 + index * 0.7;
        for (int i = 0; i < frames; ++i) {
            const double t = double(i) / info.samplerate;
            // The swell moves slowly between 0.1 and 1.0, at an angular rate of 0.31 × (index + 1)
            // radians per second.
            const double swell = 0.55 + 0.45 * std::sin(t * 0.31 * (index + 1));
            // A raised cosine lies between 0 and 1 and peaks once per 1 / pulse seconds. Cubing it
            // narrows the peaks into distinct beats.
            const double beat = std::pow(0.5 + 0.5 * std::cos(2 * M_PI * pulse * t), 3.0);
            // The peak amplitude is 26000 × 1 × 1, which stays inside the 16-bit range. The
            // carrier's step per sample, 0.03 + 0.01 × index radians, also differs per stem.
            samples[std::size_t(i)] = static_cast<short>(
                26000 * swell * (0.25 + 0.75 * beat) * std::sin(i * (0.03 + 0.01 * index)));
        }
        sf_writef_short(file, samples.data(), frames);
        sf_close(file);
        return QUrl::fromLocalFile(path);
    }

    // The counter is shared by all scenes and never reset, so subfolder names stay unique for the
    // whole run.
    static inline int s_count = 0;
    QDir m_dir;
    QSettings m_settings;
    NoDialogs m_dialogs;
    AudioEngine* m_audio;
    SeparationEngine* m_separator;
    AppState m_state;
};

// A nested event loop runs for kSettleMs before a single-shot timer quits it, letting animations
// and queued work finish before a grab.
void settle()
{
    QEventLoop loop;
    QTimer::singleShot(kSettleMs, &loop, &QEventLoop::quit);
    loop.exec();
}

// With a second argument, only the states whose names start with it are rendered.
QString g_only;

// An empty prefix, which is the case without a second argument, selects every state.
bool wanted(const QString& name)
{
    return g_only.isEmpty() || name.startsWith(g_only);
}

// Skipped states return true so they leave the caller's result unchanged. Written paths go to
// stdout, and failures go to stderr and return false.
bool save(QWidget& widget, const QDir& folder, const QString& name)
{
    if (!wanted(name))
        return true;
    settle();
    const QString path = folder.filePath(name + QStringLiteral(".png"));
    if (!widget.grab().save(path)) {
        QTextStream(stderr) << "could not write " << path << "\n";
        return false;
    }
    QTextStream(stdout) << path << "\n";
    return true;
}

// The wanted check comes before the panel is built, so unselected states cost nothing.
// WA_DontShowOnScreen lets show() lay out and paint the panel without a visible window.
bool renderPanel(Scene& scene, const QDir& folder, const QString& name)
{
    if (!wanted(name))
        return true;
    RightPanelView panel(&scene.state());
    panel.setAttribute(Qt::WA_DontShowOnScreen);
    panel.resize(kPanelSize);
    panel.show();
    return save(panel, folder, name);
}

// When arrange is given, the window settles first so the layout exists before arrange scrolls or
// resizes it. save settles again before grabbing.
bool renderMainWindow(Scene& scene, const QDir& folder, const QString& name,
    const std::function<void(MainWindow&)>& arrange = {})
{
    if (!wanted(name))
        return true;
    MainWindow window(&scene.state());
    window.setAttribute(Qt::WA_DontShowOnScreen);
    window.show();
    if (arrange) {
        settle();
        arrange(window);
    }
    return save(window, folder, name);
}

// Setting the scroll bar to its maximum shows the last rows of the area.
void scrollToBottom(QScrollArea* area)
{
    area->verticalScrollBar()->setValue(area->verticalScrollBar()->maximum());
}

// The ids come in the order StemCategory::available returns them.
QStringList everyKind()
{
    QStringList ids;
    for (const StemCategory& category : StemCategory::available())
        ids.append(category.id);
    return ids;
}

// The log window where it opens, beside the main window, on a plain desktop.
bool renderLogBesideMainWindow(Scene& scene, const QDir& folder, const QString& name)
{
    // Both windows are grabbed separately and composed onto a grey backdrop: 16 px margins, with
    // an 8 px gap between the main window and the log. For example, 1000 px and 500 px wide
    // windows give a 1540 px wide image.
    MainWindow window(&scene.state());
    window.setAttribute(Qt::WA_DontShowOnScreen);
    window.show();
    // The log view reads the separator's log and receives the main window as its second argument.
    LogView log(&scene.separator(), &window);
    log.setAttribute(Qt::WA_DontShowOnScreen);
    log.show();
    settle();
    const QPixmap main = window.grab();
    const QPixmap side = log.grab();
    constexpr int kGap = 8;
    constexpr int kMargin = 16;
    QImage desktop(main.width() + kGap + side.width() + 2 * kMargin,
        std::max(main.height(), side.height()) + 2 * kMargin, QImage::Format_RGB32);
    desktop.fill(QColor(0x55, 0x5a, 0x64));
    QPainter painter(&desktop);
    painter.drawPixmap(kMargin, kMargin, main);
    painter.drawPixmap(kMargin + main.width() + kGap, kMargin, side);
    painter.end();
    const QString path = folder.filePath(name + QStringLiteral(".png"));
    if (!desktop.save(path)) {
        QTextStream(stderr) << "could not write " << path << "\n";
        return false;
    }
    QTextStream(stdout) << path << "\n";
    return true;
}

// Four stages of progress are set: 10, 40, 70 and 100 percent.
void writeSomeLog(SeparationEngine& log)
{
    log.setStage(SeparationStage::checkingBackend());
    log.appendLog(QStringLiteral("Python: /usr/bin/python3"));
    log.appendLog(QStringLiteral("demucs: available"));
    log.setStage(SeparationStage::loadingModel(QStringLiteral("htdemucs")));
    log.appendLog(QStringLiteral("[demucs-api] model htdemucs, 4 sources, 44100 Hz"));
    for (int p = 10; p <= 100; p += 30)
        log.setStage(SeparationStage::processingAudio(p / 100.0));
}

// A file and a folder chosen, a few kinds ticked: ready to separate.
void prepareSeparation(Scene& scene)
{
    scene.loadSong(QStringLiteral("Night Drive.wav"));
    // The output folder is only a path under the system temp folder; nothing here creates it.
    scene.state().setOutputFolder(QUrl::fromLocalFile(QDir::tempPath() + QStringLiteral("/Stems")));
    scene.state().setSelectedCategoryIDs({QStringLiteral("vocals"), QStringLiteral("lead_vocals"),
        QStringLiteral("drums"), QStringLiteral("kick"), QStringLiteral("bass"), QStringLiteral("other")});
}

// The main window at its smallest, in each language, with everything that could be cut: the
// practice controls with a loop, sub-stems with long names, a header with a subtitle.
bool renderMinimumSizes(const QTemporaryDir& scratch, const QDir& folder)
{
    // Each language gets a fresh scene, and the wanted check runs before the scene is built.
    bool ok = true;
    const std::pair<Language, const char*> languages[] = {{Language::english, "english"},
        {Language::spanish, "spanish"}, {Language::french, "french"}, {Language::german, "german"}};
    for (const auto& [language, tag] : languages) {
        const QString name = QStringLiteral("min-size-") + QLatin1String(tag);
        if (!wanted(name))
            continue;
        Scene scene(scratch);
        scene.state().setLanguage(language);
        prepareSeparation(scene);
        // selectAll ticks every kind, so the selector shows its full list alongside the eight
        // shaped stems.
        scene.state().selectAll();
        const StemTrackList tracks = scene.loadStems(
            {QStringLiteral("vocals"), QStringLiteral("lead_vocals"), QStringLiteral("bg_vocals"),
                QStringLiteral("vocal_fx"), QStringLiteral("drums"), QStringLiteral("kick"),
                QStringLiteral("bass"), QStringLiteral("other")},
            true);
        AudioEngine* engine = scene.state().audioEngine();
        engine->practice()->setTempo(0.85);
        engine->practice()->setSemitones(-2);
        // The loop spans 11.8 to 17.25 seconds of the 20-second stems, and the seek to 12.9 puts
        // the playhead inside it.
        engine->practice()->setLoop(11.8, 17.25);
        engine->seek(12.9);
        ok &= renderMainWindow(scene, folder, name, [](MainWindow& window) {
            // The larger of each dimension is taken: a 900×600 hint with a 960×560 minimum gives
            // 960×600.
            window.resize(window.minimumSizeHint().expandedTo(window.minimumSize()));
            settle();
        });
    }
    return ok;
}

// Each block scopes its own Scene, so one state's engines and windows are destroyed before the
// next is built, and no settings leak between renders.
bool renderMainWindows(const QTemporaryDir& scratch, const QDir& folder)
{
    bool ok = true;
    {
        Scene scene(scratch);
        ok &= renderMainWindow(scene, folder, QStringLiteral("main-empty"));
    }
    {
        Scene scene(scratch);
        prepareSeparation(scene);
        ok &= renderMainWindow(scene, folder, QStringLiteral("main-file-loaded-stems-ticked"));
    }
    {
        Scene scene(scratch);
        prepareSeparation(scene);
        // The processing state is set directly on the separator, so the screen shows 42 percent
        // without running any separation.
        scene.separator().setCurrentModel(QStringLiteral("htdemucs"));
        scene.separator().setProgressValue(0.42);
        scene.separator().setStage(SeparationStage::processingAudio(0.42));
        ok &= renderMainWindow(scene, folder, QStringLiteral("main-processing"));
    }
    {
        Scene scene(scratch);
        prepareSeparation(scene);
        scene.loadStems({QStringLiteral("vocals"), QStringLiteral("drums"), QStringLiteral("bass"),
            QStringLiteral("other")});
        ok &= renderMainWindow(scene, folder, QStringLiteral("main-complete-four-stems"));
    }
    {
        Scene scene(scratch);
        prepareSeparation(scene);
        scene.separator().setStage(
            SeparationStage::failed(QStringLiteral("No Python with Demucs or Spleeter was found.\n"
                                                   "Install one with: pip3 install demucs")));
        ok &= renderMainWindow(scene, folder, QStringLiteral("main-failed"));
    }
    {
        Scene scene(scratch);
        scene.state().setLanguage(Language::german);
        prepareSeparation(scene);
        scene.loadStems({QStringLiteral("vocals"), QStringLiteral("drums"), QStringLiteral("bass"),
            QStringLiteral("other")});
        ok &= renderMainWindow(scene, folder, QStringLiteral("main-german"));
    }
    {
        Scene scene(scratch);
        prepareSeparation(scene);
        scene.state().selectAll();
        scene.loadStems(everyKind());
        ok &= renderMainWindow(scene, folder, QStringLiteral("main-thirteen-stems-mixer-scrolled-to-bottom"),
            [](MainWindow& window) { scrollToBottom(window.contentView()->rightPanel()->stemList()); });
    }
    {
        Scene scene(scratch);
        prepareSeparation(scene);
        scene.state().selectAll();
        ok &= renderMainWindow(scene, folder, QStringLiteral("main-stem-selector-scrolled-to-bottom"),
            [](MainWindow& window) { scrollToBottom(window.contentView()->leftPanel()->scrollArea()); });
    }
    {
        // Device::missing makes the audio engine's output fail to start, so the rendered window
        // reflects a machine without sound.
        Scene scene(scratch, Device::missing);
        prepareSeparation(scene);
        scene.loadStems({QStringLiteral("vocals"), QStringLiteral("drums"), QStringLiteral("bass"),
            QStringLiteral("other")});
        ok &= renderMainWindow(scene, folder, QStringLiteral("main-no-audio-device"));
    }
    {
        Scene scene(scratch);
        prepareSeparation(scene);
        writeSomeLog(scene.separator());
        ok &= renderLogBesideMainWindow(scene, folder, QStringLiteral("main-with-log-window-beside"));
    }
    {
        Scene scene(scratch);
        scene.state().setLanguage(Language::spanish);
        prepareSeparation(scene);
        scene.loadStems({QStringLiteral("vocals"), QStringLiteral("drums"), QStringLiteral("bass"),
            QStringLiteral("other")});
        ok &= renderMainWindow(scene, folder, QStringLiteral("main-spanish"));
    }
    {
        Scene scene(scratch);
        // The settings window receives the application state and the dialog service used for its
        // choices.
        SettingsWindow window(&scene.state(), &scene.dialogs());
        window.setAttribute(Qt::WA_DontShowOnScreen);
        window.show();
        ok &= save(window, folder, QStringLiteral("settings"));
    }
    {
        Scene scene(scratch);
        scene.state().setCustomPythonPath(QStringLiteral("/opt/python3.12/bin/python3"));
        SettingsWindow window(&scene.state(), &scene.dialogs());
        window.setAttribute(Qt::WA_DontShowOnScreen);
        // The scan button is clicked before show, so the grab captures whatever state the scan
        // leaves behind.
        window.settingsView()->scanButton()->click();
        window.show();
        ok &= save(window, folder, QStringLiteral("settings-invalid-path-and-scan"));
    }
    return ok;
}

} // namespace

int main(int argc, char** argv)
{
    // The offscreen platform is chosen only when none is set, so a caller can still pick another.
    // It has to be set before QApplication is constructed.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    // The theme is applied once, before any widget exists, so every render uses it.
    DarkTheme::apply(app);
    const QStringList args = app.arguments();
    // The arguments include the program name, so 2 means a folder alone and 3 means a folder and a
    // name prefix. Anything else prints usage and exits with 2.
    if (args.size() != 2 && args.size() != 3) {
        QTextStream(stderr) << "usage: vela-screenshots FOLDER [NAME-PREFIX]\n";
        return 2;
    }
    if (args.size() == 3)
        g_only = args[2];
    QDir folder(args[1]);
    // mkpath(".") creates the output folder along with any missing parents. If that fails, the
    // program exits with 1 before rendering anything.
    if (!folder.mkpath(QStringLiteral("."))) {
        QTextStream(stderr) << "could not create " << args[1] << "\n";
        return 1;
    }
    // Every scene's subfolder lives in this one temporary directory, which QTemporaryDir removes
    // when main returns.
    QTemporaryDir scratch;
    // Each render's result is ANDed in, so one failure makes the exit code 1 while the remaining
    // states are still rendered.
    bool ok = true;

    {
        Scene scene(scratch);
        ok &= renderPanel(scene, folder, QStringLiteral("mixer-no-stems"));
    }
    {
        Scene scene(scratch);
        scene.separator().setCurrentModel(QStringLiteral("htdemucs"));
        scene.separator().setProgressValue(0.42);
        scene.separator().setStage(SeparationStage::processingAudio(0.42));
        ok &= renderPanel(scene, folder, QStringLiteral("mixer-processing-42-percent-htdemucs"));
    }
    {
        Scene scene(scratch);
        scene.separator().setStage(
            SeparationStage::failed(QStringLiteral("Separation script exited with status 1.\n"
                                                   "Traceback (most recent call last):\n"
                                                   "  File \"separate.py\", line 212, in main\n"
                                                   "RuntimeError: CUDA out of memory while loading htdemucs\n"
                                                   "Try a shorter file or a smaller model.")));
        ok &= renderPanel(scene, folder, QStringLiteral("mixer-failed-five-line-text"));
    }
    {
        Scene scene(scratch);
        const StemTrackList tracks = scene.loadStems({QStringLiteral("vocals"), QStringLiteral("drums"),
            QStringLiteral("bass"), QStringLiteral("other")});
        // Indices follow the ids: drums is soloed, bass is muted, and vocals and other get new
        // volumes. updateMix then passes the changed tracks to the engine before the grab.
        tracks[1]->setSoloed(true);
        tracks[2]->setMuted(true);
        tracks[0]->setVolume(0.8);
        tracks[3]->setVolume(0.333);
        scene.state().audioEngine()->updateMix(tracks);
        // 1.4 seconds falls inside the tone stems of just over three seconds.
        scene.state().audioEngine()->seek(1.4);
        ok &= renderPanel(scene, folder, QStringLiteral("mixer-four-stems-second-soloed-third-muted"));
    }
    {
        // Practising: waveforms, a loop, slower and a tone higher, half way through the loop.
        Scene scene(scratch);
        // Shaped stems last twenty seconds, enough for the loop from 6.5 to 11.25 with the
        // playhead at 8.9 inside it.
        const StemTrackList tracks = scene.loadStems({QStringLiteral("vocals"), QStringLiteral("drums"),
                                                         QStringLiteral("bass"), QStringLiteral("other")},
            true);
        tracks[2]->setMuted(true);
        AudioEngine* engine = scene.state().audioEngine();
        engine->updateMix(tracks);
        engine->practice()->setTempo(0.8);
        engine->practice()->setSemitones(2);
        engine->practice()->setLoop(6.5, 11.25);
        engine->seek(8.9);
        ok &= renderPanel(scene, folder, QStringLiteral("mixer-practice-loop-speed-80-pitch-plus-2"));
    }
    {
        Scene scene(scratch);
        scene.state().setLanguage(Language::german);
        scene.loadStems({QStringLiteral("vocals"), QStringLiteral("drums"), QStringLiteral("bass"),
            QStringLiteral("piano"), QStringLiteral("other")});
        scene.state().setOutputFolder(QUrl::fromLocalFile(QDir::tempPath()));
        ok &= renderPanel(scene, folder, QStringLiteral("mixer-german-five-stems"));
    }
    {
        // The log is filled by hand through the same calls a separation makes, with no script
        // running.
        Scene scene(scratch);
        SeparationEngine& log = scene.separator();
        log.setStage(SeparationStage::checkingBackend());
        log.appendLog(QStringLiteral("Python: /usr/bin/python3"));
        log.appendLog(QStringLiteral("demucs: available"));
        log.appendLog(QStringLiteral("spleeter: not installed"));
        log.setStage(SeparationStage::loadingModel(QStringLiteral("htdemucs")));
        log.appendLog(QStringLiteral("[demucs-api] model htdemucs, 4 sources, 44100 Hz"));
        // Progress steps from 4 in sixes up to exactly 100, giving seventeen stage changes.
        for (int p = 4; p <= 100; p += 6)
            log.setStage(SeparationStage::processingAudio(p / 100.0));
        log.appendLog(
            QStringLiteral("[stderr] /usr/lib/python3/dist-packages/torch/functional.py:641: UserWarning: "
                           "stft with return_complex=False is deprecated"));
        log.setStage(SeparationStage::savingFiles());
        for (const char* stem : {"vocals", "drums", "bass", "other"})
            log.appendLog(QStringLiteral("[save] %1.wav").arg(QLatin1String(stem)));
        // Filler lines are added until logSize reports 29, however many the earlier calls
        // produced. If it is already 29 or more, nothing is added.
        while (log.logSize() < 29)
            log.appendLog(QStringLiteral("[drum-split] band filter pass"));
        log.setStage(SeparationStage::complete({}));
        LogView view(&log);
        view.setAttribute(Qt::WA_DontShowOnScreen);
        view.show();
        ok &= save(view, folder, QStringLiteral("log-window-30-lines"));
    }
    // The main-window states and the minimum-size renders run last, each honouring the same name
    // prefix.
    ok &= renderMainWindows(scratch, folder);
    ok &= renderMinimumSizes(scratch, folder);
    // Exit 0 only if every wanted image was written.
    return ok ? 0 : 1;
}
