// SPDX-License-Identifier: GPL-3.0-or-later
// A fuzz target's input as fields separated by NUL bytes: an argument vector, or the texts of a
// report.
#pragma once

#include <QString>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

namespace drova::fuzz {

// The input as fields separated by NUL bytes: an argument vector, or the texts of a report.
inline std::vector<std::string> splitOnNul(const uint8_t *data, std::size_t size)
{
    std::vector<std::string> fields(1);
    for (std::size_t i = 0; i < size; ++i) {
        if (data[i] == 0)
            fields.emplace_back();
        else
            fields.back() += static_cast<char>(data[i]);
    }
    return fields;
}

// The input as chunks of bytes that arrive in time: each is one byte of delay (in steps of
// `stepMs`), one byte of length and that many bytes (fewer at the input's end). Hands each to
// `arrive(atMs, bytes)`; returns the time of the last, 0 when there is none.
template<typename Arrive>
int64_t timedChunks(const uint8_t *data, std::size_t size, int64_t stepMs, Arrive arrive)
{
    int64_t at = 0;
    std::size_t i = 0;
    while (i + 2 <= size) {
        at += data[i] * stepMs;
        const std::size_t length = std::min<std::size_t>(data[i + 1], size - i - 2);
        arrive(at, std::string_view(reinterpret_cast<const char *>(data + i + 2), length));
        i += 2 + length;
    }
    return at;
}

// Any text a QString can hold, also what no valid UTF-8 gives: a field whose first byte is odd
// is read as raw UTF-16 (lone surrogates, non-characters), else as UTF-8.
inline QString anyText(std::string_view field)
{
    if (field.empty() || (static_cast<unsigned char>(field.front()) & 1U) == 0)
        return QString::fromUtf8(field.data(), static_cast<qsizetype>(field.size()));
    field.remove_prefix(1);
    QString text;
    for (std::size_t i = 0; i + 1 < field.size(); i += 2) {
        text += QChar(static_cast<char16_t>(static_cast<unsigned char>(field[i])
                                            | static_cast<unsigned char>(field[i + 1]) << 8));
    }
    return text;
}

// Whatever was refused, the refusal says something. (It may span lines: the command line's
// messages quote what was typed, control characters and all.)
inline void requireMessage(std::string_view message)
{
    if (message.empty())
        std::abort();
}

// A message of a reader of files and lines: one line.
inline void requireOneLine(std::string_view message)
{
    if (message.empty() || message.find('\n') != std::string_view::npos)
        std::abort();
}

} // namespace drova::fuzz
