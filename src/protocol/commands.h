// SPDX-License-Identifier: GPL-3.0-or-later
// The command texts: each command as it goes to the controller, with its terminator.
#pragma once

#include "console.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace drova {

// One command as it goes to the controller: its text and the terminator byte that ends it.
struct Command
{
    std::string text;
    Terminator terminator = Terminator::Cr;

    bool operator==(const Command &) const = default;
};

// The axes of the three-axis sequences, in the order they go out.
inline constexpr std::array<char, 3> kAxisLetters = {'X', 'Y', 'Z'};

// The second character of a reply that answers each query ("@X...", "@V...", "@L...").
inline constexpr char kStatusReplyLetter = 'X';
inline constexpr char kVersionReplyLetter = 'V';
inline constexpr char kPositionReplyLetter = 'L';

enum class VectorMode {
    Relative,
    Absolute,
};

// Reads an edit's whole text as a signed decimal: leading white space, one optional sign, then
// digits up to the first other character; no digits give 0. Values beyond the 32-bit range
// saturate at the nearest bound.
int32_t numberFromEditText(std::string_view text);

// Signed decimal without plus sign, leading zeros or blanks.
std::string numberText(int32_t value);

// Queries.
Command statusQueryCommand();
Command versionQueryCommand();
Command positionQueryCommand(char axis);

// Parameters. One that a frame sets alone: its prefix ("#R", "W"), the number and EOF.
Command parameterCommand(std::string_view prefix, int32_t value);
// "#E1," goes out for a vector run, "#E2," for a reference run; none when neither is chosen.
std::vector<Command>
endSpeedCommands(int32_t endSpeed, int32_t brakeAngle, bool vectorRun, bool referenceRun);
// X and Y end with CR, Z, the last of the sequence, with EOF.
Command referenceOffsetCommand(char axis, int32_t offset);
Command referenceDirectionCommand(char axis, int32_t direction, int32_t directionConstant);
Command signalCommand(int32_t signalState);

// Motion. Without an axis there is no reference run to send.
std::optional<Command> referenceRunCommand(bool x, bool y, bool z);
Command vectorCommand(int32_t x, int32_t y, int32_t z, VectorMode mode);
Command haltCommand();
Command stopCommand();
Command resetCommand();
Command pauseCommand();
Command resumeCommand();

// The fixed-distance vector of the continuous mode; none without an axis.
std::optional<Command> continuousVectorCommand(bool x, bool y, bool z);

} // namespace drova
