// SPDX-License-Identifier: GPL-3.0-or-later
// Where records are kept, as --record names it: a directory of JSON files, an SQLite file or a
// PostgreSQL server; read and checked, never with a password.
#pragma once

#include <QList>
#include <QString>

#include <utility>
#include <variant>

namespace drova {

struct RecordLocation
{
    enum class Kind { Directory, Sqlite, PostgreSql };

    Kind kind = Kind::Directory;
    // The directory, or the SQLite file, as an absolute path.
    QString path;
    // PostgreSQL: what the URL names; empty (the port: -1) leaves it to libpq and its
    // environment (PGHOST, PGUSER, PGSERVICE, ...).
    QString user;
    QString host;
    int port = -1;
    QString database;
    // libpq's parameters from the URL's query ("sslmode", "require"), in order, each name one
    // that libpq knows.
    QList<std::pair<QString, QString>> parameters;
    // The location as messages show it: "sqlite:/srv/records.sqlite",
    // "postgresql://line@db1:5432/records?sslmode=require".
    QString text;

    bool isDatabase() const { return kind != Kind::Directory; }
};

// Reads what --record was given: "sqlite:FILE", "postgresql://[USER@][HOST][:PORT][/DB][?NAME=
// VALUE&...]" (or "postgres://"), else a directory. A URL with a password is refused, and the
// message never repeats it: libpq takes the password from PGPASSWORD, ~/.pgpass or PGSERVICE.
// On failure the one-line reason, without the option's name.
std::variant<RecordLocation, QString> parseRecordLocation(const QString &text);

// Where a station keeps its records when nothing else is named:
// sqlite:$XDG_DATA_HOME/drova/records.sqlite.
RecordLocation defaultStationRecords();

// Where records that a database could not take wait for the next run: $XDG_STATE_HOME/drova/spool
// ($HOME/.local/state/drova/spool without it).
QString defaultSpoolDirectory();

} // namespace drova
