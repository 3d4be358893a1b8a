// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QList>
#include <QWidget>

class AppState;
class QComboBox;
class QLabel;

/// The Models section of the settings: per group of stems (vocals; drums and bass; lead and
/// background vocals; vocal FX; drum parts) which catalogue model Best quality makes it with, or
/// the average of two, each offered with its download size, licence and speed (measured on this
/// machine once it ran, else the catalogue's figure). Applied and stored as chosen. Main thread.
class ModelsSettingsSection : public QWidget
{
    Q_OBJECT
public:
    explicit ModelsSettingsSection(AppState* state, QWidget* parent = nullptr);

    /// The pickers in group order.
    const QList<QComboBox*>& pickers() const { return m_pickers; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    void rebuild();
    void choose(int group, int index);

    AppState* m_state;
    QLabel* m_title = nullptr;
    QLabel* m_note = nullptr;
    QList<QLabel*> m_labels;
    QList<QComboBox*> m_pickers;
};
