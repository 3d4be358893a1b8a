// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QStringList>
#include <QWidget>

class AppState;
class InstallButton;
class PathStatusLine;
class PlatformServices;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;

/// The settings, applied and stored as they change: the window's language, the private Demucs
/// installation, and an interpreter of the user's own instead of the automatic search, with a
/// live check of the typed path and a look at the usual places. The Python engine's sections show
/// only while that engine is chosen. Main thread only.
class SettingsView : public QWidget
{
    Q_OBJECT

public:
    static constexpr int kWidth = 440;

    /// `services` answers the "Browse…" dialog; not owned.
    SettingsView(AppState* state, PlatformServices* services, QWidget* parent = nullptr);

    /// Where "Show available Python paths" looks; the usual places by default.
    void setScanCandidates(const QStringList& candidates) { m_scanCandidates = candidates; }
    /// The result of the last scan; empty before one and after "Clear".
    QString detectStatus() const { return m_detectStatus; }

    QComboBox* languagePicker() const { return m_language; }
    QComboBox* devicePicker() const { return m_device; }
    /// The Python engine's sections (its installer and device, its interpreter path).
    QWidget* pythonSections() const { return m_pythonSection; }
    QComboBox* stemFormatPicker() const { return m_stemFormat; }
    InstallButton* installButton() const { return m_install; }
    /// The newest log line shown while installing.
    QLabel* installProgressLine() const { return m_installLine; }
    QLineEdit* pathField() const { return m_path; }
    QPushButton* browseButton() const { return m_browse; }
    PathStatusLine* statusLine() const { return m_status; }
    QLabel* detectStatusLabel() const { return m_detect; }
    QPushButton* scanButton() const { return m_scan; }
    QPushButton* clearButton() const { return m_clear; }

    bool hasHeightForWidth() const override { return true; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void changeEvent(QEvent* event) override;

private:
    QWidget* makeGeneralSection();
    QWidget* makeBackendSection();
    QWidget* makePythonSection();
    void refreshLanguage();
    void refreshEngine();
    void refreshDevice();
    void refreshStemFormat();
    void refreshPath();
    void refreshPathStatus();
    void refreshInstalling();
    void showNewestLogLine(const QString& entry);
    void browse();
    void scan();
    void clear();
    void setDetectStatus(const QString& status);

    AppState* m_state;
    PlatformServices* m_services;
    QStringList m_scanCandidates;
    QString m_detectStatus;
    QWidget* m_backendSection = nullptr;
    QWidget* m_pythonSection = nullptr;
    QLabel* m_formatTitle = nullptr;
    QLabel* m_deviceTitle = nullptr;
    QComboBox* m_language = nullptr;
    QComboBox* m_device = nullptr;
    QComboBox* m_stemFormat = nullptr;
    InstallButton* m_install = nullptr;
    QLabel* m_installLine = nullptr;
    QLineEdit* m_path = nullptr;
    QPushButton* m_browse = nullptr;
    PathStatusLine* m_status = nullptr;
    QLabel* m_detect = nullptr;
    QPushButton* m_scan = nullptr;
    QPushButton* m_clear = nullptr;
};
