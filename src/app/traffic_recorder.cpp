// SPDX-License-Identifier: GPL-3.0-or-later
// Turns the line's and the exchange's events into rows of the traffic list and figures of the
// statistics.
#include "traffic_recorder.h"

#include "exchange_statistics.h"
#include "traffic_model.h"

#include <QDateTime>

namespace drova {

namespace {

int64_t currentWallMs()
{
    return QDateTime::currentMSecsSinceEpoch();
}

} // namespace

TrafficRecorder::TrafficRecorder(TrafficModel &model,
                                 ExchangeStatistics &statistics,
                                 Clock &clock,
                                 WallClock wallClock)
    : m_model(model)
    , m_statistics(statistics)
    , m_clock(clock)
    , m_wallClock(wallClock ? std::move(wallClock) : WallClock(currentWallMs))
    , m_startMs(clock.milliseconds())
{}

void TrafficRecorder::append(TrafficRow row)
{
    m_readGoesOn = false;
    m_model.append(std::move(row.at(m_clock.milliseconds() - m_startMs, m_wallClock())));
}

void TrafficRecorder::bytesWritten(std::string_view bytes)
{
    m_pendingCommand = ExchangeStatistics::commandKind(bytes);
    append(TrafficRow::line(TrafficRow::Kind::Written, bytes, m_pendingCommand));
}

// The reads of one reply are one row, however many pieces the line's pace cuts it into: until
// its CR, the end of the exchange, another event, or a reply's worth of bytes.
void TrafficRecorder::bytesRead(std::string_view bytes)
{
    const int64_t now = m_clock.milliseconds() - m_startMs;
    m_statistics.addBytesRead(bytes, now);
    const bool joined = m_readGoesOn && m_readBytes + bytes.size() <= kMaxReplyBytes
                        && m_model.extendLastRead(bytes, now);
    if (joined) {
        m_readBytes += bytes.size();
    } else {
        append(TrafficRow::line(TrafficRow::Kind::Read, bytes, m_pendingCommand));
        m_readBytes = bytes.size();
    }
    m_readGoesOn = !bytes.empty() && bytes.back() != kCarriageReturn;
}

void TrafficRecorder::exchangeEnded(std::string_view frame,
                                    std::string_view reply,
                                    ReplyEnd end,
                                    int64_t waitedMs,
                                    const ExchangeOutcome &outcome)
{
    m_statistics.addExchange(frame, reply, end, waitedMs, outcome);
    append(TrafficRow::exchange(
        frame, reply, ExchangeStatistics::commandKind(frame), end, waitedMs, outcome.outcome));
    // Bytes read from now on (memory polling, a late answer) answer no command.
    m_pendingCommand.clear();
}

void TrafficRecorder::deviceEvent(std::string_view name, QJsonObject fields)
{
    append(TrafficRow::deviceEvent(name, fields));
}

void TrafficRecorder::attach(Console &console)
{
    listenToConsole(console, *this);
}

} // namespace drova
