// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/settings/SettingsView.h"

#include "app/AppState.h"
#include "app/PlatformServices.h"
#include "model/Language.h"
#include "model/LocalizedText.h"
#include "model/StemFormat.h"
#include "separation/SeparationEngine.h"
#include "ui/components/Fonts.h"
#include "ui/components/Palette.h"
#include "ui/settings/EngineSettingsSection.h"
#include "ui/settings/InstallButton.h"
#include "ui/settings/ModelsSettingsSection.h"
#include "ui/settings/PathStatusLine.h"

#include <QComboBox>
#include <QDir>
#include <QEvent>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace {
constexpr int kPadding = 24;
constexpr int kSectionSpacing = 20;
// These two cap the height, in text lines, of the installer's progress line and of the scan report
// (see limitedLabel).
constexpr int kInstallLineCount = 2;
constexpr int kDetectLineCount = 5;
constexpr int kButtonPadding = 12;
const QString kBrowseTitle = QStringLiteral("Select Python executable");
// The Browse dialog opens in this folder when it exists as a folder, and otherwise in the home
// folder.
const QString kBrowseFolder = QStringLiteral("/usr/bin");

QLabel* label(const QString& text, const QFont& font, const QColor& color, QWidget* parent)
{
    // Builds a label with the given font, and puts its text colour into the WindowText role of the
    // label's own palette.
    auto* label = new QLabel(text, parent);
    label->setFont(font);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, color);
    label->setPalette(palette);
    return label;
}

// A label that wraps and shows at most `lines` lines; the rest is cut off.
QLabel* limitedLabel(const QFont& font, int lines, QWidget* parent)
{
    QLabel* result = label({}, font, Palette::textSecondary(), parent);
    result->setWordWrap(true);
    result->setTextInteractionFlags(Qt::TextSelectableByMouse);
    // The height is the line spacing times `lines`, plus 2 pixels of slack. With kDetectLineCount
    // at 5, five lines of 10-point monospaced text show and the rest is clipped. The text stays
    // selectable so a path or log line can be copied.
    result->setMaximumHeight(QFontMetrics(font).lineSpacing() * lines + 2);
    return result;
}

QWidget* section(const QString& title, QLayout* content, QWidget* parent)
{
    // The returned widget takes over the content layout through addLayout, so the caller can show
    // or hide a whole section through this one widget. The title is 13-point demi-bold with 10
    // pixels between it and the content.
    auto* widget = new QWidget(parent);
    auto* column = new QVBoxLayout(widget);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);
    column->addWidget(label(title, Fonts::system(13, QFont::DemiBold), Palette::textPrimary(), widget));
    column->addLayout(content);
    return widget;
}

} // namespace

// The scan candidates are fixed here from the current home folder. setScanCandidates may replace
// them before the next scan.
SettingsView::SettingsView(AppState* state, PlatformServices* services, QWidget* parent)
    : QWidget(parent)
    , m_state(state)
    , m_services(services)
    , m_scanCandidates(PythonPathCheck::candidates())
{
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(kPadding, kPadding, kPadding, kPadding);
    column->setSpacing(kSectionSpacing);
    column->addWidget(makeGeneralSection());
    column->addWidget(new EngineSettingsSection(m_state, this));
    column->addWidget(new ModelsSettingsSection(m_state, this));
    // Both sections are kept as members because refreshEngine toggles their visibility. They must
    // exist before refreshEngine first runs below.
    m_backendSection = makeBackendSection();
    m_pythonSection = makePythonSection();
    column->addWidget(m_backendSection);
    column->addWidget(m_pythonSection);
    column->addStretch(1);
    // The width is fixed at kWidth, and sizeHint derives the height from it through
    // heightForWidth.
    setFixedWidth(kWidth);

    SeparationEngine* engine = m_state->separator();
    connect(m_state, &AppState::languageChanged, this, &SettingsView::refreshLanguage);
    // The Python engine's sections are shown only when it is the engine chosen.
    connect(m_state, &AppState::engineChanged, this, &SettingsView::refreshEngine);
    // Applied once here so that the sections start in the right state before any engineChanged
    // signal arrives.
    refreshEngine();
    connect(m_state, &AppState::customPythonPathChanged, this, &SettingsView::refreshPath);
    connect(m_state, &AppState::stemFormatChanged, this, &SettingsView::refreshStemFormat);
    connect(engine, &SeparationEngine::isInstallingBackendChanged, this, &SettingsView::refreshInstalling);
    // Only the installer's progress is shown here; a separation's log is the log window's.
    connect(engine, &SeparationEngine::logAppended, this, [this](const QString& entry) {
        if (m_state->separator()->isInstallingBackend())
            showNewestLogLine(entry);
    });
    // A cleared log goes through the empty case of showNewestLogLine, which puts Working… on the
    // line.
    connect(engine, &SeparationEngine::logCleared, this, [this] { showNewestLogLine({}); });
    // These are the same refresh functions the signals call later. Each one reads AppState and
    // sets its widgets, so the view starts in step with the stored settings.
    refreshLanguage();
    refreshStemFormat();
    refreshPath();
    refreshInstalling();
}

QWidget* SettingsView::makeGeneralSection()
{
    auto* row = new QHBoxLayout;
    row->setSpacing(8);
    auto* title = label(QStringLiteral("Language"), Fonts::system(13), Palette::textPrimary(), this);
    m_language = new QComboBox(this);
    for (Language language : Languages::allCases())
        m_language->addItem(Languages::nativeName(language), QVariant::fromValue(static_cast<int>(language)));
    title->setBuddy(m_language);
    row->addWidget(title);
    row->addStretch(1);
    row->addWidget(m_language);
    // activated fires only on a user's choice, not on setCurrentIndex. refreshLanguage can
    // therefore select a row without writing back to AppState.
    connect(m_language, &QComboBox::activated, this, [this](int index) {
        m_state->setLanguage(static_cast<Language>(m_language->itemData(index).toInt()));
    });

    auto* formatRow = new QHBoxLayout;
    formatRow->setSpacing(8);
    // The title starts empty. refreshLanguage fills it in the current language.
    auto* formatTitle = label({}, Fonts::system(13), Palette::textPrimary(), this);
    m_formatTitle = formatTitle;
    m_stemFormat = new QComboBox(this);
    for (StemFormat format : StemFormats::allCases())
        m_stemFormat->addItem(StemFormats::displayName(format), StemFormats::rawValue(format));
    formatTitle->setBuddy(m_stemFormat);
    formatRow->addWidget(formatTitle);
    formatRow->addStretch(1);
    formatRow->addWidget(m_stemFormat);
    connect(m_stemFormat, &QComboBox::activated, this, [this](int index) {
        // A raw value that fromRawValue does not recognise leaves the stored format as it was.
        if (const auto format = StemFormats::fromRawValue(m_stemFormat->itemData(index).toString()))
            m_state->setStemFormat(*format);
    });

    auto* rows = new QVBoxLayout;
    rows->setSpacing(10);
    rows->addLayout(row);
    rows->addLayout(formatRow);
    return section(QStringLiteral("General"), rows, this);
}

QWidget* SettingsView::makeBackendSection()
{
    auto* column = new QVBoxLayout;
    column->setSpacing(8);

    auto* row = new QHBoxLayout;
    row->setSpacing(12);
    auto* text = new QVBoxLayout;
    text->setSpacing(2);
    text->addWidget(label(QStringLiteral("Install demucs automatically"), Fonts::system(13, QFont::Medium),
        Palette::textPrimary(), this));
    QLabel* note
        = label(QStringLiteral("Creates a private Python environment and installs demucs. ~300 MB download."),
            Fonts::system(11), Palette::textSecondary(), this);
    note->setWordWrap(true);
    text->addWidget(note);
    row->addLayout(text, 1);
    m_install = new InstallButton(this);
    row->addWidget(m_install, 0, Qt::AlignVCenter);
    column->addLayout(row);

    m_installLine = limitedLabel(Fonts::monospaced(10), kInstallLineCount, this);
    column->addWidget(m_installLine);

    // The connection's context is m_state, so the connection ends when the state object is
    // destroyed, not when this view is.
    connect(m_install, &QPushButton::clicked, m_state, [this] {
        // The installer runs on; the button follows the engine's installing flag.
        m_state->separator()->installDemucs();
    });

    auto* deviceRow = new QHBoxLayout;
    deviceRow->setSpacing(8);
    auto* deviceTitle = label({}, Fonts::system(13), Palette::textPrimary(), this);
    m_deviceTitle = deviceTitle;
    m_device = new QComboBox(this);
    // Items 0 and 1 get their text from refreshLanguage, by position. Their data strings stay
    // fixed and are what AppState stores. Reordering these rows means changing the indexes in
    // refreshLanguage.
    m_device->addItem(QString(), QStringLiteral("auto"));
    m_device->addItem(QString(), QStringLiteral("cpu"));
    m_device->addItem(QStringLiteral("NVIDIA GPU (CUDA)"), QStringLiteral("cuda"));
    deviceTitle->setBuddy(m_device);
    deviceRow->addWidget(deviceTitle);
    deviceRow->addStretch(1);
    deviceRow->addWidget(m_device);
    column->addLayout(deviceRow);
    connect(m_device, &QComboBox::activated, this,
        [this](int index) { m_state->setDevice(m_device->itemData(index).toString()); });
    connect(m_state, &AppState::deviceChanged, this, &SettingsView::refreshDevice);
    // Called here as well as on deviceChanged, so the picker shows the stored device from the
    // start.
    refreshDevice();
    return section(QStringLiteral("AI Backend"), column, this);
}

QWidget* SettingsView::makePythonSection()
{
    auto* column = new QVBoxLayout;
    column->setSpacing(6);
    QLabel* note = label(
        QStringLiteral("Override automatic detection — leave empty to use the managed environment above."),
        Fonts::system(11), Palette::textSecondary(), this);
    note->setWordWrap(true);
    column->addWidget(note);

    auto* pathRow = new QHBoxLayout;
    pathRow->setSpacing(8);
    m_path = new QLineEdit(this);
    m_path->setPlaceholderText(QStringLiteral("/usr/bin/python3"));
    m_path->setFont(Fonts::monospaced(12));
    // %1, %2 and %3 take the names of the surface, border and focus colours.
    m_path->setStyleSheet(
        QStringLiteral("QLineEdit { background: %1; border: 1px solid %2; border-radius: 5px;"
                       " padding: 3px 6px; }"
                       "QLineEdit:focus { border-color: %3; }")
            .arg(Palette::surface().name(), Palette::border().name(), Palette::accent().name()));
    m_path->setAccessibleName(QStringLiteral("Python path"));
    m_browse = new QPushButton(QStringLiteral("Browse…"), this);
    pathRow->addWidget(m_path, 1);
    pathRow->addWidget(m_browse);
    column->addLayout(pathRow);

    m_status = new PathStatusLine(this);
    column->addWidget(m_status);

    m_detect = limitedLabel(Fonts::monospaced(10), kDetectLineCount, this);
    // Stays hidden until setDetectStatus receives a non-empty report.
    m_detect->hide();
    column->addWidget(m_detect);

    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(8);
    m_scan = new QPushButton(QStringLiteral("Show available Python paths"), this);
    m_clear = new QPushButton(QStringLiteral("Clear"), this);
    for (QPushButton* button : {m_scan, m_clear}) {
        button->setFont(Fonts::system(11));
        // The style's own margin leaves the text touching the frame at this size.
        button->setMinimumWidth(button->fontMetrics().horizontalAdvance(button->text()) + 2 * kButtonPadding);
    }
    buttons->addWidget(m_scan);
    buttons->addWidget(m_clear);
    buttons->addStretch(1);
    column->addLayout(buttons);

    // textEdited fires only on the user's edits, not on setText. The path is stored on each
    // keystroke and its status is rechecked at once, while refreshPath's setText does not loop
    // back into AppState.
    connect(m_path, &QLineEdit::textEdited, m_state, [this](const QString& text) {
        m_state->setCustomPythonPath(text);
        refreshPathStatus();
    });
    connect(m_browse, &QPushButton::clicked, this, &SettingsView::browse);
    connect(m_scan, &QPushButton::clicked, this, &SettingsView::scan);
    connect(m_clear, &QPushButton::clicked, this, &SettingsView::clear);
    return section(QStringLiteral("Python Path (Advanced)"), column, this);
}

void SettingsView::refreshDevice()
{
    // findData returns -1 for a device string that no item carries, and that leaves the picker
    // with no selection.
    m_device->setCurrentIndex(m_device->findData(m_state->device()));
}

void SettingsView::refreshLanguage()
{
    const Language language = m_state->language();
    const int index = m_language->findData(QVariant::fromValue(static_cast<int>(language)));
    m_language->setCurrentIndex(index);
    m_formatTitle->setText(text(TextId::stemFilesText, language));
    m_deviceTitle->setText(text(TextId::computeDeviceText, language));
    // Only the first two device rows are translated. The CUDA row keeps its fixed text.
    m_device->setItemText(0, text(TextId::deviceAutomaticText, language));
    m_device->setItemText(1, text(TextId::deviceCpuText, language));
}

void SettingsView::refreshEngine()
{
    // Both sections follow the one flag. updateGeometry lets the enclosing layout recompute the
    // height for the new set of visible sections.
    const bool python = m_state->engineKind() == SeparationEngineKind::python;
    m_backendSection->setVisible(python);
    m_pythonSection->setVisible(python);
    updateGeometry();
}

void SettingsView::refreshStemFormat()
{
    m_stemFormat->setCurrentIndex(m_stemFormat->findData(StemFormats::rawValue(m_state->stemFormat())));
}

void SettingsView::refreshPath()
{
    // Re-setting the same text would move the cursor while the user types.
    if (m_path->text() != m_state->customPythonPath())
        m_path->setText(m_state->customPythonPath());
    // The status is rechecked even when the text did not change, so a file that has appeared or
    // lost its permission since the last check is picked up.
    refreshPathStatus();
}

void SettingsView::refreshPathStatus()
{
    // The check uses the field's text rather than AppState's value, so the line always matches
    // what is on screen. An empty field gives the automatic-search line.
    m_status->setStatus(PythonPathCheck::status(m_path->text()));
}

void SettingsView::refreshInstalling()
{
    SeparationEngine* engine = m_state->separator();
    const bool installing = engine->isInstallingBackend();
    m_install->setInstalling(installing);
    // The progress line shows only while installing. When installing stops, the line is hidden but
    // keeps its last text.
    m_installLine->setVisible(installing);
    if (installing) {
        const QStringList log = engine->logMessages();
        // On entering the installing state, the newest entry already in the log is shown, so the
        // line is filled before the next logAppended. An empty log gives Working….
        showNewestLogLine(log.isEmpty() ? QString() : log.constLast());
    }
}

void SettingsView::showNewestLogLine(const QString& entry)
{
    // Any empty entry, whether from a cleared log or an empty log, shows Working… as a
    // placeholder.
    m_installLine->setText(entry.isEmpty() ? QStringLiteral("Working…") : entry);
}

void SettingsView::browse()
{
    const QString startIn = QFileInfo(kBrowseFolder).isDir() ? kBrowseFolder : QDir::homePath();
    const std::optional<QUrl> chosen = m_services->openExecutable(kBrowseTitle, startIn);
    // A cancelled dialog or a URL that is not a local file leaves the path as it was. On success,
    // the field itself is updated through customPythonPathChanged and refreshPath, not here.
    if (!chosen || !chosen->isLocalFile())
        return;
    m_state->setCustomPythonPath(chosen->toLocalFile());
}

void SettingsView::scan()
{
    // Each press rechecks every candidate on disk, and the new report replaces the previous one.
    setDetectStatus(PythonPathCheck::scanReport(m_scanCandidates));
}

void SettingsView::clear()
{
    // Storing an empty path returns to the automatic search. The field and the status line follow
    // through refreshPath, and the empty status hides the scan report.
    m_state->setCustomPythonPath(QString());
    setDetectStatus(QString());
}

void SettingsView::setDetectStatus(const QString& status)
{
    m_detectStatus = status;
    m_detect->setText(status);
    // An empty status both forgets the report and hides the label. This is what detectStatus
    // returns after Clear.
    m_detect->setVisible(!status.isEmpty());
}

void SettingsView::changeEvent(QEvent* event)
{
    // The file system may have changed while the window was in the background.
    if (event->type() == QEvent::ActivationChange && isActiveWindow())
        refreshPathStatus();
    // The base class still handles every change event, including the activation changes checked
    // above.
    QWidget::changeEvent(event);
}

QSize SettingsView::sizeHint() const
{
    // Because hasHeightForWidth is true, the height comes from the layout at the fixed width. A
    // non-positive answer falls back to QWidget's own height hint.
    const int height = heightForWidth(kWidth);
    return QSize(kWidth, height > 0 ? height : QWidget::sizeHint().height());
}

QSize SettingsView::minimumSizeHint() const
{
    // The minimum equals the preferred size, so the view is never laid out shorter than its
    // content at kWidth.
    return sizeHint();
}
