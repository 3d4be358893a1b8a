// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QWidget>

/// A card: its content on the surface colour inside a rounded rectangle (radius 12) with a
/// half-point border drawn inside the edge. Adds no space of its own; the content brings its
/// padding and is expected to be transparent. Main thread only.
class CardBackground : public QWidget
{
    Q_OBJECT

public:
    /// Wraps `content` (may be null and set later), which becomes a child of the card.
    explicit CardBackground(QWidget* content = nullptr, QWidget* parent = nullptr);

    QWidget* content() const { return m_content; }
    /// Replaces the content; the previous one is deleted.
    void setContent(QWidget* content);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QWidget* m_content = nullptr;
};
