// SPDX-License-Identifier: GPL-3.0-or-later
// drova-sim's command line: its option table, how it is read and checked, and its --help.
#include "sim_command_line.h"

#include "fault_switches.h"
#include "simulator_option_table.h"

#include <QCommandLineParser>

#include <array>
#include <vector>

namespace drova {

namespace {

// A switch here, unlike the console's "--log FILE"; it is read before the action checks, so it is
// set even with --help.
constexpr OptionSpec kFrameLogOption{
    "log", {}, "write every frame and reply, timestamped, to stderr"};
constexpr OptionSpec kListenOption{
    "listen", "URL", "serve over TCP instead (rfc2217://ADDRESS:PORT or tcp://ADDRESS:PORT)"};
// Server rows, then the simulator's, then help and version: the order used both for the parser and
// for simUsageText.
constexpr std::array kServerOptions{kFrameLogOption, kListenOption};
constexpr std::array kEndOptions{kHelpOption, kVersionOption};
// Where --listen binds when the URL names no address: only this machine can connect.
constexpr std::string_view kLoopbackAddress = "127.0.0.1";

// "SCHEME://:PORT" binds to the loopback address; any other address is taken as written.
std::optional<NetworkAddress> listenAddress(std::string text, std::string &error)
{
    constexpr std::string_view kSeparator = "://";
    const std::size_t separator = text.find(kSeparator);
    // Computed even when no "://" is found; the npos test that comes first keeps this value from
    // reaching compare.
    const std::size_t host = separator + kSeparator.size();
    if (separator != std::string::npos && text.compare(host, 1, ":") == 0)
        text.insert(host, kLoopbackAddress);
    auto address = NetworkAddress::parse(text, error, true);
    // Prefixes parse's reason with the option, so a bad URL reads "--listen: " and that reason.
    if (!address)
        error = "--" + std::string(kListenOption.name) + ": " + error;
    return address;
}

} // namespace

// No positional argument is accepted, since parseOptions runs with takesArguments left false.
ParsedSimCommandLine parseSimCommandLine(const QStringList &arguments)
{
    QCommandLineParser parser;
    addOptions(parser, kServerOptions);
    addSimulatorOptions(parser);
    addOptions(parser, kEndOptions);
    if (const auto wrong = parseOptions(parser, arguments))
        return SimCommandLineError{*wrong};

    SimCommandLine commandLine;
    commandLine.log = parser.isSet(toQString(kFrameLogOption.name));
    if (parser.isSet(toQString(kHelpOption.name))) {
        commandLine.action = SimCommandLine::Action::Help;
        return commandLine;
    }
    if (parser.isSet(toQString(kVersionOption.name))) {
        commandLine.action = SimCommandLine::Action::Version;
        return commandLine;
    }
    std::string error;
    // Starts as WrongValue and may be changed by readSimulatorOptions; whether it is still
    // WrongValue is passed on in the error.
    OptionFailure failure = OptionFailure::WrongValue;
    if (!readSimulatorOptions(parser, commandLine.simulator, error, &failure))
        return SimCommandLineError{error, failure == OptionFailure::WrongValue};
    const QStringList listen = occurrences(parser, kListenOption);
    if (!listen.isEmpty()) {
        // Only the last --listen counts.
        commandLine.listen = listenAddress(listen.back().toStdString(), error);
        if (!commandLine.listen)
            return SimCommandLineError{error};
        // --link and --listen exclude each other; this check follows the URL's parse, so a bad URL
        // is reported first.
        if (!commandLine.simulator.linkPath.empty())
            return SimCommandLineError{"--link publishes a pseudo-terminal; --listen serves none"};
    }
    return commandLine;
}

std::string simUsageText()
{
    std::string text = "Usage: " + std::string(kSimProgramName)
                       + " [options]\nServes a simulated DROVA controller on a pseudo-terminal "
                         "and prints its device path,\nor over TCP (--listen) and prints its "
                         "URL.\n"
                       + optionsHelp(kServerOptions) + optionsHelp(simulatorOptionSpecs())
                       + optionsHelp(kEndOptions);
    text += "\n--listen serves one client at a time. rfc2217://:4000 (no address) binds "
            "127.0.0.1, so that only this\nmachine connects; any other address is bound only "
            "as written, 0.0.0.0 for every interface.\nPort 0 takes a free port; the URL "
            "printed names it.\n";
    text += "\nFault switches, one a line on standard input while it serves (\"help\" lists "
            "them):\n";
    // One help line for each fault switch: its name, then its value name after a space when it
    // takes one, as it is typed on standard input.
    std::vector<HelpLine> switches;
    for (const FaultSwitchSpec &faultSwitch : faultSwitchSpecs()) {
        std::string head(faultSwitch.name);
        if (!faultSwitch.valueName.empty())
            head += ' ' + std::string(faultSwitch.valueName);
        switches.push_back({head, faultSwitch.description});
    }
    return text + helpText(switches);
}

} // namespace drova
