// SPDX-License-Identifier: GPL-3.0-or-later
// The records' tables in SQLite and PostgreSQL: each version's statements, and the statements
// that write and read a record, in each database's words.
#pragma once

#include <QString>
#include <QStringList>

namespace drova {

enum class SqlDialect { Sqlite, PostgreSql };

// The schema that this program writes. A database of a lower version is migrated to it, one of
// a higher version refused.
inline constexpr int kRecordSchemaVersion = 3;
// The version at which the measurements have a table of their own, filled from the records
// that are there.
inline constexpr int kMeasurementsVersion = 2;
// The version at which a measurement's verdict may be "unset": declared by its test, never
// taken.
inline constexpr int kUnsetVerdictVersion = 3;

// The table that holds the schema's version, one row.
QString schemaVersionTable();
// One row, one column: whether the table of the schema's version is there.
QString schemaTableExists(SqlDialect dialect);
// The statements that take a database from `version - 1` to `version`.
QStringList migrationStatements(SqlDialect dialect, int version);

// The start of a transaction that writes: SQLite takes its write lock at once, so that two
// writers never both wait for the other.
QString beginWriting(SqlDialect dialect);
// What else opens a migration: PostgreSQL's lock for it, so that writers that start at once
// migrate one after the other, without the session's time limit on a statement. None for
// SQLite, whose write lock is the lock.
QStringList migrationSettings(SqlDialect dialect);

// INSERT of the record's columns, nothing when its id is there: id, serial, port, station,
// operator, script, start_time, end_time, outcome, record.
QString insertRecord();
// PostgreSQL's write of a whole record in one statement, so in one transaction and one round
// trip: the record's columns as insertRecord() has them, then its measurements as one JSON list
// of objects named by the columns of insertMeasurement() but record_id. Returns one row: 1 when
// the record was kept now, 0 when its id was there.
QString insertRecordWithMeasurements();
// INSERT of a measurement: record_id, test_index, position, test, name, value_number,
// value_text, unit, limit_min, limit_max, verdict.
QString insertMeasurement();
// The JSON of a unit's records, oldest first; one parameter, the serial number.
QString selectHistory();
// Every record's id and JSON, for a migration that fills a table from them.
QString selectEveryRecord();

} // namespace drova
