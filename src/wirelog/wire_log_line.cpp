// SPDX-License-Identifier: GPL-3.0-or-later
// Reads a wire log line back into its record, and names what is wrong with one that is none.
#include "wire_log_line.h"

#include <QDateTime>
#include <QJsonDocument>
#include <QStringEncoder>

#include <array>
#include <charconv>
#include <cmath>
#include <vector>

namespace drova {

namespace {

struct FaultText
{
    WireLogFault fault;
    std::string_view english;
    std::string_view german;
};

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

const FaultText &textOf(WireLogFault fault)
{
    for (const FaultText &text : kFaultTexts) {
        if (text.fault == fault)
            return text;
    }
    return kFaultTexts.front();
}

constexpr const char *kCodePage = "windows-1252";
constexpr char16_t kFirstBeyondAscii = 0x80;
constexpr int kHexDigitBits = 4;
constexpr int kDecimalBase = 10;

int hexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + kDecimalBase;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + kDecimalBase;
    return -1;
}

// "40 58 0d": pairs of hex digits, one blank between them.
std::optional<std::string> bytesOfHex(QStringView hex)
{
    std::string bytes;
    bytes.reserve(static_cast<std::size_t>(hex.size() + 1) / 3);
    for (qsizetype i = 0; i < hex.size(); i += 3) {
        if (i + 1 >= hex.size() || (i + 2 < hex.size() && hex[i + 2] != u' '))
            return std::nullopt;
        const int high
            = hex[i].unicode() < kFirstBeyondAscii ? hexDigit(char(hex[i].unicode())) : -1;
        const int low
            = hex[i + 1].unicode() < kFirstBeyondAscii ? hexDigit(char(hex[i + 1].unicode())) : -1;
        if (high < 0 || low < 0)
            return std::nullopt;
        bytes += static_cast<char>((high << kHexDigitBits) | low);
    }
    return bytes;
}

// The log's texts are the code page's characters, control bytes as themselves.
std::optional<std::string> bytesOfText(const QString &text)
{
    bool ascii = true;
    for (const QChar c : text)
        ascii = ascii && c.unicode() < kFirstBeyondAscii;
    if (ascii)
        return text.toStdString();
    QStringEncoder encoder(kCodePage);
    const QByteArray bytes = encoder.encode(text);
    if (encoder.hasError())
        return std::nullopt;
    return bytes.toStdString();
}

// Digits from `at` on, `count` of them, or -1.
int digits(QStringView text, qsizetype at, qsizetype count)
{
    int value = 0;
    for (qsizetype i = at; i < at + count; ++i) {
        const char16_t c = text[i].unicode();
        if (c < u'0' || c > u'9')
            return -1;
        value = value * kDecimalBase + (c - u'0');
    }
    return value;
}

// Days from 1970-01-01 to a date of the proleptic Gregorian calendar.
int64_t daysFromCivil(int64_t year, unsigned month, unsigned day)
{
    constexpr int64_t kDaysPerEra = 146097;
    constexpr int64_t kYearsPerEra = 400;
    constexpr int64_t kEpochShift = 719468;
    year -= month <= 2 ? 1 : 0;
    const int64_t era = (year >= 0 ? year : year - (kYearsPerEra - 1)) / kYearsPerEra;
    const auto yearOfEra = static_cast<unsigned>(year - era * kYearsPerEra);
    const unsigned dayOfYear = (153 * (month > 2 ? month - 3 : month + 9) + 2) / 5 + day - 1;
    const unsigned dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
    return era * kDaysPerEra + static_cast<int64_t>(dayOfEra) - kEpochShift;
}

// The writer's own form, "2026-12-16T10:27:09.470Z", read without a date parser: a log of a
// million lines has a million of them.
std::optional<int64_t> writersTime(QStringView time)
{
    constexpr qsizetype kLength = 24;
    if (time.size() != kLength || time[4] != u'-' || time[7] != u'-' || time[10] != u'T'
        || time[13] != u':' || time[16] != u':' || time[19] != u'.' || time[23] != u'Z') {
        return std::nullopt;
    }
    const int year = digits(time, 0, 4);
    const int month = digits(time, 5, 2);
    const int day = digits(time, 8, 2);
    const int hour = digits(time, 11, 2);
    const int minute = digits(time, 14, 2);
    const int second = digits(time, 17, 2);
    const int ms = digits(time, 20, 3);
    constexpr int kMonths = 12;
    constexpr int kLongestMonth = 31;
    constexpr int kHours = 24;
    constexpr int kMinutes = 60;
    // 60 for a leap second.
    constexpr int kLastSecond = 60;
    if (year < 0 || month < 1 || month > kMonths || day < 1 || day > kLongestMonth || hour < 0
        || hour >= kHours || minute < 0 || minute >= kMinutes || second < 0 || second > kLastSecond
        || ms < 0) {
        return std::nullopt;
    }
    constexpr int64_t kMsPerSecond = 1000;
    constexpr int64_t kSecondsPerDay = 86400;
    const int64_t days
        = daysFromCivil(year, static_cast<unsigned>(month), static_cast<unsigned>(day));
    return ((days * kSecondsPerDay + hour * 3600 + minute * kMinutes + second) * kMsPerSecond) + ms;
}

bool readExchange(const QJsonObject &object, WireLogRecord &record, WireLogLineError &error)
{
    for (const auto &[key, field] : {std::pair{wirelog::kCommand, &record.command},
                                     std::pair{wirelog::kReply, &record.reply}}) {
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
    record.endedBy = endedBy.toString().toStdString();
    record.outcome = object.value(wirelog::kOutcome).toString().toStdString();
    const QJsonValue wait = object.value(wirelog::kWaitMs);
    if (!wait.isUndefined()) {
        const double waitMs = wait.isDouble() ? wait.toDouble() : std::nan("");
        // NaN fails both comparisons.
        if (!(waitMs >= 0 && waitMs <= double(kMaxLoggedWaitMs))) {
            error.fault = WireLogFault::BadWait;
            return false;
        }
        record.waitMs = static_cast<int64_t>(waitMs);
    }
    return true;
}

bool readBytes(const QJsonObject &object, WireLogRecord &record, WireLogLineError &error)
{
    const QJsonValue hex = object.value(wirelog::kHex);
    const auto bytes = hex.isString() ? bytesOfHex(hex.toString()) : std::nullopt;
    if (!bytes) {
        error.fault = WireLogFault::BadHex;
        return false;
    }
    record.bytes = *bytes;
    return true;
}

// The writer's own lines of bytes and of exchanges are flat objects of texts and numbers with
// nothing beyond ASCII in their texts: a log of a million lines is read without building a
// document for each. Anything else, and anything wrong, goes to Qt's reader, which decides.
class FlatLine
{
public:
    explicit FlatLine(QByteArrayView line)
        : m_at(line.data())
        , m_end(line.data() + line.size())
    {}

    // The fields, or false where Qt's reader must look.
    bool read()
    {
        skipBlanks();
        if (!take('{'))
            return false;
        skipBlanks();
        if (take('}'))
            return atEnd();
        for (;;) {
            std::string key;
            skipBlanks();
            if (!readString(key))
                return false;
            skipBlanks();
            if (!take(':'))
                return false;
            skipBlanks();
            Field field;
            if (m_at < m_end && *m_at == '"') {
                if (!readString(field.text))
                    return false;
                field.isText = true;
            } else if (!readNumber(field.number)) {
                return false;
            }
            m_fields.emplace_back(std::move(key), std::move(field));
            skipBlanks();
            if (take('}'))
                return atEnd();
            if (!take(','))
                return false;
        }
    }

    struct Field
    {
        bool isText = false;
        std::string text;
        double number = 0;
    };
    const Field *field(QLatin1StringView key) const
    {
        for (const auto &[name, field] : m_fields) {
            if (QLatin1StringView(name.data(), qsizetype(name.size())) == key)
                return &field;
        }
        return nullptr;
    }
    const std::string *text(QLatin1StringView key) const
    {
        const Field *found = field(key);
        return found && found->isText ? &found->text : nullptr;
    }

private:
    bool take(char c)
    {
        if (m_at == m_end || *m_at != c)
            return false;
        ++m_at;
        return true;
    }
    void skipBlanks()
    {
        while (m_at < m_end && (*m_at == ' ' || *m_at == '\t' || *m_at == '\r'))
            ++m_at;
    }
    bool atEnd()
    {
        skipBlanks();
        return m_at == m_end;
    }
    // A text of ASCII, its escapes undone.
    bool readString(std::string &out)
    {
        if (!take('"'))
            return false;
        while (m_at < m_end) {
            const auto c = static_cast<unsigned char>(*m_at++);
            if (c == '"')
                return true;
            if (c >= kFirstBeyondAscii || c < ' ')
                return false;
            if (c != '\\') {
                out += char(c);
                continue;
            }
            if (m_at == m_end)
                return false;
            const char escaped = *m_at++;
            switch (escaped) {
            case '"':
            case '\\':
            case '/':
                out += escaped;
                break;
            case 'b':
                out += '\b';
                break;
            case 'f':
                out += '\f';
                break;
            case 'n':
                out += '\n';
                break;
            case 'r':
                out += '\r';
                break;
            case 't':
                out += '\t';
                break;
            case 'u': {
                constexpr int kUnicodeDigits = 4;
                if (m_end - m_at < kUnicodeDigits)
                    return false;
                int code = 0;
                for (int i = 0; i < kUnicodeDigits; ++i) {
                    const int digit = hexDigit(*m_at++);
                    if (digit < 0)
                        return false;
                    code = (code << kHexDigitBits) | digit;
                }
                if (code >= kFirstBeyondAscii)
                    return false;
                out += char(code);
                break;
            }
            default:
                return false;
            }
        }
        return false;
    }
    bool readNumber(double &value)
    {
        const char *start = m_at;
        while (m_at < m_end
               && std::string_view("+-.0123456789eE").find(*m_at) != std::string_view::npos)
            ++m_at;
        const auto [stop, status] = std::from_chars(start, m_at, value);
        return status == std::errc() && stop == m_at && m_at > start;
    }

    const char *m_at;
    const char *m_end;
    std::vector<std::pair<std::string, Field>> m_fields;
};

// A line of bytes or an exchange read the fast way; nullopt where Qt's reader must decide.
std::optional<WireLogRecord> readFlatLine(QByteArrayView line)
{
    FlatLine flat(line);
    if (!flat.read())
        return std::nullopt;
    WireLogRecord record;
    if (const FlatLine::Field *time = flat.field(wirelog::kTime)) {
        if (!time->isText)
            return std::nullopt;
        record.wallMs = writersTime(QString::fromLatin1(time->text));
        if (!record.wallMs)
            return std::nullopt;
    }
    if (const FlatLine::Field *direction = flat.field(wirelog::kDirection)) {
        const std::string *hex = flat.text(wirelog::kHex);
        if (!direction->isText || !hex)
            return std::nullopt;
        if (direction->text == "out")
            record.kind = WireLogRecord::Kind::Written;
        else if (direction->text == "in")
            record.kind = WireLogRecord::Kind::Read;
        else
            return std::nullopt;
        const auto bytes = bytesOfHex(QString::fromLatin1(*hex));
        if (!bytes)
            return std::nullopt;
        record.bytes = *bytes;
        return record;
    }
    const std::string *event = flat.text(wirelog::kEvent);
    if (!event || *event != "exchange")
        return std::nullopt;
    record.kind = WireLogRecord::Kind::Event;
    record.event = *event;
    for (const auto &[key, out] : {std::pair{wirelog::kCommand, &record.command},
                                   std::pair{wirelog::kReply, &record.reply},
                                   std::pair{wirelog::kEndedBy, &record.endedBy},
                                   std::pair{wirelog::kOutcome, &record.outcome}}) {
        const FlatLine::Field *field = flat.field(key);
        if (!field)
            continue;
        if (!field->isText)
            return std::nullopt;
        *out = field->text;
    }
    if (const FlatLine::Field *wait = flat.field(wirelog::kWaitMs)) {
        if (wait->isText || !(wait->number >= 0 && wait->number <= double(kMaxLoggedWaitMs)))
            return std::nullopt;
        record.waitMs = static_cast<int64_t>(wait->number);
    }
    return record;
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
    return line.trimmed().isEmpty();
}

std::optional<int64_t> utcMilliseconds(QStringView time)
{
    if (const auto fast = writersTime(time))
        return fast;
    const QDateTime parsed = QDateTime::fromString(time.toString(), Qt::ISODateWithMs);
    if (!parsed.isValid())
        return std::nullopt;
    return parsed.toMSecsSinceEpoch();
}

std::optional<WireLogRecord> readWireLogLine(QByteArrayView line, WireLogLineError &error)
{
    error = {};
    if (isBlankLine(line))
        return std::nullopt;
    if (auto record = readFlatLine(line))
        return record;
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
    if (record.isExchange() && !readExchange(object, record, error))
        return std::nullopt;
    if (!record.isExchange() && object.contains(wirelog::kHex) && !readBytes(object, record, error))
        return std::nullopt;
    if (!record.isExchange()) {
        object.remove(wirelog::kEvent);
        object.remove(wirelog::kTime);
        record.fields = std::move(object);
    }
    return record;
}

} // namespace drova
