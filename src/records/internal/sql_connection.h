// SPDX-License-Identifier: GPL-3.0-or-later
// One connection to a records database, SQLite or PostgreSQL, used by one thread: reached and
// migrated, a record written in one transaction, a unit's records read back.
#pragma once

#include "record_columns.h"
#include "record_store.h"
#include "sql_schema.h"

#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>

#include <optional>

namespace drova {

class SqlConnection
{
public:
    using Result = RecordStore::Result;
    using Status = RecordStore::Status;

    explicit SqlConnection(const RecordLocation &location);
    ~SqlConnection();
    SqlConnection(const SqlConnection &) = delete;
    SqlConnection &operator=(const SqlConnection &) = delete;

    // Connects, unless connected, and brings the schema to this program's version.
    Result open();
    // Writes `row` and its measurements in one transaction; AlreadyThere when its id is kept.
    // A connection that went (a server restarted) is made again once.
    Result put(const RecordRow &row);
    // Every record of the unit `serial`, oldest first, read from the schema as it is (an older
    // one as well); nothing from a database that has none yet.
    std::optional<QList<QJsonObject>> history(const QString &serial, QString &error);

private:
    Result connect();
    Result migrate();
    // Connected, and the schema's version one that this program reads; `empty` when the
    // database has no records' tables at all.
    Result openForReading(bool &empty);
    Result tooNew(int version);
    // The version in the database; 0 when it has none yet, nullopt when it cannot be read.
    std::optional<int> schemaVersion();
    Result migrateFrom(int version);
    Result fillMeasurements();
    // The record's INSERT, prepared once a connection writes.
    bool prepareInsert();
    Result write(const RecordRow &row);
    // PostgreSQL: the record and its measurements in one statement.
    Result writeAtOnce(const RecordRow &row);
    void bindRecord(const RecordRow &row);
    bool writeMeasurements(const RecordRow &row);
    bool alive();
    void close();
    bool run(const QString &statement);
    // The database's refusal as a result: Unreachable when the connection went.
    Result failed(const QString &what);
    Result rollBack(const QString &what);

    RecordLocation m_location;
    SqlDialect m_dialect;
    QString m_name;
    QSqlDatabase m_database;
    // Connected, and the schema at this program's version.
    bool m_migrated = false;
    // The record's INSERT; with PostgreSQL that of its measurements as well.
    std::optional<QSqlQuery> m_insertRecord;
    std::optional<QSqlQuery> m_insertMeasurement;
    QString m_lastError;
};

// The database's words for `error`, on one line.
QString oneLine(const QSqlError &error);

// The libpq options of a location: its URL's parameters, each value quoted so that none can
// end early or add another, after the defaults they may change (connect_timeout,
// fallback_application_name), and the session's settings first in "options", before the
// URL's own.
QString postgresConnectOptions(const RecordLocation &location);

} // namespace drova
