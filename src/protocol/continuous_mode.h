// SPDX-License-Identifier: GPL-3.0-or-later
// The continuous mode: its pace, its tally, and a run of it without a window's event loop.
#pragma once

#include "command_handlers.h"
#include "console.h"

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace drova {

// Outside the continuous mode a full memory is polled for its 0x02 this often.
inline constexpr int kMemoryPollIntervalMs = 40;

// How the continuous mode paces its vectors: one per tick of the sending timer (100 ms in the
// window), or the next one as soon as the previous one has been acknowledged.
class ContinuousPace
{
public:
    static constexpr int kDefaultIntervalMs = 100;
    static constexpr int kMaxIntervalMs = 60000;

    static ContinuousPace every(int intervalMs) { return ContinuousPace(intervalMs); }
    static ContinuousPace onAcknowledgment() { return ContinuousPace(0); }
    // "ack", or a whole number of milliseconds from 1 to kMaxIntervalMs.
    static std::optional<ContinuousPace> parse(std::string_view text);

    bool isAcknowledgmentPaced() const { return m_intervalMs == 0; }
    // The sending timer's interval. For the acknowledgment pace it is 0: such a timer fires as
    // soon as the event loop is free, which is right after the tick that waited for the
    // previous acknowledgment, and the flow control of the ticks stays as it is.
    int timerIntervalMs() const { return m_intervalMs; }
    // The time to the next tick after one that did or did not exchange anything. A tick paced
    // by the acknowledgments that exchanged nothing (no axis chosen) would come again at once
    // and spin: it waits as long as a tick of the default pace.
    int nextTickMs(bool exchanged) const
    {
        return exchanged || !isAcknowledgmentPaced() ? m_intervalMs : kDefaultIntervalMs;
    }

    bool operator==(const ContinuousPace &) const = default;

private:
    explicit ContinuousPace(int intervalMs)
        : m_intervalMs(intervalMs)
    {}

    int m_intervalMs;
};

// What a run of the continuous mode did, counted at the console's end of the line.
struct ContinuousTally
{
    enum class Stop {
        // All vectors asked for went out.
        Done,
        // No vector went out for the stall limit (the memory stayed full, or no axis is
        // chosen).
        Stalled,
        // The port is not open: nothing can be sent.
        PortClosed,
        // Whoever runs the stream asked it to stop.
        Interrupted,
    };

    // Every vector sent is counted once more, by its outcome: acknowledged, refused, noCr or
    // unacknowledged.
    int sent = 0;
    int acknowledged = 0;
    int refused = 0;
    // Replies that came without their CR.
    int noCr = 0;
    // Vectors whose acknowledgment never came: silence, the reply cap, a failed device.
    int unacknowledged = 0;
    // Every vector sent once more by its outcome, as outcomeIndex() counts them.
    std::array<int, kOutcomeCount> outcomes{};
    // Vectors that went out while the console knew the memory full (must stay 0).
    int sentWhileFull = 0;
    // Reports of a full memory that a report of an empty memory ended.
    int fullCycles = 0;
    int64_t elapsedMs = 0;
    Stop stop = Stop::Done;
    // Bytes that came between the vectors, answering none, taken off the line before the next
    // vector; at most kInputQueueBytes of them.
    std::string stale;
};

// Runs the continuous mode for a number of vectors without a window's event loop: the ticks
// of the sending timer come from here, at the chosen pace, and go to the same handler that the
// window's timer calls.
class ContinuousStream final
{
public:
    // Sleeps for the given milliseconds without using the processor.
    using Pause = std::function<void(int milliseconds)>;
    // Asked before each tick: true ends the run.
    using StopRequest = std::function<bool()>;

    ContinuousStream(Console &console,
                     CommandHandlers &handlers,
                     Pause pause,
                     StopRequest stopRequested = {});

    // `axes`: the values of continuousAxesInputs(). The mode is switched on for the run and left
    // as it was.
    ContinuousTally
    run(int count, const CommandValues &axes, ContinuousPace pace, int stallLimitMs);

private:
    // How the vector of the tick in progress ended, kept until the window has counted it.
    struct Vector
    {
        Outcome outcome = Outcome::NoAcknowledgment;
        bool sentWhileFull = false;
    };

    void exchangeEnded(std::string_view frame, std::string_view reply, ReplyEnd end);
    void countVector(const Vector &vector);

    Console &m_console;
    CommandHandlers &m_handlers;
    Pause m_pause;
    StopRequest m_stopRequested;
    int m_stallLimitMs = 0;
    // When the tick in progress started: a vector that it sends goes out then.
    int64_t m_tickStartMs = 0;
    ContinuousTally m_tally;
    int m_exchanges = 0;
    std::optional<Vector> m_vector;
};

} // namespace drova
