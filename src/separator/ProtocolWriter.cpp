// SPDX-License-Identifier: GPL-3.0-or-later
#include "separator/ProtocolWriter.h"

#include "separator/StopFlag.h"

#include <cerrno>
#include <charconv>
#include <unistd.h>

namespace {

// Length of the valid UTF-8 sequence at `text[at]`, or 0 when the byte starts none.
std::size_t utf8Length(const std::string& text, std::size_t at)
{
    // Decodes a sequence and rejects overlong forms, surrogates and values past U+10FFFF. For
    // example, C3 A9 gives code 0xE9, which is at least 0x80, so it counts as 2 bytes. The
    // overlong C0 80 gives 0 and is rejected.
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(at);
    std::size_t length = 0;
    unsigned minimum = 0;
    unsigned code = 0;
    if (lead < 0x80)
        return 1;
    if ((lead & 0xE0) == 0xC0)
        length = 2, minimum = 0x80, code = lead & 0x1F;
    else if ((lead & 0xF0) == 0xE0)
        length = 3, minimum = 0x800, code = lead & 0x0F;
    else if ((lead & 0xF8) == 0xF0)
        length = 4, minimum = 0x10000, code = lead & 0x07;
    else
        return 0;
    // A sequence cut off at the end of the text is invalid.
    if (at + length > text.size())
        return 0;
    for (std::size_t i = 1; i < length; ++i) {
        if ((byte(at + i) & 0xC0) != 0x80)
            return 0;
        code = (code << 6) | (byte(at + i) & 0x3F);
    }
    if (code < minimum || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
        return 0;
    return length;
}

void appendEscape(std::string& out, unsigned code)
{
    static const char* digits = "0123456789abcdef";
    out += "\\u";
    for (int shift = 12; shift >= 0; shift -= 4)
        out += digits[(code >> shift) & 0xF];
}

} // namespace

ProtocolWriter::ProtocolWriter(int fd)
    : m_fd(fd)
{
}

std::string ProtocolWriter::quoted(const std::string& text)
{
    std::string out;
    out.reserve(text.size() + 2);
    out += '"';
    for (std::size_t at = 0; at < text.size();) {
        const unsigned char c = static_cast<unsigned char>(text[at]);
        const std::size_t length = utf8Length(text, at);
        if (length == 0) {
            appendEscape(out, 0xDC00 | c);
            ++at;
            continue;
        }
        if (length > 1) {
            out.append(text, at, length);
            at += length;
            continue;
        }
        switch (c) {
        case '"':
            out += "\\\"";
            break;
        case '\\':
            out += "\\\\";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\t':
            out += "\\t";
            break;
        case '\b':
            out += "\\b";
            break;
        case '\f':
            out += "\\f";
            break;
        default:
            if (c < 0x20)
                appendEscape(out, c);
            else
                out += char(c);
        }
        ++at;
    }
    out += '"';
    return out;
}

// to_chars writes the shortest text that reads back as the same double, so 0.056 is written as
// "0.056".
std::string ProtocolWriter::number(double value)
{
    char buffer[64];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    return std::string(buffer, result.ptr);
}

void ProtocolWriter::start(const std::string& input, const std::vector<std::string>& stems)
{
    std::string list = "[";
    for (std::size_t i = 0; i < stems.size(); ++i)
        list += (i ? ", " : "") + quoted(stems[i]);
    // The stem list is sent under the key "vader".
    writeLine("start", "\"input\": " + quoted(input) + ", \"vader\": " + list + "]");
}

void ProtocolWriter::stage(const std::string& name, const std::string& model)
{
    std::string fields = "\"name\": " + quoted(name);
    if (!model.empty())
        fields += ", \"model\": " + quoted(model);
    writeLine("stage", fields);
}

void ProtocolWriter::progress(double value)
{
    writeLine("progress", "\"progress\": " + number(value));
}

void ProtocolWriter::log(const std::string& text)
{
    writeLine("log", "\"message\": " + quoted(text));
}

void ProtocolWriter::stemDone(const std::string& stem, const std::string& path)
{
    writeLine("stem_done", "\"stem\": " + quoted(stem) + ", \"path\": " + quoted(path));
}

void ProtocolWriter::stemFrames(const std::string& stem, const std::string& path, const std::string& partial,
    std::int64_t frames, std::int64_t total)
{
    writeLine("stem_frames",
        "\"stem\": " + quoted(stem) + ", \"path\": " + quoted(path) + ", \"partial\": " + quoted(partial)
            + ", \"frames\": " + std::to_string(frames) + ", \"total\": " + std::to_string(total));
}

void ProtocolWriter::complete(
    const std::vector<std::pair<std::string, std::string>>& stems, const std::string& outputDir)
{
    std::string list = "[";
    for (std::size_t i = 0; i < stems.size(); ++i) {
        list += (i ? ", " : "");
        list += "{\"name\": " + quoted(stems[i].first) + ", \"path\": " + quoted(stems[i].second) + "}";
    }
    writeLine("complete", "\"vader\": " + list + "], \"output_dir\": " + quoted(outputDir));
}

// The detail appears only when non-empty. The code is always the last field.
void ProtocolWriter::error(const std::string& message, const std::string& code, const std::string& detail)
{
    std::string fields = "\"message\": " + quoted(message);
    if (!detail.empty())
        fields += ", \"detail\": " + quoted(detail);
    fields += ", \"code\": " + quoted(code);
    writeLine("error", fields);
}

// Each event is one JSON object on its own line, so the reader can split the stream on newlines.
void ProtocolWriter::writeLine(const std::string& type, const std::string& fields)
{
    std::string line = "{\"type\": " + quoted(type);
    if (!fields.empty())
        line += ", " + fields;
    line += "}\n";
    const char* data = line.data();
    std::size_t left = line.size();
    // A pipe may accept only part of the line, so writing continues from where the last write
    // stopped. An interruption is retried. Any other error drops the rest of the line.
    while (left > 0) {
        const ssize_t written = ::write(m_fd, data, left);
        if (written < 0) {
            if (errno == EINTR)
                continue;
            // The reader is gone (its end of the pipe is closed): nobody wants the stems any
            // more, so the work stops and cleans up as it does when asked to.
            if (errno == EPIPE)
                StopFlag::request();
            return;
        }
        data += written;
        left -= std::size_t(written);
    }
}
