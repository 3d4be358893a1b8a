// SPDX-License-Identifier: GPL-3.0-or-later
#include "separator/StemWriter.h"

#include "separator/ProtocolWriter.h"

#include <QFile>
#include <algorithm>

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
    if (format.container != AudioFileWriter::Container::wav) {
        AudioFileWriter::Format copy = format;
        copy.container = AudioFileWriter::Container::wav;
        m_readable = std::make_unique<AudioFileWriter>();
        // Named after the final file, so its temporary name says which stem it shows; it is
        // never committed, so it goes with the writer.
        check(m_readable->open(QFile::decodeName((m_path + ".wav").c_str()), copy));
    }
}

void StemWriter::check(const std::optional<QString>& error)
{
    if (error)
        throw Error(error->toStdString());
}

void StemWriter::write(const float* interleaved, std::int64_t frames)
{
    check(m_writer.write(interleaved, frames));
    if (m_readable)
        check(m_readable->write(interleaved, frames));
    m_frames += std::max<std::int64_t>(frames, 0);
    // The frames are in the file (libsndfile writes PCM straight through), so a reader that
    // opens it now finds them.
    if (m_protocol && frames > 0)
        m_protocol->stemFrames(m_stem, m_path, readablePath(), m_frames, m_total);
}

void StemWriter::announceTo(ProtocolWriter& protocol, std::string stem, std::int64_t total)
{
    m_protocol = &protocol;
    m_stem = std::move(stem);
    m_total = total;
}

std::string StemWriter::readablePath() const
{
    const AudioFileWriter& file = m_readable ? *m_readable : m_writer;
    return QFile::encodeName(file.temporaryPath()).toStdString();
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
    if (m_readable)
        m_readable->abort();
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
