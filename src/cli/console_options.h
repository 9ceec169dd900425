// SPDX-License-Identifier: GPL-3.0-or-later
// The options that every front end of the console takes: the port mappings, the wire log and the
// simulated controller.
#pragma once

#include "expected_reply.h"
#include "port_directory.h"
#include "simulator_option_table.h"

#include <span>
#include <string>
#include <vector>

class QCommandLineParser;

namespace drova {

// The options that every front end of the console takes, the window as well as a headless
// runner: the port mappings, the wire log and the simulated controller.
struct ConsoleOptions
{
    // The platform's devices for COM1 to COM4, with the operator's mappings applied.
    PortDirectory ports;
    // Serve a simulated controller inside the program and map COM1 to it.
    bool simulate = false;
    SimulatorOptions simulator;
    // Append the wire log to this file; empty: no log.
    std::string logPath;
    // The ports that --device mapped, in the order given.
    std::vector<int> mappedPorts;
    // --ack TEXT: the one text that acknowledges a command; by default any text does.
    ReplyRules replyRules;
};

// "--list-ports", which every front end of the console takes as an action of its own.
inline constexpr OptionSpec kListPortsOption{
    "list-ports", {}, "list the serial devices of this system and exit"};

// "--device COMn=PATH" (repeatable, each port once), "--simulate", "--log FILE", "--ack TEXT";
// without the simulator's own options, which "--help" lists apart.
std::span<const OptionSpec> consoleOptionSpecs();

// Adds the rows above and the simulator's options.
void addConsoleOptions(QCommandLineParser &parser);
// Reads them back from a parser that has parsed. On failure `error` holds one line that names
// the option or value.
bool readConsoleOptions(const QCommandLineParser &parser,
                        ConsoleOptions &options,
                        std::string &error);

} // namespace drova
