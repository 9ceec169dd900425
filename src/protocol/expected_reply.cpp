// SPDX-License-Identifier: GPL-3.0-or-later
// The checks of a reply against the rule of the frame that it answers.
#include "expected_reply.h"

#include "command_table.h"
#include "protocol_bytes.h"
#include "query_answers.h"

#include <algorithm>

namespace drova {

namespace {

constexpr std::string_view kRefusal = "ERR";
constexpr std::string_view kMemoryBytes{"\x02\x03", 2};
constexpr char kQueryStart = '@';
constexpr std::size_t kReplyLetterIndex = 1;
// "@X", "@V": the letter follows the '@'; "@LX": the position's answer starts "@L".
constexpr std::string_view kOneLetterQueries = "XV";
constexpr char kPositionQueryLetter = 'L';
constexpr std::string_view kPositionQueryAxes = "XYZ";
// "@V" and the version text.
constexpr std::size_t kVersionTextStart = 2;
constexpr char kFirstTextByte = 0x20;
constexpr char kLastTextByte = 0x7E;

// Removes at most one terminator, a CR or the end-of-frame byte.
std::string_view withoutTerminator(std::string_view frame)
{
    if (!frame.empty() && (frame.back() == kCarriageReturn || frame.back() == kEndOfFrame))
        frame.remove_suffix(1);
    return frame;
}

bool isPrintable(char c)
{
    return c >= kFirstTextByte && c <= kLastTextByte;
}

bool isPrintableText(std::string_view text)
{
    return std::ranges::all_of(text, isPrintable);
}

bool isLetter(char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

bool isMemoryByte(char c)
{
    return c == kMemoryEmptyByte || c == kMemoryFullByte;
}

// A required acknowledgment must match the text exactly; otherwise any nonempty printable text
// counts unless it looks like a query's answer ("@" and a letter) or the raw reply is a refusal.
bool isAcknowledgment(std::string_view text, std::string_view reply, const ReplyRules &rules)
{
    if (rules.acknowledgment)
        return text == *rules.acknowledgment;
    const bool queryShape = text.size() > kReplyLetterIndex && text.front() == kQueryStart
                            && isLetter(text[kReplyLetterIndex]);
    return !text.empty() && isPrintableText(text) && !queryShape && !isRefusal(reply);
}

// "@L", the axis letter of the frame, and nothing but a number.
bool isPosition(std::string_view frame, std::string_view text)
{
    // The frame without its terminator must be exactly the prefix that the text starts with, as
    // "@LX" for "@LX\r". answerText() must keep everything after it, so that only the number that
    // parsePositionReply() reads follows.
    const std::string_view command = withoutTerminator(frame);
    return text.size() > kAnswerTextStart && command.size() == kAnswerTextStart
           && text.substr(0, kAnswerTextStart) == command
           && answerText(text).size() == text.size() - kAnswerTextStart
           && parsePositionReply(text).has_value();
}

} // namespace

bool isAcknowledgmentText(std::string_view text)
{
    return text.size() <= kMaxAcknowledgmentChars && isPrintableText(text);
}

// One trailing CR is dropped and the memory bytes are trimmed from both ends. A reply of nothing
// but memory bytes is no refusal. "ERR" counts at the start or at the end of what remains:
// "\x03ERR\r" leaves "ERR" and is a refusal.
bool isRefusal(std::string_view reply)
{
    if (!reply.empty() && reply.back() == kCarriageReturn)
        reply.remove_suffix(1);
    const std::size_t first = reply.find_first_not_of(kMemoryBytes);
    if (first == std::string_view::npos)
        return false;
    const std::size_t last = reply.find_last_not_of(kMemoryBytes);
    // `first` was found, so `last` is at or after it.
    const std::string_view text = reply.substr(first, last - first + 1);
    return text.starts_with(kRefusal) || text.ends_with(kRefusal);
}

// Only "@X" and "@V" of exactly two characters, and "@L" with X, Y or Z of exactly three, are
// queries: "@LW" and "@XY" give '\0'.
char queryReplyLetter(std::string_view frame)
{
    const std::string_view command = withoutTerminator(frame);
    if (command.size() < 2 || command.front() != kQueryStart)
        return '\0';
    const char letter = command[kReplyLetterIndex];
    if (command.size() == 2 && kOneLetterQueries.find(letter) != std::string_view::npos)
        return letter;
    if (command.size() == 3 && letter == kPositionQueryLetter
        && kPositionQueryAxes.find(command.back()) != std::string_view::npos) {
        return letter;
    }
    return '\0';
}

bool answersQuery(std::string_view reply, char letter)
{
    return reply.size() > kReplyLetterIndex && reply.front() == kQueryStart
           && reply[kReplyLetterIndex] == letter;
}

// An empty frame stands for the memory wait. A query letter is looked up by its reply letter in
// the command table, and a letter that no row has falls back to the acknowledgment.
ExpectedReply expectedReply(std::string_view frame)
{
    if (frame.empty())
        return ExpectedReply::MemoryReport;
    const char letter = queryReplyLetter(frame);
    if (letter == '\0')
        return ExpectedReply::Acknowledgment;
    const auto rows = commandTable();
    const auto row = std::ranges::find(rows, letter, &CommandRow::replyLetter);
    return row != rows.end() ? row->expected : ExpectedReply::Acknowledgment;
}

// Memory bytes are removed wherever they stand, but only the one CR at the end.
std::string replyText(std::string_view reply)
{
    if (!reply.empty() && reply.back() == kCarriageReturn)
        reply.remove_suffix(1);
    std::string text;
    text.reserve(reply.size());
    for (const char c : reply) {
        if (!isMemoryByte(c))
            text += c;
    }
    return text;
}

bool fitsFrame(std::string_view frame, std::string_view reply, const ReplyRules &rules)
{
    // Every rule needs the reply's closing CR; without it, as for a reply cut short, nothing fits.
    if (reply.empty() || reply.back() != kCarriageReturn)
        return false;
    const std::string text = replyText(reply);
    switch (expectedReply(frame)) {
    case ExpectedReply::Acknowledgment:
        return isAcknowledgment(text, reply, rules);
    case ExpectedReply::Status:
        // "@X" and exactly kStatusFields printable characters after kStatusFieldsStart, nothing
        // more.
        return text.size() == kStatusFieldsStart + kStatusFields
               && answersQuery(text, kStatusReplyLetter)
               && isPrintableText(std::string_view(text).substr(kStatusFieldsStart));
    case ExpectedReply::Version:
        return answersQuery(text, kVersionReplyLetter)
               && isPrintableText(std::string_view(text).substr(kVersionTextStart));
    case ExpectedReply::Position:
        return isPosition(frame, text);
    case ExpectedReply::MemoryReport:
        // Nothing but the memory's bytes, and at least one of them.
        return text.empty() && reply.size() > 1;
    }
    // Reached only by a value outside the enumeration.
    return false;
}

} // namespace drova
