// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>
#include <cstdint>
#include <optional>
#include <vector>

struct sf_private_tag;

/// Writes an audio file safely: float blocks go to a new temporary file in the destination's
/// folder, and only `commit` puts it in the destination's place, by renaming. So a failure
/// leaves whatever was at the destination as it was, and a symbolic link at the destination is
/// replaced, never written through. An object that is dropped or aborted before `commit`
/// removes its temporary file.
///
/// Samples are rounded to the file's integer format and clipped at full scale, never wrapped.
/// Errors are returned as the text shown to the user, naming the destination's file:
/// "Could not write “NAME”: REASON". Any thread, one thread at a time per object.
class AudioFileWriter
{
public:
    enum class Container
    {
        wav,
        aiff,
        flac,
    };
    enum class Encoding
    {
        pcm16,
        pcm24,
    };
    struct Format
    {
        Container container = Container::wav;
        Encoding encoding = Encoding::pcm24;
        int sampleRate = 44100;
        int channelCount = 2;
    };

    /// The container a file name's extension names (.wav, .aiff, .aif, .flac, in any case), or
    /// nothing for another extension.
    static std::optional<Container> containerForName(const QString& fileName);

    AudioFileWriter() = default;
    /// Removes the temporary file unless committed.
    ~AudioFileWriter();
    AudioFileWriter(const AudioFileWriter&) = delete;
    AudioFileWriter& operator=(const AudioFileWriter&) = delete;

    /// Creates the temporary file beside `destination` (a local path) and starts the file in
    /// `format`. Nothing is at `destination` yet. An open writer is aborted first.
    std::optional<QString> open(const QString& destination, const Format& format);
    /// Appends `frames` interleaved frames of `channelCount` channels. Only while open.
    std::optional<QString> write(const float* interleaved, std::int64_t frames);
    /// Completes the file, flushes it to the disk and renames it to the destination. The writer
    /// is closed afterwards, whether it succeeded or not (on failure nothing is left behind).
    std::optional<QString> commit();
    /// Closes and removes the temporary file. Harmless when not open.
    void abort();

    bool isOpen() const { return m_file != nullptr; }
    /// The temporary file being written, while open.
    const QString& temporaryPath() const { return m_temporaryPath; }
    /// The destination given to `open`.
    const QString& destination() const { return m_destination; }

private:
    QString errorText(const QString& reason) const;
    void closeFile();

    sf_private_tag* m_file = nullptr;
    int m_fd = -1;
    Format m_format;
    QString m_destination;
    QString m_temporaryPath;
    std::vector<std::int32_t> m_int;
    std::vector<short> m_short;
};
