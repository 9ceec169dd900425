// SPDX-License-Identifier: GPL-3.0-or-later
// The records' schema, version by version, and the statements on it, for SQLite and PostgreSQL.
#include "sql_schema.h"

namespace drova {

namespace {

// Any number that no other program's lock takes by chance: "DROVARECORDS" read as digits.
constexpr char kMigrationLockKey[] = "3768273207";

// The types that differ: SQLite keeps times as the record's text, which sorts as time does.
struct Types
{
    // SQL type of the records' id column and of each measurement's record_id.
    const char *id;
    const char *time;
    const char *number;
    // Column type of the whole stored record.
    const char *json;
    // Default expression for stored_at, so a row gets its storing time without the insert naming
    // it.
    const char *now;
};

// PostgreSQL gets its native uuid, timestamptz, double precision and json types and now(). Every
// other dialect gets the SQLite set, where all but the number are TEXT and the default time is UTC
// text with fractional seconds built by strftime.
Types types(SqlDialect dialect)
{
    if (dialect == SqlDialect::PostgreSql)
        return {"uuid", "timestamptz", "double precision", "json", "now()"};
    return {"TEXT", "TEXT", "REAL", "TEXT", "(strftime('%Y-%m-%dT%H:%M:%fZ', 'now'))"};
}

// The measurements' table named `table`, its verdicts those of `verdicts` ("'pass', 'fail'").
QString measurementsTable(const Types &type, const QString &table, const QString &verdicts)
{
    // %1 is the id type, %2 the number type, %3 the table's name and %4 the verdict list spliced
    // into the CHECK. The key of record, test index and position gives each measurement one place
    // in its record, and a record's rows go with it through the cascade.
    return QStringLiteral("CREATE TABLE %3 ("
                          "record_id %1 NOT NULL REFERENCES records (id) ON DELETE CASCADE, "
                          "test_index INTEGER NOT NULL, "
                          "position INTEGER NOT NULL, "
                          "test TEXT NOT NULL, "
                          "name TEXT NOT NULL, "
                          "value_number %2, "
                          "value_text TEXT, "
                          "unit TEXT, "
                          "limit_min %2, "
                          "limit_max %2, "
                          "verdict TEXT NOT NULL CHECK (verdict IN (%4)), "
                          "PRIMARY KEY (record_id, test_index, position))")
        .arg(QLatin1String(type.id), QLatin1String(type.number), table, verdicts);
}

// Made again after SQLite's rebuild of the table, because dropping a table drops its indexes.
// PostgreSQL's path alters the table in place and keeps the index.
const QString kMeasurementsIndex
    = QStringLiteral("CREATE INDEX measurements_by_name ON measurements (name, verdict)");
// The verdicts allowed from the unset-verdict version on; the measurements table first allowed
// only pass and fail.
const QString kVerdictsWithUnset = QStringLiteral("'pass', 'fail', 'unset'");

} // namespace

// The migration code reads MAX(version) from this table and rewrites it as a single row.
QString schemaVersionTable()
{
    return QStringLiteral("record_schema");
}

// Either form answers one row with a boolean that is true only when the version table exists:
// to_regclass gives NULL for an unknown name, and sqlite_master lists the table when it is there.
QString schemaTableExists(SqlDialect dialect)
{
    // Neither needs a right on the table itself.
    if (dialect == SqlDialect::PostgreSql)
        return QStringLiteral("SELECT to_regclass('%1') IS NOT NULL").arg(schemaVersionTable());
    return QStringLiteral("SELECT count(*) > 0 FROM sqlite_master WHERE type = 'table' AND name = "
                          "'%1'")
        .arg(schemaVersionTable());
}

// Gives the statements that take the schema from version - 1 to version. migrateFrom runs them
// version by version, from the one after the current up to the latest. A version without a case
// yields an empty list and changes nothing.
QStringList migrationStatements(SqlDialect dialect, int version)
{
    const Types type = types(dialect);
    switch (version) {
    case 1:
        return {
            QStringLiteral("CREATE TABLE records ("
                           "id %1 PRIMARY KEY NOT NULL, "
                           "serial TEXT, "
                           "port TEXT NOT NULL, "
                           "station TEXT NOT NULL, "
                           "operator TEXT, "
                           "script TEXT NOT NULL, "
                           "start_time %2 NOT NULL, "
                           "end_time %2 NOT NULL, "
                           "outcome TEXT NOT NULL "
                           "CHECK (outcome IN ('pass', 'fail', 'error', 'timeout', 'aborted')), "
                           "stored_at %2 NOT NULL DEFAULT %3, "
                           "record %4 NOT NULL)")
                .arg(QLatin1String(type.id),
                     QLatin1String(type.time),
                     QLatin1String(type.now),
                     QLatin1String(type.json)),
            QStringLiteral("CREATE INDEX records_by_serial ON records (serial, start_time)"),
            QStringLiteral("CREATE INDEX records_by_start ON records (start_time)"),
        };
    // Creates the measurements table with only pass and fail allowed. When a database that already
    // held records is upgraded, migrateFrom then fills it from them.
    case kMeasurementsVersion:
        return {
            measurementsTable(
                type, QStringLiteral("measurements"), QStringLiteral("'pass', 'fail'")),
            kMeasurementsIndex,
        };
    case kUnsetVerdictVersion:
        // PostgreSQL names the column's check itself; SQLite changes no check but by making the
        // table anew.
        if (dialect == SqlDialect::PostgreSql) {
            // Drops the check by the name PostgreSQL gave it, then adds it back under that same
            // name with unset allowed.
            return {
                QStringLiteral(
                    "ALTER TABLE measurements DROP CONSTRAINT measurements_verdict_check"),
                QStringLiteral("ALTER TABLE measurements ADD CONSTRAINT measurements_verdict_check "
                               "CHECK (verdict IN (%1))")
                    .arg(kVerdictsWithUnset),
            };
        }
        // Copies every row into a new table with the wider check, then swaps the names. The INSERT
        // has no column list, so its SELECT must keep measurementsTable's column order.
        return {
            measurementsTable(type, QStringLiteral("measurements_new"), kVerdictsWithUnset),
            QStringLiteral("INSERT INTO measurements_new SELECT record_id, test_index, position, "
                           "test, name, value_number, value_text, unit, limit_min, limit_max, "
                           "verdict FROM measurements"),
            QStringLiteral("DROP TABLE measurements"),
            QStringLiteral("ALTER TABLE measurements_new RENAME TO measurements"),
            kMeasurementsIndex,
        };
    // Versions without changes of their own, or unknown ones, run nothing.
    default:
        return {};
    }
}

// BEGIN IMMEDIATE takes SQLite's write lock at once, so a second migrator waits or fails at the
// start instead of after reading the version. PostgreSQL's plain BEGIN leans on the advisory lock
// from migrationSettings.
QString beginWriting(SqlDialect dialect)
{
    return dialect == SqlDialect::Sqlite ? QStringLiteral("BEGIN IMMEDIATE")
                                         : QStringLiteral("BEGIN");
}

// Runs right after beginWriting. On PostgreSQL, SET LOCAL lifts the statement timeout for this
// transaction only, and the transaction-scoped advisory lock queues other migrators until COMMIT
// or ROLLBACK releases it.
QStringList migrationSettings(SqlDialect dialect)
{
    if (dialect == SqlDialect::Sqlite)
        return {};
    return {
        QStringLiteral("SET LOCAL statement_timeout TO 0"),
        QStringLiteral("SELECT pg_advisory_xact_lock(%1)").arg(QLatin1String(kMigrationLockKey))};
}

// Binds ten placeholders in the column order listed. An id already stored is skipped rather than
// failing, so storing one record twice keeps it once.
QString insertRecord()
{
    return QStringLiteral("INSERT INTO records (id, serial, port, station, operator, script, "
                          "start_time, end_time, outcome, record) "
                          "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?) ON CONFLICT (id) DO NOTHING");
}

// Uses PostgreSQL's json_to_recordset. The record's ten values are bound first, then one JSON
// array of measurements. The measurements go in only if the record's insert returned its id. The
// two counts show whether the record was new (1 or 0) and how many measurement rows went in, so a
// duplicate id gives 0 and 0.
QString insertRecordWithMeasurements()
{
    return QStringLiteral(
               "WITH kept AS (%1 RETURNING id), measured AS (INSERT INTO measurements "
               "(record_id, test_index, position, test, name, value_number, value_text, unit, "
               "limit_min, limit_max, verdict) SELECT kept.id, m.test_index, m.position, m.test, "
               "m.name, m.value_number, m.value_text, m.unit, m.limit_min, m.limit_max, m.verdict "
               "FROM kept, json_to_recordset(CAST(? AS json)) AS m (test_index integer, position "
               "integer, test text, name text, value_number double precision, value_text text, "
               "unit text, limit_min double precision, limit_max double precision, verdict text) "
               "RETURNING 1) SELECT (SELECT count(*) FROM kept), (SELECT count(*) FROM measured)")
        .arg(insertRecord());
}

QString insertMeasurement()
{
    // One measurement row per execution, with eleven placeholders in the order of the column list.
    return QStringLiteral("INSERT INTO measurements (record_id, test_index, position, test, "
                          "name, value_number, value_text, unit, limit_min, limit_max, verdict) "
                          "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
}

QString selectHistory()
{
    // Ordering by id after start_time gives records with equal start times a fixed order.
    return QStringLiteral("SELECT record FROM records WHERE serial = ? ORDER BY start_time, id");
}

QString selectEveryRecord()
{
    // fillMeasurements reads this as id, then record JSON.
    return QStringLiteral("SELECT id, record FROM records ORDER BY start_time, id");
}

} // namespace drova
