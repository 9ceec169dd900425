// SPDX-License-Identifier: GPL-3.0-or-later
// Where records are kept and read back, behind one interface: a directory of JSON files, an
// SQLite file, a PostgreSQL server. A record goes in and comes out as its JSON object.
#pragma once

#include "record_location.h"

#include <QJsonObject>
#include <QList>
#include <QString>

#include <memory>
#include <optional>

namespace drova {

class RecordStore
{
public:
    enum class Status {
        // The record is kept now.
        Stored,
        // A record of the same id was kept before: nothing was written.
        AlreadyThere,
        // The store could not be reached, or the connection went: try again later.
        Unreachable,
        // The store answered and refused: the record, the schema, the rights.
        Refused,
    };
    struct Result
    {
        Status status = Status::Stored;
        // One line, for a message after the store's name; empty when the record is kept.
        QString reason;

        bool kept() const { return status == Status::Stored || status == Status::AlreadyThere; }
    };

    virtual ~RecordStore() = default;

    const RecordLocation &location() const { return m_location; }

    // Reaches the store, and makes or migrates a database's schema; a database of a newer
    // schema is refused. put() and history() do this themselves when it was not done.
    virtual Result open() = 0;
    // Keeps `record` (docs/record.md) exactly once by its "id": in one transaction, and a
    // record given again is not kept twice. A database refuses a record without an id; a
    // directory names the file after the unit and the start.
    virtual Result put(const QJsonObject &record) = 0;
    // Every record of the unit `serial`, oldest first; nullopt with the reason in `error`.
    virtual std::optional<QList<QJsonObject>> history(const QString &serial, QString &error) = 0;

protected:
    explicit RecordStore(RecordLocation location)
        : m_location(std::move(location))
    {}

private:
    RecordLocation m_location;
};

// The store at `location`, not yet reached. A database store may be used from any thread:
// its connection lives in a thread of its own, and each call waits for its answer there.
std::unique_ptr<RecordStore> makeRecordStore(const RecordLocation &location);

// Every record of the unit `serial` at `location`, oldest first, each as its JSON object: what
// drova-run --history prints, and what the station view's /api/records serves. Nothing for a
// serial number that has no records; nullopt with the reason in `error` when the records cannot
// be read.
std::optional<QList<QJsonObject>>
recordHistory(const RecordLocation &location, const QString &serial, QString &error);

} // namespace drova
