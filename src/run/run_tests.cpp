// SPDX-License-Identifier: GPL-3.0-or-later
// drova-run's work below its command line: a unit's run, one port's run, and the choice between
// one port and several units.
#include "run_tests.h"

#include "axes_motion.h"
#include "command_handlers.h"
#include "console.h"
#include "ending_signals.h"
#include "exchange_statistics.h"
#include "hardware_device.h"
#include "headless_window.h"
#include "report_outputs.h"
#include "run_command_line.h"
#include "run_control.h"
#include "run_outputs.h"
#include "script_api.h"
#include "script_functions.h"
#include "script_runner.h"
#include "simulation.h"
#include "tap_output.h"
#include "terminal.h"
#include "unit_recorder.h"
#include "unit_run.h"
#include "units_run.h"
#include "wire_log.h"

#include <QCoreApplication>
#include <QJSEngine>
#include <QScopeGuard>

#include <csignal>
#include <cstdlib>
#include <functional>
#include <iostream>
#include <memory>
#include <new>
#include <vector>

namespace drova {

namespace {

// Prefix of every line this file writes to the diagnostics stream, so its notes read as the
// command's own.
constexpr char kCommandName[] = "drova-run";

} // namespace

// Everything after the command line: each way it ends goes through the report.
const UnitRecord &runScript(const RunCommandLine &commandLine,
                            const ScriptSource &script,
                            const UnitPlan &unit,
                            UnitRecorder &report,
                            EndingSignals &endingSignals,
                            const UnitHooks &hooks)
{
    // The plan's stream must be set; runOnePort points it at standard error.
    std::ostream &diagnostics = *unit.diagnostics;
    // A script that could not be read ends the run before a log, simulator or port is touched; the
    // report still completes through finish().
    if (!script.bytes) {
        report.error(script.error);
        return report.finish();
    }
    // The script goes to the report before any step that can end the run, so every later return
    // passes through a report that already holds it.
    report.setScript(*script.bytes);
    const QString program = QString::fromUtf8(*script.bytes);

    // Only with a log path: failing to open it ends the run as an error, while a write failure
    // later is passed to outputFailed and the run goes on.
    std::unique_ptr<WireLog> wireLog;
    if (!unit.logPath.empty()) {
        std::string error;
        wireLog = WireLog::open(
            QString::fromStdString(unit.logPath), error, [&diagnostics](const std::string &note) {
                diagnostics << kCommandName << ": --log: " << note << std::endl;
            });
        if (!wireLog) {
            report.error(
                QStringLiteral("--log: cannot open %1").arg(QString::fromStdString(error)));
            return report.finish();
        }
        QObject::connect(wireLog.get(), &WireLog::failed, [&report](const QString &reason) {
            report.outputFailed(QStringLiteral("--log"), reason);
        });
        report.setWireLog(QString::fromStdString(unit.logPath));
    }

    HardwareDevice hardware([&diagnostics](const std::string &note) {
        diagnostics << kCommandName << ": " << note << std::endl;
    });
    // Built on every run, but started only with --simulate; the script's simulator functions
    // depend on that start.
    Simulation simulation(commandLine.simulator, hardware);
    // A copy, so that pointing one port at the simulated device leaves the command line as it was.
    PortDirectory ports = commandLine.ports;
    if (commandLine.simulate) {
        std::string error;
        PortDirectory simulated;
        if (!simulation.start(simulated, error)) {
            report.error(QStringLiteral("--simulate: %1").arg(QString::fromStdString(error)));
            return report.finish();
        }
        // The simulator's first port stands in for the unit's simulated port number; runOnePort
        // uses the first port number for both.
        ports.setDevicePath(unit.simulatedPort, simulated.devicePath(kFirstPortNumber));
        for (const std::string &notice : simulatorNotices(commandLine.simulator))
            diagnostics << kCommandName << ": " << notice << std::endl;
    }

    SteadyClock clock;
    HeadlessWindow window;
    Console console(window, simulation.device(), clock);
    CommandHandlers handlers(console);
    console.setPortDirectory(ports);
    console.setReplyRules(commandLine.replyRules);
    console.state.portNumber = unit.portNumber;
    report.setDevice(QString::fromStdString(ports.devicePath(unit.portNumber)));
    if (!unit.portNotice.empty())
        diagnostics << kCommandName << ": " << unit.portNotice << std::endl;
    if (wireLog)
        wireLog->attach(console);
    // Connected with the console as context, so the connection ends with the console; losing and
    // regaining the device become line events stamped with the current time.
    QObject::connect(&console,
                     &Console::deviceLost,
                     &console,
                     [&report](const std::string &path, const std::string &reason) {
                         report.lineEvent({LineEvent::Kind::DeviceLost,
                                           QString::fromStdString(path),
                                           QString::fromStdString(reason),
                                           QDateTime::currentDateTime()});
                     });
    QObject::connect(&console, &Console::deviceBack, &console, [&report](const std::string &path) {
        report.lineEvent({LineEvent::Kind::DeviceBack,
                          QString::fromStdString(path),
                          QString(),
                          QDateTime::currentDateTime()});
    });
    // The record's figures, from the same exchange events as the wire log's.
    ExchangeStatistics statistics;
    // The same exchange events feed the statistics here and the axes motion below, each handler
    // taking the arguments it needs.
    onExchangeEnded(console,
                    [&statistics](const auto &...ended) { statistics.addExchange(ended...); });
    report.setStatistics(&statistics);
    // The statistics live on this stack, so the report's pointer to them is cleared on every
    // return after this point.
    const auto statisticsGone = qScopeGuard([&report] { report.setStatistics(nullptr); });

    // No one can confirm a message box here: the port that cannot be opened ends the run.
    std::string openFailure;
    // Whatever message box opening the port would show is kept as one line of text; it becomes the
    // run's error only if the port is not open afterwards.
    window.setMessageSink(
        [&](std::string_view caption, std::string_view text, std::string_view details) {
            openFailure = messageText(caption, text, details);
        });
    console.OpenPort();
    if (console.state.portOpen != 1) {
        report.error(QString::fromStdString(openFailure));
        return report.finish();
    }
    console.PurgePort();

    // The engine is declared before the control and the API that refer to it, so it is destroyed
    // after them.
    QJSEngine engine;
    RunControl control(engine, endingSignals, commandLine.limits);
    ScriptApi api(engine, console, handlers, [&control](int ms) { control.pause(ms); });
    if (commandLine.simulate)
        api.setSimulatorCommand(
            [&simulation](std::string_view line) { return simulation.command(std::string(line)); });
    installScriptApi(engine, api);
    // Hands the control to the caller; runOnePort uses it to route a vanished TAP reader and a
    // failed allocation to stopRun. It is taken back at the end unless the run was abandoned.
    hooks.control(&control);

    ScriptRunner runner(engine, report, control, diagnostics, unit.progress);
    runner.setOperatorDesk(unit.desk);
    // A command whose outcome the script did not expect fails the running test, or the run.
    api.setExpectationFailed([&runner](const QString &line, const QString &stack) {
        runner.fail(false, line, stack, 0);
    });
    runner.setSerialClaim(hooks.claimSerial);
    // SIGINT or SIGTERM while the axes may move: "@S" before the teardown.
    AxesMotion motion;
    // The motion tracker reads each frame, its reply and its outcome, so that it knows whether the
    // axes may still be moving when a signal arrives.
    onExchangeEnded(console,
                    [&motion](const auto &frame, const auto &reply, auto, auto, const auto &ended) {
                        motion.take(frame, reply, ended.outcome);
                    });
    if (commandLine.stopOnSignal) {
        // Only SIGINT or SIGTERM, and only while motion is possible; any other signal, or still
        // axes, goes straight to the normal teardown.
        runner.onSignalStop([&](int signalNumber) {
            if ((signalNumber != SIGINT && signalNumber != SIGTERM) || !motion.mayMove())
                return;
            diagnostics << kCommandName << ": " << signalName(signalNumber).toStdString()
                        << " while the axes may move: \"@S\" goes out before the teardown"
                        << std::endl;
            handlers.run(CommandId::Stop, {});
        });
    }
    runner.run(program, commandLine.scriptPath);
    // The port is closed before finish(), so the report completes with the device released.
    console.ClosePort();
    const UnitRecord &record = report.finish();
    // The engine is in pieces and would not survive its own end; all else is done.
    if (control.runStop() == StopReason::OutOfMemory)
        hooks.abandon(record);
    hooks.control(nullptr);
    return record;
}

namespace {

// The run of one port, as drova-run has always run.
int runOnePort(const RunCommandLine &commandLine,
               EndingSignals &endingSignals,
               const RunHooks &runHooks)
{
    // A run of one port has one unit, number 0, whose diagnostics go to standard error.
    RunOutputs outputs(std::cerr);
    outputs.setUnitDiagnostics(0, &std::cerr);
    RunResult run;
    run.suite = runSuite(commandLine.scriptPath);
    TapOutput *tap = nullptr;
    // Even when a report cannot be opened, the outputs that did open are told the run started, and
    // only then is the run ended early.
    const bool opened = addReportOutputs(outputs, commandLine, run.suite, 0, tap);
    // The station view is added after the command line's outputs, so it receives each event after
    // them.
    if (runHooks.output)
        outputs.add(*runHooks.output);
    const UnitIdentity identity = unitIdentity(commandLine, commandLine.portNumber, 0);
    outputs.runStarted(runHooks.run, run.suite.scriptName, {identity});
    if (!opened)
        return endRunEarly(outputs, run);
    UnitRecorder report(0, commandLine.scriptPath, std::cerr, outputs, false);
    report.setIdentity(identity);
    UnitPlan unit;
    unit.portNumber = commandLine.portNumber;
    unit.simulatedPort = kFirstPortNumber;
    unit.portNotice = commandLine.portNotice;
    unit.logPath = commandLine.logPath;
    unit.diagnostics = &std::cerr;
    unit.progress = isTerminal(StandardStream::Error);
    unit.desk = runHooks.desk;
    UnitHooks hooks;
    // With a control, the TAP reader going away and an allocation failing both stop the run; the
    // address space is capped only once that handler is in place. With null, the handler is
    // emptied again.
    hooks.control = [&](RunControl *control) {
        if (!control) {
            runHooks.setOutOfMemory({});
            return;
        }
        if (tap)
            tap->setReaderGone([control] { control->stopRun(StopReason::ReaderGone); });
        runHooks.setOutOfMemory([control] { control->stopRun(StopReason::OutOfMemory); });
        capAddressSpace(commandLine.limits.maxMemoryMib);
    };
    // The record is copied into the run before the reports are written; std::_Exit then ends the
    // process without running destructors or atexit handlers, after the standard streams are
    // flushed by hand.
    hooks.abandon = [&outputs, &run](const UnitRecord &record) {
        run.units = {record};
        const int exitCode = endRun(outputs, run);
        std::cout.flush();
        std::cerr.flush();
        std::_Exit(exitCode);
    };
    // runScript returns a reference to the recorder's record, which append copies while the
    // recorder is still alive.
    run.units.append(runScript(commandLine,
                               ScriptSource::read(commandLine.scriptPath),
                               unit,
                               report,
                               endingSignals,
                               hooks));
    return endRun(outputs, run);
}

} // namespace

int runTests(const RunCommandLine &commandLine, EndingSignals &endingSignals, const RunHooks &hooks)
{
    // Any production units choose the several-unit run; otherwise the single port named on the
    // command line is used.
    if (!commandLine.production.units.empty())
        return runUnits(commandLine, endingSignals, hooks);
    return runOnePort(commandLine, endingSignals, hooks);
}

std::vector<HelpLine> scriptFunctionHelp()
{
    std::vector<HelpLine> functions;
    // The order follows scriptFunctions().
    for (const ScriptFunction &function : scriptFunctions())
        functions.push_back({function.signature, function.help});
    return functions;
}

RunApplication::RunApplication(int &argc, char **argv)
    : QCoreApplication(argc, argv)
{}

bool RunApplication::notify(QObject *receiver, QEvent *event)
{
    // Told about every event before it is dispatched, including events the catch below swallows.
    RunControl::eventDelivered(event);
    try {
        return QCoreApplication::notify(receiver, event);
    } catch (const std::bad_alloc &) {
        // Only std::bad_alloc is caught; the event then counts as not handled, and the run is told
        // through outOfMemory if it is set. Any other exception passes on.
        if (outOfMemory)
            outOfMemory();
        return false;
    }
}

} // namespace drova
