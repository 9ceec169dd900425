// SPDX-License-Identifier: GPL-3.0-or-later
// What the fault options and switches do to the simulated controller's answers and moves.
#pragma once

#include "simulator_options.h"

#include <cstdint>
#include <optional>
#include <random>
#include <string>

namespace drova {

// A reply as the faults let it go: its bytes and when they start.
struct FaultedReply
{
    std::string bytes;
    int64_t atUs = 0;
};

// What the fault options (SimulatorOptions) and the switches made at run time do to the
// controller: answers kept back (silent), garbled, sent with garbage, without CR or late, and
// moves refused. Times are microseconds.
class SimulatorFaults
{
public:
    // Reads the faults that options switch from `options` at each answer.
    explicit SimulatorFaults(const SimulatorOptions &options);

    // An answer without its CR, due at `atUs`, as it goes out; nullopt while silent.
    std::optional<FaultedReply> shape(std::string bytes, int64_t atUs);

    // Nothing is sent before `untilUs`.
    void silenceUntil(int64_t untilUs) { m_silentUntilUs = untilUs; }
    // The next answer comes as garbage.
    void garbleNext() { m_garbleNext = true; }
    void setRefusingMoves(bool refusing) { m_refuseMoves = refusing; }
    bool refusesMoves() const { return m_refuseMoves; }

private:
    std::string garbageRun();

    const SimulatorOptions &m_options;
    int64_t m_silentUntilUs = 0;
    bool m_garbleNext = false;
    bool m_refuseMoves = false;
    unsigned m_answersSent = 0;
    std::minstd_rand m_random;
};

} // namespace drova
