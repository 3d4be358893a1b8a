// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QString>
#include <QUrl>
#include <exception>

/// A failure of the audio engine, carrying the text shown to the user as it is. Thrown by
/// `AudioEngine::loadTracks` and `AudioEngine::exportMix`. A plain value: any thread.
class AudioEngineError : public std::exception
{
public:
    enum class Kind
    {
        fileNotFound, ///< payload: the file name (last path component of the URL)
        engineStartFailed, ///< payload: the audio system's own message
        exportFailed, ///< payload: what went wrong
        unsupportedFormat, ///< no payload
        platformError, ///< a read or write error of the system, passed on as it was reported
    };

    static AudioEngineError fileNotFound(const QUrl& url);
    static AudioEngineError engineStartFailed(const QString& systemMessage);
    static AudioEngineError exportFailed(const QString& message);
    static AudioEngineError unsupportedFormat();
    static AudioEngineError platformError(const QString& systemMessage);

    Kind kind() const { return m_kind; }
    /// The payload of the case (file name, system message or export message); empty for
    /// `unsupportedFormat`.
    const QString& payload() const { return m_payload; }
    /// The user-facing text, e.g. "Audio file not found: drums.wav".
    QString description() const;
    /// The description in UTF-8.
    const char* what() const noexcept override { return m_utf8.constData(); }

private:
    AudioEngineError(Kind kind, QString payload);

    Kind m_kind;
    QString m_payload;
    QByteArray m_utf8;
};
