/*
 * Turns drova-run's arguments into a RunCommandLine or a one-line error, and builds the help text.
 * The console's options are added and read by shared helpers; this file adds --port, --junit,
 * --list-ports, --help and --version. Help, version and the port listing are checked first, in
 * that order, and return before any option value is checked, so --help next to a bad --port still
 * shows the help. After the options, choosePort picks or checks the port, and exactly one script
 * path must remain.
 */
#include "run_command_line.h"

#include "script_api.h"

#include <QCommandLineParser>

#include <algorithm>
#include <array>

namespace drova {

namespace {

constexpr OptionSpec kPortOption{
    "port",
    "COMn",
    "the port that the script talks to (default: the one port mapped by --device or "
    "--simulate, else COM1)"};
constexpr char kPortPrefix[] = "COM";
constexpr OptionSpec kJunitOption{"junit", "FILE", "write a JUnit XML report to FILE"};
constexpr OptionSpec kHelpOption{"help", {}, "show this help and exit"};
constexpr OptionSpec kVersionOption{"version", {}, "show the version and exit"};
constexpr std::array kRunnerOptions{
    kPortOption, kJunitOption, kListPortsOption, kHelpOption, kVersionOption};

// Accepts "COM3", "com3" or a plain "3": a prefix in any case is stripped, then the rest must
// parse as an int that PortDirectory accepts. "COM" alone leaves an empty string, which toInt
// rejects.
std::optional<int> portNumber(const QString &value)
{
    QString digits = value;
    if (digits.startsWith(QLatin1String(kPortPrefix), Qt::CaseInsensitive))
        digits = digits.mid(static_cast<qsizetype>(std::char_traits<char>::length(kPortPrefix)));
    bool ok = false;
    const int number = digits.toInt(&ok);
    if (!ok || !PortDirectory::isValidPortNumber(number))
        return std::nullopt;
    return number;
}

bool isSet(const QCommandLineParser &parser, const OptionSpec &option)
{
    return parser.isSet(toQString(option.name));
}

// Without --port the one port that is mapped (--device, or COM1 by --simulate) is meant; a
// port that nothing maps is the platform's device of that name, which may well be another
// device than the one the operator has in mind, so it is said.
void choosePort(RunCommandLine &commandLine, bool portGiven)
{
    // Copied so that the simulated port can join the list without changing the command line's
    // mappedPorts.
    std::vector<int> mapped = commandLine.mappedPorts;
    if (commandLine.simulate)
        mapped.push_back(kFirstPortNumber);
    // Only a single mapped port is picked. For example, --device COM2=PATH alone selects COM2,
    // while --device COM2=PATH with --simulate maps two ports and leaves the port as given or at
    // its default.
    if (!portGiven && mapped.size() == 1)
        commandLine.portNumber = mapped.front();
    // A mapped port needs no notice.
    if (std::ranges::find(mapped, commandLine.portNumber) != mapped.end())
        return;
    // For port 3 the notice reads "COM3 is not mapped (--device COM3=PATH); using its default
    // device " followed by the platform's path.
    const std::string port = kPortPrefix + std::to_string(commandLine.portNumber);
    commandLine.portNotice = port + " is not mapped (--device " + port
                             + "=PATH); using its default device "
                             + PortDirectory::defaultDevicePath(commandLine.portNumber);
}

} // namespace

ParsedRunCommandLine parseRunCommandLine(const QStringList &arguments)
{
    QCommandLineParser parser;
    addConsoleOptions(parser);
    addOptions(parser, kRunnerOptions);
    if (const auto wrong = parseOptions(parser, arguments.mid(1), true))
        return RunCommandLineError{*wrong};

    RunCommandLine commandLine;
    if (isSet(parser, kHelpOption)) {
        commandLine.action = RunCommandLine::Action::Help;
        return commandLine;
    }
    if (isSet(parser, kVersionOption)) {
        commandLine.action = RunCommandLine::Action::Version;
        return commandLine;
    }
    if (isSet(parser, kListPortsOption)) {
        commandLine.action = RunCommandLine::Action::ListPorts;
        return commandLine;
    }

    std::string error;
    if (!readConsoleOptions(parser, commandLine, error))
        return RunCommandLineError{error};
    const QStringList ports = occurrences(parser, kPortOption);
    // Every --port is checked and the last one wins; a single bad value fails the whole command
    // line, even when a later one is good.
    for (const QString &value : ports) {
        const auto number = portNumber(value);
        if (!number) {
            return RunCommandLineError{"option '--port': '" + value.toStdString()
                                       + "' is not COM1 to COM4"};
        }
        commandLine.portNumber = *number;
    }
    choosePort(commandLine, !ports.isEmpty());
    // The last --junit wins; an empty name is refused rather than taken as no report.
    for (const QString &value : occurrences(parser, kJunitOption)) {
        if (value.isEmpty())
            return RunCommandLineError{"option '--junit': the file name is empty"};
        commandLine.junitPath = value;
    }

    const QStringList scripts = parser.positionalArguments();
    // Zero scripts and several scripts get different messages; only exactly one is accepted.
    if (scripts.size() != 1) {
        return RunCommandLineError{scripts.isEmpty()
                                       ? "no SCRIPT given"
                                       : "only one SCRIPT, not " + std::to_string(scripts.size())};
    }
    commandLine.scriptPath = scripts.first();
    return commandLine;
}

std::string runHelpText()
{
    std::string help = "Usage: drova-run [options] SCRIPT\n"
                       "Runs a JavaScript test script against a DROVA controller and reports "
                       "each test in TAP on stdout.\n\nOptions:\n"
                       + optionsHelp(consoleOptionSpecs()) + optionsHelp(kRunnerOptions);
    // The simulator's options follow the program's own, as in the console's help.
    help += "\nWith --simulate, the simulated controller takes:\n"
            + optionsHelp(simulatorOptionSpecs());
    // One line a function, so that a manual page made from this text keeps each with its help.
    help += "\nScript functions (each command returns {frame, reply, outcome, endedBy, waitMs, "
            "memory, stale}; a wrong argument throws before anything is sent):\n";
    for (const ScriptFunction &function : scriptFunctions()) {
        std::string line = "  " + std::string(function.signature);
        // Pads the signature to kHelpColumn, or, when it is already that long, keeps two spaces
        // after it. A 12-character line with a column of 30 becomes 30 characters; a 40-character
        // line becomes 42.
        line.resize(std::max(line.size() + 2, kHelpColumn), ' ');
        help += line + std::string(function.help) + '\n';
    }
    help += "\nExit status: 0 every test passed, 1 at least one failed, 2 the command line is "
            "wrong, the script cannot be read or has an error outside its tests, or the port "
            "cannot be opened.\n";
    return help;
}

} // namespace drova
