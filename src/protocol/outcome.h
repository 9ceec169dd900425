#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

namespace drova {

// How a reply wait ended.
enum class ReplyEnd {
    CarriageReturn,
    Silence,
    ReplyCap,
    DeviceFailed,
    PortClosed,
    // The operator's emergency stop ended the wait before its silence was up.
    Stopped,
};

inline constexpr std::array kReplyEnds = {ReplyEnd::CarriageReturn,
                                          ReplyEnd::Silence,
                                          ReplyEnd::ReplyCap,
                                          ReplyEnd::DeviceFailed,
                                          ReplyEnd::PortClosed,
                                          ReplyEnd::Stopped};

// The short word for how a wait ended, as logs and scripts give it: "cr", "silence", "cap",
// "device", "closed", "stop".
std::string_view replyEndName(ReplyEnd end);
// The end named so; none for a word that names no end.
std::optional<ReplyEnd> replyEndNamed(std::string_view name);

// What became of one exchange. Every exchange has exactly one; the wire log, the traffic
// window, the statistics and the scripts all classify with exchangeOutcome().
enum class Outcome {
    // The reply ended in its CR and is what the command asked for.
    Acknowledged,
    // The controller answered "ERR".
    Refused,
    // A query was answered, with its CR, by something that is not its answer.
    WrongReply,
    // Bytes came, then silence: the CR never came.
    NoCr,
    // Nothing came.
    NoAcknowledgment,
    // The wait for the memory to empty ended in silence; no fault of the command.
    MemoryFull,
    // The reply reached the cap before its CR.
    ReplyCap,
    // The device failed during the exchange.
    DeviceFailed,
    // Nothing was sent: the port was not open.
    PortClosed,
};

inline constexpr std::array kOutcomes = {Outcome::Acknowledged,
                                         Outcome::Refused,
                                         Outcome::WrongReply,
                                         Outcome::NoCr,
                                         Outcome::NoAcknowledgment,
                                         Outcome::MemoryFull,
                                         Outcome::ReplyCap,
                                         Outcome::DeviceFailed,
                                         Outcome::PortClosed};
inline constexpr std::size_t kOutcomeCount = kOutcomes.size();

constexpr std::size_t outcomeIndex(Outcome outcome)
{
    return static_cast<std::size_t>(outcome);
}

// The wire log's word: "acknowledged", "refused", "wrong reply", "no CR", "keine Quittierung",
// "memory full", "cut at the reply cap", "device failed", "port closed".
std::string_view outcomeName(Outcome outcome);
// The window's word, in Windows-1252: "quittiert", "verweigert", ...
std::string_view outcomeLabel(Outcome outcome);

// A reply that refuses its command: the controller's "ERR" at the end of the reply, whatever
// memory bytes stand around it or what came before it.
bool isRefusal(std::string_view reply);

// The second character of the answer that the query `frame` expects ('X' for "@X\r"), or '\0'
// when the frame is no query.
char queryReplyLetter(std::string_view frame);
// Whether `reply` is the answer of a query whose answers start with '@' and `letter`.
bool answersQuery(std::string_view reply, char letter);

// `memoryFull`: the console knew the memory full when the wait ended, so that silence was the
// wait for it to empty, not a missing acknowledgment.
Outcome
exchangeOutcome(std::string_view frame, std::string_view reply, ReplyEnd end, bool memoryFull);

} // namespace drova
