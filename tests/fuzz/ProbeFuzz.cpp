// SPDX-License-Identifier: GPL-3.0-or-later
// What `probe` does with a file: its decoded format (libsndfile, else FFmpeg) and, for a stem file,
// its stems and their names. The input is the file's bytes, written under a stem file's name so
// both readers look at it. Besides the sanitizers: the facts reported are plausible.
#include "audio/StemFileReader.h"
#include "model/AudioFileInfo.h"

#include <QFile>
#include <QTemporaryDir>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <memory>

extern "C" {
#include <libavutil/log.h>
}

namespace {

const QString& filePath()
{
    static const std::unique_ptr<QTemporaryDir> folder = std::make_unique<QTemporaryDir>();
    static const QString path = folder->filePath(QStringLiteral("input.stem.m4a"));
    return path;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    av_log_set_level(AV_LOG_QUIET);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    {
        QFile file(filePath());
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)
            || file.write(reinterpret_cast<const char*>(data), qint64(size)) != qint64(size))
            std::abort();
    }
    const QUrl url = QUrl::fromLocalFile(filePath());
    const AudioFileInfo info = AudioFileInfo::probe(url);
    if (info.readable
        && (!(info.sampleRateHz > 0) || info.channelCount <= 0 || !std::isfinite(info.durationSeconds)
            || info.durationSeconds < 0))
        std::abort();
    if (const auto stems = StemFileReader::inspect(url)) {
        if (stems->names.size() != 4)
            std::abort();
    }
    return 0;
}
