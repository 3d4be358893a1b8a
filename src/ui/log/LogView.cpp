// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/log/LogView.h"

#include "separation/SeparationEngine.h"
#include "ui/components/Fonts.h"
#include "ui/components/Palette.h"
#include "ui/components/SymbolButton.h"
#include "ui/components/SymbolTextButton.h"
#include "ui/components/VLDivider.h"
#include "ui/log/LogTextView.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QTimer>
#include <QVBoxLayout>

namespace {
constexpr int kWidth = 680;
constexpr int kHeight = 480;
constexpr int kButtonSize = 11;
} // namespace

LogView::LogView(SeparationEngine* engine, QWidget* parent)
    : QDialog(parent)
    , m_engine(engine)
    , m_text(new LogTextView(this))
{
    // A window of its own beside the main window, which stays usable (Cancel, the menus). The
    // title bar carries the title; the header holds only the buttons.
    setWindowTitle(QStringLiteral("Separation Log"));
    setWindowModality(Qt::NonModal);
    setModal(false);
    setFixedSize(kWidth, kHeight);
    setAutoFillBackground(true);
    QPalette p = palette();
    p.setColor(QPalette::Window, Palette::background());
    setPalette(p);

    m_copyButton = new SymbolTextButton(QStringLiteral("doc.on.doc"), kButtonSize, QStringLiteral("Copy All"),
        Fonts::system(kButtonSize), Palette::textSecondary(), this);
    m_copyButton->setSpacing(4);
    m_copyButton->setToolTip(QStringLiteral("Copy the whole log"));
    connect(m_copyButton, &QAbstractButton::clicked, this, &LogView::copyAll);

    auto* clearButton = new SymbolButton(QStringLiteral("trash"), 13, Palette::textSecondary(), this);
    clearButton->setToolTip(QStringLiteral("Clear the log"));
    clearButton->setAccessibleName(QStringLiteral("Clear"));
    connect(clearButton, &QAbstractButton::clicked, this, &LogView::clearLog);

    auto* closeButton
        = new SymbolButton(QStringLiteral("xmark.circle.fill"), 18, Palette::textSecondary(), this);
    closeButton->setToolTip(QStringLiteral("Close"));
    closeButton->setAccessibleName(QStringLiteral("Close"));
    connect(closeButton, &QAbstractButton::clicked, this, &QDialog::reject);

    auto* header = new QHBoxLayout;
    header->setContentsMargins(16, 12, 16, 12);
    header->setSpacing(10);
    header->addStretch(1);
    header->addWidget(m_copyButton);
    header->addWidget(clearButton);
    header->addWidget(closeButton);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addLayout(header);
    layout->addWidget(new VLDivider(this));
    layout->addWidget(m_text, 1);

    // A flood of output (pip, a chatty script) changes the log many times per event-loop turn;
    // the text is rebuilt once per turn, still before anything is drawn.
    m_refreshTimer.setSingleShot(true);
    m_refreshTimer.setInterval(0);
    connect(&m_refreshTimer, &QTimer::timeout, this, &LogView::refreshText);
    connect(m_engine, &SeparationEngine::logMessagesChanged, &m_refreshTimer, qOverload<>(&QTimer::start));
    refreshText();
}

QSize LogView::sizeHint() const
{
    return QSize(kWidth, kHeight);
}

QString LogView::logText() const
{
    return m_engine->logMessages().join(QLatin1Char('\n'));
}

void LogView::refreshText()
{
    m_text->setText(logText());
}

void LogView::copyAll()
{
    QClipboard* clipboard = QGuiApplication::clipboard();
    clipboard->clear();
    clipboard->setText(logText());
    setCopied(true);
    // Each press schedules its own reset: the first one ends the feedback 1.5 s after it.
    QTimer::singleShot(kCopiedFeedbackMs, this, [this] { setCopied(false); });
}

void LogView::clearLog()
{
    m_engine->clearLog();
}

void LogView::setCopied(bool copied)
{
    if (copied == m_copied)
        return;
    m_copied = copied;
    m_copyButton->setSymbolName(copied ? QStringLiteral("checkmark") : QStringLiteral("doc.on.doc"));
    m_copyButton->setLabelText(copied ? QStringLiteral("Copied!") : QStringLiteral("Copy All"));
    m_copyButton->setForeground(copied ? Palette::accentTeal() : Palette::textSecondary());
}
