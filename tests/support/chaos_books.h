// SPDX-License-Identifier: GPL-3.0-or-later
// The books of a chaos run: the rules they keep, checked against the wire log and the counts.
#pragma once

#include "outcome.h"

#include <array>
#include <cstdint>
#include <istream>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace drova::test {

// One rule that the books of a chaos run keep, and whether they kept it.
struct Invariant
{
    explicit Invariant(std::string rule)
        : name(std::move(rule))
    {}

    std::string name;
    bool held = true;
    // The first exchange at which it broke, counted from 1 as the wire log's exchange records
    // are; 0 where the rule is about the whole run.
    int64_t firstExchange = 0;
    // What broke, or what was counted when it held.
    std::string detail;

    // Keeps the first break only.
    void breakAt(int64_t exchange, std::string what)
    {
        if (!held)
            return;
        held = false;
        firstExchange = exchange;
        detail = std::move(what);
    }
};

// What the console itself wrote down while it ran, beside its wire log, each in the order it
// happened, one line each. The simulator's line is counted from 0: line N is the one it served
// after its Nth drop. Frames written are all alike for long runs, so only the line tells which
// of them a frame the simulator received can be.
//  - `writes`: every write handed to the device, "LINE ok HEX" or "LINE failed HEX" (the bytes
//    in hex; LINE the simulator's drops so far, taken before the write, which is the line that a
//    write that went through was given to), followed by kWrittenWhileFull when the console had
//    the memory reported full then;
//  - `statistics`: after every exchange, the command kind and the statistics' counts for it by
//    outcome, as `kind` TAB the kOutcomeCount numbers separated by blanks (an empty kind for a
//    wait that followed no command);
//  - `simulatorFrames`: every frame the simulator received, as LINE TAB the frame as its log
//    shows it (printableBytes()); LINE is how often its line had come back when it took the
//    frame, so that a frame still on its way when the line dropped keeps the line it came on.
struct ChaosLedgers
{
    std::istream &wireLog;
    std::istream &writes;
    std::istream &statistics;
    std::istream &simulatorFrames;
};

inline constexpr std::string_view kWrittenWhileFull = " full";

// What the console and the simulator counted outside the ledgers.
struct ChaosCounts
{
    // Vectors the continuous mode counted as sent (Panel9's counts added up).
    int64_t vectorsCounted = 0;
    // Times the simulator dropped the line (the number of its last line), and whether the line
    // was down when the run ended.
    int64_t simulatorDrops = 0;
    bool endedDuringDrop = false;
};

// What the wire log holds, counted while the books were checked.
struct ChaosTotals
{
    int64_t exchanges = 0;
    std::array<int64_t, kOutcomeCount> outcomes{};
    int64_t framesWritten = 0;
    int64_t vectorsWritten = 0;
    int64_t writesFailed = 0;
    int64_t losses = 0;
    int64_t returns = 0;
    // Frames written that the simulator never received because their line dropped under them:
    // the last ones written on a line that dropped.
    int64_t lostInDrops = 0;
    int64_t simulatorFrames = 0;
};

// The rules, in the order they are printed.
inline constexpr const char *kVectorsInLog = "every vector written is one out record";
inline constexpr const char *kOneOutcome = "every exchange has exactly one outcome";
inline constexpr const char *kStatisticsEqualLog = "the statistics equal the log";
inline constexpr const char *kNothingSentFullOrClosed
    = "no vector sent while full, nothing while the port was closed";
inline constexpr const char *kEveryLossReturns = "every loss has its return";
inline constexpr const char *kSimulatorReceived = "the simulator received what was written";

// Walks the wire log once, with the ledgers beside it, and checks every rule of the books on it.
// Memory stays small whatever the length of the run: nothing is held but the counts.
std::vector<Invariant>
checkBooks(const ChaosLedgers &ledgers, const ChaosCounts &counts, ChaosTotals &totals);

} // namespace drova::test
