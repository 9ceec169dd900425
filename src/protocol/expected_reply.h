// SPDX-License-Identifier: GPL-3.0-or-later
// The reply that proves a frame worked: the rule of each kind of command, as its row of the
// command table names it, and the checks of a reply against it.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace drova {

// Which reply proves that a command worked. Each row of the command table names one.
enum class ExpectedReply {
    // A reply ended by CR whose text is no refusal and has not the shape of a query's answer
    // ("@" and a letter): the simulator's "OK", or exactly the text a station requires.
    Acknowledgment,
    // "@X" and exactly six characters, then CR.
    Status,
    // "@V" and the version text, then CR.
    Version,
    // "@L", the axis letter asked for, then a signed decimal number and CR.
    Position,
    // The wait that follows no frame, for the memory to empty: the memory's bytes and CR.
    MemoryReport,
};

// What a station takes for the controller's acknowledgment: any text of printable characters
// (the default), or exactly the text it requires (--ack TEXT).
struct ReplyRules
{
    std::optional<std::string> acknowledgment;

    bool operator==(const ReplyRules &) const = default;
};

// Whether `text` can be required as the acknowledgment: printable characters only, none of
// them a memory byte or CR, at most kMaxAcknowledgmentChars of them.
inline constexpr std::size_t kMaxAcknowledgmentChars = 64;
bool isAcknowledgmentText(std::string_view text);

// A reply that refuses its command: the controller's "ERR" at the end of the reply, whatever
// memory bytes stand around it or what came before it.
bool isRefusal(std::string_view reply);

// The second character of the answer that the query `frame` expects ('X' for "@X\r"), or '\0'
// when the frame is no query.
char queryReplyLetter(std::string_view frame);
// Whether `reply` begins as the answer of a query whose answers start with '@' and `letter`:
// the window's own rule for taking an answer into its display.
bool answersQuery(std::string_view reply, char letter);

// The rule of a frame as it went out, terminator included: a query's by its row of the command
// table, the memory wait's for no frame, the acknowledgment for any other frame.
ExpectedReply expectedReply(std::string_view frame);

// The text of a reply: its bytes without the memory's bytes, 0x02 and 0x03, which count for the
// memory state wherever they stand, and without the CR that ended it. The rules judge this.
std::string replyText(std::string_view reply);

// Whether `reply`, with the CR that ended it, is the reply that `frame` expects.
bool fitsFrame(std::string_view frame, std::string_view reply, const ReplyRules &rules);

} // namespace drova
