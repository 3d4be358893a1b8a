// SPDX-License-Identifier: GPL-3.0-or-later
#include "audio/AudioFileWriter.h"

#include "audio/VectorMath.h"

#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <sndfile.h>
#include <unistd.h>

namespace {
// libsndfile reports a failed open through one process-wide slot.
std::mutex g_openMutex;

QString systemReason(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

int sndfileFormat(const AudioFileWriter::Format& format)
{
    int container = SF_FORMAT_WAV;
    switch (format.container) {
    case AudioFileWriter::Container::wav:
        container = SF_FORMAT_WAV;
        break;
    case AudioFileWriter::Container::aiff:
        container = SF_FORMAT_AIFF;
        break;
    case AudioFileWriter::Container::flac:
        container = SF_FORMAT_FLAC;
        break;
    }
    // The container bits are combined with the sample width: flac with pcm16 gives SF_FORMAT_FLAC
    // | SF_FORMAT_PCM_16, and any encoding other than pcm16 gives 24-bit.
    return container
        | (format.encoding == AudioFileWriter::Encoding::pcm16 ? SF_FORMAT_PCM_16 : SF_FORMAT_PCM_24);
}

// Rounded to the nearest step, halves away from zero, clipped; not-a-number becomes 0.
short toPcm16(float x)
{
    float y = x * 32768.0f;
    y = y > 32767.0f ? 32767.0f : y;
    y = y < -32768.0f ? -32768.0f : y;
    // NaN fails both clamp comparisons and passes through them; y == y is false only for NaN.
    y = (y == y) ? y : 0.0f;
    // Adding ±0.5 and then truncating toward zero rounds halves away from zero. For example, 1.0
    // clips to 32767, and 32767.5 truncates to 32767; -1.0 gives -32768.5, which becomes -32768; a
    // sample of 0.5/32768 gives 0.5 + 0.5, which becomes 1.
    return short(y + (y >= 0.0f ? 0.5f : -0.5f));
}
} // namespace

std::optional<AudioFileWriter::Container> AudioFileWriter::containerForName(const QString& fileName)
{
    // The suffix is compared case-insensitively: "Mix.WAV" gives wav, "song.aif" gives aiff, and a
    // missing or other suffix gives nullopt.
    const QString suffix = QFileInfo(fileName).suffix().toLower();
    if (suffix == QLatin1String("wav"))
        return Container::wav;
    if (suffix == QLatin1String("aiff") || suffix == QLatin1String("aif"))
        return Container::aiff;
    if (suffix == QLatin1String("flac"))
        return Container::flac;
    return std::nullopt;
}

AudioFileWriter::~AudioFileWriter()
{
    // An uncommitted writer closes and deletes its temporary file, leaving the destination
    // untouched.
    abort();
}

QString AudioFileWriter::errorText(const QString& reason) const
{
    return QStringLiteral("Could not write \u201C%1\u201D: %2")
        .arg(QFileInfo(m_destination).fileName(), reason);
}

std::optional<QString> AudioFileWriter::open(const QString& destination, const Format& format)
{
    // Any earlier unfinished file is dropped first. The destination and format are stored before
    // validation, so errorText can name the file even for rejected input.
    abort();
    m_destination = destination;
    m_format = format;
    if (destination.isEmpty())
        return errorText(QStringLiteral("no file name"));
    if (format.channelCount <= 0 || format.sampleRate <= 0)
        return errorText(QStringLiteral("no channels or no sample rate"));

    // A fresh name in the destination's folder, created exclusively: O_EXCL refuses anything
    // already there, a planted link included, so the write never lands elsewhere. The rename
    // in `commit` stays within one file system.
    const QFileInfo target(destination);
    // For /music/mix.wav, candidates look like /music/.mix.wav.<random base-36>.part, a hidden
    // name in the same folder.
    const QString stem = QStringLiteral("%1/.%2.").arg(target.absolutePath(), target.fileName());
    int error = 0;
    // Up to 100 names are tried. Only EEXIST, a name already taken, moves on to another name; any
    // other errno ends the loop and is reported.
    for (int attempt = 0; attempt < 100 && m_fd < 0; ++attempt) {
        const QString candidate
            = stem + QString::number(QRandomGenerator::global()->generate64(), 36) + QStringLiteral(".part");
        m_fd = ::open(QFile::encodeName(candidate).constData(),
            O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        error = errno;
        if (m_fd >= 0)
            m_temporaryPath = candidate;
        else if (error != EEXIST)
            break;
    }
    if (m_fd < 0)
        return errorText(systemReason(error));

    SF_INFO info {};
    info.samplerate = format.sampleRate;
    info.channels = format.channelCount;
    info.format = sndfileFormat(format);
    {
        std::lock_guard lock(g_openMutex);
        // SF_FALSE leaves the descriptor open when libsndfile closes; m_fd stays owned here and is
        // closed by commit or closeFile.
        m_file = sf_open_fd(m_fd, SFM_WRITE, &info, SF_FALSE);
        if (!m_file) {
            const QString reason = QString::fromUtf8(sf_strerror(nullptr));
            // m_file is null here, so abort only closes the descriptor and unlinks the temporary
            // file.
            abort();
            return errorText(reason);
        }
    }
    sf_command(m_file, SFC_SET_CLIPPING, nullptr, SF_TRUE);
    return std::nullopt;
}

std::optional<QString> AudioFileWriter::write(const float* interleaved, std::int64_t frames)
{
    if (!m_file)
        return errorText(QStringLiteral("the file is not open"));
    // A zero or negative count writes nothing and succeeds.
    if (frames <= 0)
        return std::nullopt;
    // Samples, not frames: 1024 stereo frames are 2048 values.
    const auto count = std::size_t(frames) * std::size_t(m_format.channelCount);
    sf_count_t written = 0;
    // Converted here rather than by libsndfile, so every file we write rounds the same way.
    if (m_format.encoding == Encoding::pcm16) {
        // The conversion buffers only grow and are reused across calls, so blocks of a steady size
        // allocate once.
        if (m_short.size() < count)
            m_short.resize(count);
        for (std::size_t i = 0; i < count; ++i)
            m_short[i] = toPcm16(interleaved[i]);
        written = sf_writef_short(m_file, m_short.data(), frames);
    } else {
        if (m_int.size() < count)
            m_int.resize(count);
        VectorMath::toLeftAlignedPcm24(interleaved, m_int.data(), count);
        written = sf_writef_int(m_file, m_int.data(), frames);
    }
    // A short write is a failure, with the reason taken from this file's libsndfile error state.
    // The temporary file stays open until commit, abort or the destructor.
    if (written != frames)
        return errorText(QString::fromUtf8(sf_strerror(m_file)));
    return std::nullopt;
}

std::optional<QString> AudioFileWriter::commit()
{
    if (!m_file)
        return errorText(QStringLiteral("the file is not open"));
    // The header is completed on close; only then may the file take the destination's place.
    const int closeError = sf_close(m_file);
    // Cleared before the result is checked, so abort does not pass the released handle to sf_close
    // again.
    m_file = nullptr;
    if (closeError != SF_ERR_NO_ERROR) {
        const QString reason = QString::fromUtf8(sf_error_number(closeError));
        abort();
        return errorText(reason);
    }
    // On the disk before the rename, so a crash cannot leave an empty file in the old one's place.
    if (::fsync(m_fd) != 0 && errno != EINVAL && errno != EROFS) {
        const QString reason = systemReason(errno);
        abort();
        return errorText(reason);
    }
    ::close(m_fd);
    m_fd = -1;
    // rename replaces any file at the destination in one step within the folder. On failure the
    // temporary file is removed and the old destination stays as it was.
    if (::rename(QFile::encodeName(m_temporaryPath).constData(), QFile::encodeName(m_destination).constData())
        != 0) {
        const QString reason = systemReason(errno);
        abort();
        return errorText(reason);
    }
    // An empty path marks the commit as done, so abort and the destructor no longer try to unlink
    // it.
    m_temporaryPath.clear();
    return std::nullopt;
}

void AudioFileWriter::abort()
{
    closeFile();
    // An empty path means nothing was created, or it was already committed.
    if (!m_temporaryPath.isEmpty()) {
        ::unlink(QFile::encodeName(m_temporaryPath).constData());
        m_temporaryPath.clear();
    }
}

// Releases the libsndfile handle, then the descriptor, each only if held; a second call does
// nothing.
void AudioFileWriter::closeFile()
{
    if (m_file) {
        sf_close(m_file);
        m_file = nullptr;
    }
    if (m_fd >= 0) {
        ::close(m_fd);
        m_fd = -1;
    }
}
