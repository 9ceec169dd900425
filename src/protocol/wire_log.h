// SPDX-License-Identifier: GPL-3.0-or-later
// The wire log: one JSON object a line for every write and read on the line, every exchange's end
// and what befalls the device.
#pragma once

#include "console.h"
#include "device_events.h"

#include <QFile>
#include <QJsonObject>
#include <QLatin1StringView>
#include <QObject>

#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace drova {

// The wire log: one JSON object a line for every write and read on the line, for the end of
// every exchange and for what befalls the device, written out at once so that a crash loses
// nothing. A log that cannot be written is given up, never the console.
class WireLog final : public QObject, public DeviceEvents
{
    Q_OBJECT

public:
    using Note = std::function<void(const std::string &note)>;
    // Opens `path` for appending. A pipe, a terminal or /dev/stdout is written as it is, never
    // sought. A FIFO without a reader is waited for, after `note` has said so. On failure
    // `error` says why.
    static std::unique_ptr<WireLog>
    open(const QString &path, std::string &error, const Note &note = {});

    // For tests: where the lines go and what time they carry.
    using LineSink = std::function<void(const std::string &line)>;
    using TimeSource = std::function<std::string()>;
    WireLog(LineSink sink, TimeSource now);

    // Logs the console's line and exchanges, each exchange with the outcome the console gave.
    void attach(Console &console);

    void bytesWritten(std::string_view bytes);
    void bytesRead(std::string_view bytes);
    // A late reply's record names the earlier command in "late_for".
    void exchangeEnded(std::string_view frame,
                       std::string_view reply,
                       ReplyEnd end,
                       int64_t waitedMs,
                       const ExchangeOutcome &outcome);

    // Bytes that could not be written, with the system's error; never an "out" record.
    void writeFailed(std::string_view bytes, std::string_view error);
    // Bytes taken off the line before a frame because no exchange awaited them; never an "in"
    // record, so that a replay does not count them into the next reply.
    void staleBytes(std::string_view bytes);

    // False once a write has failed: the log is off for the rest of the run.
    bool isWriting() const { return bool(m_sink); }

signals:
    // A line could not be written; emitted once, after which nothing more is written.
    void failed(const QString &reason);

private:
    void deviceEvent(std::string_view name, QJsonObject fields) override;
    void record(QJsonObject fields);
    void event(std::string_view name, QJsonObject fields);
    void bytesRecord(QLatin1StringView direction, std::string_view bytes);
    void writeToFile(const std::string &line);

    LineSink m_sink;
    TimeSource m_now;
    std::unique_ptr<QFile> m_file;
};

} // namespace drova
