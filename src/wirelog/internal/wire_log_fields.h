// SPDX-License-Identifier: GPL-3.0-or-later
// What the two readers of a wire log line share: the fields they take apart alike, and the fast
// reader of the writer's own lines.
#pragma once

#include "wire_log_line.h"

#include <QByteArrayView>
#include <QStringView>

#include <cstdint>
#include <optional>
#include <string>

namespace drova::wirelog {

inline constexpr char16_t kFirstBeyondAscii = 0x80;
inline constexpr int kHexDigitBits = 4;

// A hex digit's value, or -1.
int hexDigit(char c);
// "40 58 0d": pairs of hex digits, one blank between them.
std::optional<std::string> bytesOfHex(QStringView hex);
// The writer's own form, "2026-12-16T10:27:09.470Z", read without a date parser: a log of a
// million lines has a million of them.
std::optional<int64_t> writersTime(QStringView time);

// A line of bytes or an exchange, of texts of ASCII and numbers, read without a JSON document;
// nullopt where Qt's reader must decide, whether it is a record or not.
std::optional<WireLogRecord> readFlatLine(QByteArrayView line);

} // namespace drova::wirelog
