// SPDX-License-Identifier: GPL-3.0-or-later
// The simulated controller's line at its pace: each byte arrives once its wire time has passed.
#include "paced_line.h"

#include <algorithm>

namespace drova {

PacedLine::PacedLine(const SimulatorOptions &options)
    : m_options(options)
{}

void PacedLine::put(std::string_view bytes, int64_t nowUs)
{
    for (const char byte : bytes)
        m_incoming.push_back({nowUs, m_receiving.take(nowUs, m_options.lineRateBaud), byte});
}

std::optional<int64_t> PacedLine::nextArrivalUs() const
{
    if (m_incoming.empty())
        return std::nullopt;
    return m_incoming.front().arrivesUs;
}

PacedLine::Incoming PacedLine::takeArrival()
{
    const Incoming incoming = m_incoming.front();
    m_incoming.pop_front();
    return incoming;
}

bool PacedLine::transmit(const std::string &bytes, int64_t atUs)
{
    if (bytes.empty())
        return true;
    if (m_repliesHeld >= kSimMaxHeldReplies) {
        ++m_repliesDropped;
        return false;
    }
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        const int64_t visibleUs = m_sending.take(atUs, m_options.lineRateBaud);
        m_outbox.push_back({visibleUs, bytes[i], i + 1 == bytes.size()});
    }
    ++m_repliesHeld;
    return true;
}

int64_t PacedLine::wireUs(std::size_t count) const
{
    if (m_options.lineRateBaud <= 0)
        return 0;
    return static_cast<int64_t>(count) * kBitsPerByte * kSimMicrosecondsPerSecond
           / m_options.lineRateBaud;
}

std::string PacedLine::takeDue(int64_t nowUs)
{
    std::string due;
    while (!m_outbox.empty() && m_outbox.front().visibleUs <= nowUs) {
        const Outgoing &sent = m_outbox.front();
        due += sent.byte;
        m_replySent += sent.byte;
        if (sent.endsReply) {
            --m_repliesHeld;
            if (m_sentLog)
                m_sentLog(m_replySent);
            m_replySent.clear();
        }
        m_outbox.pop_front();
    }
    return due;
}

std::optional<int64_t> PacedLine::nextVisibleUs() const
{
    if (m_outbox.empty())
        return std::nullopt;
    return m_outbox.front().visibleUs;
}

int64_t PacedLine::Direction::take(int64_t atUs, int baud, std::size_t count)
{
    if (baud <= 0)
        return atUs;
    // A new run of bytes starts when the line is idle or its rate changed; within a run each
    // byte's end is computed from the run's start, so that no rounding adds up.
    if (baud != m_baud || endUs() <= atUs) {
        m_epochUs = m_baud > 0 ? std::max(atUs, endUs()) : atUs;
        m_bytes = 0;
        m_baud = baud;
    }
    m_bytes += static_cast<int64_t>(count);
    return endUs();
}

int64_t PacedLine::Direction::endUs() const
{
    if (m_baud <= 0)
        return m_epochUs;
    return m_epochUs + m_bytes * kBitsPerByte * kSimMicrosecondsPerSecond / m_baud;
}

} // namespace drova
