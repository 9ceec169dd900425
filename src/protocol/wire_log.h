#pragma once

#include "console.h"

#include <QFile>
#include <QJsonObject>

#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace drova {

// The wire log: one JSON object a line for every write and read on the line and for the end of
// every exchange, appended to a file and flushed at once so that a crash loses nothing.
class WireLog final
{
public:
    // Opens `path` for appending; on failure `error` says why.
    static std::unique_ptr<WireLog> open(const QString &path, std::string &error);

    // For tests: where the lines go and what time they carry.
    using LineSink = std::function<void(const std::string &line)>;
    using TimeSource = std::function<std::string()>;
    WireLog(LineSink sink, TimeSource now);

    void attach(Console &console);

    void bytesWritten(std::string_view bytes);
    void bytesRead(std::string_view bytes);
    void
    exchangeEnded(std::string_view frame, std::string_view reply, ReplyEnd end, int64_t waitedMs);

    // The device of the open port vanished or failed; `reason` is the system's word for it.
    void deviceLost(std::string_view path, std::string_view reason);
    // The lost device is back under `path` and open again.
    void deviceBack(std::string_view path);
    // Bytes that arrived while the input queue was full, dropped; one record per overrun.
    void overrun(int64_t dropped);
    // Bytes that could not be written, with the system's error; never an "out" record.
    void writeFailed(std::string_view bytes, std::string_view error);

    static std::string hex(std::string_view bytes);
    // A JSON string literal of Windows-1252 bytes, quotes included.
    static std::string jsonText(std::string_view bytes);
    static std::string_view outcome(std::string_view reply, ReplyEnd end);

private:
    void event(std::string_view name, QJsonObject fields);
    void bytesEvent(std::string_view direction, std::string_view bytes);

    LineSink m_sink;
    TimeSource m_now;
    std::unique_ptr<QFile> m_file;
};

} // namespace drova
