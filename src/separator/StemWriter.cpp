// SPDX-License-Identifier: GPL-3.0-or-later
#include "separator/StemWriter.h"

#include <QFile>

StemWriter::StemWriter(std::string path, int channels, int sampleRate, StemFormat stemFormat)
    : m_path(std::move(path))
    , m_channels(channels)
{
    AudioFileWriter::Format format;
    format.container
        = stemFormat == StemFormat::flac ? AudioFileWriter::Container::flac : AudioFileWriter::Container::wav;
    format.encoding = StemFormats::bitDepth(stemFormat) == 16 ? AudioFileWriter::Encoding::pcm16
                                                              : AudioFileWriter::Encoding::pcm24;
    format.sampleRate = sampleRate;
    format.channelCount = channels;
    check(m_writer.open(QFile::decodeName(m_path.c_str()), format));
}

void StemWriter::check(const std::optional<QString>& error)
{
    if (error)
        throw Error(error->toStdString());
}

void StemWriter::write(const float* interleaved, std::int64_t frames)
{
    check(m_writer.write(interleaved, frames));
}

void StemWriter::writeSamples(const std::int16_t* interleaved, std::int64_t frames)
{
    // k / 32768 is exact in float and converts back to exactly k.
    m_converted.resize(std::size_t(frames) * std::size_t(m_channels));
    for (std::size_t i = 0; i < m_converted.size(); ++i)
        m_converted[i] = float(interleaved[i]) / 32768.0f;
    write(m_converted.data(), frames);
}

void StemWriter::commit()
{
    check(m_writer.commit());
}

std::int16_t StemWriter::quantize(float sample)
{
    // As AudioFileWriter rounds: scaled by 32768, clipped, halves away from zero, NaN as 0.
    float scaled = sample * 32768.0f;
    scaled = scaled > 32767.0f ? 32767.0f : scaled;
    scaled = scaled < -32768.0f ? -32768.0f : scaled;
    scaled = scaled == scaled ? scaled : 0.0f;
    return std::int16_t(scaled + (scaled >= 0.0f ? 0.5f : -0.5f));
}
