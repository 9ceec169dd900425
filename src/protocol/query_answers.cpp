// SPDX-License-Identifier: GPL-3.0-or-later
// The fields of the queries' answers, read as the controller writes them.
#include "query_answers.h"

#include "bounded_number.h"
#include "protocol_bytes.h"

#include <charconv>

namespace drova {

namespace {

// The status reply: "@X", the axes moving, the pause, two digits of entries.
constexpr std::size_t kStatusMovingAt = 2;
// With three axes, as in "@X100015", the pause is at index 5 and the entries at 6 and 7, so a
// status reply needs eight characters.
constexpr std::size_t kStatusPausedAt = kStatusMovingAt + kAxisLetters.size();
constexpr std::size_t kStatusEntriesAt = kStatusPausedAt + 1;
constexpr std::size_t kStatusEntriesDigits = 2;
constexpr int kEntriesBase = 10;

// A field of the status reply that is '0' or '1'.
std::optional<bool> statusFlag(char c)
{
    if (c != '0' && c != '1')
        return std::nullopt;
    return c == '1';
}

} // namespace

std::string_view answerText(std::string_view reply)
{
    // A reply no longer than the prefix has no text. Otherwise the text runs to the first CR, or
    // to the end when there is none.
    if (reply.size() <= kAnswerTextStart)
        return {};
    const std::string_view text = reply.substr(kAnswerTextStart);
    return text.substr(0, text.find(kCarriageReturn));
}

std::optional<StatusReply> parseStatusReply(std::string_view reply)
{
    // The length check comes first so that every indexed read below stays in range; bytes after
    // the entries are ignored.
    if (reply.size() < kStatusEntriesAt + kStatusEntriesDigits)
        return std::nullopt;
    StatusReply status;
    for (std::size_t axis = 0; axis < status.moving.size(); ++axis) {
        const auto moving = statusFlag(reply[kStatusMovingAt + axis]);
        if (!moving)
            return std::nullopt;
        status.moving[axis] = *moving;
    }
    const auto paused = statusFlag(reply[kStatusPausedAt]);
    if (!paused)
        return std::nullopt;
    status.paused = *paused;
    for (std::size_t digit = 0; digit < kStatusEntriesDigits; ++digit) {
        const char c = reply[kStatusEntriesAt + digit];
        if (!isDecimalDigit(c))
            return std::nullopt;
        // Two digits in base 10: "15" gives 1*10+5 = 15, so entries stays within 0 to 99.
        status.entries = status.entries * kEntriesBase + (c - '0');
    }
    return status;
}

std::optional<int64_t> parsePositionReply(std::string_view reply)
{
    const std::string_view text = answerText(reply);
    int64_t position = 0;
    const auto [end, status] = std::from_chars(text.data(), text.data() + text.size(), position);
    // The whole text must be one number. from_chars takes a leading minus but no plus or blanks,
    // fails on overflow and stops at any trailing byte, and each of these cases gives nullopt.
    // "-250" gives -250.
    if (text.empty() || status != std::errc() || end != text.data() + text.size())
        return std::nullopt;
    return position;
}

std::optional<std::string> parseVersionReply(std::string_view reply)
{
    // A version may be empty when a CR follows the prefix at once; only a reply too short for the
    // prefix gives nullopt.
    if (reply.size() <= kAnswerTextStart)
        return std::nullopt;
    return std::string(answerText(reply));
}

} // namespace drova
