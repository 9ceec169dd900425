// SPDX-License-Identifier: GPL-3.0-or-later
// A PostgreSQL server of the test's own: Debian's binaries, initdb into a temporary directory and
// the postmaster as a child of the test, on a free port of the loopback, as the user postgres
// when the test runs as root.
#pragma once

#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <cstdint>
#include <optional>

namespace drova::test {

class PostgresServer
{
public:
    // The superuser that initdb makes; every connection from the loopback is trusted, but for
    // kPasswordUser's, which must give its password (SCRAM).
    static constexpr char kSuperuser[] = "drova";
    static constexpr char kPasswordUser[] = "drova_password";

    // Where initdb and pg_ctl are (the newest of /usr/lib/postgresql/*/bin); empty when
    // PostgreSQL's server is not installed.
    static QString binDirectory();

    // Quick: without syncs to the disk, which a test's server does not need. Durable: as a
    // server is set up for its data, for figures of what a commit costs.
    enum class Syncs { Off, On };

    explicit PostgresServer(Syncs syncs = Syncs::Off);
    ~PostgresServer();
    PostgresServer(const PostgresServer &) = delete;
    PostgresServer &operator=(const PostgresServer &) = delete;

    // Makes the cluster the first time, starts it and returns once it takes connections; false
    // with error(). Started again after stop(), it serves on the same port, as a restarted server.
    // The server is a child of this process, and ends when the process does, also when it
    // crashes.
    bool start();
    // Stops it as its service would (fast: connections are ended, nothing is lost).
    bool stop();

    bool createDatabase(const QString &name);
    // Runs `sql` with psql in `database`; its output (unaligned, tuples only), or nullopt with
    // error().
    std::optional<QByteArray> psql(const QString &database, const QString &sql);

    uint16_t port() const { return m_port; }
    // "postgresql://drova@127.0.0.1:PORT/DATABASE"
    QString url(const QString &database,
                const QString &user = QString::fromLatin1(kSuperuser)) const;
    const QString &error() const { return m_error; }

private:
    bool initialize();
    // Makes `process` run as postgres when this is root; with `endWithThis` it ends when this
    // process does. False with error() when there is no such user.
    bool asServerUser(QProcess &process, bool endWithThis);
    // Runs a server program (as postgres when this is root); false with error() on failure.
    bool runServerProgram(const QString &program, const QStringList &arguments);
    QByteArray readLog() const;
    QString dataDirectory() const;

    QTemporaryDir m_dir;
    Syncs m_syncs;
    uint16_t m_port = 0;
    bool m_initialized = false;
    QProcess m_server;
    QString m_error;
};

} // namespace drova::test
