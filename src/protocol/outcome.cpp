#include "outcome.h"

#include "protocol_bytes.h"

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

std::string_view withoutTerminator(std::string_view frame)
{
    if (!frame.empty() && (frame.back() == kCarriageReturn || frame.back() == kEndOfFrame))
        frame.remove_suffix(1);
    return frame;
}

} // namespace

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
    case Outcome::NoCr:
        return "no CR";
    case Outcome::NoAcknowledgment:
        return "keine Quittierung";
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

bool isRefusal(std::string_view reply)
{
    if (!reply.empty() && reply.back() == kCarriageReturn)
        reply.remove_suffix(1);
    const std::size_t first = reply.find_first_not_of(kMemoryBytes);
    if (first == std::string_view::npos)
        return false;
    const std::size_t last = reply.find_last_not_of(kMemoryBytes);
    const std::string_view text = reply.substr(first, last - first + 1);
    return text.starts_with(kRefusal) || text.ends_with(kRefusal);
}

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

Outcome
exchangeOutcome(std::string_view frame, std::string_view reply, ReplyEnd end, bool memoryFull)
{
    switch (end) {
    case ReplyEnd::PortClosed:
        return Outcome::PortClosed;
    case ReplyEnd::DeviceFailed:
        return Outcome::DeviceFailed;
    case ReplyEnd::ReplyCap:
        return Outcome::ReplyCap;
    case ReplyEnd::Silence:
    // A wait the operator's stop cut short is read as one that the silence ended.
    case ReplyEnd::Stopped:
        if (!reply.empty())
            return Outcome::NoCr;
        // The wait for the memory to empty: the window rightly shows no missing acknowledgment.
        return memoryFull ? Outcome::MemoryFull : Outcome::NoAcknowledgment;
    case ReplyEnd::CarriageReturn:
        break;
    }
    if (isRefusal(reply))
        return Outcome::Refused;
    const char letter = queryReplyLetter(frame);
    if (letter != '\0' && !answersQuery(reply, letter))
        return Outcome::WrongReply;
    return Outcome::Acknowledged;
}

} // namespace drova
