// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "model/StemCategory.h"

#include <QObject>
#include <QSharedPointer>
#include <QUrl>
#include <QUuid>

/// One separated stem file in the mixer. Shared by pointer between the application state, the
/// audio engine and the mixer rows, which all see the same values. Main thread only.
class StemTrack : public QObject
{
    Q_OBJECT
    Q_PROPERTY(double volume READ volume WRITE setVolume NOTIFY volumeChanged)
    Q_PROPERTY(bool isMuted READ isMuted WRITE setMuted NOTIFY isMutedChanged)
    Q_PROPERTY(bool isSoloed READ isSoloed WRITE setSoloed NOTIFY isSoloedChanged)
    Q_PROPERTY(QString displayName READ displayName WRITE setDisplayName NOTIFY displayNameChanged)
    Q_PROPERTY(
        double durationSeconds READ durationSeconds WRITE setDurationSeconds NOTIFY durationSecondsChanged)
    Q_PROPERTY(double sampleRate READ sampleRate WRITE setSampleRate NOTIFY sampleRateChanged)
    Q_PROPERTY(int channelCount READ channelCount WRITE setChannelCount NOTIFY channelCountChanged)

public:
    // The category and the file URL are fixed here for the object's life; only the mixer and
    // metadata properties change afterwards.
    StemTrack(StemCategory category, QUrl fileURL, QString displayName, QObject* parent = nullptr);

    // The id is stable for the object's life and tells tracks apart even when they share a
    // category or a file.
    const QUuid& id() const { return m_id; }
    // The category is const, so the category().id and parentCategory values that StemHierarchy
    // matches on cannot change under it.
    const StemCategory& category() const { return m_category; }
    const QUrl& fileURL() const { return m_fileURL; }

    // Each getter returns the stored value unchanged. Until set, these are: volume 1.0 (unity),
    // not muted, not soloed, duration 0, 44100 Hz and 2 channels.
    double volume() const { return m_volume; }
    bool isMuted() const { return m_isMuted; }
    bool isSoloed() const { return m_isSoloed; }
    QString displayName() const { return m_displayName; }
    double durationSeconds() const { return m_durationSeconds; }
    double sampleRate() const { return m_sampleRate; }
    int channelCount() const { return m_channelCount; }

    // Each setter stores its value and emits the matching signal only when the value differs from
    // the stored one.
    void setVolume(double volume);
    void setMuted(bool muted);
    void setSoloed(bool soloed);
    void setDisplayName(const QString& name);
    void setDurationSeconds(double seconds);
    void setSampleRate(double hz);
    void setChannelCount(int count);

Q_SIGNALS:
    // The signals carry no arguments, so a listener reads the new value back through the getter.
    void volumeChanged();
    void isMutedChanged();
    void isSoloedChanged();
    void displayNameChanged();
    void durationSecondsChanged();
    void sampleRateChanged();
    void channelCountChanged();

private:
    const QUuid m_id;
    const StemCategory m_category;
    const QUrl m_fileURL;
    // The default of 1.0 is unity gain, so a freshly made track plays at full level until the
    // mixer changes it.
    double m_volume = 1.0;
    bool m_isMuted = false;
    bool m_isSoloed = false;
    QString m_displayName;
    // The duration stays 0 until the file's length is known and set.
    double m_durationSeconds = 0.0;
    // 44100 Hz and 2 channels are assumed until the real values are read and set.
    double m_sampleRate = 44100.0;
    int m_channelCount = 2;
};

using StemTrackPtr = QSharedPointer<StemTrack>;
using StemTrackList = QList<StemTrackPtr>;
