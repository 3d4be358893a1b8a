// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "model/StemCategory.h"

#include <QColor>
#include <QFont>
#include <QWidget>

class AppState;

/// One stem kind in the selector: tick box, symbol, name, and "auto" on "other". A click
/// anywhere on the row (or Space when it has keyboard focus) ticks or unticks the kind; "other"
/// cannot be changed by hand. Sub-stems sit 14 further in, under their parent. Main thread only.
class StemSelectorRow : public QWidget
{
    Q_OBJECT

public:
    static constexpr int kSubStemIndent = 14;

    StemSelectorRow(AppState* state, const StemCategory& category, QWidget* parent = nullptr);

    const StemCategory& category() const { return m_category; }
    /// The kind is in the selection (its box is ticked).
    bool isTicked() const { return m_selected; }
    /// The name as shown, in the current language.
    QString shownName() const { return m_name; }
    /// Where the tick box is drawn, in the row's coordinates.
    QRectF tickBoxRect() const;

    /// Re-reads the selection and the language.
    void refresh();

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    bool isOther() const;
    void activate();

    AppState* m_state;
    StemCategory m_category;
    QColor m_color;
    QFont m_nameFont;
    QFont m_autoFont;
    QString m_name;
    bool m_selected = false;
    bool m_pressed = false;
};
