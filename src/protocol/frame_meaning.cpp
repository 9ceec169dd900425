// SPDX-License-Identifier: GPL-3.0-or-later
// Decodes frames by the frame reader's forms and replies by the command table's parsers, into
// the German of the window's buttons.
#include "frame_meaning.h"

#include "command_table.h"
#include "commands.h"
#include "expected_reply.h"
#include "frame_reader.h"
#include "outcome.h"
#include "protocol_bytes.h"

#include <array>

namespace drova {

namespace {

// Windows-1252 throughout: 0xE4 is a with diaeresis, 0xFC u with diaeresis.
struct FormName
{
    FrameForm form;
    std::string_view name;
    // The words of a choice's values from 0 on (from 1 for the z-axis mode), as the window's
    // radio groups name them.
    std::array<std::string_view, 2> items{};
    // Subtracted from a value before it indexes `items`, so ZAxisMode's 1 picks "3-Achs" and 2
    // picks "Plotter".
    int32_t firstItem = 0;
};

// Searched in order by nameOf. VectorEndSpeed and ReferenceEndSpeed share one word, and
// parameterMeaning tells them apart by adding the kind of run.
constexpr std::array kFormNames{
    FormName{FrameForm::StatusQuery, "Statusabfrage"},
    FormName{FrameForm::VersionQuery, "Versionsabfrage"},
    FormName{FrameForm::PositionQuery, "Positionsabfrage"},
    FormName{FrameForm::Pause, "Pause (Fahrt unterbrechen)"},
    FormName{FrameForm::Resume, "Pause beenden (Weiterfahrt)"},
    FormName{FrameForm::Halt, "Achsen anhalten"},
    FormName{FrameForm::Stop, "Achsen sofort stoppen"},
    FormName{FrameForm::Reset, "Reset ausf\xFChren"},
    FormName{FrameForm::ReferenceRun, "Referenzfahrt"},
    FormName{FrameForm::Vector, "Vektor"},
    FormName{FrameForm::StartSpeed, "Startgeschwindigkeit"},
    FormName{FrameForm::VectorEndSpeed, "Endgeschwindigkeit"},
    FormName{FrameForm::ReferenceEndSpeed, "Endgeschwindigkeit"},
    FormName{FrameForm::RampLength, "Rampenl\xE4nge"},
    FormName{FrameForm::ReferenceOffset, "Referenzoffset"},
    FormName{FrameForm::ReferenceDirection, "Referenzrichtung", {"negativ", "positiv"}},
    FormName{FrameForm::Signal, "Signal", {"aus", "ein"}},
    FormName{FrameForm::WaitTime, "Wartezeit"},
    FormName{FrameForm::ZAxisMode, "Modus Z-Achse", {"3-Achs", "Plotter"}, 1},
    FormName{FrameForm::StepMode, "Schrittmodus", {"Halbschritt", "Vollschritt"}},
    FormName{FrameForm::DriveSignal, "Ansteuersignal", {"PBL", "Takt/Rich"}},
};

constexpr std::string_view kUnknownCommand = "unbekannter Befehl";
constexpr std::string_view kNotTaken = " (nicht angenommen)";
constexpr std::string_view kRelative = "relativ";
constexpr std::string_view kAbsolute = "absolut";
constexpr std::string_view kNoAxis = " ohne Achse";
constexpr std::string_view kSeparator = ", ";
constexpr std::string_view kAcknowledged = "Quittung";
constexpr std::string_view kRefused = "verweigert";
constexpr std::string_view kMemoryFull = "Speicher voll";
constexpr std::string_view kMemoryEmpty = "Speicher leer";
constexpr std::string_view kYes = "ja";
constexpr std::string_view kNo = "nein";
constexpr std::string_view kAcknowledgment = "OK";
// The status reply's fields by name, in their order after "@X".
constexpr std::array<std::string_view, 3> kMovingNames{"X f\xE4hrt", "Y f\xE4hrt", "Z f\xE4hrt"};
constexpr std::string_view kPausedName = "Pause";
constexpr std::string_view kEntriesName = "Eintr\xE4ge";
// Where the status fields begin, after the two characters of "@X". statusMeaning shows the raw
// characters from here when the reply does not parse.
constexpr std::size_t kStatusFieldsAt = 2;
constexpr std::size_t kEntriesDigits = 2;
constexpr std::string_view kVersionName = "Version ";
constexpr std::string_view kPositionName = "Position ";
// Index of the axis character in a position reply, after its two reply characters. answerMeaning
// needs the reply to be longer than this before it reads that character.
constexpr std::size_t kPositionAxisAt = 2;

// Linear search. A form missing from kFormNames falls back to the first entry, the status query's
// word, so the result always refers to an entry of the table.
const FormName &nameOf(FrameForm form)
{
    for (const FormName &name : kFormNames) {
        if (name.form == form)
            return name;
    }
    return kFormNames.front();
}

// `axis` must be below the count of kFrameAxisLetters, because it indexes them unchecked. A
// relative axis is shifted from 'A' to 'a', so an upper-case letter in the table reads in lower
// case. Callers that omit `absolute` get the letter as stored.
std::string axisLetter(std::size_t axis, bool absolute = true)
{
    const char letter = kFrameAxisLetters[axis];
    return std::string(1, absolute ? letter : static_cast<char>(letter - 'A' + 'a'));
}

// A choice's word, or its number where the window has no word for it.
std::string choiceWord(const FormName &name, int32_t value)
{
    // For example, ZAxisMode with value 2 gives item 1, "Plotter", and value 0 gives item -1,
    // which falls to the number. Signal with 3 is past its two words and also falls to the number.
    const int32_t item = value - name.firstItem;
    if (item >= 0 && item < static_cast<int32_t>(name.items.size()) && !name.items[item].empty())
        return std::string(name.items[static_cast<std::size_t>(item)]);
    return numberText(value);
}

// Each axis that the move names, as `shown` writes it, after a blank and separated.
template<typename Shown>
std::string movedAxes(const ReadFrame &read, Shown shown)
{
    std::string text;
    for (std::size_t axis = 0; axis < kFrameAxes; ++axis) {
        if (!read.moves[axis])
            continue;
        // The first moved axis gets a leading blank so it follows the name directly, and each
        // later one gets ", ". When no axis moves, the text stays empty.
        text += text.empty() ? std::string_view(" ") : kSeparator;
        text += shown(axis);
    }
    return text;
}

// "x 400, y 400, z 400" after "relativ" or "absolut" when every axis moves alike; else each axis
// with its own.
std::string vectorMeaning(const ReadFrame &read)
{
    std::string text(nameOf(FrameForm::Vector).name);
    bool anyRelative = false;
    bool anyAbsolute = false;
    // Only moving axes count; the absolute flag of an axis that does not move is ignored.
    for (std::size_t axis = 0; axis < kFrameAxes; ++axis) {
        if (read.moves[axis]) {
            anyRelative = anyRelative || !read.absolute[axis];
            anyAbsolute = anyAbsolute || read.absolute[axis];
        }
    }
    // Both flags stay false only when no axis moves, which reads "Vektor ohne Achse".
    if (!anyRelative && !anyAbsolute)
        return text + std::string(kNoAxis);
    // When relative and absolute axes mix, no common word follows the name and each axis carries
    // its own word in parentheses. For example, one absolute axis at 10 and one relative axis at 5
    // give "... 10 (absolut), ... 5 (relativ)".
    const bool mixed = anyRelative && anyAbsolute;
    if (!mixed)
        text += ' ' + std::string(anyAbsolute ? kAbsolute : kRelative);
    return text + movedAxes(read, [&read, mixed](std::size_t axis) {
               std::string moved = axisLetter(axis, read.absolute[axis]) + ' '
                                   + std::to_string(read.moveValues[axis]);
               if (mixed)
                   moved += " (" + std::string(read.absolute[axis] ? kAbsolute : kRelative) + ')';
               return moved;
           });
}

// Reference run axes always show the stored letter, since axisLetter keeps its default of
// absolute.
std::string referenceRunMeaning(const ReadFrame &read)
{
    return std::string(nameOf(FrameForm::ReferenceRun).name)
           + movedAxes(read, [](std::size_t axis) { return axisLetter(axis); });
}

std::string parameterMeaning(const ReadFrame &read)
{
    const FormName &name = nameOf(read.form);
    std::string text(name.name);
    const auto number = [&read](std::size_t index) {
        return numberText(read.numbers[index]);
    };
    switch (read.form) {
    case FrameForm::StartSpeed:
        return text + ' ' + number(0) + " Hz";
    case FrameForm::VectorEndSpeed:
    case FrameForm::ReferenceEndSpeed:
        return text + ' ' + number(0) + " Hz, Bremswinkel " + number(1) + " Grad, "
               + (read.form == FrameForm::VectorEndSpeed ? "Vektorfahrt" : "Referenzfahrt");
    case FrameForm::RampLength:
    case FrameForm::WaitTime:
        return text + ' ' + number(0) + " ms";
    case FrameForm::ReferenceOffset:
        return text + ' ' + axisLetter(read.axis) + ' ' + number(0);
    case FrameForm::ReferenceDirection: {
        // The first number picks the direction word. Then all read.count numbers, the first
        // included, are listed in parentheses, so count must not exceed the numbers read.
        text += ' ' + axisLetter(read.axis) + ' ' + choiceWord(name, read.numbers[0]) + " (";
        for (std::size_t i = 0; i < read.count; ++i)
            text += (i == 0 ? "" : ", ") + number(i);
        return text + ')';
    }
    case FrameForm::Signal:
    case FrameForm::ZAxisMode:
    case FrameForm::StepMode:
    case FrameForm::DriveSignal:
        return text + ' ' + choiceWord(name, read.numbers[0]);
    // Parameter forms not listed here read as their bare name.
    default:
        return text;
    }
}

std::string statusMeaning(std::string_view reply)
{
    // Needs at least kStatusFieldsAt characters; a shorter reply makes substr throw
    // std::out_of_range.
    const std::string_view fields = reply.substr(kStatusFieldsAt);
    const std::optional<StatusReply> status = parseStatusReply(reply);
    // The fallback for a reply that does not parse: field clamps its start to the text's end, so a
    // short reply shows empty fields instead of throwing. For "@X1a", the moving fields show "1",
    // "a" and "", and the pause and entries show "".
    const auto field = [&fields](std::size_t at, std::size_t count) {
        return std::string(fields.substr(std::min(at, fields.size()), count));
    };
    std::string text;
    for (std::size_t axis = 0; axis < kMovingNames.size(); ++axis) {
        text += std::string(kMovingNames[axis]) + ": ";
        text += status ? std::string(status->moving[axis] ? kYes : kNo) : field(axis, 1);
        text += kSeparator;
    }
    const std::size_t pausedAt = kMovingNames.size();
    text += std::string(kPausedName) + ": "
            + (status ? std::string(status->paused ? kYes : kNo) : field(pausedAt, 1));
    text += std::string(kSeparator) + std::string(kEntriesName) + ": "
            + (status ? std::to_string(status->entries) : field(pausedAt + 1, kEntriesDigits));
    return text;
}

// Returns empty for any reply it cannot place, so replyMeaning adds nothing for it.
std::string answerMeaning(std::string_view text)
{
    if (answersQuery(text, kStatusReplyLetter))
        return std::string(nameOf(FrameForm::StatusQuery).name) + ": " + statusMeaning(text);
    if (answersQuery(text, kVersionReplyLetter)) {
        // A version or position reply that fails to parse gives empty text, not raw fields as the
        // status reply does.
        if (const auto version = parseVersionReply(text))
            return std::string(kVersionName) + *version;
        return {};
    }
    // The length check guards the read of the axis character at kPositionAxisAt.
    if (answersQuery(text, kPositionReplyLetter) && text.size() > kPositionAxisAt) {
        const std::string axis(1, text[kPositionAxisAt]);
        // For example, a position reply with axis character X and answer text "-250" reads
        // "Position X -250".
        if (const auto position = parsePositionReply(text))
            return std::string(kPositionName) + axis + ' ' + std::to_string(*position);
        return {};
    }
    // Only the exact text "OK", with nothing before or after it, counts as the acknowledgment.
    if (text == kAcknowledgment)
        return std::string(kAcknowledged);
    return {};
}

} // namespace

std::string frameMeaning(std::string_view frame)
{
    // The terminator is stripped first, so a frame read straight off the wire and one without it
    // decode alike. A frame of only terminators counts as empty.
    const std::string_view command = withoutTerminators(frame);
    if (command.empty())
        return {};
    // A frame that readFrame cannot place at all is unknown. One it places but marks as not well
    // formed is still decoded and gets " (nicht angenommen)" after it.
    const std::optional<ReadFrame> read = readFrame(command);
    if (!read)
        return std::string(kUnknownCommand);
    std::string text;
    switch (read->form) {
    case FrameForm::PositionQuery:
        text = std::string(nameOf(read->form).name) + ' ' + axisLetter(read->axis);
        break;
    case FrameForm::Vector:
        text = vectorMeaning(*read);
        break;
    case FrameForm::ReferenceRun:
        text = referenceRunMeaning(*read);
        break;
    default:
        // Forms without a case of their own: parameter frames get their values, and the others,
        // such as queries, pause, halt and reset, get only their name.
        text = read->parameter ? parameterMeaning(*read) : std::string(nameOf(read->form).name);
        break;
    }
    if (!read->wellFormed)
        text += kNotTaken;
    return text;
}

std::string replyMeaning(std::string_view reply)
{
    std::string text;
    // Joins the non-empty parts with ", " and skips empty ones, so an answer that cannot be placed
    // leaves no stray separator.
    const auto add = [&text](std::string_view part) {
        if (part.empty())
            return;
        if (!text.empty())
            text += kSeparator;
        text += part;
    };
    const std::string answer = replyText(reply);
    // A refusal takes the place of the answer's meaning; otherwise the answer is read from
    // replyText's text of the reply.
    add(isRefusal(reply) ? std::string(kRefused) : answerMeaning(answer));
    // The memory bytes are looked for in the whole raw reply, and each occurrence adds its word,
    // so a reply with two memory-full bytes reads "Speicher voll" twice.
    for (const char byte : reply) {
        if (byte == kMemoryFullByte)
            add(kMemoryFull);
        else if (byte == kMemoryEmptyByte)
            add(kMemoryEmpty);
    }
    return text;
}

} // namespace drova
