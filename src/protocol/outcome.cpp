// SPDX-License-Identifier: GPL-3.0-or-later
// How a reply wait ended and what became of an exchange, with their words for logs, scripts and
// records.
#include "outcome.h"

#include "protocol_bytes.h"

namespace drova {

// Every ReplyEnd has a case, so the empty view after the switch comes back only for a value
// outside the enum. The names are distinct, which replyEndNamed relies on to map back.
std::string_view replyEndName(ReplyEnd end)
{
    switch (end) {
    case ReplyEnd::CarriageReturn:
        return "cr";
    case ReplyEnd::Silence:
        return "silence";
    case ReplyEnd::ReplyCap:
        return "cap";
    case ReplyEnd::DeviceFailed:
        return "device";
    case ReplyEnd::PortClosed:
        return "closed";
    case ReplyEnd::Stopped:
        return "stop";
    }
    return {};
}

std::optional<ReplyEnd> replyEndNamed(std::string_view name)
{
    // Inverse of replyEndName, found by searching kReplyEnds: "cap" gives ReplyCap. An unknown
    // word gives nullopt, and so does the empty word, since no listed end has an empty name.
    for (const ReplyEnd end : kReplyEnds) {
        if (replyEndName(end) == name)
            return end;
    }
    return std::nullopt;
}

std::string_view outcomeName(Outcome outcome)
{
    switch (outcome) {
    case Outcome::Acknowledged:
        return "acknowledged";
    case Outcome::Refused:
        return "refused";
    case Outcome::WrongReply:
        return "wrong reply";
    case Outcome::LateReply:
        return "late reply";
    case Outcome::NoCr:
        return "no CR";
    case Outcome::NoAcknowledgment:
        return "no acknowledgment";
    case Outcome::MemoryFull:
        return "memory full";
    case Outcome::ReplyCap:
        return "cut at the reply cap";
    case Outcome::DeviceFailed:
        return "device failed";
    case Outcome::PortClosed:
        return "port closed";
    }
    return {};
}

std::optional<Outcome> outcomeNamed(std::string_view word)
{
    // Written for no acknowledgment before the machine output's words were English throughout.
    constexpr std::string_view kEarlierNoAcknowledgment = "keine Quittierung";
    // Checked before the English words, so records that hold the German word still read back as
    // NoAcknowledgment.
    if (word == kEarlierNoAcknowledgment)
        return Outcome::NoAcknowledgment;
    for (const Outcome outcome : kOutcomes) {
        if (word == outcomeName(outcome))
            return outcome;
    }
    return std::nullopt;
}

// Windows-1252 text for the window; a value outside the enum gives an empty label.
std::string_view outcomeLabel(Outcome outcome)
{
    // Windows-1252: 0xE4 is the a with diaeresis.
    switch (outcome) {
    case Outcome::Acknowledged:
        return "quittiert";
    case Outcome::Refused:
        return "verweigert";
    case Outcome::WrongReply:
        return "falsche Antwort";
    case Outcome::LateReply:
        return "versp\xE4tete Antwort";
    case Outcome::NoCr:
        return "ohne CR";
    case Outcome::NoAcknowledgment:
        return "keine Quittierung";
    case Outcome::MemoryFull:
        return "Speicher voll";
    case Outcome::ReplyCap:
        return "abgeschnitten";
    case Outcome::DeviceFailed:
        return "Ger\xE4t ausgefallen";
    case Outcome::PortClosed:
        return "nicht gesendet";
    }
    return {};
}

ExchangeOutcome exchangeOutcome(std::string_view frame,
                                std::string_view reply,
                                ReplyEnd end,
                                bool memoryFull,
                                std::string_view earlier,
                                const ReplyRules &rules)
{
    // How the wait ended decides first; only a reply that ended in its CR is compared with frames.
    switch (end) {
    case ReplyEnd::PortClosed:
        return {Outcome::PortClosed, {}};
    case ReplyEnd::DeviceFailed:
        return {Outcome::DeviceFailed, {}};
    case ReplyEnd::ReplyCap:
        return {Outcome::ReplyCap, {}};
    case ReplyEnd::Silence:
    // A wait the operator's stop cut short is read as one that the silence ended.
    case ReplyEnd::Stopped:
        // For example, silence after "O" gives NoCr. Silence after nothing gives MemoryFull if the
        // console knew the memory was full, and NoAcknowledgment otherwise.
        if (!reply.empty())
            return {Outcome::NoCr, {}};
        // The wait for the memory to empty: the window rightly shows no missing acknowledgment.
        return {memoryFull ? Outcome::MemoryFull : Outcome::NoAcknowledgment, {}};
    case ReplyEnd::CarriageReturn:
        break;
    }
    // Refusal is tested before any fit, so a refusal is never counted as acknowledged or late.
    if (isRefusal(reply))
        return {Outcome::Refused, {}};
    // The current frame wins: a reply that fits both it and the earlier frame is Acknowledged, not
    // late.
    if (fitsFrame(frame, reply, rules))
        return {Outcome::Acknowledged, {}};
    // An empty `earlier` means no earlier command is waiting. lateFor keeps a copy of that frame
    // for the record.
    if (!earlier.empty() && fitsFrame(earlier, reply, rules))
        return {Outcome::LateReply, std::string(earlier)};
    return {Outcome::WrongReply, {}};
}

} // namespace drova
