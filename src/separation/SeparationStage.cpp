// SPDX-License-Identifier: GPL-3.0-or-later
#include "separation/SeparationStage.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>

namespace {

// Percent shown in a progress banner: truncated toward zero. Values outside the 64-bit range
// (never sent by the script) are held at its ends rather than overflowing.
qint64 truncatedPercent(double fraction)
{
    // The script sends a fraction from 0.0 to 1.0, so 0.4567 becomes 45.67 here and 45 after
    // truncation. Negative values also truncate toward zero: -0.005 gives -0.5 and then 0.
    const double percent = fraction * 100.0;
    // Converting NaN to an integer is undefined, so it is shown as 0 instead.
    if (std::isnan(percent))
        return 0;
    // 9.2e18 lies just under the largest qint64 (about 9.22e18), so any value between the limits
    // converts in range. Infinities fall into the two clamping branches.
    constexpr double kLimit = 9.2e18;
    if (percent >= kLimit)
        return std::numeric_limits<qint64>::max();
    if (percent <= -kLimit)
        return std::numeric_limits<qint64>::min();
    return static_cast<qint64>(std::trunc(percent));
}

} // namespace

SeparationStage SeparationStage::loadingModel(const QString& text)
{
    // The private constructor leaves the other payloads at their defaults, which is why the
    // accessors of the other kinds return empty or 0.
    SeparationStage stage(Kind::loadingModel);
    stage.m_text = text;
    return stage;
}

SeparationStage SeparationStage::processingAudio(double fraction)
{
    SeparationStage stage(Kind::processingAudio);
    stage.m_fraction = fraction;
    return stage;
}

SeparationStage SeparationStage::complete(const QList<QUrl>& urls)
{
    SeparationStage stage(Kind::complete);
    stage.m_urls = urls;
    return stage;
}

SeparationStage SeparationStage::failed(const QString& text)
{
    SeparationStage stage(Kind::failed);
    stage.m_text = text;
    return stage;
}

bool SeparationStage::isRunning() const
{
    return m_kind == Kind::loadingModel || m_kind == Kind::processingAudio || m_kind == Kind::savingFiles;
}

QStringList SeparationStage::bannerLines() const
{
    switch (m_kind) {
    case Kind::idle:
        return {};
    case Kind::checkingBackend:
        return {QStringLiteral("── Checking backend ──")};
    case Kind::loadingModel:
        return {QStringLiteral("── Loading: ") + m_text + QStringLiteral(" ──")};
    case Kind::processingAudio: {
        // Written once per progress message, so it is built in one go.
        char text[48] = "   progress: ";
        constexpr size_t kPrefix = sizeof("   progress: ") - 1;
        // The buffer holds the 13-character prefix plus at most 20 characters for any qint64,
        // including a sign. The last byte is kept back for the '%' written after the number. A
        // fraction of 0.5 gives "   progress: 50%".
        char* end = std::to_chars(text + kPrefix, text + sizeof text - 1, truncatedPercent(m_fraction)).ptr;
        *end++ = '%';
        return {QString::fromLatin1(text, end - text)};
    }
    case Kind::savingFiles:
        return {QStringLiteral("── Saving stem files ──")};
    case Kind::buildingOther:
        return {QStringLiteral("── Building 'other' track ──")};
    case Kind::complete:
        return {QStringLiteral("✓ Done — ") + QString::number(m_urls.size()) + QStringLiteral(" stem(s)")};
    case Kind::failed: {
        // The failure text is split on newlines with empty lines dropped. At most 20 lines are
        // shown, each indented by two spaces, between a heading rule and a closing rule.
        constexpr int kShownLines = 20;
        QStringList lines {QStringLiteral("✗ FAILED ") + QString(25, QChar(0x2500))};
        const QStringList textLines = m_text.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        for (qsizetype i = 0; i < textLines.size() && i < kShownLines; ++i)
            lines.append(QStringLiteral("  ") + textLines.at(i));
        lines.append(QString(36, QChar(0x2500)));
        return lines;
    }
    case Kind::cancelled:
        return {QStringLiteral("✗ Cancelled")};
    }
    // This is reached only when m_kind holds a value outside the nine listed kinds.
    return {};
}

bool operator==(const SeparationStage& a, const SeparationStage& b)
{
    return a.m_kind == b.m_kind && a.m_text == b.m_text && a.m_fraction == b.m_fraction
        && a.m_urls == b.m_urls;
}
