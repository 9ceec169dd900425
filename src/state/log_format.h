// SPDX-License-Identifier: GPL-3.0-or-later
// How the console's and the simulator's logs write a moment and a run of bytes.
#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QDateTime>

#include <string>
#include <string_view>

namespace drova {

// How the console's and the simulator's logs write a moment and a run of bytes, so that the two
// logs read alike.

// The present moment in ISO 8601, UTC, with milliseconds.
inline std::string logTimestamp()
{
    return QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs).toStdString();
}

// The bytes as hex pairs, lower case, separated by spaces: "40 58 0d".
inline QByteArray hexBytes(std::string_view bytes)
{
    return QByteArrayView(bytes.data(), static_cast<qsizetype>(bytes.size()))
        .toByteArray()
        .toHex(' ');
}

} // namespace drova
