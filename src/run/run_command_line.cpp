/*
 * Turns drova-run's arguments into a RunCommandLine or a one-line error message, and builds the
 * help text from the same option list. options() joins the program's fixed options with those from
 * simulatorOptionSpecs(), so parsing and help cannot disagree on what exists. parseRunCommandLine
 * checks in a fixed order: the parser's own errors, then help, version, devices, port, simulator
 * options, the simulator's clash with COM1, file names, and the single script. It returns at the
 * first problem, so only one error is ever reported.
 */
#include "run_command_line.h"

#include "script_api.h"

#include <QCommandLineParser>

#include <algorithm>

namespace drova {

namespace {

// Option names without dashes, used both to declare the options and to query the parser.
constexpr char kDevice[] = "device";
constexpr char kPort[] = "port";
constexpr char kSimulate[] = "simulate";
constexpr char kLog[] = "log";
constexpr char kJunit[] = "junit";
constexpr char kHelp[] = "help";
constexpr char kVersion[] = "version";
constexpr char kPortPrefix[] = "COM";
// The column where the help text starts. A longer head still gets two spaces after it.
constexpr std::size_t kHelpColumn = 26;

// Latin-1 conversion, so the simulator table's names and descriptions are read as Latin-1.
QString text(std::string_view view)
{
    return QString::fromLatin1(view.data(), static_cast<qsizetype>(view.size()));
}

// Every option; the simulator's come from their one table.
QList<QCommandLineOption> options()
{
    QList<QCommandLineOption> all{
        {kDevice,
         "use the device PATH for port COMn (n from 1 to 4); may be repeated",
         "COMn=PATH"},
        {kPort, "the port that the script talks to (default COM1)", "COMn"},
        {kSimulate, "serve a simulated controller inside the program and map COM1 to it"},
        {kLog,
         "append every byte sent and received and every exchange to FILE (JSON lines)",
         "FILE"},
        {kJunit, "write a JUnit XML report to FILE", "FILE"},
        {kHelp, "show this help and exit"},
        {kVersion, "show the version and exit"},
    };
    // A simulator option that takes a value gets its value name, which also appears in the help.
    for (const SimulatorOptionSpec &option : simulatorOptionSpecs()) {
        all.append(option.takesValue()
                       ? QCommandLineOption(
                           text(option.name), text(option.description), text(option.valueName))
                       : QCommandLineOption(text(option.name), text(option.description)));
    }
    return all;
}

// Accepts "COM3", "com3" or "3": the prefix is case-insensitive and optional. "COM" alone leaves
// no digits, so toInt fails, and a number that PortDirectory::isValidPortNumber rejects gives
// nullopt.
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

// Pads the head to column 26. "  --port COMn" is 13 characters and is padded to 26, while a
// 30-character head becomes 32 characters.
std::string helpLine(std::string_view head, std::string_view help)
{
    std::string line = "  " + std::string(head);
    line.resize(std::max(line.size() + 2, kHelpColumn), ' ');
    return line + std::string(help) + '\n';
}

} // namespace

ParsedRunCommandLine parseRunCommandLine(const QStringList &arguments)
{
    QCommandLineParser parser;
    // Lets a single dash work like two, so "-port COM2" is read as "--port COM2".
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    parser.addOptions(options());
    if (!parser.parse(arguments))
        return RunCommandLineError{parser.errorText().toStdString()};

    RunCommandLine commandLine;
    // Help, then version, win over every check below, but not over the parser's own errors above.
    if (parser.isSet(kHelp)) {
        commandLine.action = RunCommandLine::Action::Help;
        return commandLine;
    }
    if (parser.isSet(kVersion)) {
        commandLine.action = RunCommandLine::Action::Version;
        return commandLine;
    }

    // Remembered across every --device, so the clash with --simulate is checked once all mappings
    // are read.
    bool com1Mapped = false;
    for (const QString &value : parser.values(kDevice)) {
        const auto mapping = PortDirectory::parseMapping(value.toStdString());
        if (!mapping) {
            return RunCommandLineError{"option '--device': '" + value.toStdString()
                                       + "' is not COMn=PATH with n from 1 to 4"};
        }
        com1Mapped = com1Mapped || mapping->portNumber == kFirstPortNumber;
        commandLine.ports.setDevicePath(mapping->portNumber, mapping->path);
    }
    if (parser.isSet(kPort)) {
        const auto number = portNumber(parser.value(kPort));
        if (!number) {
            return RunCommandLineError{"option '--port': '" + parser.value(kPort).toStdString()
                                       + "' is not COM1 to COM4"};
        }
        commandLine.portNumber = *number;
    }
    commandLine.simulate = parser.isSet(kSimulate);
    for (const SimulatorOptionSpec &option : simulatorOptionSpecs()) {
        const QString name = text(option.name);
        if (!parser.isSet(name))
            continue;
        // Each simulator option that is set needs --simulate, whatever its position on the command
        // line.
        if (!commandLine.simulate)
            return RunCommandLineError{"option '--" + name.toStdString() + "' needs --simulate"};
        std::string error;
        const std::string value
            = option.takesValue() ? parser.values(name).last().toStdString() : std::string();
        if (!parseSimulatorOption(commandLine.simulator, option.name, value, error))
            return RunCommandLineError{error};
    }
    if (commandLine.simulate && com1Mapped) {
        return RunCommandLineError{"option '--simulate' maps COM1 itself; map the device to COM2 "
                                   "to COM4 instead"};
    }
    // --log and --junit share one check: each pointer names the field that the option's value
    // fills.
    for (const auto &[name, path] :
         {std::pair{kLog, &commandLine.logPath}, std::pair{kJunit, &commandLine.junitPath}}) {
        if (!parser.isSet(name))
            continue;
        *path = parser.value(name);
        if (path->isEmpty())
            return RunCommandLineError{"option '--" + std::string(name)
                                       + "': the file name is empty"};
    }

    const QStringList scripts = parser.positionalArguments();
    // Exactly one positional argument is required. Zero and two or more each get their own
    // message.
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
                       "each test in TAP on stdout.\n\nOptions:\n";
    // The simulator's options follow the program's own, as in the console's help.
    std::string simulatorHelp;
    // The help is built from options(). An option whose first name the simulator table knows goes
    // into the simulator's section, and every other one stays with the program's options.
    for (const QCommandLineOption &option : options()) {
        const std::string name = option.names().first().toStdString();
        std::string head = "--" + name;
        if (!option.valueName().isEmpty())
            head += ' ' + option.valueName().toStdString();
        const bool simulatorOption = findSimulatorOption(name) != nullptr;
        (simulatorOption ? simulatorHelp : help)
            += helpLine(head, option.description().toStdString());
    }
    help += "\nWith --simulate, the simulated controller takes:\n" + simulatorHelp;
    help += "\nScript functions (each command returns {frame, reply, outcome, waitMs, memory}):\n";
    for (const ScriptFunction &function : scriptFunctions())
        help += "  " + std::string(function.signature) + "\n      " + std::string(function.help)
                + '\n';
    help += "\nExit status: 0 every test passed, 1 at least one failed, 2 the command line is "
            "wrong, the script cannot be read or has an error outside its tests, or the port "
            "cannot be opened.\n";
    return help;
}

} // namespace drova
