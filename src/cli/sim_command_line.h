// SPDX-License-Identifier: GPL-3.0-or-later
// drova-sim's command line: its option table, how it is read and checked, and its --help.
#pragma once

#include "network_address.h"
#include "simulator_options.h"

#include <QStringList>

#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace drova {

inline constexpr std::string_view kSimProgramName = "drova-sim";

// What drova-sim's command line asks for.
struct SimCommandLine
{
    enum class Action { Serve, Help, Version };

    Action action = Action::Serve;
    SimulatorOptions simulator;
    // Every frame and reply, timestamped, to stderr.
    bool log = false;
    // Serve over TCP at this address instead of a pseudo-terminal.
    std::optional<NetworkAddress> listen;
};

struct SimCommandLineError
{
    std::string message;
    // Whether the usage should follow the message: not for a file that cannot be used.
    bool usageHelps = true;
};

using ParsedSimCommandLine = std::variant<SimCommandLine, SimCommandLineError>;

// Reads the arguments that follow the program's name. Prints nothing; opens only a replay log.
ParsedSimCommandLine parseSimCommandLine(const QStringList &arguments);

// The options, the way --listen binds, the fault switches.
std::string simUsageText();

} // namespace drova
