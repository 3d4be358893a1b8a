// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QWidget>

class AppState;
class LinkButton;
class PrimaryButton;

/// The panel's action: "Separate & Export", enabled while a separation can start, and while one
/// runs "Separating…" with a "Cancel" link below it. Main thread only.
class ActionBlockView : public QWidget
{
    Q_OBJECT

public:
    explicit ActionBlockView(AppState* state, QWidget* parent = nullptr);

    PrimaryButton* primaryButton() const { return m_primary; }
    LinkButton* cancelLink() const { return m_cancel; }

private:
    void refresh();

    AppState* m_state;
    PrimaryButton* m_primary;
    LinkButton* m_cancel;
};
