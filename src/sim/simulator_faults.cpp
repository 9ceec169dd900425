// SPDX-License-Identifier: GPL-3.0-or-later
// What the fault options and switches do to the simulated controller's answers and moves.
#include "simulator_faults.h"

#include "paced_line.h"
#include "protocol_bytes.h"

namespace drova {

namespace {

// Garbage comes in place of every this-many-th answer; before the others.
constexpr unsigned kGarbageReplacesEvery = 4;
constexpr int kGarbageMinBytes = 3;
constexpr int kGarbageMaxBytes = 6;
constexpr int kFirstHighByte = 0x80;
constexpr int kLastByte = 0xFF;
// Fixed, so that a run with garbage can be repeated byte for byte.
constexpr unsigned kGarbageSeed = 0x5EED;

} // namespace

SimulatorFaults::SimulatorFaults(const SimulatorOptions &options)
    : m_options(options)
    , m_random(kGarbageSeed)
{}

std::optional<FaultedReply> SimulatorFaults::shape(std::string bytes, int64_t atUs)
{
    if (m_options.silent || atUs < m_silentUntilUs)
        return std::nullopt;
    if (m_garbleNext) {
        m_garbleNext = false;
        bytes = garbageRun();
    }
    if (!m_options.withoutCr)
        bytes += kCarriageReturn;
    if (m_options.garbage) {
        ++m_answersSent;
        if (m_answersSent % kGarbageReplacesEvery == 0)
            bytes = garbageRun();
        else
            bytes = garbageRun() + bytes;
    }
    return FaultedReply{std::move(bytes),
                        atUs + int64_t{m_options.answerDelayMs} * kSimMicrosecondsPerMillisecond};
}

std::string SimulatorFaults::garbageRun()
{
    // Never CR, 0x02 or 0x03: garbage ends no reply and fakes no memory state.
    const auto allowed = [](int byte) {
        return byte != kCarriageReturn && byte != kMemoryEmptyByte && byte != kMemoryFullByte;
    };
    std::uniform_int_distribution<int> length(kGarbageMinBytes, kGarbageMaxBytes);
    std::uniform_int_distribution<int> anyByte(0, kLastByte);
    std::uniform_int_distribution<int> highByte(kFirstHighByte, kLastByte);

    std::string run(static_cast<std::size_t>(length(m_random)), '\0');
    for (char &byte : run) {
        int value = anyByte(m_random);
        while (!allowed(value))
            value = anyByte(m_random);
        byte = static_cast<char>(value);
    }
    // Always a zero byte and a byte from 0x80 up, in different places.
    std::uniform_int_distribution<std::size_t> place(0, run.size() - 1);
    const std::size_t zeroAt = place(m_random);
    std::size_t highAt = place(m_random);
    if (highAt == zeroAt)
        highAt = (zeroAt + 1) % run.size();
    run[zeroAt] = '\0';
    run[highAt] = static_cast<char>(highByte(m_random));
    return run;
}

} // namespace drova
