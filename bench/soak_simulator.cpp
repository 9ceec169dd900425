// SPDX-License-Identifier: GPL-3.0-or-later
// Soak of the continuous vector mode against the simulated controller: the window's handlers on
// their timers, the simulator on its own thread behind a pseudo-terminal, through many
// full/empty cycles of its command memory. Prints the vectors sent, acknowledged and received by
// the simulator, those sent while the memory was reported full (must be 0), and how resident
// memory grew between two points of the run.
#include "bench_support.h"
#include "command_handlers.h"
#include "process_figures.h"
#include "recording_window.h"
#include "simulator_console.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QTimer>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <string>
#include <unistd.h>

using namespace drova;
using drova::test::residentKib;

namespace {

constexpr int kDefaultVectors = 10000;

// The simulator must execute more slowly than the console sends, so that its memory fills.
constexpr int kDefaultRate = 200;
// The window's timers are 100 ms and 40 ms; the soak runs them faster to compress the hours.
constexpr int kDefaultTimer2Ms = 2;
// Timer1 runs at 40 % of Timer2's interval, as 40 ms to 100 ms in the window.
constexpr int kTimer1Percent = 40;
// With the default tick of 2 ms, Timer1 gets 2 * 40 / 100 = 0, raised to 1 ms; a 10 ms tick gives
// 4 ms.
constexpr int kPercent = 100;
// Resident memory is first sampled at vector 1000, or at N if smaller, so growth during startup is
// left out of the growth measured.
constexpr int kDefaultFirstMark = 1000;
constexpr int kSettleMs = 300;
// Growth must stay under 1024 KiB for the run to pass.
constexpr int kKibPerMib = 1024;
constexpr double kMillisecondsPerSecond = 1000.0;
// Only writes and exchanges whose frame starts with this prefix are counted as vectors.
const std::string_view kVectorPrefix = "L1";

// Counts what crosses the line from the console's side.
class Tally final
{
public:
    // Keeps a reference to the console's state, which must outlive the tally.
    explicit Tally(const ConsoleState &state)
        : m_state(state)
    {}

    // memoryFull is read at the moment of the write, so a vector written while the console still
    // holds the memory as full counts in sentWhileFull.
    void bytesWritten(std::string_view bytes)
    {
        if (!bytes.starts_with(kVectorPrefix))
            return;
        ++sent;
        if (m_state.memoryFull != 0)
            ++sentWhileFull;
    }
    // Counts only vector exchanges that ended on a carriage return with a non-empty reply; an
    // empty reply or any other end is not an acknowledgment.
    void exchangeEnded(std::string_view frame, std::string_view reply, ReplyEnd end)
    {
        if (frame.starts_with(kVectorPrefix) && end == ReplyEnd::CarriageReturn && !reply.empty())
            ++acknowledged;
    }

    int sent = 0;
    int sentWhileFull = 0;
    int acknowledged = 0;

private:
    const ConsoleState &m_state;
};

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    bench::describe(parser, "Soak of the continuous mode against the simulator.");
    const QCommandLineOption vectorsOption
        = bench::vectorsOption("Vectors to send.", kDefaultVectors);
    const QCommandLineOption memoryOption({"m", "memory"},
                                          "Simulator memory entries.",
                                          "M",
                                          QString::number(drova::kDefaultMemoryEntries));
    const QCommandLineOption rateOption(
        {"r", "rate"}, "Simulator vectors per second.", "R", QString::number(kDefaultRate));
    const QCommandLineOption intervalOption({"t", "tick-ms"},
                                            "Interval of the sending timer.",
                                            "MS",
                                            QString::number(kDefaultTimer2Ms));
    parser.addOptions({vectorsOption, memoryOption, rateOption, intervalOption});
    parser.process(app);
    const int vectors = parser.value(vectorsOption).toInt();
    // A tick of 0, or text that is not a number (toInt gives 0), becomes 1 ms.
    const int tickMs = std::max(1, parser.value(intervalOption).toInt());
    const int firstMark = std::min(kDefaultFirstMark, vectors);

    SimulatorOptions options;
    options.memoryEntries = parser.value(memoryOption).toInt();
    options.vectorsPerSecond = parser.value(rateOption).toInt();
    // The soak compresses time; the line's pace would stretch it back.
    options.lineRateBaud = 0;
    PtyServer server(options);
    std::atomic<int> simulatorReceived{0};
    std::atomic<int> simulatorRefused{0};
    std::atomic<int> fullReports{0};
    std::atomic<int> emptyReports{0};
    // Lines are classified by substring: an rx line whose quoted frame starts with L1 is a
    // received vector; only tx lines go on to the checks for ERR and the two markers, so the same
    // text in an rx line is not counted.
    server.setLog([&](const std::string &line) {
        if (line.find(" rx \"L1") != std::string::npos)
            ++simulatorReceived;
        if (line.find(" tx \"") == std::string::npos)
            return;
        if (line.find("ERR") != std::string::npos)
            ++simulatorRefused;
        if (line.find("<03>") != std::string::npos)
            ++fullReports;
        if (line.find("<02>") != std::string::npos)
            ++emptyReports;
    });
    bench::SimulatorConsole simulated;
    Console &console = simulated.console;
    // Connected before the port opens, so every write and exchange of the run is tallied.
    Tally tally(console.state);
    QObject::connect(&console, &Console::bytesWritten, [&tally](const std::string &bytes) {
        tally.bytesWritten(bytes);
    });
    QObject::connect(&console,
                     &Console::exchangeEnded,
                     [&tally](const std::string &frame, const std::string &reply, ReplyEnd end) {
                         tally.exchangeEnded(frame, reply, end);
                     });
    if (!simulated.open(server))
        return 1;
    CommandHandlers handlers(console);

    QTimer timer1;
    QTimer timer2;
    timer1.setTimerType(Qt::PreciseTimer);
    timer2.setTimerType(Qt::PreciseTimer);
    timer1.setInterval(std::max(1, tickMs * kTimer1Percent / kPercent));
    timer2.setInterval(tickMs);
    // -1 means not measured yet and doubles as the guard that takes the first sample once.
    long rssAtMark = -1;
    long rssAtEnd = -1;
    QObject::connect(&timer1, &QTimer::timeout, &app, [&] {
        test::press(handlers, simulated.window, "Timer1");
    });
    QObject::connect(&timer2, &QTimer::timeout, &app, [&] {
        test::press(handlers, simulated.window, "Timer2");
        if (rssAtMark < 0 && console.state.vectorCount >= firstMark)
            rssAtMark = residentKib();
        // timer2.stop() ends the ticks, so this block runs once: the last sample, Button20 to
        // switch the mode off, and a quit after the settle delay.
        if (console.state.vectorCount >= vectors && timer2.isActive()) {
            rssAtEnd = residentKib();
            test::press(handlers, simulated.window, "Button20");
            timer2.stop();
            QTimer::singleShot(kSettleMs, &app, &QCoreApplication::quit);
        }
    });

    const auto started = std::chrono::steady_clock::now();
    // Button20 switches the continuous mode on before either timer starts.
    test::press(handlers, simulated.window, "Button20");
    timer1.start();
    timer2.start();
    app.exec();
    // The settle delay between the last vector and the quit is taken off the elapsed time.
    const double elapsed
        = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count()
          - kSettleMs / kMillisecondsPerSecond;
    server.stop();

    std::printf("simulator: memory %d entries, %d vectors/s; sending tick %d ms\n",
                options.memoryEntries,
                options.vectorsPerSecond,
                tickMs);
    std::printf("vectors sent:                        %d\n", tally.sent);
    std::printf("vectors acknowledged:                %d\n", tally.acknowledged);
    std::printf("vectors received by the simulator:   %d\n", int(simulatorReceived));
    std::printf("count in Panel9:                     %s\n",
                simulated.window.captions[Caption::VectorCount].c_str());
    std::printf("sent while memory reported full:     %d (must be 0)\n", tally.sentWhileFull);
    std::printf("refused by the simulator:            %d (must be 0)\n", int(simulatorRefused));
    std::printf("full/empty cycles:                   %d full, %d empty\n",
                int(fullReports),
                int(emptyReports));
    // A sample that was never taken prints as -1.
    std::printf("resident memory at vector %d:     %ld KiB\n", firstMark, rssAtMark);
    std::printf("resident memory at vector %d:    %ld KiB\n", vectors, rssAtEnd);
    std::printf("growth:                              %ld KiB (goal under %d KiB)\n",
                rssAtEnd - rssAtMark,
                kKibPerMib);
    std::printf("elapsed:                             %.1f s\n", elapsed);

    // E.g. 52000 KiB at the first sample and 52800 KiB at the end give 800 KiB of growth, under
    // the limit; every count must also equal N, with nothing sent while full and nothing refused.
    const bool sound = tally.sent == vectors && tally.acknowledged == vectors
                       && simulatorReceived == vectors && tally.sentWhileFull == 0
                       && simulatorRefused == 0 && rssAtEnd - rssAtMark < kKibPerMib;
    return sound ? 0 : 1;
}
