// SPDX-License-Identifier: GPL-3.0-or-later
// drova-run beside the console: processor time per vector of an acknowledgment-paced stream
// against the simulator (drova-sim on a pseudo-terminal, and served inside the program with
// --simulate), and how soon a script sees a pulled device back, while it sleeps and while it
// sends one command after the other.
#include "bench_support.h"
#include "main_window.h"
#include "pluggable_link.h"
#include "process_figures.h"
#include "qt_serial_device.h"
#include "simulation.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCommandLineParser>
#include <QDateTime>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

using namespace drova;
using drova::bench::figure;

namespace {

constexpr int kDefaultVectors = 1000;
constexpr int kReturns = 10;
constexpr int kWaitMs = 120000;
constexpr int kPollMs = 5;
constexpr double kMicrosecondsPerSecond = 1e6;
// The simulator as the stream figures of bench/run.sh run it: the memory never fills.
const QStringList kSimulatorOptions{"--memory", "99", "--rate", "1000"};

SimulatorOptions simulatorOptions()
{
    SimulatorOptions options;
    options.memoryEntries = kMaxMemoryEntries;
    options.vectorsPerSecond = kMaxVectorsPerSecond;
    return options;
}

// Runs a program to its end; its processor time (user and system, every thread) in seconds,
// or a negative number when it failed.
double childCpuSeconds(const QStringList &arguments)
{
    std::vector<std::string> encoded;
    for (const QString &argument : arguments)
        encoded.push_back(argument.toLocal8Bit().toStdString());
    const test::ChildFigures figures = test::runChild(encoded);
    return figures.exitCode == 0 ? figures.cpuSeconds : -1;
}

// drova-run's processor time per vector: a run of N vectors less a run of none.
double drovaRunCpuPerVector(const QString &program,
                            const QStringList &options,
                            const QTemporaryDir &dir,
                            int vectors)
{
    const double none = childCpuSeconds(QStringList{program} + options
                                        + QStringList{bench::streamScript(dir, 0)});
    const double all = childCpuSeconds(QStringList{program} + options
                                       + QStringList{bench::streamScript(dir, vectors)});
    if (none < 0 || all < 0)
        return -1;
    return (all - none) / vectors;
}

// The console's window in its continuous mode at the acknowledgment pace: processor time of
// the whole process per vector, from the click on "Dauerbetrieb" to the Nth vector.
double consoleCpuPerVector(WindowEnvironment environment, int vectors)
{
    environment.continuousPace = ContinuousPace::onAcknowledgment();
    TForm1 window(std::move(environment));
    window.showMaximized();
    QCoreApplication::processEvents();
    auto *button = window.findChild<QAbstractButton *>(QStringLiteral("Button20"));
    const ConsoleState &state = window.console().state;
    const double before = test::processCpuSeconds();
    button->click();
    QElapsedTimer timer;
    timer.start();
    while (state.vectorCount < vectors && timer.elapsed() < kWaitMs)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    const double used = test::processCpuSeconds() - before;
    const int sent = state.vectorCount;
    button->click();
    return sent >= vectors ? used / sent : -1;
}

// Times from a plug back to the script's first sight of the port open, in ms, sorted.
std::vector<double> returnDelays(const QString &program, const QTemporaryDir &dir, bool duringSleep)
{
    const QString path = dir.filePath(QStringLiteral("return.js"));
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return {};
    // The peer answers every frame with "OK", and the port is closed until it is back: the
    // status query expects neither.
    const QString wait
        = duringSleep ? QStringLiteral("waitPortOpen(20000);")
                      : QStringLiteral("while (!portOpen())\n"
                                       "      status({allow: ['port closed', 'wrong reply']});");
    file.write(QStringLiteral("test('returns', function () {\n"
                              "  for (var i = 0; i < %1; ++i) {\n"
                              "    log('pull');\n"
                              "    while (portOpen()) sleep(5);\n"
                              "    log('plug');\n"
                              "    %2\n"
                              "    log('back ' + Date.now());\n"
                              "  }\n"
                              "});\n")
                   .arg(kReturns)
                   .arg(wait)
                   .toUtf8());
    file.close();

    test::PluggableLink link;
    QProcess process;
    process.start(program, {"--device", QString::fromStdString("COM1=" + link.path()), path});
    std::vector<double> delays;
    qint64 pluggedAt = 0;
    QByteArray out;
    while (process.state() != QProcess::NotRunning || process.bytesAvailable() > 0) {
        // Every command is answered at once, so that a wait for a reply takes no time.
        for (const char byte : link.peer().drain()) {
            if (byte == '\r')
                link.peer().send("OK\r");
        }
        process.waitForReadyRead(kPollMs);
        out += process.readAllStandardOutput();
        for (qsizetype end = out.indexOf('\n'); end >= 0; end = out.indexOf('\n')) {
            const QByteArray line = out.left(end);
            out.remove(0, end + 1);
            if (line == "# pull") {
                link.unplug();
            } else if (line == "# plug") {
                QThread::msleep(kPollMs);
                pluggedAt = QDateTime::currentMSecsSinceEpoch();
                link.plugBack();
            } else if (line.startsWith("# back ")) {
                delays.push_back(static_cast<double>(line.mid(7).toLongLong() - pluggedAt));
            }
        }
    }
    std::sort(delays.begin(), delays.end());
    return process.exitCode() == 0 && delays.size() == kReturns ? delays : std::vector<double>{};
}

} // namespace

int main(int argc, char *argv[])
{
    QApplication application(argc, argv);
    QCommandLineParser parser;
    bench::describe(parser, "drova-run beside the console.");
    const QCommandLineOption vectorsOption
        = bench::vectorsOption("Vectors a stream.", kDefaultVectors);
    const QCommandLineOption runOption("drova-run", "The drova-run program.", "PATH");
    const QCommandLineOption simOption("drova-sim", "The drova-sim program.", "PATH");
    parser.addOptions({vectorsOption, runOption, simOption});
    parser.process(application);
    const int vectors = parser.value(vectorsOption).toInt();
    const QString drovaRun = parser.value(runOption);
    QTemporaryDir dir;
    if (vectors <= 0 || drovaRun.isEmpty() || parser.value(simOption).isEmpty()) {
        std::fprintf(stderr, "give -n N, --drova-run PATH and --drova-sim PATH\n");
        return 2;
    }

    // drova-sim on its pseudo-terminal, for the console and for drova-run in turn.
    QProcess simulator;
    simulator.start(parser.value(simOption), kSimulatorOptions);
    if (!simulator.waitForReadyRead(kWaitMs)) {
        std::fprintf(stderr, "drova-sim did not start\n");
        return 1;
    }
    const QString device = QString::fromLocal8Bit(simulator.readLine()).trimmed();
    WindowEnvironment onPty;
    onPty.ports.setDevicePath(kFirstPortNumber, device.toStdString());
    const double console = consoleCpuPerVector(std::move(onPty), vectors);
    const double run = drovaRunCpuPerVector(drovaRun, {"--device", "COM1=" + device}, dir, vectors);
    simulator.kill();
    simulator.waitForFinished(kWaitMs);

    QtSerialDevice hardware;
    Simulation simulation(simulatorOptions(), hardware);
    WindowEnvironment inProcess;
    std::string error;
    if (!simulation.start(inProcess.ports, error)) {
        std::fprintf(stderr, "simulator: %s\n", error.c_str());
        return 1;
    }
    inProcess.device = &simulation.device();
    const double consoleSimulated = consoleCpuPerVector(std::move(inProcess), vectors);
    simulation.stop();
    const double runSimulated = drovaRunCpuPerVector(
        drovaRun, QStringList{"--simulate"} + kSimulatorOptions, dir, vectors);

    const std::vector<double> sleeping = returnDelays(drovaRun, dir, true);
    const std::vector<double> sending = returnDelays(drovaRun, dir, false);
    if (console <= 0 || run <= 0 || consoleSimulated <= 0 || runSimulated <= 0 || sleeping.empty()
        || sending.empty()) {
        std::fprintf(stderr, "a run failed\n");
        return 1;
    }
    figure("run_stream_console_cpu_us_per_vector", console * kMicrosecondsPerSecond);
    figure("run_stream_cpu_us_per_vector", run * kMicrosecondsPerSecond);
    figure("run_stream_ratio", run / console, 2);
    figure("run_simulate_console_cpu_us_per_vector", consoleSimulated * kMicrosecondsPerSecond);
    figure("run_simulate_cpu_us_per_vector", runSimulated * kMicrosecondsPerSecond);
    figure("run_simulate_ratio", runSimulated / consoleSimulated, 2);
    figure("run_return_sleep_median_ms", sleeping[sleeping.size() / 2]);
    figure("run_return_sleep_worst_ms", sleeping.back());
    figure("run_return_commands_median_ms", sending[sending.size() / 2]);
    figure("run_return_commands_worst_ms", sending.back());
    return 0;
}
