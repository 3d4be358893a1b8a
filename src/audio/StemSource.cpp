// SPDX-License-Identifier: GPL-3.0-or-later
#include "audio/StemSource.h"

#include "audio/AudioEngineError.h"
#include "audio/AudioLimits.h"
#include "audio/FfmpegStemSource.h"
#include "audio/StemFile.h"

namespace {

std::shared_ptr<StemSource> openWithEitherReader(const QUrl& url)
{
    try {
        return std::make_shared<StemFile>(url);
    } catch (const AudioEngineError& error) {
        if (error.kind() != AudioEngineError::Kind::platformError)
            throw;
        // Not a format libsndfile reads: FFmpeg may. When it cannot either, libsndfile's
        // message stands, as it always did.
        try {
            return std::make_shared<FfmpegStemSource>(url);
        } catch (const AudioEngineError&) {
            throw error;
        }
    }
}

} // namespace

std::shared_ptr<StemSource> StemSource::open(const QUrl& url)
{
    std::shared_ptr<StemSource> source = openWithEitherReader(url);
    // Refused before a reader or a conversion allocates for it.
    const std::string refusal
        = AudioLimits::refusal(url.fileName().toStdString(), source->sampleRate(), source->frameCount());
    if (!refusal.empty())
        throw AudioEngineError::platformError(QString::fromStdString(refusal));
    return source;
}
