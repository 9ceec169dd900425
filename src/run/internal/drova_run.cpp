#include "drova_run.h"

#include "command_handlers.h"
#include "console.h"
#include "headless_window.h"
#include "port_listing.h"
#include "qt_serial_device.h"
#include "run_command_line.h"
#include "script_api.h"
#include "script_runner.h"
#include "simulation.h"
#include "test_report.h"
#include "wire_log.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QJSEngine>
#include <QSaveFile>
#include <QThread>

#include <iostream>
#include <memory>
#include <variant>

#include <unistd.h>

namespace drova {

namespace {

constexpr char kProgram[] = "drova-run";

void sleepMs(int milliseconds)
{
    QThread::msleep(static_cast<unsigned long>(std::max(0, milliseconds)));
}

void reportJunitFailure(const QSaveFile &file)
{
    std::cerr << kProgram << ": --junit: cannot write " << file.fileName().toStdString() << ": "
              << file.errorString().toStdString() << std::endl;
}

} // namespace

int runDrovaRun(int argc, char **argv)
{
    QCoreApplication application(argc, argv);
    QCoreApplication::setApplicationName(QString::fromLatin1(kProgram));
    QCoreApplication::setApplicationVersion(QStringLiteral(DROVA_VERSION));

    const ParsedRunCommandLine parsed = parseRunCommandLine(QCoreApplication::arguments());
    if (const auto *error = std::get_if<RunCommandLineError>(&parsed)) {
        std::cerr << kProgram << ": " << error->message << "\nUsage: " << kProgram
                  << " [options] SCRIPT (see --help)\n";
        return kExitUsage;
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

    QFile scriptFile(commandLine.scriptPath);
    if (!scriptFile.open(QIODevice::ReadOnly)) {
        std::cerr << kProgram << ": cannot read " << commandLine.scriptPath.toStdString() << ": "
                  << scriptFile.errorString().toStdString() << std::endl;
        return kExitUsage;
    }
    const QString program = QString::fromUtf8(scriptFile.readAll());

    std::unique_ptr<WireLog> wireLog;
    if (!commandLine.logPath.empty()) {
        std::string error;
        wireLog = WireLog::open(QString::fromStdString(commandLine.logPath), error);
        if (!wireLog) {
            std::cerr << kProgram << ": --log: cannot open " << error << std::endl;
            return kExitUsage;
        }
    }

    // Opened before the run, so that a report that cannot be written costs no run.
    QSaveFile junitFile(commandLine.junitPath);
    if (!commandLine.junitPath.isEmpty() && !junitFile.open(QIODevice::WriteOnly)) {
        reportJunitFailure(junitFile);
        return kExitUsage;
    }

    QtSerialDevice hardware;
    Simulation simulation(commandLine.simulator, hardware);
    PortDirectory ports = commandLine.ports;
    if (commandLine.simulate) {
        std::string error;
        if (!simulation.start(ports, error)) {
            std::cerr << kProgram << ": --simulate: " << error << std::endl;
            return kExitUsage;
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
    console.OpenPort();
    if (console.state.portOpen != 1) {
        std::cerr << kProgram << ": " << openFailure << std::endl;
        return kExitUsage;
    }
    console.PurgePort();

    QJSEngine engine;
    ScriptApi api(engine, console, handlers, window, sleepMs);
    if (commandLine.simulate)
        api.setSimulatorCommand(
            [&simulation](std::string_view line) { return simulation.command(std::string(line)); });
    ScriptRunner runner(engine, std::cout, std::cerr, isatty(STDERR_FILENO) == 1);
    runner.install(api);
    const int status = runner.run(program, commandLine.scriptPath);
    if (status != kExitUsage && junitFile.isOpen()) {
        const QFileInfo script(commandLine.scriptPath);
        junitFile.write(
            junitReport(script.completeBaseName(), script.fileName(), runner.results()));
        if (!junitFile.commit()) {
            reportJunitFailure(junitFile);
            return kExitUsage;
        }
    }
    console.ClosePort();
    return status;
}

} // namespace drova
