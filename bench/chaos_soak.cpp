// The chaos soak: the console core streams vectors and asks queries against the simulated
// controller on a pseudo-terminal while a seeded schedule switches every fault of the line, for
// as long as asked. Prints the seed first, then the figures and every rule of the books, held
// or broken; exit code 1 when one broke. The same seed gives the same schedule of faults.
#include "chaos_soak.h"
#include "chaos_schedule.h"

#include <QCommandLineParser>
#include <QCoreApplication>

#include <cstdio>
#include <random>

using namespace drova;

namespace {

constexpr int kDefaultSeconds = 60;
constexpr int64_t kMillisecondsPerSecond = 1000;

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.setApplicationDescription("Every fault of the line at once; the books checked.");
    parser.addHelpOption();
    const QCommandLineOption secondsOption(
        "seconds", "How long the faults go on.", "S", QString::number(kDefaultSeconds));
    const QCommandLineOption seedOption("seed", "Seed of the schedule (default: a new one).", "N");
    const QCommandLineOption keepOption(
        "keep", "Write the wire log and the ledgers to DIR and leave them there.", "DIR");
    const QCommandLineOption scheduleOption("schedule", "Print the schedule of faults and exit.");
    parser.addOptions({secondsOption, seedOption, keepOption, scheduleOption});
    parser.process(app);

    bool secondsRead = false;
    const int seconds = parser.value(secondsOption).toInt(&secondsRead);
    bool seedRead = true;
    test::ChaosOptions options;
    options.seed = parser.isSet(seedOption) ? parser.value(seedOption).toUInt(&seedRead)
                                            : std::random_device()();
    if (!secondsRead || seconds <= 0 || !seedRead) {
        std::fprintf(stderr, "--seconds takes a whole number above 0, --seed one from 0 up\n");
        return 2;
    }
    options.durationMs = seconds * kMillisecondsPerSecond;
    options.directory = parser.value(keepOption);

    std::printf("chaos_seed: %u\n", options.seed);
    std::fflush(stdout);
    if (parser.isSet(scheduleOption)) {
        for (const test::ScheduledSwitch &scheduled :
             test::chaosSchedule(options.seed, options.durationMs)) {
            std::printf(
                "%lld %s\n", static_cast<long long>(scheduled.atMs), scheduled.line.c_str());
        }
        return 0;
    }
    const test::ChaosReport report = test::runChaosSoak(options);
    printChaosReport(report, stdout);
    return report.allHeld() ? 0 : 1;
}
