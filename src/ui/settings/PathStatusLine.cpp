// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/settings/PathStatusLine.h"

#include "ui/components/Fonts.h"
#include "ui/components/Palette.h"
#include "ui/components/SymbolView.h"

#include <QHBoxLayout>
#include <QLabel>

namespace {

const QColor& green()
{
    // A function-local static builds the colour on the first call and returns the same reference
    // on every later call.
    static const QColor color = QColor::fromRgbF(0.204, 0.780, 0.349);
    return color;
}

// Only the WindowText role of the label's own palette changes, so the label's other palette roles
// stay as they were.
void setTextColor(QLabel* label, const QColor& color)
{
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, color);
    label->setPalette(palette);
}

} // namespace

PathStatusLine::PathStatusLine(QWidget* parent)
    : QWidget(parent)
{
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(4);
    // The symbol starts with no name. setStatus gives it the tick or the cross, or hides it for
    // the automatic search.
    m_symbol = new SymbolView({}, 10, Palette::textSecondary(), this);
    m_text = new QLabel(this);
    m_text->setFont(Fonts::system(10));
    m_text->setWordWrap(true);
    row->addWidget(m_symbol, 0, Qt::AlignVCenter);
    row->addWidget(m_text, 1);
    // Force the first refresh.
    m_status = PythonPathCheck::Status::invalid;
    setStatus(PythonPathCheck::Status::autoDetect);
}

void PathStatusLine::setStatus(PythonPathCheck::Status status)
{
    // An empty label means no status has been drawn yet, so even an unchanged status is drawn on
    // the first call. statusText never returns an empty string, so after that only a real change
    // of status gets past this check.
    if (status == m_status && !m_text->text().isEmpty())
        return;
    m_status = status;
    m_text->setText(PythonPathCheck::statusText(status));
    // Each case sets the symbol's name, the symbol's colour and the text colour together, so going
    // from valid to invalid leaves no green behind. The autoDetect case only hides the symbol and
    // keeps its last name and colour.
    switch (status) {
    case PythonPathCheck::Status::autoDetect:
        m_symbol->hide();
        setTextColor(m_text, Palette::textSecondary());
        break;
    case PythonPathCheck::Status::valid:
        m_symbol->setSymbolName(QStringLiteral("checkmark.circle.fill"));
        m_symbol->setColor(green());
        m_symbol->show();
        setTextColor(m_text, green());
        break;
    case PythonPathCheck::Status::invalid:
        m_symbol->setSymbolName(QStringLiteral("xmark.circle.fill"));
        m_symbol->setColor(Palette::red());
        m_symbol->show();
        setTextColor(m_text, Palette::red());
        break;
    }
}

QString PathStatusLine::text() const
{
    return m_text->text();
}
