// SPDX-License-Identifier: GPL-3.0-or-later
// drova-befehle's command line: its option table, how it is read and checked, and its --help.
#pragma once

#include "console_options.h"
#include "continuous_mode.h"
#include "exit_codes.h"

#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace drova {

inline constexpr std::string_view kProgramName = "drova-befehle";

// What the command line asks for. The console reads nothing else at start.
struct CommandLine : ConsoleOptions
{
    enum class Action { Run, Help, Version, ListPorts };

    Action action = Action::Run;
    // Open the traffic window "Verlauf" at start.
    bool traffic = false;
    // A wire log that "Verlauf" shows at start.
    std::string openLog;
    ContinuousPace continuousPace = ContinuousPace::every(ContinuousPace::kDefaultIntervalMs);
    // The continuous mode stops at the first refused or unanswered vector.
    bool continuousStopOnFailure = false;
};

// One line that names the offending option or value.
struct CommandLineError
{
    std::string message;
};

using ParsedCommandLine = std::variant<CommandLine, CommandLineError>;

// Reads the arguments that follow the program's name. Pure: prints nothing, opens nothing.
ParsedCommandLine parseCommandLine(const std::vector<std::string> &arguments);

std::string usageText();

} // namespace drova
