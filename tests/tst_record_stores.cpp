// SPDX-License-Identifier: GPL-3.0-or-later
// What --record names, read and checked (a password refused and never repeated), and the
// directory of record files behind the stores' interface: a record written once however often
// it is given, and a unit's history read back from the files.
#include "record_store.h"
#include "run_reports.h"
#include "sample_records.h"

#include <QDir>
#include <QJsonDocument>
#include <QTest>

using namespace drova;
using namespace drova::test;

namespace {

using Parameters = QList<std::pair<QString, QString>>;
const QString kSecret = QStringLiteral("s3cret");
const QDateTime kMonday(QDate(2025, 3, 10), QTime(8, 0), Qt::UTC);

QJsonObject sampleWithoutId(const QString &serial, const QDateTime &start)
{
    QJsonObject record = sampleRecord(serial, start);
    record.remove(QStringLiteral("id"));
    return record;
}

} // namespace

Q_DECLARE_METATYPE(RecordLocation::Kind)

class TestRecordStores : public QObject
{
    Q_OBJECT

private slots:
    void locations_data();
    void locations();
    void refusedLocations_data();
    void refusedLocations();
    void directoryKeepsARecordOnce();
    void directoryHistory();
    void directoryHistoryOfAFileThatIsNoRecord();
    void defaultPlaces();
    void aFileThatIsNoDatabase();
};

void TestRecordStores::locations_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<RecordLocation::Kind>("kind");
    // The path, or "user host port database" of a PostgreSQL URL.
    QTest::addColumn<QString>("where");
    QTest::addColumn<Parameters>("parameters");
    QTest::addColumn<QString>("shown");

    const QString here = QDir::currentPath();
    QTest::newRow("a directory") << "results/records" << RecordLocation::Kind::Directory
                                 << "results/records" << Parameters{} << "results/records";
    QTest::newRow("a directory that looks like a scheme")
        << "./sqlite:x" << RecordLocation::Kind::Directory << "./sqlite:x" << Parameters{}
        << "./sqlite:x";
    QTest::newRow("sqlite, relative")
        << "sqlite:records.sqlite" << RecordLocation::Kind::Sqlite << here + "/records.sqlite"
        << Parameters{} << "sqlite:" + here + "/records.sqlite";
    QTest::newRow("sqlite, SQLite's name for memory is a file")
        << "sqlite::memory:" << RecordLocation::Kind::Sqlite << here + "/:memory:" << Parameters{}
        << "sqlite:" + here + "/:memory:";
    QTest::newRow("postgresql") << "postgresql://line@db1:5433/records"
                                << RecordLocation::Kind::PostgreSql << "line db1 5433 records"
                                << Parameters{} << "postgresql://line@db1:5433/records";
    QTest::newRow("postgres, no port")
        << "postgres://line@db1/records" << RecordLocation::Kind::PostgreSql
        << "line db1 -1 records" << Parameters{} << "postgresql://line@db1/records";
    QTest::newRow("IPv6 and libpq's parameters")
        << "postgresql://line@[::1]:5432/records?sslmode=verify-full&sslrootcert=%2Fetc%2Fca.pem"
        << RecordLocation::Kind::PostgreSql << "line ::1 5432 records"
        << Parameters{{"sslmode", "verify-full"}, {"sslrootcert", "/etc/ca.pem"}}
        << "postgresql://line@[::1]:5432/records?sslmode=verify-full&sslrootcert=%2Fetc%2Fca.pem";
    QTest::newRow("all from the environment") << "postgresql://" << RecordLocation::Kind::PostgreSql
                                              << "  -1 " << Parameters{} << "postgresql:///";
    QTest::newRow("a service") << "postgresql://?service=line3" << RecordLocation::Kind::PostgreSql
                               << "  -1 " << Parameters{{"service", "line3"}}
                               << "postgresql:///?service=line3";
    QTest::newRow("percent-encoded names")
        << "postgresql://J%C3%BCrgen@db1/eol%20records" << RecordLocation::Kind::PostgreSql
        << "J\u00fcrgen db1 -1 eol records" << Parameters{}
        << "postgresql://J%C3%BCrgen@db1/eol%20records";
}

void TestRecordStores::locations()
{
    QFETCH(QString, text);
    QFETCH(RecordLocation::Kind, kind);
    QFETCH(QString, where);
    QFETCH(Parameters, parameters);
    QFETCH(QString, shown);

    const auto parsed = parseRecordLocation(text);
    if (const auto *problem = std::get_if<QString>(&parsed))
        QFAIL(qPrintable(*problem));
    const RecordLocation &location = std::get<RecordLocation>(parsed);
    QCOMPARE(location.kind, kind);
    QCOMPARE(location.kind == RecordLocation::Kind::PostgreSql
                 ? QStringLiteral("%1 %2 %3 %4")
                       .arg(location.user, location.host)
                       .arg(location.port)
                       .arg(location.database)
                 : location.path,
             where);
    QCOMPARE(location.parameters, parameters);
    QCOMPARE(location.text, shown);
    QCOMPARE(location.isDatabase(), kind != RecordLocation::Kind::Directory);
}

void TestRecordStores::refusedLocations_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("problem");

    const QString password = QStringLiteral("the URL holds a password; a password does not "
                                            "belong on the command line: give it by PGPASSWORD, "
                                            "~/.pgpass or PGSERVICE");
    QTest::newRow("a password") << "postgresql://line:" + kSecret + "@db1/records" << password;
    QTest::newRow("an empty password") << "postgresql://line:@db1/records" << password;
    QTest::newRow("a password, percent-encoded")
        << "postgresql://line:%73%33cret@db1/records" << password;
    QTest::newRow("a password in the query")
        << "postgresql://line@db1/records?password=" + kSecret << password;
    QTest::newRow("the key's password in the query")
        << "postgresql://line@db1/records?sslmode=require&sslpassword=" + kSecret << password;
    QTest::newRow("a misspelt parameter") << "postgresql://line@db1/records?passwort=" + kSecret
                                          << "'passwort' is no connection parameter";
    QTest::newRow("replication") << "postgresql://line@db1/records?replication=database"
                                 << "'replication' is no connection parameter";
    QTest::newRow("a parameter without value") << "postgresql://line@db1/records?sslmode"
                                               << "the parameter 'sslmode' has no value";
    QTest::newRow("a ';', which Qt's driver makes a blank")
        << "postgresql://line@db1/records?options=-c%20a%3D1;b"
        << "holds a control character or ';'";
    QTest::newRow("a line feed in a name") << "postgresql://line@db1/re%0Acords"
                                           << "holds a control character or ';'";
    QTest::newRow("a port too large") << "postgresql://line@db1:65536/records"
                                      << "the port is not a number from 1 to 65535";
    QTest::newRow("a port that is no number") << "postgresql://line@db1:54x/records"
                                              << "the port is not a number";
    QTest::newRow("several hosts") << "postgresql://line@db1,db2/records"
                                   << "several hosts";
    QTest::newRow("a broken percent") << "postgresql://line@db1/rec%zzords"
                                      << "not percent-encoded right";
    QTest::newRow("half an IPv6 address") << "postgresql://line@[::1/records"
                                          << "an IPv6 address without its ']'";
    QTest::newRow("a fragment") << "postgresql://line@db1/records#x"
                                << "a URL with a '#'";
    QTest::newRow("sqlite without a file") << "sqlite:"
                                           << "sqlite: names no file";
    QTest::newRow("another database") << "mysql://line:" + kSecret + "@db1/records"
                                      << "'mysql' is no place for records";
}

void TestRecordStores::refusedLocations()
{
    QFETCH(QString, text);
    QFETCH(QString, problem);

    const auto parsed = parseRecordLocation(text);
    QVERIFY(std::holds_alternative<QString>(parsed));
    const QString &message = std::get<QString>(parsed);
    QVERIFY2(message.contains(problem), qPrintable(message));
    QVERIFY2(!message.contains(kSecret), qPrintable(message));
}

void TestRecordStores::directoryKeepsARecordOnce()
{
    QTemporaryDir dir;
    const auto store = makeRecordStore(std::get<RecordLocation>(parseRecordLocation(dir.path())));
    QVERIFY(store->open().kept());
    const QJsonObject record = sampleRecord(QStringLiteral("4711"), kMonday);
    const QJsonObject another = sampleRecord(QStringLiteral("4711"), kMonday);
    const QJsonObject portOnly = sampleRecord(QString(), kMonday);
    for (const QJsonObject &each : {record, record, another, portOnly})
        QVERIFY(store->put(each).kept());
    // The retry is no file of its own; another record of the same unit and second is.
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden),
             (QStringList{"4711_20250310T080000Z-2.json",
                          "4711_20250310T080000Z.json",
                          "COM1_20250310T080000Z.json"}));
    QCOMPARE(QJsonDocument::fromJson(readFile(dir.filePath("4711_20250310T080000Z.json"))).object(),
             record);

    QJsonObject noRecord = record;
    noRecord[QStringLiteral("start")] = QStringLiteral("yesterday");
    const RecordStore::Result refused = store->put(noRecord);
    QCOMPARE(refused.status, RecordStore::Status::Refused);
    QVERIFY2(refused.reason.startsWith("not a record: /start"), qPrintable(refused.reason));

    const auto missing
        = makeRecordStore(std::get<RecordLocation>(parseRecordLocation(dir.filePath("none"))));
    QCOMPARE(missing->open().reason, QStringLiteral("no such directory"));
    QCOMPARE(missing->put(record).status, RecordStore::Status::Refused);
}

void TestRecordStores::directoryHistory()
{
    QTemporaryDir dir;
    const RecordLocation location = std::get<RecordLocation>(parseRecordLocation(dir.path()));
    const auto store = makeRecordStore(location);
    const QJsonObject second = sampleRecord(QStringLiteral("47"), kMonday.addDays(1));
    const QJsonObject first = sampleRecord(QStringLiteral("47"), kMonday);
    for (const QJsonObject &each : {second,
                                    first,
                                    sampleRecord(QStringLiteral("47_11"), kMonday),
                                    sampleRecord(QStringLiteral("470"), kMonday)}) {
        QVERIFY(store->put(each).kept());
    }
    // A record from before records had an id, as drova-run wrote it then.
    const QJsonObject older = sampleWithoutId(QStringLiteral("47"), kMonday.addDays(-1));
    writeFile(dir,
              QStringLiteral("47_20250309T080000Z.json"),
              QJsonDocument(older).toJson(QJsonDocument::Indented));
    // Files that are no records of the unit by their names.
    writeFile(dir, QStringLiteral("47_notes.json"), "no record");
    writeFile(dir, QStringLiteral(".47_20250310T080000Z.json.drova-run.1.0"), "half");

    QString error;
    QCOMPARE(recordHistory(location, QStringLiteral("47"), error),
             (QList<QJsonObject>{older, first, second}));
    QCOMPARE(recordHistory(location, QStringLiteral("4712"), error), QList<QJsonObject>{});
    QVERIFY(!recordHistory(std::get<RecordLocation>(parseRecordLocation(dir.filePath("none"))),
                           QStringLiteral("47"),
                           error));
    QCOMPARE(error, QStringLiteral("no such directory"));
}

void TestRecordStores::directoryHistoryOfAFileThatIsNoRecord()
{
    QTemporaryDir dir;
    const RecordLocation location = std::get<RecordLocation>(parseRecordLocation(dir.path()));
    writeFile(dir, QStringLiteral("47_20250310T080000Z.json"), "{\"cut\": ");
    QVERIFY(QFile::link(dir.filePath("47_20250310T080000Z.json"),
                        dir.filePath("47_20250311T080000Z.json")));
    QString error;
    QVERIFY(!recordHistory(location, QStringLiteral("47"), error));
    QCOMPARE(error, QStringLiteral("47_20250310T080000Z.json: not a JSON object"));
    QFile::remove(dir.filePath("47_20250310T080000Z.json"));
    QVERIFY(!recordHistory(location, QStringLiteral("47"), error));
    QCOMPARE(error, QStringLiteral("47_20250311T080000Z.json: a link, which is not followed"));
}

void TestRecordStores::defaultPlaces()
{
    QTemporaryDir home;
    const QByteArray stateBefore = qgetenv("XDG_STATE_HOME");
    const QByteArray dataBefore = qgetenv("XDG_DATA_HOME");
    const QByteArray homeBefore = qgetenv("HOME");
    qputenv("HOME", QFile::encodeName(home.path()));
    qputenv("XDG_STATE_HOME", QFile::encodeName(home.filePath("state")));
    qputenv("XDG_DATA_HOME", QFile::encodeName(home.filePath("data")));
    QCOMPARE(defaultSpoolDirectory(), home.filePath("state/drova/spool"));
    QCOMPARE(defaultStationRecords().text, "sqlite:" + home.filePath("data/drova/records.sqlite"));
    // As the XDG base directories would have it, a relative path is no place.
    qputenv("XDG_STATE_HOME", "state");
    QCOMPARE(defaultSpoolDirectory(), home.filePath(".local/state/drova/spool"));
    qunsetenv("XDG_STATE_HOME");
    QCOMPARE(defaultSpoolDirectory(), home.filePath(".local/state/drova/spool"));
    qputenv("XDG_STATE_HOME", stateBefore);
    qputenv("XDG_DATA_HOME", dataBefore);
    qputenv("HOME", homeBefore);
}

void TestRecordStores::aFileThatIsNoDatabase()
{
    QTemporaryDir dir;
    const QString path = writeFile(dir, QStringLiteral("records.sqlite"), QByteArray(4096, 'x'));
    const auto store = makeRecordStore(
        std::get<RecordLocation>(parseRecordLocation(QStringLiteral("sqlite:") + path)));
    const RecordStore::Result refused = store->open();
    QCOMPARE(refused.status, RecordStore::Status::Refused);
    QVERIFY2(refused.reason.contains(QStringLiteral("not a database")), qPrintable(refused.reason));
    QCOMPARE(store->put(sampleRecord(QStringLiteral("4711"), kMonday)).status,
             RecordStore::Status::Refused);
    // Left as it was.
    QCOMPARE(readFile(path), QByteArray(4096, 'x'));
    const auto directory = makeRecordStore(
        std::get<RecordLocation>(parseRecordLocation(QStringLiteral("sqlite:") + dir.path())));
    QCOMPARE(directory->open().reason, QStringLiteral("a directory, not a file"));
}

QTEST_GUILESS_MAIN(TestRecordStores)
#include "tst_record_stores.moc"
