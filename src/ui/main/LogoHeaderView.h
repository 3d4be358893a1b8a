// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QFont>
#include <QPixmap>
#include <QWidget>

/// The panel's head: the logo (the image resource ":/veladivud.png" when there is one, otherwise
/// the words "VELA" and " Divud") over the subtitle "AI Stem Separator". Padded 20 at the top
/// (the window keeps its own title bar), 20 at the sides and 12 at the bottom. Main thread only.
class LogoHeaderView : public QWidget
{
    Q_OBJECT

public:
    explicit LogoHeaderView(QWidget* parent = nullptr);

    /// Whether the image logo is shown instead of the words.
    bool showsImage() const { return !m_image.isNull(); }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QSizeF logoSize() const;

    QPixmap m_image;
    QFont m_boldFont;
    QFont m_thinFont;
    QFont m_subtitleFont;
};
