// SPDX-License-Identifier: GPL-3.0-or-later
// drova-run's command line: its option table, how it is read and checked, and its --help.
#pragma once

#include "console_options.h"
#include "run_limits.h"
#include "station_options.h"
#include "unit_options.h"

#include <QString>
#include <QStringList>

#include <optional>
#include <span>
#include <string>
#include <variant>

namespace drova {

// TAP version 13: Debian 12's prove refuses 14, and reads Test::More's subtests under 13.
inline constexpr int kDefaultTapVersionNumber = 13;

// What drova-run's command line asks for: the console's options, and the runner's own.
struct RunCommandLine : ConsoleOptions
{
    // History: print the records of production.historySerial.
    enum class Action { Run, Help, Version, ListPorts, History };

    Action action = Action::Run;
    // The port that the script talks to: --port, else the one port mapped, else COM1.
    int portNumber = kFirstPortNumber;
    // One line for stderr when nothing maps that port: which device it stands for then.
    std::string portNotice;
    // Where the reports go: "-" is standard output, empty is none. TAP goes to standard output
    // unless the JUnit report does.
    QString tapPath = QStringLiteral("-");
    QString junitPath;
    // The version that the TAP stream of a run of several units declares.
    int tapVersion = kDefaultTapVersionNumber;
    RunLimits limits;
    // SIGINT or SIGTERM while the axes may move sends "@S" before the teardown.
    bool stopOnSignal = true;
    QString scriptPath;
    ProductionOptions production;
    StationOptions station;
};

struct RunCommandLineError
{
    std::string message;
};

using ParsedRunCommandLine = std::variant<RunCommandLine, RunCommandLineError>;

// "COM2" (in any case) is 2; nullopt for anything but COM1 to COM4.
std::optional<int> readPortName(const QString &value);

// Reads the arguments, the program's name first. Prints nothing, opens nothing.
ParsedRunCommandLine parseRunCommandLine(const QStringList &arguments);

// The options, the script functions (`scriptFunctions`, each its signature and help), the exit
// codes.
std::string runHelpText(std::span<const HelpLine> scriptFunctions);

} // namespace drova
