// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/components/SymbolIcons.h"

#include <QHash>
#include <QImage>
#include <QPainter>
#include <QPixmapCache>
#include <QSvgRenderer>
#include <cmath>
#include <memory>

// The resources live in a static library, so they are registered by hand before first use.
static void registerSymbolResources()
{
    // Runs at most once, from the static initialiser in rendererFor, so the resource is registered
    // before the first renderer opens a path under :/symbols/.
    Q_INIT_RESOURCE(symbols);
}

namespace {

// Pairs a public symbol name with its SVG file name under :/symbols/. Entries live in the static
// table, so their addresses stay fixed and serve as cache keys in rendererFor.
struct Symbol
{
    const char* name;
    const char* file;
};

// Symbol names used by the interface and the stem catalogue, and the drawing for each.
constexpr Symbol kSymbols[] = {
    // Stem kinds.
    {"mic.fill", "mic.fill.svg"},
    {"mic.circle.fill", "mic.circle.fill.svg"},
    {"person.2.fill", "person.2.fill.svg"},
    {"waveform.path", "waveform.path.svg"},
    {"bolt.horizontal.fill", "bolt.horizontal.fill.svg"},
    {"waveform", "waveform.svg"},
    {"circle.fill", "circle.fill.svg"},
    {"oval.fill", "oval.fill.svg"},
    {"circle.dashed", "circle.dashed.svg"},
    {"sparkle", "sparkle.svg"},
    {"speaker.wave.3.fill", "speaker.wave.3.fill.svg"},
    {"guitars", "guitars.svg"},
    {"pianokeys", "pianokeys.svg"},
    {"ellipsis.circle.fill", "ellipsis.circle.fill.svg"},
    // Transport.
    {"play.fill", "play.fill.svg"},
    {"pause.fill", "pause.fill.svg"},
    {"stop.fill", "stop.fill.svg"},
    // Files, log and export.
    {"folder", "folder.svg"},
    {"folder.fill", "folder.fill.svg"},
    {"doc.text", "doc.text.svg"},
    {"doc.on.doc", "doc.on.doc.svg"},
    {"square.and.arrow.down", "square.and.arrow.down.svg"},
    {"arrow.down.circle.fill", "arrow.down.circle.fill.svg"},
    {"arrow.triangle.2.circlepath", "arrow.triangle.2.circlepath.svg"},
    {"trash", "trash.svg"},
    // Feedback and closing.
    {"checkmark", "checkmark.svg"},
    {"checkmark.circle.fill", "checkmark.circle.fill.svg"},
    {"xmark.circle.fill", "xmark.circle.fill.svg"},
    // Input panel.
    {"waveform.path.ecg", "waveform.path.ecg.svg"},
    {"waveform.badge.plus", "waveform.badge.plus.svg"},
    {"music.note", "music.note.svg"},
};

// Linear, case-sensitive search over the table. Returns the entry's address, or null for an
// unknown name; if a name appeared twice, the first entry would win.
const Symbol* find(const QString& name)
{
    for (const Symbol& s : kSymbols) {
        if (name == QLatin1String(s.name))
            return &s;
    }
    return nullptr;
}

// Creates one renderer per table entry on first request and keeps it for the rest of the program,
// keyed by the entry's address. A file that fails to load still gets a cached renderer, whose
// isValid() is false, so it is not retried.
QSvgRenderer* rendererFor(const Symbol& symbol)
{
    static QHash<const Symbol*, std::shared_ptr<QSvgRenderer>> renderers;
    auto it = renderers.find(&symbol);
    if (it == renderers.end()) {
        // The comma expression makes the first cache miss run the registration, once, before any
        // path is opened.
        static const bool registered = (registerSymbolResources(), true);
        Q_UNUSED(registered);
        const QString path = QStringLiteral(":/symbols/") + QLatin1String(symbol.file);
        it = renderers.insert(&symbol, std::make_shared<QSvgRenderer>(path));
    }
    return it->get();
}

} // namespace

// Built afresh on each call straight from the table, so the order is the table's order.
QStringList SymbolIcons::names()
{
    QStringList result;
    for (const Symbol& s : kSymbols)
        result.append(QLatin1String(s.name));
    return result;
}

// True only for a known name whose drawing loaded. Checking this creates the renderer as a side
// effect.
bool SymbolIcons::contains(const QString& name)
{
    const Symbol* symbol = find(name);
    return symbol && rendererFor(*symbol)->isValid();
}

QPixmap SymbolIcons::pixmap(const QString& name, qreal size, const QColor& color, qreal devicePixelRatio)
{
    const Symbol* symbol = find(name);
    // Physical side length, rounded up so the image covers the whole logical size. For example, 13
    // points at ratio 1.5 is 19.5, which gives 20 pixels. A zero or negative size gives no pixels
    // and a null pixmap.
    const int pixels = static_cast<int>(std::ceil(size * devicePixelRatio));
    if (!symbol || pixels <= 0)
        return {};

    // The key holds every input that changes the image: the name, the pixel size, the colour as
    // eight hex digits of ARGB, and the ratio. The same hue at another alpha is therefore cached
    // separately.
    const QString key = QStringLiteral("vela-symbol:%1:%2:%3:%4")
                            .arg(name)
                            .arg(pixels)
                            .arg(color.rgba(), 8, 16, QLatin1Char('0'))
                            .arg(devicePixelRatio);
    QPixmap cached;
    // QPixmapCache may evict entries at any time, so a miss simply renders again.
    if (QPixmapCache::find(key, &cached))
        return cached;

    // Starts fully transparent so that antialiased edges keep partial coverage.
    QImage image(pixels, pixels, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    {
        // The painter is scoped so that it has finished before the image is converted.
        QPainter p(&image);
        p.setRenderHint(QPainter::Antialiasing);
        // The drawing is stretched to fill the whole square.
        rendererFor(*symbol)->render(&p, QRectF(0, 0, pixels, pixels));
        // The drawings are black shapes: keep their coverage, take the colour asked for.
        p.setCompositionMode(QPainter::CompositionMode_SourceIn);
        // Under SourceIn, pixels the drawing left empty stay empty, and the colour's own alpha
        // multiplies the drawing's coverage.
        p.fillRect(image.rect(), color);
    }
    QPixmap result = QPixmap::fromImage(image);
    // With the ratio set, the pixmap measures `size` points, so drawing it at that size uses every
    // physical pixel.
    result.setDevicePixelRatio(devicePixelRatio);
    QPixmapCache::insert(key, result);
    return result;
}

void SymbolIcons::paint(QPainter& painter, const QRectF& rect, const QString& name, const QColor& color)
{
    // Uses the shorter side. For example, a 40×24 rect gives a 24-point symbol, centred
    // horizontally.
    const qreal side = std::min(rect.width(), rect.height());
    // Without a paint device, a ratio of 1 is assumed.
    const qreal dpr = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
    const QPixmap pm = pixmap(name, side, color, dpr);
    if (pm.isNull())
        return;
    const QRectF target(rect.center().x() - side / 2.0, rect.center().y() - side / 2.0, side, side);
    // Draws the whole pixmap into the logical square, so the high-resolution pixels map one to one
    // on the device.
    painter.drawPixmap(target, pm, QRectF(pm.rect()));
}
