// SPDX-License-Identifier: GPL-3.0-or-later
// The fields of a wire log line that both of its readers take apart: bytes in hex, the time.
#include "wire_log_fields.h"

#include <QStringView>

namespace drova::wirelog {

namespace {

constexpr int kDecimalBase = 10;

// Digits from `at` on, `count` of them, or -1.
int digits(QStringView text, qsizetype at, qsizetype count)
{
    // Callers pass positions inside a text whose length writersTime has checked; digits(text, 0,
    // 4) of "2024-..." gives 2024.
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
    // Years are counted from a March start so that the leap day ends the year; each era of 400
    // years has 146097 days, and for a negative year the division rounds down instead of toward
    // zero.
    const int64_t era = (year >= 0 ? year : year - (kYearsPerEra - 1)) / kYearsPerEra;
    const auto yearOfEra = static_cast<unsigned>(year - era * kYearsPerEra);
    // For 1970-01-01 the year becomes 1969, era 4, yearOfEra 369, dayOfYear 306, dayOfEra 135080,
    // and 4 * 146097 + 135080 - 719468 = 0.
    const unsigned dayOfYear = (153 * (month > 2 ? month - 3 : month + 9) + 2) / 5 + day - 1;
    const unsigned dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
    return era * kDaysPerEra + static_cast<int64_t>(dayOfEra) - kEpochShift;
}

} // namespace

int hexDigit(char c)
{
    // Both cases are accepted: 'd' and 'D' each give 13.
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + kDecimalBase;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + kDecimalBase;
    return -1;
}

std::optional<std::string> bytesOfHex(QStringView hex)
{
    std::string bytes;
    // Each byte takes three characters but the last lacks its blank: "40 58 0d" has 8 characters,
    // and (8 + 1) / 3 = 3 bytes.
    bytes.reserve(static_cast<std::size_t>(hex.size() + 1) / 3);
    for (qsizetype i = 0; i < hex.size(); i += 3) {
        // The pair must be complete and, unless it is the last, followed by one blank: "4" and
        // "40-58" fail. An empty text gives no bytes.
        if (i + 1 >= hex.size() || (i + 2 < hex.size() && hex[i + 2] != u' '))
            return std::nullopt;
        // A character beyond ASCII is turned away before narrowing to char, so its low byte cannot
        // pass as a digit.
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

std::optional<int64_t> writersTime(QStringView time)
{
    constexpr qsizetype kLength = 24;
    // The separators sit at fixed positions; any other length, offset or precision returns
    // nullopt, and utcMilliseconds then tries Qt's parser.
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
    // digits() gives -1 for a non-digit, so the lower bounds also reject those.
    if (year < 0 || month < 1 || month > kMonths || day < 1 || day > kLongestMonth || hour < 0
        || hour >= kHours || minute < 0 || minute >= kMinutes || second < 0 || second > kLastSecond
        || ms < 0) {
        return std::nullopt;
    }
    constexpr int64_t kMsPerSecond = 1000;
    constexpr int64_t kSecondsPerDay = 86400;
    const int64_t days
        = daysFromCivil(year, static_cast<unsigned>(month), static_cast<unsigned>(day));
    // "1970-01-01T00:00:01.500Z" has 0 days, so (0 + 1) * 1000 + 500 = 1500.
    return ((days * kSecondsPerDay + hour * 3600 + minute * kMinutes + second) * kMsPerSecond) + ms;
}

} // namespace drova::wirelog
