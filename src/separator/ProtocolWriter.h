// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

/// Writes the separation protocol: one JSON object per line, "type" first, on a file
/// descriptor (standard output in the program). Every line is written whole and flushed at
/// once, so the reader sees messages as they happen. Strings are bytes; valid UTF-8 passes
/// through, any other byte becomes a "\udcXX" escape as Python's surrogate escapes do.
/// One thread at a time.
class ProtocolWriter
{
public:
    explicit ProtocolWriter(int fd = 1);

    void start(const std::string& input, const std::vector<std::string>& stems);
    void stage(const std::string& name, const std::string& model = {});
    void progress(double value);
    void log(const std::string& text);
    void stemDone(const std::string& stem, const std::string& path);
    /// A stem still being written: its first `frames` frames are in the file `partial` (a WAV
    /// file, readable now; its header is completed only at the end, so a reader goes by
    /// `frames`), of `total` once done; `path` is where the finished stem will be.
    void stemFrames(const std::string& stem, const std::string& path, const std::string& partial,
        std::int64_t frames, std::int64_t total);
    /// The stems of the run, in the order they were announced: (name, path).
    void complete(
        const std::vector<std::pair<std::string, std::string>>& stems, const std::string& outputDir);
    void error(const std::string& message, const std::string& code, const std::string& detail = {});

    /// `text` as a JSON string literal, quotes included.
    static std::string quoted(const std::string& text);
    /// The shortest decimal text that reads back as `value`.
    static std::string number(double value);

private:
    void writeLine(const std::string& type, const std::string& fields);

    int m_fd;
};
