#pragma once

#include "port_directory.h"
#include "simulator_options.h"

#include <QString>
#include <QStringList>

#include <string>
#include <variant>

namespace drova {

// What drova-run's command line asks for.
struct RunCommandLine
{
    enum class Action { Run, Help, Version };

    Action action = Action::Run;
    PortDirectory ports;
    // The port that the script talks to.
    int portNumber = kFirstPortNumber;
    // Serve a simulated controller inside the program and map COM1 to it.
    bool simulate = false;
    SimulatorOptions simulator;
    QString logPath;
    QString junitPath;
    QString scriptPath;
};

struct RunCommandLineError
{
    std::string message;
};

using ParsedRunCommandLine = std::variant<RunCommandLine, RunCommandLineError>;

// Reads the arguments, the program's name first. Prints nothing, opens nothing.
ParsedRunCommandLine parseRunCommandLine(const QStringList &arguments);

// The options, the script functions, the exit codes.
std::string runHelpText();

} // namespace drova
