// SPDX-License-Identifier: GPL-3.0-or-later
// Connections to a real PostgreSQL server: one that goes away and comes back, with the records it
// could not take kept in the spool and delivered; the password from libpq's own places and never
// from the command line; the URL's parameters passed on, and no quote in a name or value that can
// change what the connection is.
#include "record_databases.h"
#include "record_spool.h"
#include "record_store.h"
#include "sample_records.h"
#include "sql_connection.h"

#include <QDir>
#include <QFile>
#include <QTest>

using namespace drova;
using namespace drova::test;

namespace {

// One fixed time, so each record's timestamp is known and the three records in
// serverGoesAndComesBack are exactly 60 seconds apart.
const QDateTime kMonday(QDate(2025, 3, 10), QTime(8, 0), Qt::UTC);
// The password holds a space, single quotes and a backslash, so each place that stores it must
// escape it in its own way.
const QString kPassword = QStringLiteral("geheim 'und' \\schwer");
const QString kService = QStringLiteral("line3");

// A location that does not parse stops the whole test run with qFatal instead of failing a single
// row.
std::unique_ptr<RecordStore> storeAt(const QString &text)
{
    const auto location = parseRecordLocation(text);
    if (const auto *problem = std::get_if<QString>(&location))
        qFatal("%s: %s", qPrintable(text), qPrintable(*problem));
    return makeRecordStore(std::get<RecordLocation>(location));
}

// The environment variables a row sets, unset again when it ends.
class Environment
{
public:
    // Each variable that was set is unset when the row's Environment goes out of scope, so one
    // row's password place does not carry over into the next row.
    ~Environment()
    {
        for (const QByteArray &name : std::as_const(m_names))
            qunsetenv(name.constData());
    }
    void set(const char *name, const QString &value)
    {
        qputenv(name, value.toUtf8());
        m_names << name;
    }

private:
    QList<QByteArray> m_names;
};

// Returns the full path, so a row can hand it straight to PGPASSFILE or PGSERVICEFILE.
QString writeText(const QTemporaryDir &dir, const QString &name, const QString &text)
{
    QFile file(dir.filePath(name));
    if (!file.open(QIODevice::WriteOnly) || file.write(text.toUtf8()) < 0)
        qFatal("cannot write %s", qPrintable(file.fileName()));
    // libpq reads a password file that only its owner can read, and no other.
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    return file.fileName();
}

} // namespace

class TestRecordConnections : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void serverGoesAndComesBack();
    void passwordFromLibpqsOwnPlaces_data();
    void passwordFromLibpqsOwnPlaces();
    void parametersArePassedOnAndNothingInjected_data();
    void parametersArePassedOnAndNothingInjected();
    void aValueIsPassedOnAsItIs();
    void aRoleThatMayOnlyRead();

private:
    PostgresServer &server() { return m_databases.server(); }

    RecordDatabases m_databases;
};

// Without a PostgreSQL server every test in the class is skipped. Otherwise the password user is
// created once, and each single quote in the password is doubled for the SQL literal.
void TestRecordConnections::initTestCase()
{
    if (const QString missing = m_databases.missing(RecordDatabases::kPostgres); !missing.isEmpty())
        QSKIP(qPrintable(missing));
    // A copy, because QString::replace changes the string in place and kPassword is const.
    QString password = kPassword;
    QVERIFY(server().psql(QStringLiteral("postgres"),
                          QStringLiteral("CREATE ROLE %1 LOGIN PASSWORD '%2'")
                              .arg(QLatin1String(PostgresServer::kPasswordUser),
                                   password.replace(u'\'', QStringLiteral("''")))));
}

// Ordering matters here. The first record is stored while the server is up, the other two fail
// while it is stopped and go to the spool, and they are delivered after it starts again.
void TestRecordConnections::serverGoesAndComesBack()
{
    const QString location = m_databases.fresh(RecordDatabases::kPostgres);
    const auto store = storeAt(location);
    QTemporaryDir spoolDir;
    RecordSpool spool(spoolDir.path(), store->location());
    const QList<QJsonObject> records{sampleRecord(QStringLiteral("4711"), kMonday),
                                     sampleRecord(QStringLiteral("4711"), kMonday.addSecs(60)),
                                     sampleRecord(QStringLiteral("4711"), kMonday.addSecs(120))};
    // Shows the connection works before the server is stopped.
    QCOMPARE(store->put(records[0]).status, RecordStore::Status::Stored);

    QVERIFY2(server().stop(), qPrintable(server().error()));
    for (const QJsonObject &record : records.mid(1)) {
        const RecordStore::Result result = store->put(record);
        QCOMPARE(result.status, RecordStore::Status::Unreachable);
        QVERIFY(!result.reason.isEmpty());
        QString error;
        // keep must return something that is not empty for each record it takes.
        QVERIFY(!spool.keep(record, error).isEmpty());
    }
    QString error;
    // Reading fails as well while the server is away.
    QVERIFY(!store->history(QStringLiteral("4711"), error));
    QCOMPARE(spool.files().size(), 2);
    // Nothing to deliver to while it is away: the spool keeps all.
    RecordSpool::Delivery delivery = spool.deliver(*store);
    QCOMPARE(delivery.delivered, 0);
    QCOMPARE(delivery.waiting, 2);
    QVERIFY2(delivery.problems.size() == 1 && delivery.problems[0].contains("cannot be reached"),
             qPrintable(delivery.problems.join(u'\n')));

    // The same store takes records again once the server is back, on a new connection.
    QVERIFY2(server().start(), qPrintable(server().error()));
    delivery = spool.deliver(*store);
    QCOMPARE(delivery.delivered, 2);
    QCOMPARE(delivery.waiting, 0);
    QVERIFY(delivery.problems.isEmpty());
    QVERIFY(spool.files().isEmpty());
    // All three records come back: one stored directly and two delivered from the spool.
    QCOMPARE(store->history(QStringLiteral("4711"), error), records);
}

void TestRecordConnections::passwordFromLibpqsOwnPlaces_data()
{
    QTest::addColumn<QString>("place");
    // With no password anywhere, the connection must fail and name the password as the reason.
    QTest::newRow("nowhere") << QString();
    QTest::newRow("PGPASSWORD") << "PGPASSWORD";
    QTest::newRow("~/.pgpass") << "~/.pgpass";
    QTest::newRow("PGPASSFILE") << "PGPASSFILE";
    QTest::newRow("PGSERVICE") << "PGSERVICE";
    QTest::newRow("service in the URL") << "?service";
}

void TestRecordConnections::passwordFromLibpqsOwnPlaces()
{
    QFETCH(QString, place);
    const QString location = m_databases.fresh(RecordDatabases::kPostgres);
    // The database name is the URL's last path segment.
    const QString database = location.section(u'/', -1);
    const QString user = QString::fromLatin1(PostgresServer::kPasswordUser);
    // The database is given to the password user, whose connection must write the record there.
    QVERIFY(server().psql(database,
                          QStringLiteral("ALTER DATABASE %1 OWNER TO %2").arg(database, user)));

    QTemporaryDir home;
    Environment environment;
    // A password file line: host:port:database:user:password, with ':' and '\' escaped.
    QString escaped = kPassword;
    // Backslashes are doubled before the colons are escaped, so the backslash added before each
    // colon is not doubled in turn. For example, a:b\c becomes a\:b\\c.
    escaped.replace(u'\\', QStringLiteral("\\\\")).replace(u':', QStringLiteral("\\:"));
    const QString passLine = QStringLiteral("127.0.0.1:%1:%2:%3:%4\n")
                                 .arg(server().port())
                                 .arg(database, user, escaped);
    // This URL names the host, database and user but no password, so libpq has to find the
    // password elsewhere.
    QString url = server().url(database, user);
    if (place == QLatin1String("PGPASSWORD")) {
        environment.set("PGPASSWORD", kPassword);
    } else if (place == QLatin1String("~/.pgpass")) {
        // HOME points to the temporary directory, so libpq looks for .pgpass there.
        environment.set("HOME", home.path());
        writeText(home, QStringLiteral(".pgpass"), passLine);
    } else if (place == QLatin1String("PGPASSFILE")) {
        environment.set("PGPASSFILE", writeText(home, QStringLiteral("line.pass"), passLine));
    } else if (!place.isEmpty()) {
        // The whole connection from the service file: the URL names none of it.
        QString value = kPassword;
        environment.set("PGSERVICEFILE",
                        writeText(home,
                                  QStringLiteral("services.conf"),
                                  QStringLiteral("[%1]\nhost=127.0.0.1\nport=%2\ndbname=%3\n"
                                                 "user=%4\npassword=%5\n")
                                      .arg(kService)
                                      .arg(server().port())
                                      .arg(database, user, value)));
        if (place == QLatin1String("PGSERVICE")) {
            environment.set("PGSERVICE", kService);
            // The bare URL names nothing, so host, port, database, user and password all come from
            // the service that PGSERVICE selects.
            url = QStringLiteral("postgresql://");
        } else {
            url = QStringLiteral("postgresql://?service=") + kService;
        }
    }
    // The store is used for this one put only and is destroyed right after it.
    const RecordStore::Result result
        = storeAt(url)->put(sampleRecord(QStringLiteral("4711"), kMonday));
    if (place.isEmpty()) {
        QCOMPARE(result.status, RecordStore::Status::Unreachable);
        QVERIFY2(result.reason.contains(QStringLiteral("password")), qPrintable(result.reason));
        return;
    }
    QVERIFY2(result.status == RecordStore::Status::Stored, qPrintable(result.reason));
    // psql prints the single serial followed by a newline.
    QCOMPARE(server().psql(database, QStringLiteral("SELECT serial FROM records")),
             QByteArray("4711\n"));
}

void TestRecordConnections::parametersArePassedOnAndNothingInjected_data()
{
    QTest::addColumn<QString>("tail");
    // What the refusal says: the connection went where the URL said, and no further.
    QTest::addColumn<QString>("refusal");

    // The server has no SSL, so this refusal proves that sslmode reached libpq.
    QTest::newRow("sslmode") << "?sslmode=require"
                             << "server does not support SSL";
    QTest::newRow("a quote in the database name")
        << "x'%20host='192.0.2.1"
        << "database \"x' host='192.0.2.1\" does not exist";
    QTest::newRow("a quote in a value") << "?sslmode=disable'%20dbname='postgres"
                                        << "invalid sslmode value: \"disable' dbname='postgres\"";
    // A backslash in front of the quote must not end the quoting either, and it shows up unchanged
    // in the invalid value.
    QTest::newRow("a backslash before the quote")
        << "?sslmode=disable\\'%20dbname='postgres"
        << "invalid sslmode value: \"disable\\' dbname='postgres\"";
}

void TestRecordConnections::parametersArePassedOnAndNothingInjected()
{
    QFETCH(QString, tail);
    QFETCH(QString, refusal);
    QString url = m_databases.fresh(RecordDatabases::kPostgres);
    // A tail that starts with ? is appended as query parameters. Any other tail replaces the
    // database segment: section(u'/', 0, -2) drops the last segment, so .../db7 becomes
    // .../x'%20host='192.0.2.1.
    url = tail.startsWith(u'?') ? url + tail : url.section(u'/', 0, -2) + u'/' + tail;
    // open is enough here, because only the connection's refusal is under test.
    const RecordStore::Result result = storeAt(url)->open();
    QCOMPARE(result.status, RecordStore::Status::Unreachable);
    QVERIFY2(result.reason.contains(refusal), qPrintable(result.reason));
}

void TestRecordConnections::aValueIsPassedOnAsItIs()
{
    const QString location = m_databases.fresh(RecordDatabases::kPostgres);
    // The name holds a space, quotes, a backslash and an equals sign, which key=value connection
    // text would otherwise take apart.
    const QString name = QStringLiteral("line 3 'EOL' \\ = x");
    // And options of the URL's own, which come after the session's settings and win.
    const auto store = storeAt(location + QStringLiteral("?application_name=")
                               + QString::fromLatin1(QUrl::toPercentEncoding(name))
                               + QStringLiteral("&options=-c%20statement_timeout%3D4321"));
    // The connection must succeed despite those characters.
    QVERIFY(store->open().kept());
    // The server sees the connection under the name as it was given.
    QCOMPARE(server().psql(QStringLiteral("postgres"),
                           QStringLiteral("SELECT application_name FROM pg_stat_activity WHERE "
                                          "datname = '%1'")
                               .arg(location.section(u'/', -1))),
             name.toUtf8() + '\n');
    // The options value is single-quoted as one value. The session's own -c settings come first
    // and the URL's statement_timeout=4321 follows, so the later one is the one that applies.
    QCOMPARE(postgresConnectOptions(store->location()).section(QStringLiteral("options="), 1),
             QStringLiteral("'-c client_min_messages=warning -c statement_timeout=30000 -c "
                            "statement_timeout=4321'"));
}

void TestRecordConnections::aRoleThatMayOnlyRead()
{
    const QString location = m_databases.fresh(RecordDatabases::kPostgres);
    const QString database = location.section(u'/', -1);
    const QJsonObject record = sampleRecord(QStringLiteral("4711"), kMonday);
    // The record is written as the database's owner before the reading role exists.
    QCOMPARE(storeAt(location)->put(record).status, RecordStore::Status::Stored);
    // As a line's analysts and its station view would be set up: SELECT and nothing else.
    QVERIFY(server().psql(database,
                          QStringLiteral("CREATE ROLE %1_reader LOGIN; GRANT SELECT ON records, "
                                         "measurements, record_schema TO %1_reader")
                              .arg(database)));
    const auto reader = storeAt(server().url(database, database + QStringLiteral("_reader")));
    QString error;
    // The read-only role reads the record back unchanged.
    QCOMPARE(reader->history(QStringLiteral("4711"), error), QList<QJsonObject>{record});
    const RecordStore::Result refused = reader->put(sampleRecord(QStringLiteral("4712"), kMonday));
    // Refused, not Unreachable: the connection worked, but the server denied the write.
    QCOMPARE(refused.status, RecordStore::Status::Refused);
    QVERIFY2(refused.reason.contains(QStringLiteral("permission denied")),
             qPrintable(refused.reason));
}

// A QCoreApplication without a GUI is enough for database connections.
QTEST_GUILESS_MAIN(TestRecordConnections)
#include "tst_record_connections.moc"
