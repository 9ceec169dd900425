// SPDX-License-Identifier: GPL-3.0-or-later
// drova-befehle's command line: its option table, how it is read and checked, and its --help.
#include "befehle_command_line.h"

#include <QCommandLineParser>

#include <algorithm>
#include <iterator>
#include <optional>

namespace drova {

namespace {

// When several actions are asked for, the later in this list wins.
constexpr CommandLine::Action kActionPrecedence[] = {
    CommandLine::Action::Run,
    CommandLine::Action::ListPorts,
    CommandLine::Action::Version,
    CommandLine::Action::Help,
};

// An action's index in kActionPrecedence: Run 0, ListPorts 1, Version 2, Help 3.
std::ptrdiff_t actionRank(CommandLine::Action action)
{
    return std::ranges::find(kActionPrecedence, action) - std::begin(kActionPrecedence);
}

// Flag options receive an empty value, which they ignore.
std::optional<std::string> openTraffic(CommandLine &commandLine, const QString &)
{
    commandLine.traffic = true;
    return std::nullopt;
}

std::optional<std::string> openLog(CommandLine &commandLine, const QString &path)
{
    // An empty path, as in "--open=", is refused.
    if (path.isEmpty())
        return "--open: the log's path is empty";
    commandLine.openLog = path.toStdString();
    return std::nullopt;
}

std::optional<std::string> stopOnFailure(CommandLine &commandLine, const QString &)
{
    commandLine.continuousStopOnFailure = true;
    return std::nullopt;
}

std::optional<std::string> setContinuousPace(CommandLine &commandLine, const QString &value)
{
    const auto pace = ContinuousPace::parse(value.toStdString());
    if (!pace)
        return "--continuous-pace: '" + value.toStdString() + "' is not 'ack' nor 1 to "
               + std::to_string(ContinuousPace::kMaxIntervalMs) + " ms";
    commandLine.continuousPace = *pace;
    return std::nullopt;
}

// The action only ever rises in rank: "--version --help" gives Help, and "--help --list-ports"
// stays Help, whatever their order on the line.
template<CommandLine::Action action>
std::optional<std::string> askFor(CommandLine &commandLine, const QString &)
{
    if (actionRank(action) > actionRank(commandLine.action))
        commandLine.action = action;
    return std::nullopt;
}

// One option of the window's own: its row, and what each occurrence does.
struct WindowOption
{
    OptionSpec row;
    // An error line for a value it cannot take.
    std::optional<std::string> (*apply)(CommandLine &, const QString &value);
};

// The options are applied in the order of this table, not the order in which they were typed.
// Every occurrence of one option is handled before the next, so with "--open a --open b" the log
// is b.
constexpr WindowOption kWindowOptions[] = {
    {{"traffic", {}, "open the traffic window \"Verlauf\" at start (F2 opens it later)"},
     openTraffic},
    {{"open",
      "LOG",
      "open the traffic window \"Verlauf\" at start on the wire log LOG (written by --log, by "
      "drova-run or by a CI job)"},
     openLog},
    {{"continuous-pace",
      "MS|ack",
      "one vector every MS ms in the continuous mode (default 100), or the next as soon as "
      "the last is acknowledged"},
     setContinuousPace},
    {{"continuous-stop-on-failure",
      {},
      "the continuous mode stops at the first refused or unanswered vector"},
     stopOnFailure},
    {kListPortsOption, askFor<CommandLine::Action::ListPorts>},
    {kHelpOption, askFor<CommandLine::Action::Help>},
    {kVersionOption, askFor<CommandLine::Action::Version>},
};

} // namespace

// Unknown options and missing values are caught first, then the console's options are read, then
// the window's options are applied. The first error ends the reading.
ParsedCommandLine parseCommandLine(const std::vector<std::string> &arguments)
{
    QCommandLineParser parser;
    addConsoleOptions(parser);
    for (const WindowOption &option : kWindowOptions)
        addOptions(parser, {&option.row, 1});

    QStringList list;
    for (const std::string &argument : arguments)
        list.append(QString::fromLocal8Bit(argument.data(), qsizetype(argument.size())));
    if (const auto wrong = parseOptions(parser, list))
        return CommandLineError{*wrong};

    CommandLine commandLine;
    std::string error;
    if (!readConsoleOptions(parser, commandLine, error))
        return CommandLineError{error};
    for (const WindowOption &option : kWindowOptions) {
        // A flag named three times gives three empty values, so its function runs three times.
        for (const QString &value : occurrences(parser, option.row)) {
            if (const auto wrong = option.apply(commandLine, value))
                return CommandLineError{*wrong};
        }
    }
    return commandLine;
}

// The console's options come first, then the window's own, and last the simulator's under a
// heading of their own. Every line shares optionsHelp()'s column.
std::string usageText()
{
    std::string text = "Usage: " + std::string(kProgramName) + " [options]\n"
                       + "Test console for the DROVA controller's command protocol.\n\nOptions:\n"
                       + optionsHelp(consoleOptionSpecs());
    for (const WindowOption &option : kWindowOptions)
        text += optionsHelp({&option.row, 1});
    return text + "\nWith --simulate, the simulated controller takes:\n"
           + optionsHelp(simulatorOptionSpecs());
}

} // namespace drova
