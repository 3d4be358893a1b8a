// SPDX-License-Identifier: GPL-3.0-or-later
#include "audio/AudioEngineError.h"

// what() hands out a pointer into m_utf8, so the UTF-8 text is built once here and kept with the
// error; kind and payload are never changed afterwards, so it always matches description().
AudioEngineError::AudioEngineError(Kind kind, QString payload)
    : m_kind(kind)
    , m_payload(std::move(payload))
{
    m_utf8 = description().toUtf8();
}

AudioEngineError AudioEngineError::fileNotFound(const QUrl& url)
{
    // Only the last path component becomes the payload: a URL ending in /stems/drums.wav gives
    // "drums.wav".
    return AudioEngineError(Kind::fileNotFound, url.fileName());
}

AudioEngineError AudioEngineError::engineStartFailed(const QString& systemMessage)
{
    return AudioEngineError(Kind::engineStartFailed, systemMessage);
}

AudioEngineError AudioEngineError::exportFailed(const QString& message)
{
    return AudioEngineError(Kind::exportFailed, message);
}

AudioEngineError AudioEngineError::unsupportedFormat()
{
    return AudioEngineError(Kind::unsupportedFormat, QString());
}

AudioEngineError AudioEngineError::platformError(const QString& systemMessage)
{
    return AudioEngineError(Kind::platformError, systemMessage);
}

QString AudioEngineError::description() const
{
    switch (m_kind) {
    case Kind::fileNotFound:
        return QStringLiteral("Audio file not found: ") + m_payload;
    case Kind::engineStartFailed:
        return QStringLiteral("Engine failed to start: ") + m_payload;
    case Kind::exportFailed:
        return QStringLiteral("Export failed: ") + m_payload;
    case Kind::unsupportedFormat:
        return QStringLiteral("Unsupported audio format.");
    case Kind::platformError:
        // The system's message is shown as reported, with no prefix.
        return m_payload;
    }
    // Reached only for a value outside the five enumerators, which falls back to the bare payload.
    return m_payload;
}
