// SPDX-License-Identifier: GPL-3.0-or-later
// The records in SQLite and in a real PostgreSQL server alike: a record kept whole and read back
// as it went in, its columns and measurements as sqlite3 and psql show them, written exactly
// once however often it is given, a schema migrated from an older version and a newer one
// refused, and ten writers at once.
#include "record_databases.h"
#include "record_store.h"
#include "sample_records.h"
#include "sql_schema.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTest>
#include <QThread>

#include <vector>

using namespace drova;
using namespace drova::test;

namespace {

constexpr int kWriters = 10;
constexpr int kRecordsEach = 20;
const QDateTime kMonday(QDate(2025, 3, 10), QTime(8, 0), Qt::UTC);

std::unique_ptr<RecordStore> storeAt(const QString &text)
{
    return makeRecordStore(std::get<RecordLocation>(parseRecordLocation(text)));
}

QString sqlText(const QString &text)
{
    QString quoted = text;
    return u'\'' + quoted.replace(u'\'', QStringLiteral("''")) + u'\'';
}

QList<QJsonObject> historyOf(RecordStore &store, const QString &serial)
{
    QString error;
    const auto history = store.history(serial, error);
    if (!history)
        qFatal("no history: %s", qPrintable(error));
    return *history;
}

} // namespace

class TestRecordDatabases : public QObject
{
    Q_OBJECT

private slots:
    void keepsARecordWholeAndReadsItBack_data() { kinds(); }
    void keepsARecordWholeAndReadsItBack();
    void aRecordGivenAgainIsKeptOnce_data() { kinds(); }
    void aRecordGivenAgainIsKeptOnce();
    void refusesWhatIsNoRecord_data() { kinds(); }
    void refusesWhatIsNoRecord();
    void textThatAColumnCannotHold_data() { kinds(); }
    void textThatAColumnCannotHold();
    void aReaderWritesNothing_data() { kinds(); }
    void aReaderWritesNothing();
    void migratesAnOlderSchema_data() { kinds(); }
    void migratesAnOlderSchema();
    void refusesANewerSchema_data() { kinds(); }
    void refusesANewerSchema();
    void tenWritersAtOnce_data() { kinds(); }
    void tenWritersAtOnce();

private:
    void kinds()
    {
        QTest::addColumn<QString>("kind");
        QTest::newRow("sqlite") << QString::fromLatin1(RecordDatabases::kSqlite);
        QTest::newRow("postgresql") << QString::fromLatin1(RecordDatabases::kPostgres);
    }
    // A new database of the row's kind, or the row skipped where it cannot be tested.
    QString fresh();
    QStringList query(const QString &location, const QString &sql);

    RecordDatabases m_databases;
};

QString TestRecordDatabases::fresh()
{
    QFETCH(QString, kind);
    if (const QString missing = m_databases.missing(kind); !missing.isEmpty())
        return {};
    return m_databases.fresh(kind);
}

QStringList TestRecordDatabases::query(const QString &location, const QString &sql)
{
    const auto rows = m_databases.query(location, sql);
    if (!rows)
        qFatal("%s: %s", qPrintable(sql), qPrintable(m_databases.error()));
    return *rows;
}

#define FRESH_OR_SKIP(location) \
    const QString location = fresh(); \
    if (location.isEmpty()) \
        QSKIP(qPrintable(m_databases.missing(QTest::currentDataTag())));

void TestRecordDatabases::keepsARecordWholeAndReadsItBack()
{
    FRESH_OR_SKIP(location);
    const auto store = storeAt(location);
    // Given out of order: the history is in the order of the starts.
    const QJsonObject later = sampleRecord(QStringLiteral("4711"), kMonday.addDays(1));
    const QJsonObject earlier
        = sampleRecord(QStringLiteral("4711"), kMonday, QStringLiteral("pass"));
    const QJsonObject other = sampleRecord(QStringLiteral("4712"), kMonday.addSecs(60));
    for (const QJsonObject &record : {later, earlier, other})
        QCOMPARE(store->put(record).status, RecordStore::Status::Stored);

    QCOMPARE(historyOf(*store, QStringLiteral("4711")), (QList<QJsonObject>{earlier, later}));
    QCOMPARE(historyOf(*store, QStringLiteral("4712")), QList<QJsonObject>{other});
    QVERIFY(historyOf(*store, QStringLiteral("4713")).isEmpty());

    // The columns, as the database's own client reads them.
    QCOMPARE(query(location,
                   QStringLiteral("SELECT serial, port, station, operator, script, outcome FROM "
                                  "records ORDER BY start_time")),
             (QStringList{"4711|COM1|line-3|E. Keller|eol.js|pass",
                          "4712|COM1|line-3|E. Keller|eol.js|fail",
                          "4711|COM1|line-3|E. Keller|eol.js|fail"}));
    QCOMPARE(
        query(location,
              QStringLiteral("SELECT test_index, position, test, name, value_text, unit, "
                             "CAST(limit_min AS INTEGER), CAST(limit_max AS INTEGER), verdict FROM "
                             "measurements WHERE "
                             "record_id = %1 ORDER BY test_index, position")
                  .arg(sqlText(later.value("id").toString()))),
        (QStringList{"0|0|identify the unit|firmware|SIM-1.0||||pass",
                     "1|0|travel on X|X travel||steps|398|402|fail",
                     "1|1|travel on X|vector wait 1||ms|0|500|pass",
                     "1|2|travel on X|vector wait 2||ms|0|500|pass"}));
    // A number kept exactly, 0.1 + 0.2 as JavaScript has it.
    QCOMPARE(query(location,
                   QStringLiteral("SELECT count(*) FROM measurements WHERE value_number = "
                                  "0.30000000000000004 AND name = 'vector wait 1'")),
             QStringList{"3"});
}

void TestRecordDatabases::aRecordGivenAgainIsKeptOnce()
{
    FRESH_OR_SKIP(location);
    const QJsonObject record = sampleRecord(QStringLiteral("4711"), kMonday);
    QCOMPARE(storeAt(location)->put(record).status, RecordStore::Status::Stored);
    // Again through the same store, and through another connection, as a retry would.
    const auto store = storeAt(location);
    QCOMPARE(store->put(record).status, RecordStore::Status::AlreadyThere);
    QCOMPARE(store->put(record).status, RecordStore::Status::AlreadyThere);
    QCOMPARE(query(location,
                   QStringLiteral("SELECT count(*), (SELECT count(*) FROM measurements) FROM "
                                  "records")),
             QStringList{"1|4"});
    QCOMPARE(historyOf(*store, QStringLiteral("4711")).size(), 1);
}

void TestRecordDatabases::refusesWhatIsNoRecord()
{
    FRESH_OR_SKIP(location);
    const auto store = storeAt(location);
    QVERIFY(store->open().kept());
    QJsonObject noId = sampleRecord(QStringLiteral("4711"), kMonday);
    noId.remove(QStringLiteral("id"));
    QJsonObject badSerial = sampleRecord(QStringLiteral("4711"), kMonday);
    badSerial[QStringLiteral("unit")] = QJsonObject{{"serial", "../etc"}, {"port", "COM1"}};
    // A format that no drova-run wrote.
    QJsonObject future = sampleRecord(QStringLiteral("4711"), kMonday);
    future[QStringLiteral("record")] = 3;
    QJsonObject textFormat = sampleRecord(QStringLiteral("4711"), kMonday);
    textFormat[QStringLiteral("record")] = QStringLiteral("2");
    for (const QJsonObject &record : {noId, badSerial, future, textFormat}) {
        const RecordStore::Result result = store->put(record);
        QCOMPARE(result.status, RecordStore::Status::Refused);
        QVERIFY2(result.reason.startsWith(QStringLiteral("not a record: /")),
                 qPrintable(result.reason));
    }
    QCOMPARE(query(location, QStringLiteral("SELECT count(*) FROM records")), QStringList{"0"});
    // Both formats that drova-run has written are kept: 1, before the outcome words were
    // English throughout, and 2.
    for (const int format : {1, 2}) {
        QJsonObject record = sampleRecord(QStringLiteral("4711"), kMonday);
        record[QStringLiteral("record")] = format;
        QVERIFY2(store->put(record).kept(), qPrintable(QString::number(format)));
    }
    QCOMPARE(query(location, QStringLiteral("SELECT count(*) FROM records")), QStringList{"2"});
}

void TestRecordDatabases::textThatAColumnCannotHold()
{
    FRESH_OR_SKIP(location);
    QJsonObject record = sampleRecord(QStringLiteral("4711"), kMonday);
    QJsonArray tests = record.value("tests").toArray();
    QJsonObject test = tests[0].toObject();
    const QChar none(0);
    // And what would end a quoted text: quotes, a backslash.
    test["measurements"] = QJsonArray{QJsonObject{{"name", QStringLiteral("a") + none + u'b'},
                                                  {"value", QStringLiteral("x") + none + u'y'},
                                                  {"limits", QJsonObject()},
                                                  {"verdict", "pass"}},
                                      QJsonObject{{"name", "it's \\\"q\" \\'"},
                                                  {"value", "'; DROP TABLE records; --"},
                                                  {"limits", QJsonObject()},
                                                  {"verdict", "pass"}}};
    tests[0] = test;
    record["tests"] = tests;
    const auto store = storeAt(location);
    QCOMPARE(store->put(record).status, RecordStore::Status::Stored);
    // The record keeps it; the column has the replacement character in its place.
    QCOMPARE(historyOf(*store, QStringLiteral("4711")), QList<QJsonObject>{record});
    QCOMPARE(query(location,
                   QStringLiteral("SELECT name, value_text FROM measurements WHERE test_index = 0 "
                                  "ORDER BY position")),
             (QStringList{QStringLiteral("a\uFFFDb|x\uFFFDy"),
                          QStringLiteral("it's \\\"q\" \\'|'; DROP TABLE records; --")}));
}

// The statements that make a database of the schema's first version, with `record` in it, as
// that version wrote it.
static QStringList firstVersionWith(SqlDialect dialect, const QJsonObject &record)
{
    QStringList statements = migrationStatements(dialect, 1);
    statements << QStringLiteral("CREATE TABLE record_schema (version INTEGER NOT NULL)")
               << QStringLiteral("INSERT INTO record_schema (version) VALUES (1)")
               << QStringLiteral("INSERT INTO records (id, serial, port, station, operator, "
                                 "script, start_time, end_time, outcome, record) VALUES (%1, "
                                 "'4711', 'COM1', 'line-3', NULL, 'eol.js', %2, %3, 'fail', %4)")
                      .arg(sqlText(record.value("id").toString()),
                           sqlText(record.value("start").toString()),
                           sqlText(record.value("end").toString()),
                           sqlText(QString::fromUtf8(QJsonDocument(record).toJson())));
    return statements;
}

void TestRecordDatabases::aReaderWritesNothing()
{
    QFETCH(QString, kind);
    FRESH_OR_SKIP(location);
    const bool sqlite = kind == QLatin1String(RecordDatabases::kSqlite);
    const QString tables = sqlite ? QStringLiteral("SELECT count(*) FROM sqlite_master")
                                  : QStringLiteral("SELECT count(*) FROM pg_tables WHERE "
                                                   "schemaname = 'public'");
    QString error;
    if (sqlite) {
        // No database is made where there is none.
        QVERIFY(!storeAt(location)->history(QStringLiteral("4711"), error));
        QCOMPARE(error, QStringLiteral("no such file"));
        QVERIFY(!QFile::exists(location.mid(int(qstrlen("sqlite:")))));
        query(location, QStringLiteral("PRAGMA user_version = 0"));
    }
    // A database without records: none, and no tables made.
    QCOMPARE(historyOf(*storeAt(location), QStringLiteral("4711")), QList<QJsonObject>{});
    QCOMPARE(query(location, tables), QStringList{"0"});

    // An older schema is read as it is, and not migrated by a reader.
    const QJsonObject record = sampleRecord(QStringLiteral("4711"), kMonday);
    query(location,
          firstVersionWith(sqlite ? SqlDialect::Sqlite : SqlDialect::PostgreSql, record)
              .join(QStringLiteral("; ")));
    QCOMPARE(historyOf(*storeAt(location), QStringLiteral("4711")), QList<QJsonObject>{record});
    QCOMPARE(query(location, QStringLiteral("SELECT version FROM record_schema")),
             QStringList{"1"});
}

void TestRecordDatabases::migratesAnOlderSchema()
{
    QFETCH(QString, kind);
    FRESH_OR_SKIP(location);
    const SqlDialect dialect = kind == QLatin1String(RecordDatabases::kSqlite)
                                   ? SqlDialect::Sqlite
                                   : SqlDialect::PostgreSql;
    // A database of the first version, with a record in it, as that version wrote it.
    const QJsonObject record = sampleRecord(QStringLiteral("4711"), kMonday);
    const QStringList statements = firstVersionWith(dialect, record);
    query(location, statements.join(QStringLiteral("; ")));

    const auto store = storeAt(location);
    QVERIFY2(store->open().kept(), qPrintable(store->open().reason));
    QCOMPARE(query(location, QStringLiteral("SELECT version FROM record_schema")),
             QStringList{QString::number(kRecordSchemaVersion)});
    // The measurements of the records that were there, from their JSON.
    QCOMPARE(query(location,
                   QStringLiteral("SELECT name, verdict FROM measurements ORDER BY test_index, "
                                  "position")),
             (QStringList{
                 "firmware|pass", "X travel|fail", "vector wait 1|pass", "vector wait 2|pass"}));
    QCOMPARE(historyOf(*store, QStringLiteral("4711")), QList<QJsonObject>{record});
    QCOMPARE(store->put(record).status, RecordStore::Status::AlreadyThere);

    // A measurement that its test declared and did not take.
    QJsonObject unset = sampleRecord(QStringLiteral("4712"), kMonday);
    QJsonArray tests = unset["tests"].toArray();
    QJsonObject test = tests[0].toObject();
    QJsonArray measurements = test["measurements"].toArray();
    measurements.append(QJsonObject{{"name", "firmware date"},
                                    {"value", QJsonValue::Null},
                                    {"limits", QJsonObject()},
                                    {"verdict", "unset"}});
    test["measurements"] = measurements;
    tests[0] = test;
    unset["tests"] = tests;
    const RecordStore::Result stored = store->put(unset);
    QVERIFY2(stored.status == RecordStore::Status::Stored, qPrintable(stored.reason));
    QCOMPARE(query(location,
                   QStringLiteral("SELECT verdict FROM measurements WHERE name = 'firmware date'")),
             QStringList{"unset"});
}

void TestRecordDatabases::refusesANewerSchema()
{
    FRESH_OR_SKIP(location);
    QVERIFY(storeAt(location)->open().kept());
    query(location, QStringLiteral("UPDATE record_schema SET version = 99"));
    const auto store = storeAt(location);
    const RecordStore::Result result = store->put(sampleRecord(QStringLiteral("4711"), kMonday));
    QCOMPARE(result.status, RecordStore::Status::Refused);
    QVERIFY2(result.reason.contains(
                 QStringLiteral("schema version 99, newer than the %1").arg(kRecordSchemaVersion)),
             qPrintable(result.reason));
    QString error;
    QVERIFY(!store->history(QStringLiteral("4711"), error));
    QCOMPARE(error, result.reason);
    QCOMPARE(query(location, QStringLiteral("SELECT count(*) FROM records")), QStringList{"0"});
    QCOMPARE(query(location, QStringLiteral("SELECT version FROM record_schema")),
             QStringList{"99"});
}

void TestRecordDatabases::tenWritersAtOnce()
{
    FRESH_OR_SKIP(location);
    // Each writer its own connection, all starting on an empty database at once: the schema is
    // made once, and each record, given twice as a retry would, is kept once.
    std::vector<std::unique_ptr<QThread>> writers;
    QAtomicInt failures = 0;
    for (int w = 0; w < kWriters; ++w) {
        writers.emplace_back(QThread::create([&, w] {
            const auto store = storeAt(location);
            for (int i = 0; i < kRecordsEach; ++i) {
                const QJsonObject record
                    = sampleRecord(QStringLiteral("W%1-%2").arg(w).arg(i), kMonday.addSecs(i));
                if (!store->put(record).kept() || !store->put(record).kept())
                    ++failures;
            }
        }));
    }
    for (const auto &writer : writers)
        writer->start();
    for (const auto &writer : writers)
        QVERIFY(writer->wait(QDeadlineTimer(120000)));
    QCOMPARE(failures.loadRelaxed(), 0);
    QCOMPARE(query(location,
                   QStringLiteral("SELECT count(*), count(DISTINCT id), count(DISTINCT serial), "
                                  "(SELECT count(*) FROM measurements) FROM records")),
             QStringList{QStringLiteral("%1|%1|%1|%2")
                             .arg(kWriters * kRecordsEach)
                             .arg(kWriters * kRecordsEach * 4)});
    QCOMPARE(query(location, QStringLiteral("SELECT count(*) FROM record_schema")),
             QStringList{"1"});
}

QTEST_GUILESS_MAIN(TestRecordDatabases)
#include "tst_record_databases.moc"
