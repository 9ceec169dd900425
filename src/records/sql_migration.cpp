// SPDX-License-Identifier: GPL-3.0-or-later
// A connection's schema: its version read, an older one migrated forward in one transaction under
// a lock, a newer one refused, and the schema as it is for a reader.
#include "sql_connection.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QJsonDocument>
#include <QSqlError>

namespace drova {

namespace {

QString programName()
{
    const QString name = QCoreApplication::applicationName();
    return name.isEmpty() ? QStringLiteral("this program") : name;
}

} // namespace

std::optional<int> SqlConnection::schemaVersion()
{
    QSqlQuery query(m_database);
    if (!query.exec(QStringLiteral("SELECT MAX(version) FROM %1").arg(schemaVersionTable()))
        || !query.next()) {
        m_lastError = oneLine(query.lastError());
        return std::nullopt;
    }
    return query.value(0).isNull() ? 0 : query.value(0).toInt();
}

SqlConnection::Result SqlConnection::migrate()
{
    const auto version = schemaVersion();
    if (version == kRecordSchemaVersion)
        return {};
    if (!run(beginWriting(m_dialect)))
        return failed(QStringLiteral("the schema"));
    // The lock, and then the filling of a new table from many records, may take their time.
    for (const QString &statement : migrationSettings(m_dialect)) {
        if (!run(statement))
            return rollBack(QStringLiteral("the schema"));
    }
    if (!run(QStringLiteral("CREATE TABLE IF NOT EXISTS %1 (version INTEGER NOT NULL)")
                 .arg(schemaVersionTable()))) {
        return rollBack(QStringLiteral("the schema"));
    }
    // Another writer may have migrated it meanwhile.
    const auto locked = schemaVersion();
    if (!locked)
        return rollBack(QStringLiteral("the schema's version"));
    const Result result = migrateFrom(*locked);
    if (!result.kept())
        return result;
    if (!run(QStringLiteral("COMMIT")))
        return rollBack(QStringLiteral("the schema"));
    return {};
}

SqlConnection::Result SqlConnection::tooNew(int version)
{
    return {Status::Refused,
            QStringLiteral("the database's records are of schema version %1, newer than the %2 "
                           "that %3 knows: use a newer %3")
                .arg(version)
                .arg(kRecordSchemaVersion)
                .arg(programName())};
}

SqlConnection::Result SqlConnection::openForReading(bool &empty)
{
    empty = false;
    if (m_migrated)
        return {};
    if (!m_database.isOpen()) {
        // A reader makes no database where none is.
        if (m_dialect == SqlDialect::Sqlite && !QFileInfo::exists(m_location.path))
            return {Status::Refused, QStringLiteral("no such file")};
        m_lastError.clear();
        const Result connected = connect();
        if (!connected.kept())
            return connected;
    }
    // Read as it is: a reader makes no tables and migrates nothing, so that a role that may
    // only read can.
    QSqlQuery exists(m_database);
    if (!exists.exec(schemaTableExists(m_dialect)) || !exists.next()) {
        m_lastError = oneLine(exists.lastError());
        return failed(QStringLiteral("the schema"));
    }
    if (!exists.value(0).toBool()) {
        empty = true;
        return {};
    }
    const auto version = schemaVersion();
    if (!version)
        return failed(QStringLiteral("the schema's version"));
    if (*version > kRecordSchemaVersion)
        return tooNew(*version);
    return {};
}

SqlConnection::Result SqlConnection::migrateFrom(int version)
{
    if (version > kRecordSchemaVersion) {
        run(QStringLiteral("ROLLBACK"));
        return tooNew(version);
    }
    for (int next = version + 1; next <= kRecordSchemaVersion; ++next) {
        for (const QString &statement : migrationStatements(m_dialect, next)) {
            if (!run(statement))
                return rollBack(QStringLiteral("migrating to schema version %1").arg(next));
        }
        if (next == kMeasurementsVersion && version > 0) {
            const Result filled = fillMeasurements();
            if (!filled.kept())
                return filled;
        }
    }
    if (version == kRecordSchemaVersion)
        return {};
    if (!run(QStringLiteral("DELETE FROM %1").arg(schemaVersionTable()))
        || !run(QStringLiteral("INSERT INTO %1 (version) VALUES (%2)")
                    .arg(schemaVersionTable())
                    .arg(kRecordSchemaVersion))) {
        return rollBack(QStringLiteral("the schema's version"));
    }
    return {};
}

SqlConnection::Result SqlConnection::fillMeasurements()
{
    // Read whole before the first write: a PostgreSQL connection runs one query at a time.
    QList<std::pair<QString, QString>> records;
    {
        QSqlQuery every(m_database);
        if (!every.exec(selectEveryRecord())) {
            m_lastError = oneLine(every.lastError());
            return rollBack(QStringLiteral("reading the records"));
        }
        while (every.next())
            records.append({every.value(0).toString(), every.value(1).toString()});
    }
    for (const auto &[id, json] : records) {
        const auto row = recordRow(QJsonDocument::fromJson(json.toUtf8()).object());
        // A record that cannot be read keeps its JSON, without rows of measurements.
        if (!std::holds_alternative<RecordRow>(row))
            continue;
        RecordRow columns = std::get<RecordRow>(row);
        columns.id = id;
        if (!writeMeasurements(columns))
            return rollBack(QStringLiteral("the measurements of %1").arg(id));
    }
    return {};
}

} // namespace drova
