// SPDX-License-Identifier: GPL-3.0-or-later
// drova-befehle's start: its command line read, the wire log opened, the simulator started, then
// the window and "Verlauf" run until the window closes.
#include "befehle_start.h"

#include "application.h"
#include "befehle_command_line.h"
#include "hardware_device.h"
#include "main_window.h"
#include "port_listing.h"
#include "process_signals.h"
#include "simulation.h"
#include "traffic_window.h"
#include "wire_log.h"

#include <QFile>
#include <QScopeGuard>

#include <iostream>
#include <memory>
#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace drova {

int runApplication(int argc, char **argv)
{
    const std::vector<std::string> arguments(argv + 1, argv + argc);
    const ParsedCommandLine parsed = parseCommandLine(arguments);
    if (const auto *error = std::get_if<CommandLineError>(&parsed)) {
        std::cerr << kProgramName << ": " << error->message << '\n' << usageText();
        return kExitUsage;
    }
    const CommandLine &commandLine = std::get<CommandLine>(parsed);
    switch (commandLine.action) {
    case CommandLine::Action::Help:
        std::cout << usageText();
        return 0;
    case CommandLine::Action::Version:
        std::cout << kProgramName << ' ' << DROVA_VERSION << '\n';
        return 0;
    case CommandLine::Action::ListPorts:
        listSerialDevices(std::cout);
        return 0;
    case CommandLine::Action::Run:
        break;
    }

    // The log file is opened once, before the window, so a wrong path costs nothing.
    std::unique_ptr<WireLog> wireLog;
    if (!commandLine.logPath.empty()) {
        std::string error;
        wireLog = WireLog::open(
            QString::fromStdString(commandLine.logPath), error, [](const std::string &note) {
                std::cerr << kProgramName << ": --log: " << note << std::endl;
            });
        if (!wireLog) {
            std::cerr << kProgramName << ": --log: cannot open " << error << '\n';
            return kExitUsage;
        }
    }

    // The log to show is read once the window is up; one that cannot be read stops the start.
    if (!commandLine.openLog.empty()) {
        QFile log(QString::fromStdString(commandLine.openLog));
        if (!log.open(QIODevice::ReadOnly)) {
            std::cerr << kProgramName << ": --open: cannot read " << commandLine.openLog << ": "
                      << log.errorString().toStdString() << '\n';
            return kExitUsage;
        }
    }

    Application application(argc, argv);
    const ProcessSignals processSignals;
    // On a pseudo-terminal the simulated controller runs on its own thread and the console
    // reaches it only through the device, as it would a real controller; without one it runs
    // in-process behind the same device interface.
    HardwareDevice hardware(
        [](const std::string &note) { std::cerr << kProgramName << ": " << note << std::endl; });
    Simulation simulation(commandLine.simulator, hardware);
    WindowEnvironment environment;
    environment.ports = commandLine.ports;
    environment.continuousPace = commandLine.continuousPace;
    environment.replyRules = commandLine.replyRules;
    environment.continuousStopOnFailure = commandLine.continuousStopOnFailure;
    if (commandLine.simulate) {
        std::string error;
        if (!simulation.start(environment.ports, error)) {
            std::cerr << kProgramName << ": --simulate: " << error << '\n';
            return kExitFailure;
        }
        for (const std::string &notice : simulatorNotices(commandLine.simulator))
            std::cerr << kProgramName << ": " << notice << '\n';
    }
    environment.device = &simulation.device();
    try {
        TForm1 window(std::move(environment));
        if (wireLog)
            attachWireLog(*wireLog, window);
        // A child of the window: F2 there opens "Verlauf".
        auto *traffic = new TrafficMonitor(window, window.console().clock());
        traffic->recorder().attach(window.console());
        Form1 = &window;
        const auto forgetWindow = qScopeGuard([] { Form1 = nullptr; });
        // An exception while a start-up message box was open has already ended the start.
        if (application.hasFailed())
            return kExitFailure;
        // So has a signal: the loops it asked to end were the message box's.
        if (processSignals.received() != 0)
            return kExitOnSignal;
        window.showMaximized();
        if (!commandLine.openLog.empty())
            traffic->openLogOnceShown(QString::fromStdString(commandLine.openLog));
        else if (commandLine.traffic)
            traffic->showWindowOnceShown();
        const int exitCode = Application::exec();
        return application.hasFailed() ? kExitFailure : exitCode;
    } catch (const std::exception &exception) {
        application.showException(exception);
        return kExitFailure;
    }
}

} // namespace drova
