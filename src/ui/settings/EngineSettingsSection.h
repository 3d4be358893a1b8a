// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QWidget>

class AppState;
class QComboBox;
class QLabel;
class QPushButton;

/// The separation engine's settings: Built-in or Python, the built-in engine's quality, its
/// models folder with the space it takes, and "Remove downloaded models", in the window's
/// language. Applied and stored as they change. Main thread only.
class EngineSettingsSection : public QWidget
{
    Q_OBJECT
public:
    explicit EngineSettingsSection(AppState* state, QWidget* parent = nullptr);

    QComboBox* enginePicker() const { return m_engine; }
    QComboBox* qualityPicker() const { return m_quality; }
    QLabel* modelsLine() const { return m_models; }
    QPushButton* removeModelsButton() const { return m_remove; }

    /// Reads the models folder's size again.
    void refreshModels();

protected:
    void showEvent(QShowEvent* event) override;

private:
    void refreshTexts();
    void refreshChoice();
    void removeModels();

    AppState* m_state;
    QLabel* m_title = nullptr;
    QLabel* m_engineTitle = nullptr;
    QLabel* m_qualityTitle = nullptr;
    QLabel* m_note = nullptr;
    QComboBox* m_engine = nullptr;
    QComboBox* m_quality = nullptr;
    QLabel* m_models = nullptr;
    QPushButton* m_remove = nullptr;
};
