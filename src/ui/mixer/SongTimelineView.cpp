// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/mixer/SongTimelineView.h"

SongTimelineView::SongTimelineView(QWidget* parent)
    : QWidget(parent)
{
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void SongTimelineView::setPlayedFraction(double fraction)
{
    // An equal value returns early, so callers can set this on every position tick without extra
    // repaints.
    if (fraction == m_played)
        return;
    m_played = fraction;
    update();
}

void SongTimelineView::setLoop(double start, double end, bool active)
{
    // Repaints only when the start, end or active flag differs.
    if (start == m_loopStart && end == m_loopEnd && active == m_loopActive)
        return;
    m_loopStart = start;
    m_loopEnd = end;
    m_loopActive = active;
    update();
}
