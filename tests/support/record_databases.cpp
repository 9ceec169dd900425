// SPDX-License-Identifier: GPL-3.0-or-later
// Fresh records databases of both kinds, read back through sqlite3 and psql.
#include "record_databases.h"

#include <QProcess>
#include <QStandardPaths>

namespace drova::test {

namespace {

// fresh puts this prefix before a SQLite file's path, and query uses it to tell the two kinds
// apart. query also strips it to get the file that sqlite3 opens: "sqlite:/tmp/d/records1.sqlite"
// gives "/tmp/d/records1.sqlite".
const QString kSqlitePrefix = QStringLiteral("sqlite:");
// How long query waits for sqlite3 to finish; a run that takes longer counts as a failure.
constexpr int kClientTimeoutMs = 60000;

} // namespace

QString RecordDatabases::missing(const QString &kind)
{
    if (kind == QLatin1String(kSqlite)) {
        return QStandardPaths::findExecutable(QStringLiteral("sqlite3")).isEmpty()
                   ? QStringLiteral("sqlite3 is not installed")
                   : QString();
    }
    // Any kind other than kSqlite is taken as PostgreSQL, which needs the server binaries.
    if (PostgresServer::binDirectory().isEmpty())
        return QStringLiteral("PostgreSQL's server is not installed");
    // The server is made and started on the first ask only; later calls reuse m_server.
    if (!m_server) {
        m_server = std::make_unique<PostgresServer>();
        if (!m_server->start())
            return m_server->error();
    }
    return {};
}

QString RecordDatabases::fresh(const QString &kind)
{
    // One counter serves both kinds, so the names never repeat within this object: records1,
    // records2, and so on.
    const QString name = QStringLiteral("records%1").arg(++m_count);
    if (kind == QLatin1String(kSqlite))
        return kSqlitePrefix + m_dir.filePath(name + QStringLiteral(".sqlite"));
    // missing() also starts the server when needed, so fresh works without an earlier call; a
    // failure ends the whole test.
    if (!missing(kind).isEmpty() || !m_server->createDatabase(name))
        qFatal("no PostgreSQL database: %s", qPrintable(m_server->error()));
    return m_server->url(name);
}

std::optional<QStringList> RecordDatabases::query(const QString &location, const QString &sql)
{
    QByteArray output;
    if (location.startsWith(kSqlitePrefix)) {
        QProcess sqlite;
        sqlite.start(QStringLiteral("sqlite3"),
                     {QStringLiteral("-batch"),
                      QStringLiteral("-noheader"),
                      location.mid(kSqlitePrefix.size()),
                      sql});
        if (!sqlite.waitForFinished(kClientTimeoutMs) || sqlite.exitCode() != 0) {
            m_error = QString::fromLocal8Bit(sqlite.readAllStandardError());
            return std::nullopt;
        }
        output = sqlite.readAllStandardOutput();
    } else {
        // The database's name is the URL's last '/' section: ".../records2" gives "records2".
        const auto result = m_server->psql(location.section(u'/', -1), sql);
        if (!result) {
            m_error = m_server->error();
            return std::nullopt;
        }
        output = *result;
    }
    // Both clients end each row with '\n', so split leaves an empty last item, which is dropped:
    // "a|1\nb|2\n" gives two rows.
    QStringList lines = QString::fromUtf8(output).split(u'\n');
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    return lines;
}

} // namespace drova::test
