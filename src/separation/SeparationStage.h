// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QList>
#include <QMetaType>
#include <QString>
#include <QStringList>
#include <QUrl>

/// Where the current (or last) separation or installation stands. A plain value; any thread.
class SeparationStage
{
public:
    enum class Kind
    {
        idle,
        checkingBackend,
        loadingModel,
        processingAudio,
        savingFiles,
        buildingOther,
        complete,
        failed,
        cancelled
    };

    /// The initial stage: nothing running.
    SeparationStage() = default;

    static SeparationStage idle() { return SeparationStage(Kind::idle); }
    static SeparationStage checkingBackend() { return SeparationStage(Kind::checkingBackend); }
    /// A phase has begun; `text` is a model name or a phase name.
    static SeparationStage loadingModel(const QString& text);
    /// The script reported overall progress (0.0 to 1.0).
    static SeparationStage processingAudio(double fraction);
    static SeparationStage savingFiles() { return SeparationStage(Kind::savingFiles); }
    static SeparationStage buildingOther() { return SeparationStage(Kind::buildingOther); }
    /// Success, with every announced stem file in announcement order.
    static SeparationStage complete(const QList<QUrl>& urls);
    /// Failure, with a human-readable, possibly multi-line text.
    static SeparationStage failed(const QString& text);
    static SeparationStage cancelled() { return SeparationStage(Kind::cancelled); }

    Kind kind() const { return m_kind; }
    /// The payload of `loadingModel` and `failed`; empty for the other kinds.
    const QString& text() const { return m_text; }
    /// The payload of `processingAudio`; 0 for the other kinds.
    double fraction() const { return m_fraction; }
    /// The payload of `complete`; empty for the other kinds.
    const QList<QUrl>& urls() const { return m_urls; }

    /// True for the stages a running child moves between: loadingModel, processingAudio, savingFiles.
    bool isRunning() const;

    /// The log lines that an assignment of this stage writes (none for `idle`).
    QStringList bannerLines() const;

    /// Same kind and equal payloads (exact double comparison).
    friend bool operator==(const SeparationStage& a, const SeparationStage& b);
    friend bool operator!=(const SeparationStage& a, const SeparationStage& b) { return !(a == b); }

private:
    explicit SeparationStage(Kind kind)
        : m_kind(kind)
    {
    }

    Kind m_kind = Kind::idle;
    QString m_text;
    double m_fraction = 0.0;
    QList<QUrl> m_urls;
};

Q_DECLARE_METATYPE(SeparationStage)
