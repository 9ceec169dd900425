/*
 * Turns drova-befehle's argument vector into a CommandLine or a CommandLineError, and writes the
 * help text and the serial device list. Each argument is looked up first in the kOptions table,
 * whose apply functions fill in the CommandLine, and only then among the simulator's options,
 * which parseSimulatorOption applies. usageText builds its help from these same two tables, so an
 * option added to either one also shows up in the help. Rules that involve several arguments are
 * checked once the loop has finished.
 */
#include "command_line.h"

#include <QSerialPortInfo>

#include <algorithm>
#include <iterator>
#include <optional>
#include <ostream>

namespace drova {

namespace {

constexpr std::string_view kLongPrefix = "--";

// Applies an option to the command line; returns why its value is wrong, or nothing.
using ApplyOption = std::optional<std::string> (*)(CommandLine &, std::string_view value);

// One row of kOptions. Its name includes the "--" prefix, because findOption compares it with the
// whole text before "=".
struct OptionDefinition
{
    std::string_view name;
    // Empty for an option that takes no value.
    std::string_view valueName;
    std::string_view help;
    ApplyOption apply;
};

std::optional<std::string> mapDevice(CommandLine &commandLine, std::string_view value)
{
    const auto mapping = PortDirectory::parseMapping(value);
    if (!mapping)
        return "'" + std::string(value) + "' is not COMn=PATH with n from 1 to 4";
    commandLine.ports.setDevicePath(mapping->portNumber, mapping->path);
    return std::nullopt;
}

// When several actions are asked for, the later in this list wins.
constexpr CommandLine::Action kActionPrecedence[] = {
    CommandLine::Action::Run,
    CommandLine::Action::ListPorts,
    CommandLine::Action::Version,
    CommandLine::Action::Help,
};

// An action's index in kActionPrecedence; for example, ListPorts is 1 and Help is 3. An action
// that is not in the list gets the list's length.
std::ptrdiff_t actionRank(CommandLine::Action action)
{
    return std::ranges::find(kActionPrecedence, action) - std::begin(kActionPrecedence);
}

std::optional<std::string> setSimulate(CommandLine &commandLine, std::string_view)
{
    commandLine.simulate = true;
    return std::nullopt;
}

std::optional<std::string> setLogPath(CommandLine &commandLine, std::string_view value)
{
    if (value.empty())
        return std::string("the file name is empty");
    commandLine.logPath = std::string(value);
    return std::nullopt;
}

std::optional<std::string> setTraffic(CommandLine &commandLine, std::string_view)
{
    commandLine.traffic = true;
    return std::nullopt;
}

// The action is only ever raised, never lowered, so the order of the options does not matter: both
// "--help --list-ports" and "--list-ports --help" end with Help.
template<CommandLine::Action action>
std::optional<std::string> setAction(CommandLine &commandLine, std::string_view)
{
    if (actionRank(action) > actionRank(commandLine.action))
        commandLine.action = action;
    return std::nullopt;
}

// The help text lists the options in this order.
constexpr OptionDefinition kOptions[] = {
    {"--device",
     "COMn=PATH",
     "use the device PATH for port COMn (n from 1 to 4); may be repeated",
     mapDevice},
    {"--simulate",
     "",
     "serve a simulated controller inside the program and map COM1 to it",
     setSimulate},
    {"--log",
     "FILE",
     "append every byte sent and received and every exchange to FILE (JSON lines)",
     setLogPath},
    {"--traffic",
     "",
     "open the traffic window \"Verlauf\" at start (F2 opens it later)",
     setTraffic},
    {"--list-ports",
     "",
     "list the serial devices of this system and exit",
     setAction<CommandLine::Action::ListPorts>},
    {"--help", "", "show this help and exit", setAction<CommandLine::Action::Help>},
    {"--version", "", "show the version and exit", setAction<CommandLine::Action::Version>},
};

const OptionDefinition *findOption(std::string_view name)
{
    for (const OptionDefinition &option : kOptions) {
        if (option.name == name)
            return &option;
    }
    return nullptr;
}

// An empty field prints as "-", so that no label in the device line is left without a value.
std::string orDash(const QString &text)
{
    return text.isEmpty() ? std::string("-") : text.toStdString();
}

// Four lowercase hex digits with leading zeros, for example 0x403 becomes "0403".
std::string hex4(quint16 id)
{
    return QStringLiteral("%1").arg(id, 4, 16, QLatin1Char('0')).toStdString();
}

} // namespace

// Returns at the first error. simulatorOptionGiven and com1Mapped are collected during the loop
// for the checks that come after it.
ParsedCommandLine parseCommandLine(const std::vector<std::string> &arguments)
{
    CommandLine commandLine;
    std::string simulatorOptionGiven;
    bool com1Mapped = false;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::string_view argument = arguments[i];
        // Positional arguments are refused. A short form such as "-x" gets past this check but
        // matches no option below.
        if (!argument.starts_with("-"))
            return CommandLineError{"unexpected argument '" + std::string(argument) + "'"};

        // Only the first "=" splits the argument, so "--device=COM2=/dev/ttyUSB0" gives the name
        // "--device" and the value "COM2=/dev/ttyUSB0". With no "=", npos keeps the whole argument
        // as the name.
        const std::size_t equals = argument.find('=');
        const std::string_view name = argument.substr(0, equals);
        const OptionDefinition *option
            = argument.starts_with(kLongPrefix) ? findOption(name) : nullptr;
        // Simulator options are looked up only when kOptions has no match, and with "--" stripped,
        // so a console option hides a simulator option of the same name.
        const SimulatorOptionSpec *simulatorOption
            = argument.starts_with(kLongPrefix) && !option
                  ? findSimulatorOption(name.substr(kLongPrefix.size()))
                  : nullptr;
        if (!option && !simulatorOption)
            return CommandLineError{"unknown option '" + std::string(name) + "'"};

        // The value: after "=", or the next argument; none for a switch.
        const std::string_view valueName = option ? option->valueName : simulatorOption->valueName;
        std::string_view value;
        if (valueName.empty()) {
            if (equals != std::string_view::npos)
                return CommandLineError{"option '" + std::string(name) + "' takes no value"};
        } else if (equals != std::string_view::npos) {
            value = argument.substr(equals + 1);
        } else if (i + 1 < arguments.size()) {
            // The next argument becomes the value even if it starts with "-", so "--log --help"
            // logs to a file named "--help".
            value = arguments[++i];
        } else {
            return CommandLineError{"option '" + std::string(name) + "' needs a value ("
                                    + std::string(valueName) + ")"};
        }

        if (simulatorOption) {
            std::string error;
            if (!parseSimulatorOption(commandLine.simulator, simulatorOption->name, value, error))
                return CommandLineError{error};
            // Only the last simulator option's name is kept; the error after the loop names it.
            simulatorOptionGiven = std::string(name);
            continue;
        }
        if (const auto wrong = option->apply(commandLine, value))
            return CommandLineError{"option '" + std::string(name) + "': " + *wrong};
        // --device is recognised by its apply function's pointer.
        if (option->apply == mapDevice && value.starts_with("COM1="))
            com1Mapped = true;
    }
    // This is checked after the loop, so --simulate may come before or after the simulator's
    // options.
    if (!simulatorOptionGiven.empty() && !commandLine.simulate)
        return CommandLineError{"option '" + simulatorOptionGiven + "' needs --simulate"};
    if (commandLine.simulate && com1Mapped)
        return CommandLineError{"option '--simulate' maps COM1 itself; map the device to COM2 "
                                "to COM4 instead"};
    return commandLine;
}

std::string usageText()
{
    // Each help line is padded to this column, and at least two spaces always come before the
    // help. For example, "  --device COMn=PATH" is 20 characters and is padded to 26.
    constexpr std::size_t kHelpColumn = 26;
    std::string text = "Usage: " + std::string(kProgramName) + " [options]\n"
                       + "Test console for the DROVA controller's command protocol.\n\nOptions:\n";
    for (const OptionDefinition &option : kOptions) {
        std::string line = "  " + std::string(option.name);
        if (!option.valueName.empty())
            line += " " + std::string(option.valueName);
        line.resize(std::max(line.size() + 2, kHelpColumn), ' ');
        text += line + std::string(option.help) + "\n";
    }
    text += "\nWith --simulate, the simulated controller takes:\n";
    for (const SimulatorOptionSpec &option : simulatorOptionSpecs()) {
        // Simulator option specs store names without the prefix, so it is added here.
        std::string line = "  --" + std::string(option.name);
        if (option.takesValue())
            line += " " + std::string(option.valueName);
        line.resize(std::max(line.size() + 2, kHelpColumn), ' ');
        text += line + std::string(option.description) + "\n";
    }
    return text;
}

void listSerialDevices(std::ostream &out)
{
    const QList<QSerialPortInfo> ports = QSerialPortInfo::availablePorts();
    if (ports.isEmpty()) {
        out << "No serial devices found.\n";
        return;
    }
    for (const QSerialPortInfo &port : ports) {
        // The vendor:product pair is shown only when both identifiers are present.
        const std::string id
            = port.hasVendorIdentifier() && port.hasProductIdentifier()
                  ? hex4(port.vendorIdentifier()) + ":" + hex4(port.productIdentifier())
                  : std::string("-");
        out << port.systemLocation().toStdString()
            << "  description: " << orDash(port.description())
            << "  manufacturer: " << orDash(port.manufacturer()) << "  vendor:product: " << id
            << "  serial number: " << orDash(port.serialNumber()) << '\n';
    }
}

} // namespace drova
