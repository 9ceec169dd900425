// SPDX-License-Identifier: GPL-3.0-or-later
// drova-run's command line: its option table, how it is read and checked, and its --help.
#include "run_command_line.h"

#include <QCommandLineParser>
#include <QFileInfo>

#include <algorithm>
#include <array>
#include <cmath>

namespace drova {

namespace {

// Repeatable; each value is checked and the last one wins. Without it, choosePort picks the port,
// but only when no unit is given.
constexpr OptionSpec kPortOption{
    "port",
    "COMn",
    "the port that the script talks to (default: the one port mapped by --device or "
    "--simulate, else COM1)"};
// "-" sends JUnit to standard output and moves TAP off it, onto a --tap file or nowhere.
constexpr OptionSpec kJunitOption{
    "junit", "FILE", "write a JUnit XML report to FILE (-: standard output, instead of TAP)"};
constexpr OptionSpec kTapOption{"tap", "FILE", "write TAP to FILE instead of standard output"};
// Only the exact texts "13" and "14" are taken; "13.0" fails.
constexpr OptionSpec kTapVersionOption{
    "tap-version",
    "13|14",
    "the TAP version that a run of several units declares (default 13, which Debian 12's prove "
    "reads; the subtests are the same)"};
// Read by readSeconds: fractions are allowed and rounded to whole milliseconds.
constexpr OptionSpec kTimeoutOption{
    "timeout", "SECONDS", "time limit of each test (default 60; 0: none)"};
constexpr OptionSpec kRunTimeoutOption{
    "run-timeout", "SECONDS", "time limit of the whole run (default: none)"};
constexpr OptionSpec kMaxMemoryOption{
    "max-memory",
    "MB",
    "memory limit of the run in MiB, with --unit of each unit (default 512; 0: none)"};
constexpr OptionSpec kNoStopOnSignalOption{
    "no-stop-on-signal",
    {},
    "send no \"@S\" when SIGINT or SIGTERM ends the run while the axes may move (by default it "
    "goes out before the teardown)"};
// The runner's rows after the console's; help, version and list-ports are actions that
// parseRunCommandLine tests before any value is read.
constexpr std::array kRunnerOptions{kPortOption,
                                    kJunitOption,
                                    kTapOption,
                                    kTapVersionOption,
                                    kTimeoutOption,
                                    kRunTimeoutOption,
                                    kMaxMemoryOption,
                                    kNoStopOnSignalOption,
                                    kListPortsOption,
                                    kHelpOption,
                                    kVersionOption};
constexpr char kPortPrefix[] = "COM";
constexpr char kStandardOutput[] = "-";
// A time limit in whole milliseconds fits an int, as Qt's timers take it.
constexpr double kMaxLimitSeconds = 2147483.0;
// Turns seconds into milliseconds for readSeconds; the top limit of 2147483 s gives 2147483000 ms.
constexpr double kLimitMillisecondsPerSecond = 1000.0;
// Besides 0, --max-memory takes 32 MiB up to 1048576 MiB (1 TiB).
constexpr int64_t kMinMemoryMib = 32;
constexpr int64_t kMaxMemoryMib = 1024 * 1024;

} // namespace

// Strips an optional "COM" prefix in any case, so "com3" and plain "3" both give 3; toInt fails on
// text left over, as in "COM3x", and isValidPortNumber turns away numbers outside the ports.
std::optional<int> readPortName(const QString &value)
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

namespace {

bool isSet(const QCommandLineParser &parser, const OptionSpec &option)
{
    return parser.isSet(toQString(option.name));
}

// Builds one error line, as "option '--tap-version': '15' is not 13 or 14".
std::string wrongValue(const OptionSpec &option, const QString &value, std::string_view rule)
{
    return optionNamed(option) + ": '" + value.toStdString() + "' is not " + std::string(rule);
}

// The last value given; nullopt when the option is not there.
std::optional<QString> lastValue(const QCommandLineParser &parser, const OptionSpec &option)
{
    // Earlier values of a repeated option are dropped; only the last one is checked.
    const QStringList values = occurrences(parser, option);
    if (values.isEmpty())
        return std::nullopt;
    return values.last();
}

// Seconds, fractions allowed, 0 for no limit.
bool readSeconds(const QCommandLineParser &parser,
                 const OptionSpec &option,
                 std::chrono::milliseconds &limit,
                 std::string &error)
{
    // An absent option leaves `limit` at the default it already holds.
    const auto value = lastValue(parser, option);
    if (!value)
        return true;
    bool ok = false;
    const double seconds = value->toDouble(&ok);
    // Written as !(seconds >= 0) so that a NaN fails along with a negative number; infinity fails
    // the upper bound.
    if (!ok || !(seconds >= 0) || seconds > kMaxLimitSeconds) {
        error = wrongValue(option, *value, "a number of seconds from 0 (no limit) on");
        return false;
    }
    // Rounded to the nearest millisecond: 1.5 gives 1500 ms; 0.0004 rounds to 0 and is raised to 1
    // ms, so a positive limit never turns into "no limit".
    limit = std::chrono::milliseconds(std::llround(seconds * kLimitMillisecondsPerSecond));
    if (seconds > 0 && limit.count() == 0)
        limit = std::chrono::milliseconds(1);
    return true;
}

// Without --port the one port that is mapped (--device, or COM1 by --simulate) is meant; a
// port that nothing maps is the platform's device of that name, which may well be another
// device than the one the operator has in mind, so it is said.
void choosePort(RunCommandLine &commandLine, bool portGiven)
{
    // A copy, so the simulator's COM1 joins the candidates without changing mappedPorts. With only
    // --simulate it is {1} and COM1 is chosen; with --simulate and a --device it holds two ports,
    // and portNumber keeps --port or COM1.
    std::vector<int> mapped = commandLine.mappedPorts;
    if (commandLine.simulate)
        mapped.push_back(kFirstPortNumber);
    if (!portGiven && mapped.size() == 1)
        commandLine.portNumber = mapped.front();
    // A mapped port needs no notice; otherwise, for port 3, portNotice reads "COM3 is not mapped
    // (--device COM3=PATH); using its default device" followed by the platform's path.
    if (std::ranges::find(mapped, commandLine.portNumber) != mapped.end())
        return;
    const std::string port = kPortPrefix + std::to_string(commandLine.portNumber);
    commandLine.portNotice = port + " is not mapped (--device " + port
                             + "=PATH); using its default device "
                             + PortDirectory::defaultDevicePath(commandLine.portNumber);
}

// The file that `path` names, its links followed where it exists.
QString fileIdentity(const QString &path)
{
    // canonicalFilePath is empty for a path that does not exist yet; such a path is compared by
    // its absolute form, an existing one by where its links lead.
    const QFileInfo info(path);
    const QString canonical = info.canonicalFilePath();
    return canonical.isEmpty() ? info.absoluteFilePath() : canonical;
}

// A report replaced or a log appended to would destroy the script, or one another.
std::optional<std::string> sameFile(const RunCommandLine &commandLine)
{
    // The first of each pair is the name the error line uses; an empty path or "-" is skipped in
    // every pair it is part of.
    const std::pair<std::string, QString> files[] = {
        {"SCRIPT", commandLine.scriptPath},
        {"'--junit'", commandLine.junitPath},
        {"'--tap'", commandLine.tapPath},
        {"'--log'", QString::fromStdString(commandLine.logPath)},
    };
    // Each pair once: four paths give six comparisons, and the first clash found is the one
    // reported.
    for (std::size_t i = 0; i < std::size(files); ++i) {
        for (std::size_t j = i + 1; j < std::size(files); ++j) {
            const QString &first = files[i].second;
            const QString &second = files[j].second;
            if (first.isEmpty() || second.isEmpty() || first == QLatin1String(kStandardOutput)
                || second == QLatin1String(kStandardOutput)) {
                continue;
            }
            if (fileIdentity(first) == fileIdentity(second))
                return files[i].first + " and " + files[j].first + " name the same file";
        }
    }
    return std::nullopt;
}

} // namespace

// Every table is registered before parsing so that any name is known; positional arguments are
// allowed, since SCRIPT is one.
ParsedRunCommandLine parseRunCommandLine(const QStringList &arguments)
{
    QCommandLineParser parser;
    addConsoleOptions(parser);
    addOptions(parser, kRunnerOptions);
    addOptions(parser, productionOptionSpecs());
    addOptions(parser, stationOptionSpecs());
    if (const auto wrong = parseOptions(parser, arguments.mid(1), true))
        return RunCommandLineError{*wrong};

    RunCommandLine commandLine;
    // These actions return before any value is checked, so a wrong value elsewhere does not stop
    // them; when several are given, the first in this order wins.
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
    // RunCommandLine derives from ConsoleOptions, so the console's fields are filled in place.
    if (!readConsoleOptions(parser, commandLine, error))
        return RunCommandLineError{error};
    // Read before choosePort, which must know whether --port was given at all.
    const QStringList ports = occurrences(parser, kPortOption);
    for (const QString &value : ports) {
        const auto number = readPortName(value);
        if (!number) {
            return RunCommandLineError{"option '--port': '" + value.toStdString()
                                       + "' is not COM1 to COM4"};
        }
        commandLine.portNumber = *number;
    }
    if (!readProductionOptions(parser, commandLine, error)
        || !readStationOptions(parser, commandLine, error)) {
        return RunCommandLineError{error};
    }
    // With units given, choosePort is skipped: the port stays as --port left it, or COM1, and no
    // notice is made.
    if (commandLine.production.units.empty())
        choosePort(commandLine, !ports.isEmpty());
    // Each --junit must name a file; the last one is kept.
    for (const QString &value : occurrences(parser, kJunitOption)) {
        if (value.isEmpty())
            return RunCommandLineError{"option '--junit': the file name is empty"};
        commandLine.junitPath = value;
    }
    const auto tapPath = lastValue(parser, kTapOption);
    if (tapPath && tapPath->isEmpty())
        return RunCommandLineError{"option '--tap': the file name is empty"};
    // With JUnit on standard output, TAP goes only to a file that --tap names, or nowhere (an
    // empty tapPath), and "--tap -" beside it is an error.
    if (commandLine.junitPath == QLatin1String(kStandardOutput)) {
        if (tapPath == QLatin1String(kStandardOutput)) {
            return RunCommandLineError{
                "options '--junit -' and '--tap -': only one report can go to standard output"};
        }
        commandLine.tapPath = tapPath.value_or(QString());
    } else if (tapPath) {
        commandLine.tapPath = *tapPath;
    }
    if (const auto version = lastValue(parser, kTapVersionOption)) {
        if (*version != QLatin1String("13") && *version != QLatin1String("14"))
            return RunCommandLineError{wrongValue(kTapVersionOption, *version, "13 or 14")};
        // The text is exactly "13" or "14" here, so toInt gives that number.
        commandLine.tapVersion = version->toInt();
    }
    if (!readSeconds(parser, kTimeoutOption, commandLine.limits.testTimeout, error)
        || !readSeconds(parser, kRunTimeoutOption, commandLine.limits.runTimeout, error)) {
        return RunCommandLineError{error};
    }
    if (const auto memory = lastValue(parser, kMaxMemoryOption)) {
        bool ok = false;
        const qlonglong mib = memory->toLongLong(&ok);
        // 0 means no limit and skips the range check; 16 fails, while 32 and 1048576 pass.
        if (!ok || (mib != 0 && (mib < kMinMemoryMib || mib > kMaxMemoryMib))) {
            return RunCommandLineError{wrongValue(kMaxMemoryOption,
                                                  *memory,
                                                  "0 (no limit) or a number of MiB from "
                                                      + std::to_string(kMinMemoryMib) + " to "
                                                      + std::to_string(kMaxMemoryMib))};
        }
        commandLine.limits.maxMemoryMib = mib;
    }

    // On by default; only the switch turns it off.
    commandLine.stopOnSignal = !isSet(parser, kNoStopOnSignalOption);

    const QStringList scripts = parser.positionalArguments();
    // A history serial replaces the run: no SCRIPT is allowed, and the same-file check below is
    // never reached.
    if (!commandLine.production.historySerial.isEmpty()) {
        if (!scripts.isEmpty())
            return RunCommandLineError{"option '--history' runs no SCRIPT"};
        commandLine.action = RunCommandLine::Action::History;
        return commandLine;
    }
    // Exactly one SCRIPT: none gives "no SCRIPT given", and three give "only one SCRIPT, not 3".
    if (scripts.size() != 1) {
        return RunCommandLineError{scripts.isEmpty()
                                       ? "no SCRIPT given"
                                       : "only one SCRIPT, not " + std::to_string(scripts.size())};
    }
    commandLine.scriptPath = scripts.first();
    // Checked last, once scriptPath is set, so that a report or log naming the script is refused
    // as well.
    if (const auto clash = sameFile(commandLine))
        return RunCommandLineError{*clash};
    return commandLine;
}

std::string runHelpText(std::span<const HelpLine> scriptFunctions)
{
    // Sections in the order console, runner, production line, station view, simulator, then the
    // caller's script functions and the exit statuses.
    std::string help = "Usage: drova-run [options] SCRIPT\n"
                       "Runs a JavaScript test script against a DROVA controller and reports "
                       "each test in TAP on stdout.\n\nOptions:\n"
                       + optionsHelp(consoleOptionSpecs()) + optionsHelp(kRunnerOptions)
                       + "\nOn the production line:\n" + optionsHelp(productionOptionSpecs())
                       + "\nThe station view:\n" + optionsHelp(stationOptionSpecs());
    // The simulator's options follow the program's own, as in the console's help.
    help += "\nWith --simulate, the simulated controller takes:\n"
            + optionsHelp(simulatorOptionSpecs());
    // One line a function, so that a manual page made from this text keeps each with its help.
    help += "\nScript functions (each command returns {frame, reply, outcome, lateFor, endedBy, "
            "waitMs, memory, stale}, and fails the running test, or outside a test the run, "
            "unless every outcome is \"acknowledged\" or one that its last argument allows: "
            "{allow: [\"refused\", ...]}; a wrong argument throws before anything is sent):\n";
    help += helpText(scriptFunctions);
    help += "\nExit status: 0 every test passed; 1 at least one failed or timed out; 2 the run "
            "could not run or finish its tests (a wrong command line, a script that cannot be "
            "read, has no tests or an error outside them, a port that cannot be opened, the "
            "run's time limit, memory past the limit, a report that cannot be written in "
            "full, a record that its database cannot take, which then waits in the spool); 130, "
            "143, 129 SIGINT, SIGTERM, SIGHUP ended the run. With --unit: 0 every "
            "unit passed, 1 a unit failed, 2 a unit had an error. With --serve: 130, 143, 129 "
            "after the run in progress, or the status of the last run when standard input, a "
            "terminal, ends (Ctrl+D).\n";
    return help;
}

} // namespace drova
