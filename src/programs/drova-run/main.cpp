// SPDX-License-Identifier: GPL-3.0-or-later
// drova-run: reads the command line, then runs the script's tests, or says what it was asked.
#include "ending_signals.h"
#include "exit_codes.h"
#include "history_command.h"
#include "port_listing.h"
#include "run_command_line.h"
#include "run_tests.h"
#include "station_loop.h"
#include "terminal.h"
#include "terminal_desk.h"

#include <iostream>
#include <memory>
#include <variant>

namespace {

constexpr char kCommandName[] = "drova-run";

} // namespace

int main(int argc, char *argv[])
{
    using namespace drova;
    RunApplication application(argc, argv);
    QCoreApplication::setApplicationName(QString::fromLatin1(kCommandName));
    QCoreApplication::setApplicationVersion(QStringLiteral(DROVA_VERSION));

    const ParsedRunCommandLine parsed = parseRunCommandLine(QCoreApplication::arguments());
    if (const auto *error = std::get_if<RunCommandLineError>(&parsed)) {
        std::cerr << kCommandName << ": " << error->message << "\nUsage: " << kCommandName
                  << " [options] SCRIPT (see --help)\n";
        return kExitUsage;
    }
    const RunCommandLine &commandLine = std::get<RunCommandLine>(parsed);
    switch (commandLine.action) {
    case RunCommandLine::Action::Help:
        std::cout << runHelpText(scriptFunctionHelp());
        return kExitSuccess;
    case RunCommandLine::Action::Version:
        std::cout << kCommandName << ' ' << DROVA_VERSION << '\n';
        return kExitSuccess;
    case RunCommandLine::Action::ListPorts:
        listSerialDevices(std::cout);
        return kExitSuccess;
    case RunCommandLine::Action::History:
        return printHistory(commandLine, std::cout, std::cerr);
    case RunCommandLine::Action::Run:
        break;
    }

    // From here on a signal ends the run in order, and every end is reported.
    EndingSignals endingSignals;
    RunHooks hooks;
    hooks.setOutOfMemory = [&application](std::function<void()> handler) {
        application.outOfMemory = std::move(handler);
    };
    if (commandLine.station.serve)
        return runStation(commandLine, endingSignals, hooks);
    // Without the station view, a person at the terminal answers the script's prompts.
    std::unique_ptr<TerminalDesk> terminal;
    if (isTerminal(StandardStream::Input)) {
        terminal = std::make_unique<TerminalDesk>(standardInputDescriptor(), std::cerr);
        hooks.desk = terminal.get();
    }
    return runTests(commandLine, endingSignals, hooks);
}
