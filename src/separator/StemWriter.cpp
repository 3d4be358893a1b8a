// SPDX-License-Identifier: GPL-3.0-or-later
#include "separator/StemWriter.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sndfile.h>
#include <unistd.h>

StemWriter::StemWriter(std::string path, int channels, int sampleRate)
    : m_path(std::move(path))
{
    const std::size_t slash = m_path.find_last_of('/');
    const std::string folder = slash == std::string::npos ? "." : m_path.substr(0, slash);
    const std::string name = slash == std::string::npos ? m_path : m_path.substr(slash + 1);
    std::string pattern = folder + "/." + name + ".part-XXXXXX";
    const int fd = ::mkstemp(pattern.data());
    if (fd < 0)
        throw Error("Could not write " + m_path + ": " + std::strerror(errno));
    m_temporaryPath = pattern;
    SF_INFO info {};
    info.samplerate = sampleRate;
    info.channels = channels;
    info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    m_file = sf_open_fd(fd, SFM_WRITE, &info, SF_TRUE);
    if (!m_file) {
        ::close(fd);
        fail(sf_strerror(nullptr));
    }
    sf_command(m_file, SFC_SET_CLIPPING, nullptr, SF_TRUE);
}

StemWriter::~StemWriter()
{
    if (m_file)
        sf_close(m_file);
    if (!m_temporaryPath.empty())
        ::unlink(m_temporaryPath.c_str());
}

void StemWriter::fail(const std::string& what)
{
    throw Error("Could not write " + m_path + ": " + what);
}

void StemWriter::write(const float* interleaved, std::int64_t frames)
{
    if (sf_writef_float(m_file, interleaved, frames) != frames)
        fail(sf_strerror(m_file));
}

void StemWriter::writeSamples(const std::int16_t* interleaved, std::int64_t frames)
{
    if (sf_writef_short(m_file, interleaved, frames) != frames)
        fail(sf_strerror(m_file));
}

void StemWriter::commit()
{
    sf_write_sync(m_file);
    const int status = sf_close(m_file);
    m_file = nullptr;
    if (status != 0)
        fail(sf_error_number(status));
    if (std::rename(m_temporaryPath.c_str(), m_path.c_str()) != 0)
        fail(std::strerror(errno));
    m_temporaryPath.clear();
}

std::int16_t StemWriter::quantize(float sample)
{
    const float scaled = 32767.0f * sample;
    if (scaled > 32767.0f)
        return 32767;
    if (scaled < -32768.0f)
        return -32768;
    return std::int16_t(std::lrintf(scaled));
}
