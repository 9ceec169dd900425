// SPDX-License-Identifier: GPL-3.0-or-later
// The simulated controller's line at its pace: each byte arrives once its wire time has passed.
#pragma once

#include "simulator_options.h"

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace drova {

inline constexpr int64_t kSimMicrosecondsPerSecond = 1000000;
inline constexpr int64_t kSimMicrosecondsPerMillisecond = 1000;
// Replies held back (by --fault-delay or the line's pace) beyond this many are dropped.
inline constexpr std::size_t kSimMaxHeldReplies = 1024;

// The simulated controller's line at its pace (SimulatorOptions::lineRateBaud): a byte put on it
// arrives once its wire time has passed, one byte after the other, and a byte sent becomes
// visible once its wire time has passed after the bytes before it. Times are microseconds.
class PacedLine
{
public:
    // One byte on its way to the controller.
    struct Incoming
    {
        // When it was put on the line, and when it has passed it.
        int64_t handedUs;
        int64_t arrivesUs;
        char byte;
    };

    // Reads the pace from `options` whenever a byte goes on the line, so that a switch of the
    // rate holds from then on.
    explicit PacedLine(const SimulatorOptions &options);

    // Puts bytes that the console wrote at `nowUs` on the line.
    void put(std::string_view bytes, int64_t nowUs);
    // When the next byte on its way arrives; nullopt when none is.
    std::optional<int64_t> nextArrivalUs() const;
    // Takes the next byte off the line; only when one is on its way.
    Incoming takeArrival();
    std::size_t bytesOnTheWay() const { return m_incoming.size(); }

    // Sends a reply so that it starts no earlier than `atUs`; false when it was dropped because
    // kSimMaxHeldReplies are held back already.
    bool transmit(const std::string &bytes, int64_t atUs);
    // How long `count` bytes take on the wire.
    int64_t wireUs(std::size_t count) const;
    // What of the replies has become visible by `nowUs`.
    std::string takeDue(int64_t nowUs);
    // When the next byte sent becomes visible; nullopt when nothing is on its way out.
    std::optional<int64_t> nextVisibleUs() const;
    std::size_t repliesHeld() const { return m_repliesHeld; }
    uint64_t repliesDropped() const { return m_repliesDropped; }

    // Called with each reply once its last byte has gone out.
    using SentLog = std::function<void(std::string_view reply)>;
    void setSentLog(SentLog log) { m_sentLog = std::move(log); }

private:
    struct Outgoing
    {
        int64_t visibleUs;
        char byte;
        bool endsReply;
    };

    // One direction of the line: bytes follow each other at the line's pace.
    class Direction
    {
    public:
        // Puts `count` bytes on the line, no earlier than `atUs`; returns when they have passed.
        int64_t take(int64_t atUs, int baud, std::size_t count = 1);

    private:
        int64_t endUs() const;
        int64_t m_epochUs = 0;
        int64_t m_bytes = 0;
        int m_baud = 0;
    };

    const SimulatorOptions &m_options;
    std::deque<Incoming> m_incoming;
    Direction m_receiving;
    Direction m_sending;
    std::deque<Outgoing> m_outbox;
    std::size_t m_repliesHeld = 0;
    uint64_t m_repliesDropped = 0;
    SentLog m_sentLog;
    // What has gone out of the reply being sent.
    std::string m_replySent;
};

} // namespace drova
