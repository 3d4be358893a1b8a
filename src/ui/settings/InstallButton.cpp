// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/settings/InstallButton.h"

#include "ui/components/Palette.h"
#include "ui/components/SymbolIcons.h"

#include <QPainter>
#include <QVariantAnimation>

namespace {
// Icons are 14 logical pixels square; one turn of the ring takes 900 ms.
constexpr int kIconSize = 14;
constexpr int kTurnMs = 900;
const QString kInstallText = QStringLiteral("Install");
const QString kInstallingText = QStringLiteral("Installing…");

// The pixmap has the device's pixel ratio, so at ratio 2 it holds 28 by 28 pixels but draws at 14
// by 14. The ring is inset 1.5 px so the 2-px pen stays inside. A faint full circle is drawn under
// a 100-degree arc that starts at -angle.
QPixmap spinnerFrame(qreal angle, qreal devicePixelRatio)
{
    QPixmap pixmap(QSize(kIconSize, kIconSize) * devicePixelRatio);
    pixmap.setDevicePixelRatio(devicePixelRatio);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF ring(1.5, 1.5, kIconSize - 3.0, kIconSize - 3.0);
    p.setPen(QPen(Palette::withOpacity(Palette::textPrimary(), 0.25), 2.0));
    p.drawEllipse(ring);
    QPen arc(Palette::textPrimary(), 2.0);
    arc.setCapStyle(Qt::RoundCap);
    p.setPen(arc);
    // QPainter angles are in sixteenths of a degree, counter-clockwise.
    p.drawArc(ring, static_cast<int>(-angle * 16), 100 * 16);
    return pixmap;
}

} // namespace

InstallButton::InstallButton(QWidget* parent)
    : QPushButton(parent)
    , m_spin(new QVariantAnimation(this))
{
    // The prominent style: the accent fill with white text; grey while the installer runs.
    setStyleSheet(QStringLiteral("QPushButton { background: %1; color: %2; border: none; border-radius: 6px;"
                                 " padding: 5px 12px; }"
                                 "QPushButton:pressed { background: %3; }"
                                 "QPushButton:disabled { background: %4; color: %5; }")
                      .arg(Palette::accent().name(), Palette::textPrimary().name(),
                          Palette::accent().darker(120).name(), Palette::raised().name(),
                          Palette::textSecondary().name()));
    setIconSize(QSize(kIconSize, kIconSize));

    // One run goes from 0 to 360 degrees; a loop count of -1 repeats it until stop, and each value
    // redraws the icon.
    m_spin->setStartValue(0.0);
    m_spin->setEndValue(360.0);
    m_spin->setDuration(kTurnMs);
    m_spin->setLoopCount(-1);
    connect(m_spin, &QVariantAnimation::valueChanged, this,
        [this](const QVariant& value) { showSpinnerFrame(value.toDouble()); });

    setText(kInstallText);
    setIcon(QIcon(SymbolIcons::pixmap(
        QStringLiteral("arrow.down.circle.fill"), kIconSize, Palette::textPrimary(), devicePixelRatioF())));
}

void InstallButton::setInstalling(bool installing)
{
    // Setting the same state again returns at once, so the spinner is not restarted mid-turn.
    if (installing == m_installing)
        return;
    m_installing = installing;
    setEnabled(!installing);
    if (installing) {
        setText(kInstallingText);
        // Frame 0 is shown at once, so the icon changes before the animation's first value
        // arrives.
        showSpinnerFrame(0.0);
        m_spin->start();
    } else {
        m_spin->stop();
        setText(kInstallText);
        // Puts back the download symbol in place of the last spinner frame.
        setIcon(QIcon(SymbolIcons::pixmap(QStringLiteral("arrow.down.circle.fill"), kIconSize,
            Palette::textPrimary(), devicePixelRatioF())));
    }
}

void InstallButton::showSpinnerFrame(qreal angle)
{
    const QPixmap frame = spinnerFrame(angle, devicePixelRatioF());
    QIcon icon;
    // A disabled button would grey the frame out; the ring should keep turning in full colour.
    icon.addPixmap(frame, QIcon::Normal);
    icon.addPixmap(frame, QIcon::Disabled);
    setIcon(icon);
}
