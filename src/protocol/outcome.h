// SPDX-License-Identifier: GPL-3.0-or-later
// How a reply wait ended and what became of an exchange, with their words for logs, scripts and
// records.
#pragma once

#include "expected_reply.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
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

// What became of one exchange. Every exchange has exactly one, which the console gives with
// exchangeOutcome() when the exchange ends; the wire log, the traffic window, the statistics,
// the scripts and the records all read that one.
enum class Outcome {
    // The reply ended in its CR and is the one that the command's rule expects.
    Acknowledged,
    // The controller answered "ERR".
    Refused,
    // The reply ended in its CR and is neither the command's nor the earlier command's.
    WrongReply,
    // The reply ended in its CR and is the one that the command before expected, whose own wait
    // had ended without it.
    LateReply,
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
                                         Outcome::LateReply,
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

// The word of machine output (the wire log, scripts, records, reports): "acknowledged",
// "refused", "wrong reply", "late reply", "no CR", "no acknowledgment", "memory full", "cut at
// the reply cap", "device failed", "port closed".
std::string_view outcomeName(Outcome outcome);
// The outcome that a word of machine output names; also the German "keine Quittierung" that
// wire logs and records of earlier versions have for no acknowledgment. Nullopt for any other.
std::optional<Outcome> outcomeNamed(std::string_view word);
// The window's word, in Windows-1252: "quittiert", "verweigert", ...
std::string_view outcomeLabel(Outcome outcome);

// What an exchange came to: its outcome, and for a late reply the frame of the earlier command
// that the reply answers.
struct ExchangeOutcome
{
    Outcome outcome = Outcome::NoAcknowledgment;
    std::string lateFor;

    bool operator==(const ExchangeOutcome &) const = default;
};

// `memoryFull`: the console knew the memory full when the wait ended, so that silence was the
// wait for it to empty, not a missing acknowledgment. `earlier`: the frame of the command
// before, whose own wait ended without its reply (empty when there is none); a reply that fits
// it and not `frame` is a late reply.
ExchangeOutcome exchangeOutcome(std::string_view frame,
                                std::string_view reply,
                                ReplyEnd end,
                                bool memoryFull,
                                std::string_view earlier = {},
                                const ReplyRules &rules = {});

} // namespace drova
