// SPDX-License-Identifier: GPL-3.0-or-later
// The chaos soak's seeded schedule of fault switches.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace drova::test {

// One fault switch of the chaos soak, due `atMs` after the start of the run.
struct ScheduledSwitch
{
    int64_t atMs = 0;
    // A line as drova-sim's standard input takes it: "silent 800", "refuse on", "drop 1200".
    std::string line;

    bool operator==(const ScheduledSwitch &) const = default;
};

// The faults of a bad cable in a noisy cabinet, all of them, in any order: every few hundred
// milliseconds one more is switched. Silence, garbage, answers without their CR, refusal and
// answers later than the console's 3 s wait, the memory resized and the rate changed, and the
// line dropped for a while. A fault that stays on (no CR, refusal, the long delay) is switched
// off again later, so that several of them overlap now and then. The same seed gives the same
// schedule on every machine: the generator and its arithmetic are fixed, no library
// distribution is used.
std::vector<ScheduledSwitch> chaosSchedule(uint32_t seed, int64_t durationMs);

// The word that names a switch's fault: "silent", "no-cr", "drop", ...
std::string switchName(const std::string &line);

} // namespace drova::test
