// SPDX-License-Identifier: GPL-3.0-or-later
// The statistics of the exchanges: counts and wait times per command kind, and the memory's cycles.
#pragma once

#include "console.h"
#include "outcome.h"

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace drova {

// Wait times in whole milliseconds, kept as a count per value: exact medians and percentiles in
// memory bounded by the number of distinct waits, however many exchanges there are.
class WaitDistribution
{
public:
    void add(int64_t ms)
    {
        ++m_counts[ms];
        ++m_total;
    }
    int64_t count() const { return m_total; }
    // Nearest rank: the smallest value that at least `fraction` of the samples do not exceed,
    // so always a wait that occurred; 0 without samples.
    int64_t percentile(double fraction) const;
    int64_t median() const { return percentile(kMedian); }
    int64_t maximum() const { return m_counts.empty() ? 0 : m_counts.rbegin()->first; }
    // Milliseconds to how often they occurred, ascending.
    const std::map<int64_t, int64_t> &counts() const { return m_counts; }

    static constexpr double kMedian = 0.5;
    static constexpr double kP99 = 0.99;

private:
    std::map<int64_t, int64_t> m_counts;
    int64_t m_total = 0;
};

// What the console learned about one kind of command.
struct CommandKindFigures
{
    int64_t count = 0;
    // How many ended so, by outcome; they add up to `count`.
    std::array<int64_t, kOutcomeCount> outcomes{};
    int64_t outcome(Outcome which) const { return outcomes[outcomeIndex(which)]; }
    // The commands that went to the line: all but those refused with the port closed.
    int64_t sent() const { return count - outcome(Outcome::PortClosed); }
    // Waits of the exchanges whose command went out (not those refused with the port closed).
    WaitDistribution waits;
};

// The memory's full/empty cycles as the bytes read report them: 0x03 fills, 0x02 empties.
struct MemoryCycles
{
    int64_t completed = 0;
    // How long the memory stayed full, per completed cycle.
    WaitDistribution fullDurations;
    bool fullNow = false;
};

// Timing of the exchanges per command kind and the memory's cycles, fed by the same exchange
// and line events as the wire log. No widgets: the traffic window and the script runner read it.
class ExchangeStatistics
{
public:
    // Counted by the outcome that the console gave the exchange; `reply` plays no part.
    void addExchange(std::string_view frame,
                     std::string_view reply,
                     ReplyEnd end,
                     int64_t waitedMs,
                     const ExchangeOutcome &outcome);
    // Bytes read at `atMs` on the console's clock; only their memory bytes count here.
    void addBytesRead(std::string_view bytes, int64_t atMs);
    void clear();

    // Keyed by commandKind(); an empty key is a wait that followed no command.
    const std::map<std::string, CommandKindFigures, std::less<>> &commandKinds() const
    {
        return m_kinds;
    }
    const MemoryCycles &memoryCycles() const { return m_memory; }
    // Grows with every change, so that a reader can tell whether to redraw.
    uint64_t revision() const { return m_revision; }

    // The command without its terminator and its numbers: "#S200\x01" is "#S", "@LX\r" is "@L",
    // "L1,x400\x01" is "L1", "#E1,600,0" is "#E1", "A05" is "A".
    static std::string commandKind(std::string_view frame);

private:
    std::map<std::string, CommandKindFigures, std::less<>> m_kinds;
    MemoryCycles m_memory;
    int64_t m_fullSinceMs = 0;
    uint64_t m_revision = 0;
};

} // namespace drova
