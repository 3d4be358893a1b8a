// SPDX-License-Identifier: GPL-3.0-or-later
#include "model/StemTrack.h"

namespace {
// Assigns and reports whether the value changed, so setters emit only on a change.
template<typename T> bool assign(T& field, const T& value)
{
    // T needs operator==. Doubles are compared exactly, so any different value counts as a change.
    if (field == value)
        return false;
    field = value;
    return true;
}
} // namespace

// Each instance gets a fresh random UUID, so two tracks of the same file or category still have
// distinct ids.
StemTrack::StemTrack(StemCategory category, QUrl fileURL, QString displayName, QObject* parent)
    : QObject(parent)
    , m_id(QUuid::createUuid())
    , m_category(std::move(category))
    , m_fileURL(std::move(fileURL))
    , m_displayName(std::move(displayName))
{
}

void StemTrack::setVolume(double volume)
{
    // The value is stored as given, with no clamping. The signal fires only when the stored value
    // actually changes, so listeners are not woken by repeated writes.
    if (assign(m_volume, volume))
        Q_EMIT volumeChanged();
}

void StemTrack::setMuted(bool muted)
{
    // Setting the current value again is a no-op and emits nothing. Callers such as StemHierarchy
    // can therefore set the mute state unconditionally.
    if (assign(m_isMuted, muted))
        Q_EMIT isMutedChanged();
}

void StemTrack::setSoloed(bool soloed)
{
    if (assign(m_isSoloed, soloed))
        Q_EMIT isSoloedChanged();
}

void StemTrack::setDisplayName(const QString& name)
{
    if (assign(m_displayName, name))
        Q_EMIT displayNameChanged();
}

void StemTrack::setDurationSeconds(double seconds)
{
    if (assign(m_durationSeconds, seconds))
        Q_EMIT durationSecondsChanged();
}

void StemTrack::setSampleRate(double hz)
{
    if (assign(m_sampleRate, hz))
        Q_EMIT sampleRateChanged();
}

void StemTrack::setChannelCount(int count)
{
    if (assign(m_channelCount, count))
        Q_EMIT channelCountChanged();
}
