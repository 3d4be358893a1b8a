// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QList>
#include <QWidget>

class AppState;
class StemSelectorRow;

/// One row per available stem kind, in catalogue order, 4 apart. Main thread only.
class StemSelectorView : public QWidget
{
    Q_OBJECT

public:
    explicit StemSelectorView(AppState* state, QWidget* parent = nullptr);

    const QList<StemSelectorRow*>& rows() const { return m_rows; }
    /// The row for a kind, or null when the kind is not listed.
    StemSelectorRow* row(const QString& id) const;

private:
    void refreshRows();

    QList<StemSelectorRow*> m_rows;
};
