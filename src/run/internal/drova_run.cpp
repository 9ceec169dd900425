/*
 * Parses drova-run's command line, answers help, version and the port listing at once, and
 * otherwise runs one script against a real or simulated controller. runDrovaRun builds the
 * application object, the ending signals and the report, then hands over to runScript. runScript
 * reads the script, opens the optional wire log, starts the simulation, opens the port through a
 * windowless console and runs the script under RunControl. Every end after the report is open goes
 * through report.finish(), which gives the exit code.
 */
#include "drova_run.h"

#include "command_handlers.h"
#include "console.h"
#include "ending_signals.h"
#include "hardware_device.h"
#include "headless_window.h"
#include "port_listing.h"
#include "run_command_line.h"
#include "run_control.h"
#include "run_report.h"
#include "script_api.h"
#include "script_runner.h"
#include "simulation.h"
#include "wire_log.h"

#include <QCoreApplication>
#include <QFile>
#include <QJSEngine>

#include <cstdlib>
#include <functional>
#include <iostream>
#include <memory>
#include <new>
#include <variant>

#include <unistd.h>

namespace drova {

namespace {

constexpr char kProgram[] = "drova-run";

// Near the memory limit an allocation may fail anywhere, also in a promise job that the event
// loop runs: the run then ends in order instead of the program.
class RunApplication final : public QCoreApplication
{
public:
    using QCoreApplication::QCoreApplication;

    // Set by runScript to stop the run with StopReason::OutOfMemory; it is empty before that and
    // cleared again afterwards, and then a failed allocation only drops its event.
    std::function<void()> outOfMemory;

    // Catches std::bad_alloc from any event handler, lets the run stop through the hook, and
    // reports the event as not handled; other exceptions are not caught here.
    bool notify(QObject *receiver, QEvent *event) override
    {
        try {
            return QCoreApplication::notify(receiver, event);
        } catch (const std::bad_alloc &) {
            if (outOfMemory)
                outOfMemory();
            return false;
        }
    }
};

// Everything after the command line: each way it ends goes through the report.
int runScript(const RunCommandLine &commandLine,
              RunReport &report,
              EndingSignals &endingSignals,
              RunApplication &application)
{
    QFile scriptFile(commandLine.scriptPath);
    if (!scriptFile.open(QIODevice::ReadOnly)) {
        report.error(QStringLiteral("cannot read %1: %2")
                         .arg(commandLine.scriptPath, scriptFile.errorString()));
        return report.finish();
    }
    // The script is read whole, before any log, simulator or port is opened, so an unreadable
    // script ties up none of them.
    const QString program = QString::fromUtf8(scriptFile.readAll());

    std::unique_ptr<WireLog> wireLog;
    if (!commandLine.logPath.empty()) {
        std::string error;
        wireLog = WireLog::open(
            QString::fromStdString(commandLine.logPath), error, [](const std::string &note) {
                std::cerr << kProgram << ": --log: " << note << std::endl;
            });
        if (!wireLog) {
            report.error(
                QStringLiteral("--log: cannot open %1").arg(QString::fromStdString(error)));
            return report.finish();
        }
        // A later write failure of the wire log is reported as a failed output of the run.
        QObject::connect(wireLog.get(), &WireLog::failed, [&report](const QString &reason) {
            report.outputFailed(QStringLiteral("--log"), reason);
        });
    }

    HardwareDevice hardware(
        [](const std::string &note) { std::cerr << kProgram << ": " << note << std::endl; });
    Simulation simulation(commandLine.simulator, hardware);
    // A copy, because the command line is const; simulation.start gets it before the console does.
    PortDirectory ports = commandLine.ports;
    if (commandLine.simulate) {
        std::string error;
        if (!simulation.start(ports, error)) {
            report.error(QStringLiteral("--simulate: %1").arg(QString::fromStdString(error)));
            return report.finish();
        }
        for (const std::string &notice : simulatorNotices(commandLine.simulator))
            std::cerr << kProgram << ": " << notice << std::endl;
    }

    SteadyClock clock;
    HeadlessWindow window;
    Console console(window, simulation.device(), clock);
    CommandHandlers handlers(console);
    console.setPortDirectory(ports);
    console.state.portNumber = commandLine.portNumber;
    if (!commandLine.portNotice.empty())
        std::cerr << kProgram << ": " << commandLine.portNotice << std::endl;
    if (wireLog)
        wireLog->attach(console);

    // No one can confirm a message box here: the port that cannot be opened ends the run.
    std::string openFailure;
    window.setMessageSink(
        [&](std::string_view caption, std::string_view text, std::string_view details) {
            openFailure = messageText(caption, text, details);
        });
    // Any portOpen other than 1 ends the run before the engine exists, with the text of whatever
    // message box the open showed.
    console.OpenPort();
    if (console.state.portOpen != 1) {
        report.error(QString::fromStdString(openFailure));
        return report.finish();
    }
    console.PurgePort();

    QJSEngine engine;
    RunControl control(engine, endingSignals, commandLine.limits);
    // The script's waits go to RunControl::pause, which runs the event loop and returns early when
    // the script is stopped.
    ScriptApi api(engine, console, handlers, [&control](int ms) { control.pause(ms); });
    if (commandLine.simulate)
        api.setSimulatorCommand(
            [&simulation](std::string_view line) { return simulation.command(std::string(line)); });
    installScriptApi(engine, api);
    // A reader that went away and a failed allocation both stop the whole run through control, not
    // only the current test.
    report.setReaderGone([&control] { control.stopRun(StopReason::ReaderGone); });
    application.outOfMemory = [&control] {
        control.stopRun(StopReason::OutOfMemory);
    };
    // Capped only now, so the engine's and the script API's own memory is part of the present size
    // that the cap starts from.
    capAddressSpace(commandLine.limits.maxMemoryMib);

    ScriptRunner runner(engine, report, control, std::cerr, isatty(STDERR_FILENO) == 1);
    runner.run(program, commandLine.scriptPath);
    // The port is closed before the report is completed.
    console.ClosePort();
    const int exitCode = report.finish();
    if (control.runStop() == StopReason::OutOfMemory) {
        // The engine is in pieces and would not survive its own end; all else is done.
        std::cout.flush();
        std::cerr.flush();
        // _Exit runs no destructors and flushes no streams, so both streams were flushed by hand
        // just before.
        std::_Exit(exitCode);
    }
    // Cleared before control is destroyed, so a bad_alloc in a later event cannot call into it.
    application.outOfMemory = {};
    return exitCode;
}

} // namespace

int runDrovaRun(int argc, char **argv)
{
    RunApplication application(argc, argv);
    QCoreApplication::setApplicationName(QString::fromLatin1(kProgram));
    QCoreApplication::setApplicationVersion(QStringLiteral(DROVA_VERSION));

    const ParsedRunCommandLine parsed = parseRunCommandLine(QCoreApplication::arguments());
    // A wrong command line exits with kExitError after a usage line, before any report exists.
    if (const auto *error = std::get_if<RunCommandLineError>(&parsed)) {
        std::cerr << kProgram << ": " << error->message << "\nUsage: " << kProgram
                  << " [options] SCRIPT (see --help)\n";
        return kExitError;
    }
    const RunCommandLine &commandLine = std::get<RunCommandLine>(parsed);
    if (commandLine.action == RunCommandLine::Action::Help) {
        std::cout << runHelpText();
        return kExitPassed;
    }
    if (commandLine.action == RunCommandLine::Action::Version) {
        std::cout << kProgram << ' ' << DROVA_VERSION << '\n';
        return kExitPassed;
    }
    if (commandLine.action == RunCommandLine::Action::ListPorts) {
        listSerialDevices(std::cout);
        return kExitPassed;
    }

    // From here on a signal ends the run in order, and every end is reported.
    EndingSignals endingSignals;
    RunReport report(commandLine.scriptPath, std::cerr);
    // A report whose TAP or JUnit output cannot be opened still finishes, so that failure gets its
    // exit code.
    if (!report.open(commandLine.tapPath, commandLine.junitPath))
        return report.finish();
    return runScript(commandLine, report, endingSignals, application);
}

} // namespace drova
