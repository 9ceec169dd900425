// SPDX-License-Identifier: GPL-3.0-or-later
// The command texts: each command as it goes to the controller, with its terminator.
#include "commands.h"

#include "bounded_number.h"
#include "frame_reader.h"

#include <algorithm>
#include <limits>

namespace drova {

namespace {

constexpr int64_t kDecimalBase = 10;
// Positive results clamp to this bound: "99999999999" reads as 2147483647.
constexpr int64_t kLargestValue = std::numeric_limits<int32_t>::max();
// The magnitude of the smallest value; a larger magnitude no longer changes the result, so the
// accumulation stops growing there and never overflows.
constexpr int64_t kLargestMagnitude = kLargestValue + 1;

// Below this the signal value gets a leading "0", so that it always has two digits.
constexpr int32_t kSignalTwoDigitsFrom = 10;

// The continuous mode moves every chosen axis by this fixed distance.
constexpr std::string_view kContinuousDistance = "4000";

// Both vectorCommand() and continuousVectorCommand() begin their text with this prefix.
constexpr std::string_view kVectorPrefix = "L1";

// The six characters that the C locale counts as white space, checked here without any locale.
bool isBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// The prefix and the number are joined with no separator: ("A", 12, Eof) gives "A12".
Command withNumber(std::string_view prefix, int32_t value, Terminator terminator)
{
    return {std::string(prefix) + numberText(value), terminator};
}

// Takes an uppercase letter to its lowercase one by offset, so 'X' becomes 'x'. Only letters from
// 'A' to 'Z' map correctly.
char lowerAxis(char axis)
{
    return static_cast<char>(axis - 'A' + 'a');
}

// Only the last entry of kAxisLetters ('Z') ends its command with EOF. Every other character,
// whether an axis letter or not, gets CR.
Terminator sequenceTerminator(char axis)
{
    return axis == kAxisLetters.back() ? Terminator::Eof : Terminator::Cr;
}

// The letters come out in x, y, z order. When no axis is chosen the result is empty, and callers
// turn that into std::nullopt.
std::string axisLetters(bool x, bool y, bool z)
{
    std::string letters;
    if (x)
        letters += 'x';
    if (y)
        letters += 'y';
    if (z)
        letters += 'z';
    return letters;
}

} // namespace

int32_t numberFromEditText(std::string_view text)
{
    std::size_t i = 0;
    while (i < text.size() && isBlank(text[i]))
        ++i;
    // After the optional blanks, only one sign character is taken. A text such as "-" or "abc" has
    // no digits and reads as 0.
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }
    int64_t magnitude = 0;
    for (; i < text.size() && isDecimalDigit(text[i]); ++i)
        magnitude = std::min(magnitude * kDecimalBase + (text[i] - '0'), kLargestMagnitude);
    // Negating a magnitude of at most 2^31 always fits in int32_t: "-9999999999" gives
    // -2147483648.
    if (negative)
        return static_cast<int32_t>(-magnitude);
    return static_cast<int32_t>(std::min(magnitude, kLargestValue));
}

std::string numberText(int32_t value)
{
    return std::to_string(value);
}

Command statusQueryCommand()
{
    return {"@X", Terminator::Cr};
}

Command versionQueryCommand()
{
    return {"@V", Terminator::Cr};
}

Command positionQueryCommand(char axis)
{
    return {std::string("@L") + axis, Terminator::Cr};
}

Command parameterCommand(std::string_view prefix, int32_t value)
{
    return withNumber(prefix, value, Terminator::Eof);
}

std::vector<Command>
endSpeedCommands(int32_t endSpeed, int32_t brakeAngle, bool vectorRun, bool referenceRun)
{
    // Both commands share the same pair. (500, 30, true, true) yields "#E1,500,30" and then
    // "#E2,500,30", in that order.
    const std::string values = numberText(endSpeed) + "," + numberText(brakeAngle);
    std::vector<Command> commands;
    if (vectorRun)
        commands.push_back({"#E1," + values, Terminator::Eof});
    if (referenceRun)
        commands.push_back({"#E2," + values, Terminator::Eof});
    return commands;
}

Command referenceOffsetCommand(char axis, int32_t offset)
{
    // ('X', -20) gives "#OX,-20" ended by CR. The same call for 'Z' ends with EOF.
    return withNumber(std::string("#O") + axis + ",", offset, sequenceTerminator(axis));
}

Command referenceDirectionCommand(char axis, int32_t direction, int32_t directionConstant)
{
    constexpr int kConstantFields = 3;
    std::string text = std::string("#D") + axis + ",";
    text += numberText(direction);
    // The constant follows the direction three times: ('Y', 1, 0) gives "#DY,1,0,0,0".
    for (int field = 0; field < kConstantFields; ++field) {
        text += ',';
        text += numberText(directionConstant);
    }
    return {text, sequenceTerminator(axis)};
}

Command signalCommand(int32_t signalState)
{
    // 7 becomes "A07", while 12 becomes "A12".
    const std::string_view prefix = signalState < kSignalTwoDigitsFrom ? "A0" : "A";
    return withNumber(prefix, signalState, Terminator::Eof);
}

std::optional<Command> referenceRunCommand(bool x, bool y, bool z)
{
    const std::string letters = axisLetters(x, y, z);
    if (letters.empty())
        return std::nullopt;
    // Choosing x and z gives "$Hxz".
    return Command{"$H" + letters, Terminator::Eof};
}

Command vectorCommand(int32_t x, int32_t y, int32_t z, VectorMode mode)
{
    const bool absolute = mode == VectorMode::Absolute;
    // The array is sized by kAxisLetters, so index i pairs each value with its letter.
    const std::array<int32_t, kAxisLetters.size()> values = {x, y, z};
    std::string text(kVectorPrefix);
    for (std::size_t i = 0; i < values.size(); ++i) {
        // A relative move leaves out the axes that do not move.
        if (!absolute && values[i] == 0)
            continue;
        text += ',';
        // An absolute move writes all three axes in uppercase, zeros included: (5, 0, -2) gives
        // "L1,X5,Y0,Z-2". The relative form of the same values is "L1,x5,z-2", and all zeros give
        // just "L1".
        text += absolute ? kAxisLetters[i] : lowerAxis(kAxisLetters[i]);
        text += numberText(values[i]);
    }
    return {text, Terminator::Eof};
}

Command haltCommand()
{
    return {"@B", Terminator::Cr};
}

Command stopCommand()
{
    return {"@S", Terminator::Cr};
}

Command resetCommand()
{
    return {"@R", Terminator::Cr};
}

Command pauseCommand()
{
    return {"@A", Terminator::Cr};
}

Command resumeCommand()
{
    return {"@C", Terminator::Cr};
}

std::optional<Command> continuousVectorCommand(bool x, bool y, bool z)
{
    const std::string letters = axisLetters(x, y, z);
    if (letters.empty())
        return std::nullopt;
    std::string text(kVectorPrefix);
    // The letters are already lowercase. Choosing x and y gives "L1,x4000,y4000", ended by CR
    // rather than EOF.
    for (const char axis : letters) {
        text += ',';
        text += axis;
        text += kContinuousDistance;
    }
    return Command{text, Terminator::Cr};
}

} // namespace drova
