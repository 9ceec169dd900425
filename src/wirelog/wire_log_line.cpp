// SPDX-License-Identifier: GPL-3.0-or-later
// Reads a wire log line back into its record, and names what is wrong with one that is none.
#include "wire_log_line.h"

#include "wire_log_fields.h"

#include <QDateTime>
#include <QJsonDocument>
#include <QStringEncoder>

#include <array>
#include <charconv>
#include <cmath>
#include <vector>

namespace drova {

namespace {

using wirelog::bytesOfHex;
using wirelog::kFirstBeyondAscii;
using wirelog::readFlatLine;
using wirelog::writersTime;

struct FaultText
{
    WireLogFault fault;
    std::string_view english;
    std::string_view german;
};

// Looked up by fault; NoJson and NoObject share one text. Each text starts where "line N" ends,
// with a blank or a colon.
constexpr std::array kFaultTexts{
    FaultText{WireLogFault::NoJson, " is not a JSON object", " ist kein JSON-Objekt"},
    FaultText{WireLogFault::NoObject, " is not a JSON object", " ist kein JSON-Objekt"},
    FaultText{WireLogFault::NoRecord,
              ": neither bytes on the line nor an event",
              ": weder Bytes der Leitung noch ein Ereignis"},
    FaultText{WireLogFault::BadDirection,
              ": direction is neither in nor out",
              ": direction ist weder in noch out"},
    FaultText{WireLogFault::BadHex, ": hex is no run of bytes", ": hex ist keine Folge von Bytes"},
    FaultText{WireLogFault::BadTime, ": time is no UTC time", ": time ist keine UTC-Zeit"},
    FaultText{WireLogFault::BadText,
              ": command or reply is no text of the code page",
              ": command oder reply ist kein Text der Codepage"},
    FaultText{WireLogFault::BadEndedBy,
              ": ended_by names no end of a wait",
              ": ended_by nennt kein Ende einer Wartezeit"},
    FaultText{WireLogFault::BadWait,
              ": wait_ms is no wait from 0 to an hour",
              ": wait_ms ist keine Wartezeit von 0 bis zu einer Stunde"},
};

// Linear search; a fault not in the table gets the first entry's texts.
const FaultText &textOf(WireLogFault fault)
{
    for (const FaultText &text : kFaultTexts) {
        if (text.fault == fault)
            return text;
    }
    return kFaultTexts.front();
}

constexpr const char *kCodePage = "windows-1252";

// The log's texts are the code page's characters, control bytes as themselves.
std::optional<std::string> bytesOfText(const QString &text)
{
    bool ascii = true;
    for (const QChar c : text)
        ascii = ascii && c.unicode() < kFirstBeyondAscii;
    // ASCII needs no encoder, because its UTF-8 bytes are the code page's bytes.
    if (ascii)
        return text.toStdString();
    QStringEncoder encoder(kCodePage);
    const QByteArray bytes = encoder.encode(text);
    // A character the code page cannot hold sets the encoder's error, and the caller then reports
    // BadText.
    if (encoder.hasError())
        return std::nullopt;
    return bytes.toStdString();
}

bool readExchange(const QJsonObject &object, WireLogRecord &record, WireLogLineError &error)
{
    // Each of the three texts is optional; when present it must be a string of the code page's
    // characters.
    for (const auto &[key, field] : {std::pair{wirelog::kCommand, &record.command},
                                     std::pair{wirelog::kReply, &record.reply},
                                     std::pair{wirelog::kLateFor, &record.lateFor}}) {
        const QJsonValue value = object.value(key);
        if (value.isUndefined())
            continue;
        const auto bytes = value.isString() ? bytesOfText(value.toString()) : std::nullopt;
        if (!bytes) {
            error.fault = WireLogFault::BadText;
            return false;
        }
        *field = *bytes;
    }
    const QJsonValue endedBy = object.value(wirelog::kEndedBy);
    if (!endedBy.isUndefined() && !endedBy.isString()) {
        error.fault = WireLogFault::BadEndedBy;
        return false;
    }
    // An absent ended_by gives an empty string; outcome is taken when it is a string and is empty
    // otherwise.
    record.endedBy = endedBy.toString().toStdString();
    record.outcome = object.value(wirelog::kOutcome).toString().toStdString();
    const QJsonValue wait = object.value(wirelog::kWaitMs);
    if (!wait.isUndefined()) {
        // Any JSON number passes isDouble; anything else becomes NaN, so the single range check
        // below rejects it.
        const double waitMs = wait.isDouble() ? wait.toDouble() : std::nan("");
        // NaN fails both comparisons.
        if (!(waitMs >= 0 && waitMs <= double(kMaxLoggedWaitMs))) {
            error.fault = WireLogFault::BadWait;
            return false;
        }
        // A fraction is cut toward zero: 12.9 gives 12.
        record.waitMs = static_cast<int64_t>(waitMs);
    }
    return true;
}

bool readBytes(const QJsonObject &object, WireLogRecord &record, WireLogLineError &error)
{
    const QJsonValue hex = object.value(wirelog::kHex);
    // Missing or non-string hex gives BadHex, the same as malformed hex.
    const auto bytes = hex.isString() ? bytesOfHex(hex.toString()) : std::nullopt;
    if (!bytes) {
        error.fault = WireLogFault::BadHex;
        return false;
    }
    record.bytes = *bytes;
    return true;
}

} // namespace

std::string_view faultEnglish(WireLogFault fault)
{
    return textOf(fault).english;
}

std::string_view faultGerman(WireLogFault fault)
{
    return textOf(fault).german;
}

std::string WireLogLineError::english(int64_t lineNumber) const
{
    std::string text = "line " + std::to_string(lineNumber) + std::string(faultEnglish(fault));
    // Only the NoJson path sets a detail; other faults give just "line N" and the fault's text.
    if (!detail.empty())
        text += " (" + detail + ")";
    return text;
}

std::string WireLogLineError::german(int64_t lineNumber) const
{
    std::string text = "Zeile " + std::to_string(lineNumber) + std::string(faultGerman(fault));
    if (!detail.empty())
        text += " (" + detail + ")";
    return text;
}

bool isBlankLine(QByteArrayView line)
{
    // trimmed() drops leading and trailing whitespace, so "  \t" and an empty view both count as
    // blank.
    return line.trimmed().isEmpty();
}

std::optional<int64_t> utcMilliseconds(QStringView time)
{
    // The writer's own form is read by hand; only other forms pay for QDateTime's parsing.
    if (const auto fast = writersTime(time))
        return fast;
    const QDateTime parsed = QDateTime::fromString(time.toString(), Qt::ISODateWithMs);
    if (!parsed.isValid())
        return std::nullopt;
    return parsed.toMSecsSinceEpoch();
}

std::optional<WireLogRecord> readWireLogLine(QByteArrayView line, WireLogLineError &error)
{
    // error is reset before the blank check, so a blank line returns nullopt with error at its
    // defaults; isBlankLine() tells that case apart from a fault.
    error = {};
    if (isBlankLine(line))
        return std::nullopt;
    // A line the fast reader declines is read again from its start by Qt's reader, which either
    // builds the record or names the fault.
    if (auto record = readFlatLine(line))
        return record;
    return readWireLogLineByDocument(line, error);
}

std::optional<WireLogRecord> readWireLogLineByDocument(QByteArrayView line, WireLogLineError &error)
{
    error = {};
    QJsonParseError parseError{};
    const QJsonDocument document
        = QJsonDocument::fromJson(QByteArray::fromRawData(line.data(), line.size()), &parseError);
    if (parseError.error != QJsonParseError::NoError) {
        error.fault = WireLogFault::NoJson;
        error.detail = parseError.errorString().toStdString();
        return std::nullopt;
    }
    if (!document.isObject()) {
        error.fault = WireLogFault::NoObject;
        return std::nullopt;
    }
    QJsonObject object = document.object();
    WireLogRecord record;
    // The time is checked first, so a line with a bad time reports BadTime whatever else is wrong
    // with it.
    const QJsonValue time = object.value(wirelog::kTime);
    if (!time.isUndefined()) {
        record.wallMs = time.isString() ? utcMilliseconds(time.toString()) : std::nullopt;
        if (!record.wallMs) {
            error.fault = WireLogFault::BadTime;
            return std::nullopt;
        }
    }
    const QJsonValue direction = object.value(wirelog::kDirection);
    if (!direction.isUndefined()) {
        // A non-string direction becomes an empty string here and so fails as BadDirection.
        const QString word = direction.toString();
        if (word != wirelog::kOut && word != wirelog::kIn) {
            error.fault = WireLogFault::BadDirection;
            return std::nullopt;
        }
        record.kind
            = word == wirelog::kOut ? WireLogRecord::Kind::Written : WireLogRecord::Kind::Read;
        if (!readBytes(object, record, error))
            return std::nullopt;
        return record;
    }
    const QJsonValue event = object.value(wirelog::kEvent);
    if (!event.isString()) {
        error.fault = WireLogFault::NoRecord;
        return std::nullopt;
    }
    record.kind = WireLogRecord::Kind::Event;
    record.event = event.toString().toStdString();
    // An exchange has its named fields checked; any other event has only its hex checked, and only
    // when present.
    if (record.isExchange() && !readExchange(object, record, error))
        return std::nullopt;
    if (!record.isExchange() && object.contains(wirelog::kHex) && !readBytes(object, record, error))
        return std::nullopt;
    // Exchanges keep fields empty, as the fast reader never fills it, so operator== compares both
    // readers' records alike. Other events keep every key but event and time, hex included.
    if (!record.isExchange()) {
        object.remove(wirelog::kEvent);
        object.remove(wirelog::kTime);
        record.fields = std::move(object);
    }
    return record;
}

} // namespace drova
