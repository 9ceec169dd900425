// SPDX-License-Identifier: GPL-3.0-or-later
// The frame reader: a frame read back into its form and values as the controller takes it.
#include "frame_reader.h"

#include "bounded_number.h"
#include "protocol_bytes.h"

#include <algorithm>
#include <charconv>
#include <span>

namespace drova {

namespace {

// A signal frame needs at least this many digits: "A05" is taken, "A5" is refused.
constexpr std::size_t kSignalDigits = 2;

// Which axis a letter names, in either case; nullopt for another letter.
std::optional<std::size_t> axisOfLetter(char letter)
{
    switch (letter) {
    case 'x':
    case 'X':
        return 0;
    case 'y':
    case 'Y':
        return 1;
    case 'z':
    case 'Z':
        return 2;
    default:
        return std::nullopt;
    }
}

bool isUpperLetter(char letter)
{
    return letter >= 'A' && letter <= 'Z';
}

// One signed 32-bit decimal number at the front of `text` ("-" allowed, no "+"); consumed.
bool takeNumber(std::string_view &text, int64_t &value)
{
    // The number is parsed as a 32-bit value, so "3000000000" is out of range and refused.
    // from_chars takes no "+" and no leading space. On failure `text` is left unconsumed.
    int32_t parsed = 0;
    const char *end = text.data() + text.size();
    const auto [stop, status] = std::from_chars(text.data(), end, parsed);
    if (status != std::errc())
        return false;
    value = parsed;
    text.remove_prefix(static_cast<std::size_t>(stop - text.data()));
    return true;
}

// Exactly `values.size()` numbers separated by "," and nothing else.
bool takeNumbers(std::string_view text, std::span<int32_t> values)
{
    for (std::size_t i = 0; i < values.size(); ++i) {
        if (i > 0) {
            if (!text.starts_with(','))
                return false;
            text.remove_prefix(1);
        }
        int64_t value = 0;
        if (!takeNumber(text, value))
            return false;
        values[i] = static_cast<int32_t>(value);
    }
    // Text after the last number refuses the frame, e.g. "#S200x" or "#E1,600,0,5".
    return text.empty();
}

struct Fixed
{
    std::string_view frame;
    FrameForm form;
};

// Only an exact match counts: "@x" or "@X " is no fixed frame.
constexpr std::array kFixedFrames{
    Fixed{"@X", FrameForm::StatusQuery},
    Fixed{"@V", FrameForm::VersionQuery},
    Fixed{"@A", FrameForm::Pause},
    Fixed{"@C", FrameForm::Resume},
    Fixed{"@B", FrameForm::Halt},
    Fixed{"@S", FrameForm::Stop},
    Fixed{"@R", FrameForm::Reset},
};

// "L1" and then ",x400" for each axis: lower case relative, upper case absolute.
ReadFrame readVector(std::string_view rest)
{
    // "L1,x400,Y-20" moves X by 400 relative and Y to -20 absolute. A repeated axis, another
    // letter, or a missing number still returns a frame, but with wellFormed false. A bare "L1" is
    // well formed and moves nothing.
    ReadFrame read;
    read.form = FrameForm::Vector;
    read.kind = "L1";
    while (!rest.empty()) {
        const auto axis = rest.size() >= 2 && rest[0] == ',' ? axisOfLetter(rest[1]) : std::nullopt;
        if (!axis || read.moves[*axis]) {
            read.wellFormed = false;
            return read;
        }
        read.moves[*axis] = true;
        read.absolute[*axis] = isUpperLetter(rest[1]);
        rest.remove_prefix(2);
        if (!takeNumber(rest, read.moveValues[*axis])) {
            read.wellFormed = false;
            return read;
        }
    }
    return read;
}

// "$H" and the letters of the axes, at least one: an absolute move of each to 0.
ReadFrame readReferenceRun(std::string_view axes)
{
    ReadFrame read;
    read.form = FrameForm::ReferenceRun;
    read.kind = "$H";
    // "$H" with no axes is ill formed. The marked axes keep moveValues of 0, the target of the
    // reference run.
    read.wellFormed = !axes.empty();
    for (const char letter : axes) {
        const auto axis = axisOfLetter(letter);
        if (!axis || read.moves[*axis]) {
            read.wellFormed = false;
            return read;
        }
        read.moves[*axis] = true;
        read.absolute[*axis] = true;
    }
    return read;
}

std::optional<ReadFrame> readQuery(std::string_view frame)
{
    for (const Fixed &fixed : kFixedFrames) {
        if (frame == fixed.frame) {
            ReadFrame read;
            read.form = fixed.form;
            read.kind = fixed.frame;
            return read;
        }
    }
    // "@L" and the axis, upper case.
    constexpr std::size_t kPositionQueryChars = 3;
    // "@LX" is taken, while "@Lx" and "@LXY" are not. axisOfLetter then refuses an upper-case
    // letter other than X, Y and Z, e.g. "@LA".
    if (frame.starts_with("@L") && frame.size() == kPositionQueryChars && isUpperLetter(frame[2])) {
        if (const auto axis = axisOfLetter(frame[2])) {
            ReadFrame read;
            read.form = FrameForm::PositionQuery;
            read.kind = "@L";
            read.axis = *axis;
            return read;
        }
    }
    return std::nullopt;
}

std::optional<ReadFrame> readParameter(std::string_view frame)
{
    ReadFrame read;
    // The first line whose prefix matches, in table order, decides the frame. For example, "Z1" is
    // the z-axis mode and "T0" the drive signal.
    for (const ParameterFrame &parameter : kParameterFrames) {
        if (!frame.starts_with(parameter.prefix))
            continue;
        const std::string_view numbers = frame.substr(parameter.prefix.size());
        // The signal goes out as at least two digits and no sign.
        if (parameter.form == FrameForm::Signal
            && (numbers.size() < kSignalDigits || !std::ranges::all_of(numbers, isDecimalDigit))) {
            return std::nullopt;
        }
        // The span is cut to the line's count, so "#DX,0,2,2,2" must hold exactly four numbers.
        if (!takeNumbers(numbers, std::span(read.numbers).first(parameter.numbers)))
            return std::nullopt;
        read.form = parameter.form;
        read.kind = parameter.kind;
        read.count = parameter.numbers;
        read.parameter = &parameter;
        if (parameter.form == FrameForm::ReferenceOffset
            || parameter.form == FrameForm::ReferenceDirection) {
            // prefix[2] is the axis letter of "#OX,", "#DY," and the like. Those lines hold only
            // X, Y or Z, so the axis is always found.
            read.axis = *axisOfLetter(parameter.prefix[2]);
        }
        return read;
    }
    return std::nullopt;
}

} // namespace

// A frame starting with "@" goes to readQuery, which refuses any it does not know. Everything else
// that is no move is looked up as a parameter, or is nullopt.
std::optional<ReadFrame> readFrame(std::string_view frame)
{
    if (frame == "@X" || frame == "@V" || frame.starts_with("@L"))
        return readQuery(frame);
    if (frame.starts_with("L1"))
        return readVector(frame.substr(2));
    if (frame.starts_with("$H"))
        return readReferenceRun(frame.substr(2));
    if (frame.starts_with('@'))
        return readQuery(frame);
    return readParameter(frame);
}

std::string_view withoutTerminators(std::string_view frame)
{
    // Strips every trailing CR and end-of-frame byte, in any order, e.g. both of a frame ending in
    // CR and then EOF.
    while (!frame.empty() && (frame.back() == kCarriageReturn || frame.back() == kEndOfFrame))
        frame.remove_suffix(1);
    return frame;
}

} // namespace drova
