// SPDX-License-Identifier: GPL-3.0-or-later
// The continuous mode's stream against the simulated controller through a pseudo-terminal, at
// the pace of the acknowledgments (or of a tick): vectors per second and the console's
// processor time per vector. Checks the counts as well: every vector sent is acknowledged and
// received, none refused, none sent while the memory was reported full; exit code 1 if not.
#include "bench_support.h"
#include "continuous_mode.h"
#include "process_figures.h"
#include "simulator_console.h"
#include "simulator_option_table.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QThread>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <string>

using namespace drova;

namespace {

// Vectors sent when --vectors is not given.
constexpr int kDefaultVectors = 2000;
// Passed to the stream's run as its stall limit, in ms.
constexpr int kStallLimitMs = 10000;
constexpr double kMillisecondsPerSecond = 1000.0;
constexpr double kMicrosecondsPerSecond = 1e6;

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    bench::describe(parser, "The continuous mode's stream against the simulator.");
    const QCommandLineOption vectorsOption
        = bench::vectorsOption("Vectors to send.", kDefaultVectors);
    // "ack" is the default; a value ContinuousPace::parse cannot read leaves pace empty and ends
    // the run with exit code 2.
    const QCommandLineOption paceOption(
        "pace", "Milliseconds a vector, or ack.", "PACE", QStringLiteral("ack"));
    const QCommandLineOption labelOption(
        "label", "Prefix of the figures printed.", "NAME", QStringLiteral("stream"));
    parser.addOptions({vectorsOption, paceOption, labelOption});
    // The simulator's options share this parser and are read after process(); a bad value prints
    // its error and exits with 2.
    addSimulatorOptions(parser);
    parser.process(app);

    SimulatorOptions options;
    if (std::string error; !readSimulatorOptions(parser, options, error)) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 2;
    }
    const int vectors = parser.value(vectorsOption).toInt();
    const auto pace = ContinuousPace::parse(parser.value(paceOption).toStdString());
    const std::string label = parser.value(labelOption).toStdString();
    // vectors of 0 or below, including text that toInt reads as 0, is rejected with the pace.
    if (!pace || vectors <= 0) {
        std::fprintf(stderr, "wrong --pace or --vectors\n");
        return 2;
    }

    PtyServer server(options);
    std::atomic<int> received{0};
    // Counts frames starting with L1 that the simulator's log shows as received.
    server.setLog([&](const std::string &line) {
        if (line.find(" rx \"L1") != std::string::npos)
            ++received;
    });
    bench::SimulatorConsole simulated;
    if (!simulated.open(server))
        return 1;
    Console &console = simulated.console;
    CommandHandlers handlers(console);
    // The stream waits by QThread::msleep, which blocks the calling thread for the given
    // milliseconds.
    ContinuousStream stream(console, handlers, [](int ms) { QThread::msleep(ms); });

    // Processor time is taken only around the stream's run, so setup is left out; it is divided by
    // the vectors sent.
    const double cpuBefore = test::threadCpuSeconds();
    const ContinuousTally tally = stream.run(
        vectors, startValues(continuousAxesInputs(), console.state), *pace, kStallLimitMs);
    const double cpuSeconds = test::threadCpuSeconds() - cpuBefore;
    server.stop();

    const double seconds = static_cast<double>(tally.elapsedMs) / kMillisecondsPerSecond;
    // Prints one figure as label_name: value, e.g. "stream_sent: 2000" with the default label.
    const auto figure = [&label](const char *name, const std::string &value) {
        std::printf("%s_%s: %s\n", label.c_str(), name, value.c_str());
    };
    const auto number = [](double value, int decimals) {
        return QString::number(value, 'f', decimals).toStdString();
    };
    // E.g. 2000 vectors sent in 4000 ms give 500.0.
    figure("vectors_per_second", number(tally.sent / seconds, 1));
    figure("cpu_us_per_vector", number(cpuSeconds * kMicrosecondsPerSecond / tally.sent, 1));
    figure("sent", std::to_string(tally.sent));
    figure("acknowledged", std::to_string(tally.acknowledged));
    figure("received", std::to_string(received));
    figure("refused", std::to_string(tally.refused));
    figure("sent_while_full", std::to_string(tally.sentWhileFull));
    figure("full_cycles", std::to_string(tally.fullCycles));

    // Exit 0 only when sent, acknowledged and received all equal N, with no refusal and nothing
    // sent while full.
    const bool sound = tally.sent == vectors && tally.acknowledged == vectors && received == vectors
                       && tally.refused == 0 && tally.sentWhileFull == 0;
    return sound ? 0 : 1;
}
