// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QWidget>

/// A section title: the title upper-cased, 10 points semibold, widely spaced, in the tertiary
/// text colour. Main thread only.
class SectionLabel : public QWidget
{
    Q_OBJECT
    Q_PROPERTY(QString title READ title WRITE setTitle)

public:
    explicit SectionLabel(const QString& title = {}, QWidget* parent = nullptr);

    QString title() const { return m_title; }
    void setTitle(const QString& title);
    /// The text as drawn (the title upper-cased).
    QString shownText() const { return m_shownText; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_title;
    QString m_shownText;
    QFont m_font;
};
