// SPDX-License-Identifier: GPL-3.0-or-later
// The chaos soak: the console core against the simulated controller on a pseudo-terminal under a
// seeded schedule of faults.
#pragma once

#include "chaos_books.h"

#include <QString>

#include <cstdint>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace drova::test {

struct ChaosOptions
{
    uint32_t seed = 1;
    int64_t durationMs = 60000;
    // Where the wire log and the ledgers are written and left; empty: a temporary directory,
    // removed at the end.
    QString directory;
    // Whether resident memory is held to the rule: not under a sanitizer, whose quarantine keeps
    // what is freed.
    bool measuresMemory = true;
};

struct ChaosReport
{
    uint32_t seed = 0;
    int64_t elapsedMs = 0;
    // The books' rules, then resident memory and the processor during drops.
    std::vector<Invariant> invariants;
    ChaosTotals totals;
    // Switches given, by the fault's name; a switch that the simulator refused is a failure
    // of the run (refusedSwitch names it).
    std::map<std::string, int64_t> switches;
    std::string refusedSwitch;
    int64_t vectorsCounted = 0;
    int64_t residentAtMarkKib = 0;
    int64_t residentAtEndKib = 0;
    double dropSeconds = 0;
    double dropCpuSeconds = 0;
    // From the simulator's line back to the console's port open again, per return.
    std::vector<int64_t> returnMs;
    // Where the wire log and the ledgers are, when they were kept.
    QString directory;

    bool allHeld() const;
    int64_t switchCount() const;
};

// The console core (Console, CommandHandlers and the continuous mode, the wire log, the
// statistics) against the simulated controller on a pseudo-terminal, for a while: an
// acknowledgment-paced stream of vectors with queries between, while a seeded schedule
// (chaosSchedule()) switches the simulator's faults. At the end the books are checked
// (checkBooks()), and resident memory and the processor share during the drops.
ChaosReport runChaosSoak(const ChaosOptions &options);

// The figures and every rule, held or broken, one line each (the seed is the caller's to print
// first, so that a run that never ends has shown it): "chaos_NAME: VALUE" and
// "invariant: RULE: held (...)" or "invariant: RULE: BROKEN at exchange N, seed S: ...".
void printChaosReport(const ChaosReport &report, std::FILE *out);

} // namespace drova::test
