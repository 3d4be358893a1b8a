// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QWidget>
#include <optional>

class AppState;
class QComboBox;
class QLabel;
class QPushButton;

/// The separation engine's settings: Built-in or Python, the built-in engine's quality and number
/// format, its models folder with the space it takes, and "Remove downloaded models", in the
/// window's language. Applied and stored as they change. Main thread only.
class EngineSettingsSection : public QWidget
{
    Q_OBJECT
public:
    /// `bfloat16Available`: whether the processor multiplies bfloat16 (the choice is greyed out
    /// with the reason as its tooltip when not); the processor's own answer unless given.
    explicit EngineSettingsSection(
        AppState* state, QWidget* parent = nullptr, std::optional<bool> bfloat16Available = std::nullopt);

    QComboBox* enginePicker() const { return m_engine; }
    QComboBox* qualityPicker() const { return m_quality; }
    /// Automatic, float32, bfloat16 (item data "auto", "float32", "bfloat16").
    QComboBox* precisionPicker() const { return m_precision; }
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
    QLabel* m_precisionTitle = nullptr;
    QLabel* m_precisionNote = nullptr;
    QComboBox* m_engine = nullptr;
    QComboBox* m_quality = nullptr;
    QComboBox* m_precision = nullptr;
    bool m_bfloat16Available = false;
    QLabel* m_models = nullptr;
    QPushButton* m_remove = nullptr;
};
