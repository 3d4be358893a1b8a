// SPDX-License-Identifier: GPL-3.0-or-later
#include "audio/StemFileReader.h"

#include "audio/AudioEngineError.h"
#include "audio/AudioLimits.h"
#include "audio/FfmpegInput.h"
#include "audio/FrameConverter.h"
#include "audio/Mp4Boxes.h"
#include "audio/StemFileLayout.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <memory>
#include <sndfile.h>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

namespace {

// avformat_close_input takes a pointer to the pointer, so the deleter passes the address of its
// own copy; the other deleters below follow the same pattern for their FFmpeg and libsndfile
// release calls.
struct InputCloser
{
    void operator()(AVFormatContext* c) const { avformat_close_input(&c); }
};
struct CodecFreer
{
    void operator()(AVCodecContext* c) const { avcodec_free_context(&c); }
};
struct SndfileCloser
{
    void operator()(SNDFILE* f) const { sf_close(f); }
};
struct FrameFreer
{
    void operator()(AVFrame* f) const { av_frame_free(&f); }
};
struct PacketFreer
{
    void operator()(AVPacket* p) const { av_packet_free(&p); }
};

using Input = std::unique_ptr<AVFormatContext, InputCloser>;

// Gives null when FFmpeg cannot open or probe the file. The raw context is wrapped before stream
// info is probed, so a probe failure still closes it.
Input openInput(const QString& path)
{
    AVFormatContext* raw = nullptr;
    if (FfmpegInput::open(&raw, QFile::encodeName(path).constData()) < 0)
        return nullptr;
    Input input(raw);
    if (avformat_find_stream_info(input.get(), nullptr) < 0)
        return nullptr;
    return input;
}

// The indexes of the audio streams, in file order, when the container is MPEG-4.
QList<int> audioStreams(AVFormatContext* input)
{
    QList<int> indexes;
    // Any demuxer whose name lacks "mp4" yields an empty list, which both callers treat as "not a
    // stem file".
    if (!QByteArray(input->iformat->name).contains("mp4"))
        return indexes;
    for (unsigned i = 0; i < input->nb_streams; ++i) {
        if (input->streams[i]->codecpar->codec_type == AVMEDIA_TYPE_AUDIO)
            indexes.append(int(i));
    }
    return indexes;
}

// A stem file carries a master track followed by the stems, so callers need at least 1 +
// kStemCount audio streams. For example, with five audio streams, audio[0] is the master and
// audio[1] to audio[4] are drums, bass, other and vocals.
constexpr int kStemCount = 4;

// The stem's decoder and the WAV file it fills.
struct StemOutput
{
    std::unique_ptr<AVCodecContext, CodecFreer> decoder;
    // It is built once from the decoder's layout and rate at open time.
    std::unique_ptr<FrameConverter> converter; // to the layout and rate of the stream's start
    std::unique_ptr<SNDFILE, SndfileCloser> file;
    QString path;
    // This is reused for every frame: convert fills it and sf_writef_float reads from it.
    std::vector<float> interleaved;
};

} // namespace

bool StemFileReader::hasStemFileName(const QString& path)
{
    // Matching ignores case, so "Song.STEM.M4A" counts.
    return path.endsWith(QLatin1String(".stem.m4a"), Qt::CaseInsensitive)
        || path.endsWith(QLatin1String(".stem.mp4"), Qt::CaseInsensitive);
}

std::optional<StemFileFacts> StemFileReader::inspect(const QUrl& url)
{
    const QString path = url.toLocalFile();
    // This sets FFmpeg's process-wide log level, not just the level for this probe.
    av_log_set_level(AV_LOG_QUIET);
    const Input input = openInput(path);
    if (!input)
        return std::nullopt;
    const QList<int> audio = audioStreams(input.get());
    // A file with fewer than five audio streams cannot hold a master plus four stems.
    if (audio.size() < 1 + kStemCount)
        return std::nullopt;

    StemFileFacts facts;
    // The codec is read from the first stem track, audio[1], not from the master.
    facts.codec = QString::fromUtf8(avcodec_get_name(input->streams[audio[1]]->codecpar->codec_id));
    // Names start as the slot ids and are replaced position by position with the metadata's names.
    for (const QString& id : StemFileLayout::slotIDs())
        facts.names.append(id);

    QFile file(path);
    if (file.open(QIODevice::ReadOnly)) {
        const auto box = Mp4Boxes::find(file, {"moov", "udta", "stem"});
        // A missing box or unparsable JSON gives a null document, which leaves `stems` empty and
        // hasMetadata false.
        const QJsonDocument json = box ? QJsonDocument::fromJson(*box) : QJsonDocument();
        const QJsonArray stems = json.object().value(QStringLiteral("stems")).toArray();
        if (json.isObject()) {
            facts.hasMetadata = true;
            // A colour is appended for each metadata entry present, up to four, and an entry
            // without a colour adds an empty string. So `colors` may hold fewer than four items. A
            // blank name keeps the slot id.
            for (int i = 0; i < kStemCount && i < stems.size(); ++i) {
                const QJsonObject stem = stems[i].toObject();
                const QString name = stem.value(QStringLiteral("name")).toString().trimmed();
                if (!name.isEmpty())
                    facts.names[i] = name;
                facts.colors.append(stem.value(QStringLiteral("color")).toString());
            }
        }
    }
    return facts;
}

QList<QUrl> StemFileReader::extractStems(
    const QUrl& url, const QString& folder, const std::atomic<bool>* cancelled)
{
    const QString path = url.toLocalFile();
    // The file is checked up front so a missing file gets fileNotFound instead of a generic format
    // error.
    if (path.isEmpty() || !QFileInfo(path).isFile())
        throw AudioEngineError::fileNotFound(url);
    av_log_set_level(AV_LOG_QUIET);
    const Input input = openInput(path);
    if (!input)
        throw AudioEngineError::unsupportedFormat();
    const QList<int> audio = audioStreams(input.get());
    if (audio.size() < 1 + kStemCount)
        throw AudioEngineError::unsupportedFormat();

    std::vector<StemOutput> stems(kStemCount);
    // This maps each stream index to its stem index. The master and any other stream stay -1, so
    // their packets are read and dropped.
    std::vector<int> stemOfStream(input->nb_streams, -1);
    QList<QUrl> urls;
    for (int s = 0; s < kStemCount; ++s) {
        // The s + 1 skips the master track.
        AVStream* stream = input->streams[audio[s + 1]];
        stemOfStream[std::size_t(stream->index)] = s;
        StemOutput& stem = stems[std::size_t(s)];
        const AVCodec* codec = avcodec_find_decoder(stream->codecpar->codec_id);
        if (!codec)
            throw AudioEngineError::unsupportedFormat();
        stem.decoder.reset(avcodec_alloc_context3(codec));
        if (avcodec_parameters_to_context(stem.decoder.get(), stream->codecpar) < 0
            || avcodec_open2(stem.decoder.get(), codec, nullptr) < 0)
            throw AudioEngineError::unsupportedFormat();
        AVCodecContext* d = stem.decoder.get();
        // A rate and channel count are needed to size the WAV header, so a stream without them is
        // refused before any file is created.
        if (d->sample_rate <= 0 || d->ch_layout.nb_channels <= 0)
            throw AudioEngineError::unsupportedFormat();
        // The frame count is passed as -1 because it is not known before decoding.
        if (const std::string refusal
            = AudioLimits::refusal(url.fileName().toStdString(), d->sample_rate, -1);
            !refusal.empty())
            throw AudioEngineError::platformError(QString::fromStdString(refusal));
        stem.converter = std::make_unique<FrameConverter>(d->ch_layout, d->sample_rate);

        // The file is named after the slot id in file order, e.g. `folder`/drums.wav for s = 0.
        stem.path = QDir(folder).filePath(StemFileLayout::slotIDs()[s] + QStringLiteral(".wav"));
        SF_INFO info {};
        info.samplerate = d->sample_rate;
        info.channels = d->ch_layout.nb_channels;
        info.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
        stem.file.reset(sf_open(QFile::encodeName(stem.path).constData(), SFM_WRITE, &info));
        if (!stem.file)
            throw AudioEngineError::platformError(QString::fromUtf8(sf_strerror(nullptr)));
        urls.append(QUrl::fromLocalFile(stem.path));
    }

    std::unique_ptr<AVPacket, PacketFreer> packet(av_packet_alloc());
    std::unique_ptr<AVFrame, FrameFreer> frame(av_frame_alloc());
    // A negative count from the converter means conversion failed, and a short write means the
    // disk refused the data.
    const auto write = [](StemOutput& stem, int made) {
        if (made < 0)
            throw AudioEngineError::unsupportedFormat();
        if (sf_writef_float(stem.file.get(), stem.interleaved.data(), made) != made)
            throw AudioEngineError::platformError(QString::fromUtf8(sf_strerror(stem.file.get())));
    };
    // This pulls every frame the decoder has ready. The frame is unreferenced before writing so it
    // is free for the next receive even if write throws.
    const auto receive = [&](StemOutput& stem) {
        while (avcodec_receive_frame(stem.decoder.get(), frame.get()) >= 0) {
            const int made = stem.converter->convert(frame.get(), stem.interleaved);
            av_frame_unref(frame.get());
            write(stem, made);
        }
    };
    while (av_read_frame(input.get(), packet.get()) >= 0) {
        // Cancellation is checked once per packet. If it throws, the unique_ptrs close the WAV
        // files opened so far.
        if (cancelled && cancelled->load(std::memory_order_relaxed))
            throw AudioEngineError::exportFailed(QStringLiteral("Cancelled"));
        const int s = stemOfStream[std::size_t(packet->stream_index)];
        if (s >= 0) {
            StemOutput& stem = stems[std::size_t(s)];
            // A damaged packet is skipped, as players do; the rest of the stem still decodes.
            if (avcodec_send_packet(stem.decoder.get(), packet.get()) >= 0)
                receive(stem);
        }
        // Each packet is unreferenced whether or not it belonged to a stem, so av_read_frame can
        // refill it.
        av_packet_unref(packet.get());
    }
    for (StemOutput& stem : stems) {
        // A null packet switches the decoder to draining, so receive collects the frames it still
        // buffers. The converter then flushes what it holds.
        avcodec_send_packet(stem.decoder.get(), nullptr);
        receive(stem);
        write(stem, stem.converter->flush(stem.interleaved));
        // The handle is released and closed by hand so a close error is reported; the deleter
        // ignores it.
        const int error = sf_close(stem.file.release());
        if (error != SF_ERR_NO_ERROR)
            throw AudioEngineError::platformError(QString::fromUtf8(sf_error_number(error)));
    }
    return urls;
}
