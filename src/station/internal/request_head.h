// SPDX-License-Identifier: GPL-3.0-or-later
// The head of an HTTP request as the station's door reads it before a request goes on: the
// request line and the header fields, bounded in size.
#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>

namespace drova {

struct RequestHead
{
    QByteArray method;
    // As sent: the path and the query.
    QByteArray target;
    // Field names in lower case, values without the blanks around them, in order.
    QList<QPair<QByteArray, QByteArray>> fields;

    // The value of the first field of that name (lower case); empty when there is none.
    QByteArray field(const QByteArray &name) const;
    bool hasField(const QByteArray &name) const;
    // The target without its query.
    QByteArray path() const;
    // The query's value of `key`, percent-decoded; empty when there is none.
    QByteArray queryItem(const QByteArray &key) const;
};

struct HeadReading
{
    enum class Status {
        // The head has not ended yet, and is within its size.
        Incomplete,
        Complete,
        // Not a request line and fields: 400.
        Malformed,
        // Longer than its limit: 431.
        TooLarge,
    };

    Status status = Status::Incomplete;
    RequestHead head;
};

// Reads the head at the start of `bytes` (which may hold part of the body after it).
HeadReading readRequestHead(const QByteArray &bytes, qsizetype maxBytes);

} // namespace drova
