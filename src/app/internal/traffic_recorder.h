// SPDX-License-Identifier: GPL-3.0-or-later
// Turns the line's and the exchange's events into rows of the traffic list and figures of the
// statistics.
#pragma once

#include "clock.h"
#include "console.h"
#include "device_events.h"

#include <QJsonObject>

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace drova {

class ExchangeStatistics;
class TrafficModel;
class TrafficRow;

// Turns the line's and the exchange's events into rows of the traffic list and figures of the
// statistics. It only listens: it never drives the exchange. Its methods are the one place where
// the console's events enter the traffic window.
class TrafficRecorder final : public DeviceEvents
{
public:
    // UTC, milliseconds since 1970.
    using WallClock = std::function<int64_t()>;

    TrafficRecorder(TrafficModel &model,
                    ExchangeStatistics &statistics,
                    Clock &clock,
                    WallClock wallClock = {});

    // Listens to the console's line, exchanges and device events, as the wire log does.
    void attach(Console &console);

    void bytesWritten(std::string_view bytes);
    void bytesRead(std::string_view bytes);
    // With the outcome that the console gave the exchange, as the wire log takes it.
    void exchangeEnded(std::string_view frame,
                       std::string_view reply,
                       ReplyEnd end,
                       int64_t waitedMs,
                       const ExchangeOutcome &outcome);
    // Any event of the line by its name and fields, as the wire log keeps it.
    void event(std::string_view name, QJsonObject fields) { deviceEvent(name, std::move(fields)); }

private:
    void deviceEvent(std::string_view name, QJsonObject fields) override;
    // Stamps the row with the present and adds it.
    void append(TrafficRow row);

    TrafficModel &m_model;
    ExchangeStatistics &m_statistics;
    Clock &m_clock;
    WallClock m_wallClock;
    int64_t m_startMs;
    // The kind of the frame written last, which the reads that follow answer.
    std::string m_pendingCommand;
    // The last row is a read that more bytes of the same reply join.
    bool m_readGoesOn = false;
    std::size_t m_readBytes = 0;
};

} // namespace drova
