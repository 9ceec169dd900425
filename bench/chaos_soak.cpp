// SPDX-License-Identifier: GPL-3.0-or-later
// The chaos soak: the console core streams vectors and asks queries against the simulated
// controller on a pseudo-terminal while a seeded schedule switches every fault of the line, for
// as long as asked. Prints the seed first, then the figures and every rule of the books, held
// or broken; exit code 1 when one broke. The same seed gives the same schedule of faults.
#include "chaos_soak.h"
#include "bench_support.h"
#include "chaos_schedule.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>

#include <cstdio>
#include <fstream>
#include <random>

using namespace drova;

namespace {

// Default of --seconds; the run lasts this long unless told otherwise.
constexpr int kDefaultSeconds = 60;
// This is a 64-bit constant, so the product with an int number of seconds is computed in 64 bits:
// 3,000,000 seconds gives 3,000,000,000 ms without overflowing an int.
constexpr int64_t kMillisecondsPerSecond = 1000;

// The books of a run kept with --keep, checked again: the counts that the run printed
// (chaos_vectors_sent, the simulator's drops) are given, the ledgers are read from `directory`.
int checkKept(const QString &directory, const test::ChaosCounts &counts)
{
    // Joins a ledger's name onto the kept directory, e.g. "run" and "wire.log" give
    // "run/wire.log", as a std::string that std::ifstream can open.
    const auto file = [&directory](const char *name) {
        return QDir(directory).filePath(QString::fromLatin1(name)).toStdString();
    };
    std::ifstream wireLog(file("wire.log"));
    std::ifstream writes(file("writes.ledger"));
    std::ifstream statistics(file("statistics.ledger"));
    std::ifstream simulatorFrames(file("simulator-frames.ledger"));
    // All four files must open before anything is checked; one missing gives exit code 2, the code
    // main also gives for bad arguments, kept apart from 1 for a broken rule.
    if (!wireLog || !writes || !statistics || !simulatorFrames) {
        std::fprintf(stderr, "--check: %s lacks the wire log or a ledger\n", qPrintable(directory));
        return 2;
    }
    // Filled by checkBooks as it reads the ledgers, then printed below.
    test::ChaosTotals totals;
    const std::vector<test::Invariant> invariants
        = test::checkBooks({wireLog, writes, statistics, simulatorFrames}, counts, totals);
    std::printf("chaos_exchanges: %lld\nchaos_frames_received_by_simulator: %lld\n"
                "chaos_frames_lost_in_drops: %lld\n",
                static_cast<long long>(totals.exchanges),
                static_cast<long long>(totals.simulatorFrames),
                static_cast<long long>(totals.lostInDrops));
    // Becomes false at the first broken rule and stays false, but the loop still prints every
    // rule, held or broken.
    bool held = true;
    for (const test::Invariant &invariant : invariants) {
        held = held && invariant.held;
        std::printf("invariant: %s: %s at exchange %lld: %s\n",
                    invariant.name.c_str(),
                    invariant.held ? "held" : "BROKEN",
                    static_cast<long long>(invariant.firstExchange),
                    invariant.detail.c_str());
    }
    // An empty list of rules counts as all held and gives 0.
    return held ? 0 : 1;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    bench::describe(parser, "Every fault of the line at once; the books checked.");
    const QCommandLineOption secondsOption(
        "seconds", "How long the faults go on.", "S", QString::number(kDefaultSeconds));
    // No default value: when --seed is absent a new seed is drawn from std::random_device.
    const QCommandLineOption seedOption("seed", "Seed of the schedule (default: a new one).", "N");
    const QCommandLineOption keepOption(
        "keep", "Write the wire log and the ledgers to DIR and leave them there.", "DIR");
    const QCommandLineOption scheduleOption("schedule", "Print the schedule of faults and exit.");
    const QCommandLineOption checkOption(
        "check", "Check the books kept in DIR again (with --vectors and --drops) and exit.", "DIR");
    // --vectors, --drops and --ended-during-drop only matter with --check, where they stand for
    // the counts the original run printed.
    const QCommandLineOption vectorsOption("vectors", "The run's chaos_vectors_sent.", "N", "0");
    const QCommandLineOption dropsOption("drops", "The simulator's drops in the run.", "N", "0");
    const QCommandLineOption endedOption("ended-during-drop", "The run ended with the line down.");
    parser.addOptions({secondsOption,
                       seedOption,
                       keepOption,
                       scheduleOption,
                       checkOption,
                       vectorsOption,
                       dropsOption,
                       endedOption});
    parser.process(app);
    // --check returns before --seconds is read or a seed drawn, so no seed is printed and
    // --seconds is not validated in this mode.
    if (parser.isSet(checkOption)) {
        const test::ChaosCounts counts{parser.value(vectorsOption).toLongLong(),
                                       parser.value(dropsOption).toLongLong(),
                                       parser.isSet(endedOption)};
        return checkKept(parser.value(checkOption), counts);
    }

    bool secondsRead = false;
    const int seconds = parser.value(secondsOption).toInt(&secondsRead);
    // Starts true because a drawn seed sets no flag; only a given --seed that does not read as an
    // unsigned number clears it.
    bool seedRead = true;
    test::ChaosOptions options;
    options.seed = parser.isSet(seedOption) ? parser.value(seedOption).toUInt(&seedRead)
                                            : std::random_device()();
    // A negative or non-numeric seed fails toUInt, so "0" is the smallest seed accepted; every
    // case shares one message and exit code 2.
    if (!secondsRead || seconds <= 0 || !seedRead) {
        std::fprintf(stderr, "--seconds takes a whole number above 0, --seed one from 0 up\n");
        return 2;
    }
    // E.g. the default 60 seconds gives 60000 ms.
    options.durationMs = seconds * kMillisecondsPerSecond;
    // Empty when --keep is not given.
    options.directory = parser.value(keepOption);

    // The seed is printed and flushed before the run, so it reaches stdout even if the run never
    // finishes; passing it back as --seed reproduces the same schedule.
    std::printf("chaos_seed: %u\n", options.seed);
    std::fflush(stdout);
    // --schedule prints each switch of chaosSchedule for this seed and duration, as milliseconds
    // and the line switched, and runs nothing.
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
    // Exit 0 when every rule of the report held, 1 otherwise.
    return report.allHeld() ? 0 : 1;
}
