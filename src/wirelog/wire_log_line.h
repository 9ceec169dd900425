// SPDX-License-Identifier: GPL-3.0-or-later
// The wire log's words, and one of its lines read back into a record.
#pragma once

#include <QByteArrayView>
#include <QJsonObject>
#include <QLatin1StringView>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace drova {

// The keys and words of the wire log: one JSON object a line, keys in alphabetical order. Its
// writer and its readers name them from here.
namespace wirelog {
inline constexpr QLatin1StringView kDirection{"direction"};
inline constexpr QLatin1StringView kOut{"out"};
inline constexpr QLatin1StringView kIn{"in"};
inline constexpr QLatin1StringView kHex{"hex"};
inline constexpr QLatin1StringView kText{"text"};
inline constexpr QLatin1StringView kTime{"time"};
inline constexpr QLatin1StringView kEvent{"event"};
inline constexpr QLatin1StringView kExchange{"exchange"};
inline constexpr QLatin1StringView kCommand{"command"};
inline constexpr QLatin1StringView kReply{"reply"};
inline constexpr QLatin1StringView kOutcome{"outcome"};
inline constexpr QLatin1StringView kEndedBy{"ended_by"};
inline constexpr QLatin1StringView kWaitMs{"wait_ms"};
// The earlier command that a late reply answered.
inline constexpr QLatin1StringView kLateFor{"late_for"};
} // namespace wirelog

// What is wrong with a line that is no wire log line.
enum class WireLogFault {
    // No JSON at all, or JSON cut short: a line that was being written may end so.
    NoJson,
    NoObject,
    // An object that is neither bytes on the line nor an event.
    NoRecord,
    BadDirection,
    BadHex,
    BadTime,
    // "command" or "reply" of an exchange is no text of the code page.
    BadText,
    BadEndedBy,
    BadWait,
};

// After "line N": "line 7 is not a JSON object", "line 2: wait_ms is no wait from 0 to an hour".
std::string_view faultEnglish(WireLogFault fault);
// The same for the window, UTF-8: "Zeile 7 ist kein JSON-Objekt".
std::string_view faultGerman(WireLogFault fault);

// One line of a wire log, read back. Bytes are the bytes on the line; texts of the log
// ("command", "reply") are turned back into the bytes of the code page they were written in.
struct WireLogRecord
{
    enum class Kind { Written, Read, Event };

    Kind kind = Kind::Event;
    // UTC, milliseconds since 1970; none when the line carries no time.
    std::optional<int64_t> wallMs;
    // The bytes written or read, or those an event carries in "hex" ("stale", "write failed").
    std::string bytes;
    // An event's name, and its fields other than "event" and "time" (none for an exchange, whose
    // fields follow).
    std::string event;
    QJsonObject fields;

    // An exchange: its frame and reply, how its wait ended and its outcome as the log words
    // them (empty where the line does not say), and the wait.
    std::string command;
    std::string reply;
    std::string endedBy;
    std::string outcome;
    // For a late reply, the frame of the earlier command that it answered.
    std::string lateFor;
    int64_t waitMs = 0;

    bool isExchange() const { return kind == Kind::Event && event == "exchange"; }
    bool operator==(const WireLogRecord &) const = default;
};

struct WireLogLineError
{
    WireLogFault fault = WireLogFault::NoJson;
    // What the JSON reader said, for a line that is no JSON.
    std::string detail;

    // "line 7 is not a JSON object (unterminated object)", and the same in German.
    std::string english(int64_t lineNumber) const;
    std::string german(int64_t lineNumber) const;
};

// Reads one line (without its line end). A line of blanks is no record and no error: nullopt
// with `error` left alone; check isBlankLine() first where that matters.
std::optional<WireLogRecord> readWireLogLine(QByteArrayView line, WireLogLineError &error);
// The same by Qt's JSON reader alone. readWireLogLine() reads the writer's own lines of bytes
// and exchanges without it, and must agree with it on every line (fuzz_wire_log_line).
std::optional<WireLogRecord> readWireLogLineByDocument(QByteArrayView line,
                                                       WireLogLineError &error);
bool isBlankLine(QByteArrayView line);

// The longest wait a line may give; a log that says more is no recording.
inline constexpr int64_t kMaxLoggedWaitMs = int64_t{3600} * 1000;

// "2026-12-16T10:27:09.470Z" as milliseconds since 1970, or none.
std::optional<int64_t> utcMilliseconds(QStringView time);

} // namespace drova
