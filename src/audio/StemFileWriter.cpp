// SPDX-License-Identifier: GPL-3.0-or-later
#include "audio/StemFileWriter.h"

#include "audio/AudioEngineError.h"
#include "audio/AudioLimits.h"
#include "audio/FfmpegInput.h"
#include "audio/Mp4Boxes.h"
#include "audio/StemFile.h"

#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <algorithm>
#include <cerrno>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <fcntl.h>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <unistd.h>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
}

namespace {

// Every track is encoded as stereo, so each input is mapped to two channels first.
constexpr int kChannels = 2;

QString ffmpegText(int error)
{
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(error, text, sizeof text);
    return QString::fromUtf8(text);
}

// The error becomes exportFailed with the text "what: FFmpeg's reason".
AudioEngineError encodeError(const char* what, int error)
{
    return AudioEngineError::exportFailed(
        QStringLiteral("%1: %2").arg(QLatin1String(what), ffmpegText(error)));
}

// The destination's file name is quoted in curly quotes before the reason.
AudioEngineError writeError(const QUrl& destination, const QString& reason)
{
    return AudioEngineError::platformError(
        QStringLiteral("Could not write \u201C%1\u201D: %2").arg(destination.fileName(), reason));
}

struct SwrFreer
{
    void operator()(SwrContext* c) const { swr_free(&c); }
};
struct CodecFreer
{
    void operator()(AVCodecContext* c) const { avcodec_free_context(&c); }
};
struct FrameFreer
{
    void operator()(AVFrame* f) const { av_frame_free(&f); }
};
struct PacketFreer
{
    void operator()(AVPacket* p) const { av_packet_free(&p); }
};
struct OutputFreer
{
    void operator()(AVFormatContext* c) const { avformat_free_context(c); }
};
struct IoFreer
{
    // io->buffer is freed instead of the buffer first handed in, because the AVIOContext may
    // replace its buffer.
    void operator()(AVIOContext* io) const
    {
        av_freep(&io->buffer);
        avio_context_free(&io);
    }
};

// One input file delivered as interleaved stereo floats at 44.1 kHz, silence after its end.
class StereoSource
{
public:
    // The resampler is built only when the file's rate differs from kSampleRate. It converts
    // stereo float to stereo float, because readStereo already reduces every file to two channels.
    explicit StereoSource(const QUrl& url)
        : m_file(std::make_unique<StemFile>(url))
    {
        if (const std::string refusal
            = AudioLimits::refusal(url.fileName().toStdString(), m_file->sampleRate(), m_file->frameCount());
            !refusal.empty())
            throw AudioEngineError::platformError(QString::fromStdString(refusal));
        if (int(m_file->sampleRate()) != StemFileWriter::kSampleRate) {
            SwrContext* swr = nullptr;
            AVChannelLayout layout = AV_CHANNEL_LAYOUT_STEREO;
            const int rate = int(m_file->sampleRate());
            if (swr_alloc_set_opts2(&swr, &layout, AV_SAMPLE_FMT_FLT, StemFileWriter::kSampleRate, &layout,
                    AV_SAMPLE_FMT_FLT, rate, 0, nullptr)
                    < 0
                || swr_init(swr) < 0) {
                // The context is not yet owned by m_resampler, so it is freed here before
                // throwing.
                swr_free(&swr);
                throw AudioEngineError::unsupportedFormat();
            }
            m_resampler.reset(swr);
        }
    }

    // Frames at 44.1 kHz the file lasts.
    std::int64_t frameCount() const
    {
        if (!m_resampler)
            return m_file->frameCount();
        // Length is converted to the output rate. For example, 480000 frames at 48 kHz give
        // llround(480000 × 44100 / 48000) = 441000.
        return std::int64_t(
            std::llround(double(m_file->frameCount()) * StemFileWriter::kSampleRate / m_file->sampleRate()));
    }

    // Adds `frames` stereo frames to `mix` (zeros past the end).
    void addTo(float* mix, std::int64_t frames)
    {
        // Frames the source could not supply leave `mix` untouched, which is how a short input
        // adds silence.
        m_block.resize(std::size_t(frames * kChannels));
        const std::int64_t got
            = m_resampler ? readResampled(m_block.data(), frames) : readStereo(m_block.data(), frames);
        for (std::int64_t i = 0; i < got * kChannels; ++i)
            mix[i] += m_block[std::size_t(i)];
    }

private:
    std::int64_t readStereo(float* out, std::int64_t frames)
    {
        // After a short read the file is treated as finished and every later call returns 0.
        if (m_ended)
            return 0;
        const int channels = m_file->channelCount();
        if (channels == kChannels) {
            const std::int64_t got = m_file->readInterleaved(out, frames);
            m_ended = got < frames;
            return got;
        }
        m_raw.resize(std::size_t(frames * channels));
        const std::int64_t got = m_file->readInterleaved(m_raw.data(), frames);
        m_ended = got < frames;
        // A mono file is copied to both channels. A file with more than two channels contributes
        // only its first two.
        for (std::int64_t i = 0; i < got; ++i) {
            const float* in = m_raw.data() + i * channels;
            out[i * 2] = in[0];
            out[i * 2 + 1] = channels == 1 ? in[0] : in[1];
        }
        return got;
    }

    // This loops until `frames` are produced or the resampler is fully drained. Feeding input in
    // steps keeps the number of samples swr holds between calls small.
    std::int64_t readResampled(float* out, std::int64_t frames)
    {
        std::int64_t done = 0;
        while (done < frames) {
            auto* target = reinterpret_cast<std::uint8_t*>(out + done * kChannels);
            const int space = int(frames - done);
            int made;
            if (m_ended) {
                made = swr_convert(m_resampler.get(), &target, space, nullptr, 0); // drains the tail
            } else {
                // Only as much input as the space asks for, so the resampler's backlog stays small.
                const auto want = std::max<std::int64_t>(1,
                    std::int64_t(
                        std::ceil(double(space) * m_file->sampleRate() / StemFileWriter::kSampleRate)));
                m_in.resize(std::size_t(want * kChannels));
                const std::int64_t got = readStereo(m_in.data(), want);
                const auto* source = reinterpret_cast<const std::uint8_t*>(m_in.data());
                // When the read returns nothing, a null input makes swr flush the samples it still
                // holds.
                made = got > 0 ? swr_convert(m_resampler.get(), &target, space, &source, int(got))
                               : swr_convert(m_resampler.get(), &target, space, nullptr, 0);
            }
            if (made < 0)
                throw AudioEngineError::unsupportedFormat();
            // A drained resampler returns 0 and ends the loop, so the caller sees a short count.
            if (made == 0 && m_ended)
                break;
            done += made;
        }
        return done;
    }

    std::unique_ptr<StemFile> m_file;
    std::unique_ptr<SwrContext, SwrFreer> m_resampler;
    std::vector<float> m_raw;
    std::vector<float> m_in;
    std::vector<float> m_block;
    bool m_ended = false;
};

// libavformat writes through this into a new temporary file beside the destination, renamed into
// its place once complete. The name is created exclusively (O_EXCL, O_NOFOLLOW), so a link planted
// there cannot redirect the write. From `captureFrom` on, what the muxer writes (the moov box at
// the end of the file) is kept in memory instead, to be completed before it is stored.
struct PartFileSink
{
    // Unless commit succeeded and cleared temporaryPath, the partial file is removed. Any failed
    // export therefore leaves nothing behind.
    ~PartFileSink()
    {
        if (fd >= 0)
            ::close(fd);
        if (!temporaryPath.isEmpty())
            ::unlink(QFile::encodeName(temporaryPath).constData());
    }

    // An empty string, or the system's reason.
    QString open(const QString& destination)
    {
        const QFileInfo target(destination);
        const QString stem = QStringLiteral("%1/.%2.").arg(target.absolutePath(), target.fileName());
        int error = 0;
        // Only a name collision (EEXIST) tries a fresh random name, up to 100 times. Any other
        // error ends the loop with its errno.
        for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
            const QString candidate = stem + QString::number(QRandomGenerator::global()->generate64(), 36)
                + QStringLiteral(".part");
            fd = ::open(QFile::encodeName(candidate).constData(),
                O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
            error = errno;
            if (fd >= 0)
                temporaryPath = candidate;
            else if (error != EEXIST)
                break;
        }
        return fd < 0 ? QString::fromLocal8Bit(std::strerror(error)) : QString();
    }

    // Partial pwrites are continued and EINTR is retried. A zero-byte write counts as ENOSPC. The
    // errno is kept in `failure` for failureText. fileSize tracks the furthest byte written, which
    // seek reports as the size.
    bool writeAt(qint64 at, const char* data, qint64 size)
    {
        while (size > 0) {
            const ssize_t written = ::pwrite(fd, data, std::size_t(size), at);
            if (written < 0 && errno == EINTR)
                continue;
            if (written <= 0) {
                failure = written < 0 ? errno : ENOSPC;
                return false;
            }
            data += written;
            at += written;
            size -= written;
            fileSize = std::max(fileSize, at);
        }
        return true;
    }

    // An empty string, or the system's reason.
    QString commit(const QString& destination)
    {
        // EINVAL and EROFS from fsync are tolerated; these come from files that cannot be synced.
        // Any other fsync failure stops before the rename.
        if (::fsync(fd) != 0 && errno != EINVAL && errno != EROFS)
            return QString::fromLocal8Bit(std::strerror(errno));
        ::close(fd);
        fd = -1;
        // The rename replaces the destination in one step, so readers see either the old file or
        // the complete new one.
        if (::rename(QFile::encodeName(temporaryPath).constData(), QFile::encodeName(destination).constData())
            != 0)
            return QString::fromLocal8Bit(std::strerror(errno));
        temporaryPath.clear();
        return {};
    }

    QString failureText() const { return QString::fromLocal8Bit(std::strerror(failure)); }

    static int write(void* opaque, std::uint8_t* data, int size)
    {
        auto* sink = static_cast<PartFileSink*>(opaque);
        // Bytes before captureFrom go to disk and the rest go to `tail`. For example, with
        // captureFrom 1000, pos 900 and size 300, 100 bytes are written at 900 and 200 are copied
        // into tail at offset 900 + 100 − 1000 = 0.
        const qint64 toFile
            = sink->captureFrom < 0 ? size : std::clamp<qint64>(sink->captureFrom - sink->pos, 0, size);
        if (toFile > 0 && !sink->writeAt(sink->pos, reinterpret_cast<const char*>(data), toFile))
            return AVERROR(EIO);
        if (toFile < size) {
            const qint64 at = sink->pos + toFile - sink->captureFrom;
            // The tail grows to fit. A seek back into the captured region overwrites bytes already
            // in it.
            if (sink->tail.size() < at + (size - toFile))
                sink->tail.resize(at + (size - toFile));
            std::memcpy(sink->tail.data() + at, data + toFile, std::size_t(size - toFile));
        }
        // The full size is always reported as consumed, so the muxer never retries.
        sink->pos += size;
        return size;
    }

    static std::int64_t seek(void* opaque, std::int64_t offset, int whence)
    {
        auto* sink = static_cast<PartFileSink*>(opaque);
        // The size seen by the muxer is what is on disk, or, once capture has begun, the capture
        // point plus the captured tail.
        const qint64 size = sink->captureFrom < 0 ? sink->fileSize : sink->captureFrom + sink->tail.size();
        // AVSEEK_FORCE is only a hint and is masked off; any other whence is refused with EINVAL.
        switch (whence & ~AVSEEK_FORCE) {
        case AVSEEK_SIZE:
            return size;
        case SEEK_SET:
            sink->pos = offset;
            break;
        case SEEK_CUR:
            sink->pos += offset;
            break;
        case SEEK_END:
            sink->pos = size + offset;
            break;
        default:
            return AVERROR(EINVAL);
        }
        return sink->pos;
    }

    int fd = -1;
    QString temporaryPath;
    int failure = 0;
    qint64 fileSize = 0;
    qint64 pos = 0;
    // A value of -1 means nothing is captured yet and every byte goes to the file.
    qint64 captureFrom = -1;
    QByteArray tail;
};

struct Track
{
    // The stream pointed to below is owned by the output format context, not by the track.
    std::unique_ptr<AVCodecContext, CodecFreer> codec;
    AVStream* stream = nullptr;
};

// The packets of one track on their way from its encoder thread to the muxer: bounded, so a
// fast encoder waits for the muxer instead of holding the whole song.
class PacketQueue
{
public:
    // Each track's queue holds at most this many packets; push blocks while it is full.
    static constexpr std::size_t kCapacity = 256;

    // Encoder side: false when the muxer gave up (the encoder should stop).
    bool push(std::unique_ptr<AVPacket, PacketFreer> packet)
    {
        std::unique_lock lock(m_mutex);
        m_changed.wait(lock, [&] { return m_aborted || m_packets.size() < kCapacity; });
        // After an abort the packet is dropped and the encoder is told to stop.
        if (m_aborted)
            return false;
        m_packets.push_back(std::move(packet));
        m_changed.notify_all();
        return true;
    }

    void finish()
    {
        std::lock_guard lock(m_mutex);
        m_finished = true;
        m_changed.notify_all();
    }

    // Marking the track finished wakes a waiting pop, which then throws this error even if packets
    // are still queued.
    void fail(const AudioEngineError& error)
    {
        std::lock_guard lock(m_mutex);
        m_error = error;
        m_finished = true;
        m_changed.notify_all();
    }

    // Muxer side: the next packet, or null at the end of the track. Throws the encoder's failure.
    std::unique_ptr<AVPacket, PacketFreer> pop()
    {
        std::unique_lock lock(m_mutex);
        // After an abort with an empty queue this returns null, which ends the track for the
        // muxer.
        m_changed.wait(lock, [&] { return m_aborted || m_finished || !m_packets.empty(); });
        if (m_error)
            throw *m_error;
        if (m_packets.empty())
            return nullptr;
        auto packet = std::move(m_packets.front());
        m_packets.pop_front();
        m_changed.notify_all();
        return packet;
    }

    // This wakes both sides: blocked pushes return false and blocked pops return what is left.
    void abort()
    {
        std::lock_guard lock(m_mutex);
        m_aborted = true;
        m_changed.notify_all();
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::deque<std::unique_ptr<AVPacket, PacketFreer>> m_packets;
    std::optional<AudioEngineError> m_error;
    bool m_finished = false;
    bool m_aborted = false;
};

// Mixes one track's inputs block by block, encodes them and hands the packets on. Runs on a
// thread of its own; returns early once `stop` is set.
void encodeTrack(AVCodecContext& codec, std::vector<std::unique_ptr<StereoSource>>& inputs,
    std::int64_t totalFrames, int frameSize, bool aac, PacketQueue& queue, const std::atomic<bool>& stop)
{
    std::unique_ptr<AVFrame, FrameFreer> frame(av_frame_alloc());
    std::vector<float> mix(std::size_t(frameSize * kChannels));
    // This hands every ready packet to the queue. It returns true when the encoder needs more
    // input or is done, and false when the queue was aborted.
    const auto drain = [&] {
        for (;;) {
            std::unique_ptr<AVPacket, PacketFreer> packet(av_packet_alloc());
            const int received = avcodec_receive_packet(&codec, packet.get());
            if (received == AVERROR(EAGAIN) || received == AVERROR_EOF)
                return true;
            if (received < 0)
                throw encodeError("Encoder", received);
            if (!queue.push(std::move(packet)))
                return false;
        }
    };
    for (std::int64_t done = 0; done < totalFrames; done += frameSize) {
        if (stop.load(std::memory_order_relaxed))
            return;
        // Only the last block can be short. For example, with 10000 frames and a frame size of
        // 4096, the blocks are 4096, 4096 and 1808. For AAC the total is rounded up beforehand, so
        // every block is full.
        const int frames = int(std::min<std::int64_t>(frameSize, totalFrames - done));
        std::fill(mix.begin(), mix.end(), 0.0f);
        for (auto& source : inputs)
            source->addTo(mix.data(), frames);

        // Unreferencing the frame drops the buffer the encoder may still hold. Format, rate and
        // layout must then be set again before allocating a new one.
        av_frame_unref(frame.get());
        frame->nb_samples = frames;
        frame->format = codec.sample_fmt;
        frame->sample_rate = StemFileWriter::kSampleRate;
        av_channel_layout_copy(&frame->ch_layout, &codec.ch_layout);
        if (int error = av_frame_get_buffer(frame.get(), 0); error < 0)
            throw encodeError("Encoder", error);
        for (int c = 0; c < kChannels; ++c) {
            if (aac) {
                auto* plane = reinterpret_cast<float*>(frame->extended_data[c]);
                for (int i = 0; i < frames; ++i)
                    plane[i] = mix[std::size_t(i * kChannels + c)];
            } else {
                // 24-bit samples, rounded and clipped, left-aligned in 32 bits.
                auto* plane = reinterpret_cast<std::int32_t*>(frame->extended_data[c]);
                for (int i = 0; i < frames; ++i) {
                    // Samples are scaled to 24 bits. For example, 0.5 becomes 4194304, and 1.0
                    // becomes 8388608, which is clipped to 8388607 before shifting left by 8.
                    const double scaled
                        = std::nearbyint(double(mix[std::size_t(i * kChannels + c)]) * 8388608.0);
                    const auto value = std::int32_t(std::clamp(scaled, -8388608.0, 8388607.0));
                    plane[i] = std::int32_t(std::uint32_t(value) << 8);
                }
            }
        }
        // The pts counts samples, matching the encoder's 1/44100 time base.
        frame->pts = done;
        if (int error = avcodec_send_frame(&codec, frame.get()); error < 0)
            throw encodeError("Encoder", error);
        if (!drain())
            return;
    }
    // A null frame flushes the encoder. The track is marked finished only if the last drain was
    // not cut short by an abort.
    if (int error = avcodec_send_frame(&codec, nullptr); error < 0)
        throw encodeError("Encoder", error);
    if (drain())
        queue.finish();
}

} // namespace

StemFileTags StemFileTags::read(const QUrl& file)
{
    StemFileTags tags;
    AVFormatContext* raw = nullptr;
    // An unreadable file gives empty tags rather than an error.
    if (FfmpegInput::open(&raw, QFile::encodeName(file.toLocalFile()).constData()) < 0)
        return tags;
    std::unique_ptr<AVFormatContext, void (*)(AVFormatContext*)> format(
        raw, [](AVFormatContext* c) { avformat_close_input(&c); });
    // The result is ignored, because tags may be present even when probing streams fails.
    avformat_find_stream_info(format.get(), nullptr);
    const auto tag = [&](const char* key) {
        // Containers keep tags on the file, Ogg keeps them on the stream.
        const AVDictionaryEntry* entry = av_dict_get(format->metadata, key, nullptr, 0);
        // The stream is used only when the file itself lacks the key.
        const int index = av_find_best_stream(format.get(), AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
        if (!entry && index >= 0)
            entry = av_dict_get(format->streams[index]->metadata, key, nullptr, 0);
        return entry ? QString::fromUtf8(entry->value).trimmed() : QString();
    };
    tags.title = tag("title");
    tags.artist = tag("artist");
    return tags;
}

// Inputs are opened first, then encoders, streams and the header. Each track is then encoded on
// its own thread while this thread muxes their packets. Finally the captured moov gets the stem
// box and the temporary file is renamed over the destination.
void StemFileWriter::write(const QUrl& master, const QList<StemFileSlot>& slots, const QUrl& destination,
    StemFileCodec codec, const StemFileTags& tags, const std::atomic<bool>* cancelled,
    const std::function<void(double)>& progress)
{
    // Open every input before anything is written, so a missing stem fails without a trace.
    std::vector<std::vector<std::unique_ptr<StereoSource>>> inputs(1 + std::size_t(slots.size()));
    // Track 0 is the master and slot s becomes track s + 1. A slot with no files gets an empty
    // list and encodes silence.
    inputs[0].push_back(std::make_unique<StereoSource>(master));
    for (qsizetype s = 0; s < slots.size(); ++s) {
        for (const QUrl& file : slots[s].files)
            inputs[std::size_t(s + 1)].push_back(std::make_unique<StereoSource>(file));
    }
    // The master alone sets the length: longer stems are cut at it and shorter ones are padded
    // with silence.
    std::int64_t totalFrames = inputs[0].front()->frameCount();
    if (totalFrames <= 0)
        throw AudioEngineError::exportFailed(QStringLiteral("The mix is empty"));

    av_log_set_level(AV_LOG_QUIET); // failures come back as exceptions; the encoders' chatter is not wanted
    const bool aac = codec == StemFileCodec::aac;
    const AVCodec* encoder = avcodec_find_encoder(aac ? AV_CODEC_ID_AAC : AV_CODEC_ID_ALAC);
    if (!encoder)
        throw AudioEngineError::exportFailed(QStringLiteral("No %1 encoder").arg(aac ? "AAC" : "ALAC"));

    if (!destination.isLocalFile() || destination.toLocalFile().isEmpty())
        throw writeError(destination, QStringLiteral("not a local file"));
    PartFileSink sink;
    if (const QString reason = sink.open(destination.toLocalFile()); !reason.isEmpty())
        throw writeError(destination, reason);

    AVFormatContext* rawOutput = nullptr;
    if (int error = avformat_alloc_output_context2(&rawOutput, nullptr, "mp4", nullptr); error < 0)
        throw encodeError("MP4 muxer", error);
    std::unique_ptr<AVFormatContext, OutputFreer> output(rawOutput);
    constexpr int kIoBufferBytes = 1 << 16;
    // Once avio_alloc_context succeeds, the buffer belongs to the context and IoFreer frees it;
    // only the failure path below frees it directly.
    auto* ioBuffer = static_cast<unsigned char*>(av_malloc(kIoBufferBytes));
    std::unique_ptr<AVIOContext, IoFreer> io(avio_alloc_context(
        ioBuffer, kIoBufferBytes, 1, &sink, nullptr, &PartFileSink::write, &PartFileSink::seek));
    if (!io) {
        av_free(ioBuffer);
        throw AudioEngineError::exportFailed(QStringLiteral("Could not allocate output buffer"));
    }
    output->pb = io.get();
    // This flag tells libavformat the I/O context is the caller's, so freeing the output context
    // leaves `io` to its own unique_ptr.
    output->flags |= AVFMT_FLAG_CUSTOM_IO;
    if (!tags.title.isEmpty())
        av_dict_set(&output->metadata, "title", tags.title.toUtf8().constData(), 0);
    if (!tags.artist.isEmpty())
        av_dict_set(&output->metadata, "artist", tags.artist.toUtf8().constData(), 0);

    std::vector<Track> tracks(inputs.size());
    for (std::size_t t = 0; t < tracks.size(); ++t) {
        Track& track = tracks[t];
        track.codec.reset(avcodec_alloc_context3(encoder));
        AVCodecContext* c = track.codec.get();
        c->sample_rate = kSampleRate;
        av_channel_layout_default(&c->ch_layout, kChannels);
        c->time_base = AVRational {1, kSampleRate};
        if (aac) {
            c->sample_fmt = AV_SAMPLE_FMT_FLTP;
            c->bit_rate = kAacBitRate;
        } else {
            c->sample_fmt = AV_SAMPLE_FMT_S32P;
            c->bits_per_raw_sample = 24;
        }
        // MP4 wants codec headers in the stream parameters rather than in the packets, which this
        // flag requests from the encoder.
        if (output->oformat->flags & AVFMT_GLOBALHEADER)
            c->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
        if (int error = avcodec_open2(c, encoder, nullptr); error < 0)
            throw encodeError(aac ? "AAC encoder" : "ALAC encoder", error);
        track.stream = avformat_new_stream(output.get(), nullptr);
        if (!track.stream)
            throw AudioEngineError::exportFailed(QStringLiteral("Could not allocate output buffer"));
        avcodec_parameters_from_context(track.stream->codecpar, c);
        track.stream->time_base = c->time_base;
        // The muxer enables the default track and disables the others of its kind: the master
        // plays in ordinary players, the stems stay for DJ software.
        track.stream->disposition = t == 0 ? AV_DISPOSITION_DEFAULT : 0;
    }

    // The first encoder's fixed frame size sets the block length for every track. 4096 is used
    // when the encoder reports 0, meaning no fixed size.
    const int frameSize = tracks.front().codec->frame_size > 0 ? tracks.front().codec->frame_size : 4096;
    if (aac)
        totalFrames = (totalFrames + frameSize - 1) / frameSize * frameSize;

    if (int error = avformat_write_header(output.get(), nullptr); error < 0) {
        // A failed write surfaces from the muxer as a generic error, so the sink's own errno is
        // preferred.
        if (sink.failure != 0)
            throw writeError(destination, sink.failureText());
        throw encodeError("MP4 muxer", error);
    }

    // The tracks are encoded at once, one thread each (the encoder is where the time goes);
    // this thread muxes their packets in time order and reports progress.
    std::atomic<bool> stop {false};
    std::vector<std::unique_ptr<PacketQueue>> queues;
    for (std::size_t t = 0; t < tracks.size(); ++t)
        queues.push_back(std::make_unique<PacketQueue>());
    std::vector<std::thread> encoders;
    // Setting stop and aborting every queue unblocks encoders waiting in push, so the joins
    // return. Every thread must be joined before `encoders` is destroyed, or std::thread would
    // terminate the program.
    const auto stopAll = [&] {
        stop.store(true);
        for (auto& queue : queues)
            queue->abort();
        for (std::thread& encoder : encoders) {
            if (encoder.joinable())
                encoder.join();
        }
    };
    for (std::size_t t = 0; t < tracks.size(); ++t) {
        // Each thread turns its exceptions into a queue failure, which this thread rethrows from
        // pop.
        encoders.emplace_back([&, t] {
            try {
                encodeTrack(*tracks[t].codec, inputs[t], totalFrames, frameSize, aac, *queues[t], stop);
            } catch (const AudioEngineError& failure) {
                queues[t]->fail(failure);
            } catch (const std::exception& failure) {
                queues[t]->fail(AudioEngineError::exportFailed(QString::fromLocal8Bit(failure.what())));
            }
        });
    }

    try {
        const auto checkWrite = [&](int error) {
            if (error >= 0)
                return;
            if (sink.failure != 0)
                throw writeError(destination, sink.failureText());
            throw encodeError("MP4 muxer", error);
        };
        std::vector<std::unique_ptr<AVPacket, PacketFreer>> heads(tracks.size());
        std::vector<bool> ended(tracks.size(), false);
        std::int64_t reported = -1;
        for (;;) {
            if (cancelled && cancelled->load(std::memory_order_relaxed))
                throw AudioEngineError::exportFailed(QStringLiteral("Export cancelled"));
            // Every track's next packet, then the earliest of them goes out.
            std::size_t next = tracks.size();
            for (std::size_t t = 0; t < tracks.size(); ++t) {
                // Each track keeps at most one packet waiting here. The packet with the smallest
                // dts goes out next, and ties go to the lower track.
                if (!heads[t] && !ended[t]) {
                    heads[t] = queues[t]->pop();
                    ended[t] = !heads[t];
                }
                if (heads[t] && (next == tracks.size() || heads[t]->dts < heads[next]->dts))
                    next = t;
            }
            if (next == tracks.size())
                break;
            AVPacket* packet = heads[next].get();
            // The dts is taken before rescaling, while it still counts samples, so it can be
            // compared with totalFrames.
            const std::int64_t at = packet->dts;
            av_packet_rescale_ts(packet, tracks[next].codec->time_base, tracks[next].stream->time_base);
            packet->stream_index = tracks[next].stream->index;
            checkWrite(av_interleaved_write_frame(output.get(), packet));
            heads[next].reset();
            // Whole percents are enough for anyone watching.
            const std::int64_t percent
                = std::clamp<std::int64_t>(at * 100 / std::max<std::int64_t>(totalFrames, 1), 0, 100);
            if (progress && percent > reported) {
                reported = percent;
                progress(double(percent) / 100.0);
            }
        }
        // Every queue has ended by now, so this only joins the finished threads.
        stopAll();

        // Everything but the moov box is in the file now; the trailer (moov) is caught in memory.
        checkWrite(av_interleaved_write_frame(output.get(), nullptr));
        avio_flush(io.get());
        // Flushing before setting captureFrom makes buffered bytes land on disk. Everything the
        // trailer writes after this point is kept in `tail`.
        sink.captureFrom = sink.pos;
        checkWrite(av_write_trailer(output.get()));
        avio_flush(io.get());
        // Errors the AVIO context recorded without any call returning them are checked here.
        checkWrite(io->error);
    } catch (...) {
        stopAll();
        throw;
    }

    // The moov holds the chunk offsets into the media data before it. Because it sits after that
    // data, growing it to hold the stem box moves no samples.
    QByteArray tail = sink.tail;
    const QList<Mp4Boxes::Box> boxes = Mp4Boxes::children(tail, 0, tail.size());
    const auto moov
        = std::find_if(boxes.begin(), boxes.end(), [](const auto& b) { return b.type == "moov"; });
    if (moov == boxes.end())
        throw AudioEngineError::exportFailed(QStringLiteral("MP4 muxer: no moov box written"));
    const auto completed = Mp4Boxes::addToUserData(
        tail.mid(moov->offset, moov->size), Mp4Boxes::make("stem", StemFileLayout::metadata(slots)));
    if (!completed)
        throw AudioEngineError::exportFailed(QStringLiteral("MP4 muxer: malformed moov box"));
    tail.replace(moov->offset, moov->size, *completed);

    // The completed tail is written at the capture point. The fsync and rename then make the file
    // appear at the destination in one step.
    if (!sink.writeAt(sink.captureFrom, tail.constData(), tail.size()))
        throw writeError(destination, sink.failureText());
    if (const QString reason = sink.commit(destination.toLocalFile()); !reason.isEmpty())
        throw writeError(destination, reason);
    if (progress)
        progress(1.0);
}
