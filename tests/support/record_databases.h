// SPDX-License-Identifier: GPL-3.0-or-later
// Fresh records databases of both kinds for a test, and their contents as their own clients,
// sqlite3 and psql, show them.
#pragma once

#include "postgres_server.h"

#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <memory>
#include <optional>

namespace drova::test {

class RecordDatabases
{
public:
    static constexpr char kSqlite[] = "sqlite";
    static constexpr char kPostgres[] = "postgresql";

    // Why a kind cannot be tested here (its server or client is not installed); empty when it
    // can. Starts the PostgreSQL server the first time it is asked for.
    QString missing(const QString &kind);

    // A new, empty database of `kind` ("sqlite", "postgresql"), as --record names it.
    QString fresh(const QString &kind);

    // What `sql` returns in the database at `location`, a line a row, the columns separated by
    // '|'; nullopt with the client's words in error() when it fails.
    std::optional<QStringList> query(const QString &location, const QString &sql);

    PostgresServer &server() { return *m_server; }
    const QString &error() const { return m_error; }

private:
    QTemporaryDir m_dir;
    std::unique_ptr<PostgresServer> m_server;
    int m_count = 0;
    QString m_error;
};

} // namespace drova::test
