// SPDX-License-Identifier: GPL-3.0-or-later
// What keeping records costs: the time a record's write adds to a unit's run in SQLite and in a
// local PostgreSQL server that syncs its commits, a unit's history among 100,000 records, and
// ten writers at once, every record kept once.
#include "bench_support.h"
#include "percentiles.h"
#include "postgres_server.h"
#include "record_store.h"
#include "sample_records.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QJsonDocument>
#include <QProcess>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QThread>

#include <cstdio>
#include <memory>
#include <vector>

using namespace drova;
using namespace drova::test;
using drova::bench::figure;
using drova::bench::printPercentiles;

namespace {

// Each sample record carries this many measurements, in the filled rows' JSON, in the timed writes
// and in the writers' records alike.
constexpr int kMeasurementsARecord = 12;
// How often a store that already holds records is opened again; the median of these opens feeds
// both the open figure and the added figure.
constexpr int kReopenings = 20;
// Each query times the library's history and, when a drova-run program is given, the program's
// history too.
constexpr int kHistoryQueries = 20;
// Threads in measureWriters; each gets `writes / kWriters` records, so the default 200 writes give
// 20 a thread and 200 records in all, each put twice.
constexpr int kWriters = 10;
// A unit is tested this often among the records: the history's answer.
constexpr int kRunsOfTheUnit = 5;
// fill spreads its rows over `count / kRecordsAUnit` serials: 99,995 rows give 19,999 units, and
// `i % 19999` for i from 1 to 99,995 hits each serial exactly five times.
constexpr int kRecordsAUnit = 5;
// Every serial fill writes begins with 'U', so the probe's history holds only the records
// measureHistory puts under this serial.
const QString kProbeSerial = QStringLiteral("PROBE-4711");
// Timed writes start one second apart from here, and the probe's runs start one day apart.
const QDateTime kFirstStart(QDate(2025, 1, 6), QTime(6, 0), Qt::UTC);
constexpr double kMsPerNs = 1e-6;

// Reads the timer in nanoseconds, so a put well under a millisecond keeps its fraction.
double elapsedMs(const QElapsedTimer &timer)
{
    return static_cast<double>(timer.nsecsElapsed()) * kMsPerNs;
}

// std::get throws std::bad_variant_access when the text does not parse to a location; the store
// comes back unopened.
std::unique_ptr<RecordStore> storeAt(const QString &text)
{
    return makeRecordStore(std::get<RecordLocation>(parseRecordLocation(text)));
}

// Takes the vector by value because percentiles consumes it; the caller's samples stay as they
// were.
double median(std::vector<double> samples)
{
    return drova::bench::percentiles(std::move(samples)).median;
}

// A connection of the benchmark's own, for filling a database fast.
class Filler
{
public:
    // Every Filler registers the same connection name, so only one may live at a time; each one
    // here lives within a single function call.
    explicit Filler(const RecordLocation &location)
        : m_name(QStringLiteral("filler"))
    {
        const bool sqlite = location.kind == RecordLocation::Kind::Sqlite;
        m_database = QSqlDatabase::addDatabase(
            sqlite ? QStringLiteral("QSQLITE") : QStringLiteral("QPSQL"), m_name);
        if (sqlite) {
            m_database.setDatabaseName(location.path);
        } else {
            m_database.setHostName(location.host);
            m_database.setPort(location.port);
            m_database.setUserName(location.user);
            m_database.setDatabaseName(location.database);
        }
        // A connection that cannot be opened ends the whole benchmark.
        if (!m_database.open())
            qFatal("filler: %s", qPrintable(m_database.lastError().text()));
    }
    // The handle is dropped first because Qt's removeDatabase expects no QSqlDatabase still
    // referring to the connection.
    ~Filler()
    {
        m_database = QSqlDatabase();
        QSqlDatabase::removeDatabase(m_name);
    }

    void run(const QString &statement) { firstRow(statement); }

    // Aborts the program on a failing statement; returns the first row's columns in order, or an
    // empty list when the statement yields no row, as BEGIN or INSERT do.
    QVariantList firstRow(const QString &statement)
    {
        QSqlQuery query(m_database);
        if (!query.exec(statement))
            qFatal("filler: %s: %s", qPrintable(statement), qPrintable(query.lastError().text()));
        QVariantList values;
        if (query.next()) {
            for (int i = 0; i < query.record().count(); ++i)
                values << query.value(i);
        }
        return values;
    }

private:
    QString m_name;
    QSqlDatabase m_database;
};

// `count` records of `count / kRecordsAUnit` units, each the JSON of a sample record under its
// own id and serial number, with their measurements; written in one statement each.
void fill(const RecordLocation &location, int count)
{
    // One sample record is built and rendered once; the placeholders "SERIAL" and "RECORDID" are
    // then replaced per row inside the SQL.
    const QJsonObject sample = sampleRecord(
        QStringLiteral("SERIAL"), kFirstStart, QStringLiteral("pass"), kMeasurementsARecord);
    QString json = QString::fromUtf8(QJsonDocument(sample).toJson(QJsonDocument::Compact));
    // Each record under an id and a serial number of its own.
    json.replace(sample.value("id").toString(), QStringLiteral("RECORDID"));
    // The JSON is spliced into the SQL literal '%3', where a lone quote would end the literal;
    // doubling it keeps the quote as text.
    json.replace(u'\'', QStringLiteral("''"));
    Filler filler(location);
    const int units = count / kRecordsAUnit;
    // Both databases fill inside one transaction, so the rows commit once rather than once per
    // row.
    if (location.kind == RecordLocation::Kind::Sqlite) {
        filler.run(QStringLiteral("BEGIN"));
        // QString::arg replaces only numbered markers, so strftime's %Y, %m, %d, %H, %M and %f
        // pass through; the JSON goes in last, so a "%1" inside it is never replaced by a later
        // arg. Each row gets a random id shaped like a version-4 UUID, a start i seconds after a
        // fixed midnight, an end three seconds later, and fails when i is a multiple of 20.
        filler.run(
            QStringLiteral(
                "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < "
                "%1), u AS (SELECT i, lower(hex(randomblob(4)) || '-' || hex(randomblob(2)) "
                "|| '-4' || substr(hex(randomblob(2)), 2) || '-8' || "
                "substr(hex(randomblob(2)), 2) || '-' || hex(randomblob(6))) AS id, 'U' || "
                "(i % %2) AS serial FROM n) INSERT INTO records (id, serial, port, station, "
                "operator, script, start_time, end_time, outcome, record) SELECT id, serial, "
                "'COM1', 'line-3', NULL, 'eol.js', strftime('%Y-%m-%dT%H:%M:%fZ', "
                "'2025-01-06', '+' || i || ' seconds'), strftime('%Y-%m-%dT%H:%M:%fZ', "
                "'2025-01-06', '+' || (i + 3) || ' seconds'), CASE WHEN i % 20 = 0 THEN "
                "'fail' ELSE 'pass' END, replace(replace('%3', 'SERIAL', serial), "
                "'RECORDID', id) FROM u")
                .arg(count)
                .arg(units)
                .arg(json));
    } else {
        filler.run(QStringLiteral("BEGIN"));
        // The LATERAL subquery gives each i one id and one serial, which serve both as the row's
        // columns and inside its JSON, so a record's id matches its row.
        filler.run(QStringLiteral(
                       "INSERT INTO records (id, serial, port, station, operator, script, "
                       "start_time, end_time, outcome, record) SELECT u.id, u.serial, 'COM1', "
                       "'line-3', NULL, 'eol.js', timestamptz '2025-01-06 06:00Z' + i * interval "
                       "'1 second', timestamptz '2025-01-06 06:00Z' + (i + 3) * interval '1 "
                       "second', CASE WHEN i % 20 = 0 THEN 'fail' ELSE 'pass' END, "
                       "replace(replace('%3', 'SERIAL', u.serial), 'RECORDID', u.id::text)::json "
                       "FROM generate_series(1, %1) i, LATERAL (SELECT "
                       "gen_random_uuid() AS id, 'U' || (i % %2) AS serial) u")
                       .arg(count)
                       .arg(units)
                       .arg(json));
    }
    // One measurement for every row then in records, its verdict copied from the record's outcome.
    filler.run(QStringLiteral(
        "INSERT INTO measurements (record_id, test_index, position, test, name, value_number, "
        "unit, limit_min, limit_max, verdict) SELECT id, 1, 0, 'travel on X', 'X travel', 400, "
        "'steps', 398, 402, outcome FROM records"));
    filler.run(QStringLiteral("COMMIT"));
    // Refreshes the planner's statistics on the new rows before any history is timed.
    filler.run(QStringLiteral("ANALYZE"));
}

struct Writes
{
    std::vector<double> putMs;
    // The first open of a fresh location, which includes making the store.
    double firstOpenMs = 0;
    std::vector<double> reopenMs;
};

// A store made and opened, then `count` records written one by one, then the store opened
// again as each later run opens it.
Writes measureWrites(const QString &location, int count)
{
    Writes writes;
    {
        const auto store = storeAt(location);
        QElapsedTimer timer;
        timer.start();
        if (!store->open().kept())
            qFatal("cannot open %s", qPrintable(location));
        writes.firstOpenMs = elapsedMs(timer);
        for (int i = 0; i < count; ++i) {
            // Serials W0, W1, … are distinct, so no put meets a record already kept.
            const QJsonObject record = sampleRecord(QStringLiteral("W%1").arg(i),
                                                    kFirstStart.addSecs(i),
                                                    QStringLiteral("pass"),
                                                    kMeasurementsARecord);
            // Restarted after the record is built, so only the put itself is timed.
            timer.restart();
            // Any status but Stored aborts the run.
            if (store->put(record).status != RecordStore::Status::Stored)
                qFatal("a record not kept in %s", qPrintable(location));
            writes.putMs.push_back(elapsedMs(timer));
        }
    }
    // Each reopening makes a new store and drops it at the end of the statement; the time covers
    // both making and opening.
    for (int i = 0; i < kReopenings; ++i) {
        QElapsedTimer timer;
        timer.start();
        if (!storeAt(location)->open().kept())
            qFatal("cannot open %s again", qPrintable(location));
        writes.reopenMs.push_back(elapsedMs(timer));
    }
    return writes;
}

void printWrites(const char *name, const Writes &writes)
{
    const std::string prefix = std::string("records_") + name;
    printPercentiles(prefix + "_put", writes.putMs);
    figure((prefix + "_first_open_ms").c_str(), writes.firstOpenMs, 3);
    figure((prefix + "_open_median_ms").c_str(), median(writes.reopenMs), 3);
    // What a run adds: one open and one write, each taken at its median.
    figure((prefix + "_added_ms").c_str(), median(writes.reopenMs) + median(writes.putMs), 3);
}

// The history of the probe unit among `count` records: through the library, and through the
// program as an operator asks for it.
void measureHistory(const char *name, const QString &location, int count, const QString &drovaRun)
{
    const RecordLocation parsed = std::get<RecordLocation>(parseRecordLocation(location));
    // The store is opened on the fresh location before fill, because fill inserts into records and
    // measurements and creates neither table.
    const auto store = storeAt(location);
    if (!store->open().kept())
        qFatal("cannot open %s", qPrintable(location));
    // Keeps the total at `count`: 100,000 gives 99,995 filled rows plus the five probe runs below.
    fill(parsed, count - kRunsOfTheUnit);
    // Their put results go unchecked here; the size check below aborts if any is missing.
    for (int i = 0; i < kRunsOfTheUnit; ++i)
        store->put(sampleRecord(kProbeSerial, kFirstStart.addDays(i)));
    std::vector<double> libraryMs;
    std::vector<double> programMs;
    for (int i = 0; i < kHistoryQueries; ++i) {
        QElapsedTimer timer;
        timer.start();
        QString error;
        const auto history = recordHistory(parsed, kProbeSerial, error);
        libraryMs.push_back(elapsedMs(timer));
        if (!history || history->size() != kRunsOfTheUnit)
            qFatal("history: %s", qPrintable(error));
        // Without --drova-run only the library is timed.
        if (drovaRun.isEmpty())
            continue;
        QProcess process;
        timer.restart();
        process.start(drovaRun, {"--history", kProbeSerial, "--record", location});
        // Waits with Qt's default limit of 30 seconds; the exit code and output are checked after.
        process.waitForFinished();
        programMs.push_back(elapsedMs(timer));
        // drova-run is expected to print one line per record of the history.
        if (process.exitCode() != 0
            || process.readAllStandardOutput().count('\n') != kRunsOfTheUnit)
            qFatal("drova-run --history: %s", process.readAllStandardError().constData());
    }
    const std::string prefix = std::string("records_") + name + "_history";
    figure((prefix + "_records").c_str(), count, 0);
    figure((prefix + "_library_median_ms").c_str(), median(libraryMs), 3);
    if (!programMs.empty())
        figure((prefix + "_program_median_ms").c_str(), median(programMs), 3);
}

// Ten writers at once, each with its own connection, each record given twice as a retry
// would give it: how many are kept, and how many twice.
void measureWriters(const char *name, const QString &location, int eachWrites)
{
    std::vector<std::unique_ptr<QThread>> writers;
    // One vector per writer, indexed by w, so no two threads push into the same vector; they are
    // merged only after every thread has been joined.
    std::vector<std::vector<double>> times(kWriters);
    QAtomicInt failed = 0;
    for (int w = 0; w < kWriters; ++w) {
        // Captures by reference are sound because every thread is waited on before this function
        // returns; w is captured by value.
        writers.emplace_back(QThread::create([&, w] {
            const auto store = storeAt(location);
            for (int i = 0; i < eachWrites; ++i) {
                // Serials T<w>-<i> differ across writers, and the count below selects them with
                // LIKE 'T%'.
                const QJsonObject record = sampleRecord(QStringLiteral("T%1-%2").arg(w).arg(i),
                                                        kFirstStart.addSecs(i),
                                                        QStringLiteral("pass"),
                                                        kMeasurementsARecord);
                QElapsedTimer timer;
                timer.start();
                // The second put stands for a retry; when the first is not kept, the || skips the
                // second and the record counts as one failure. The timer covers both puts.
                if (!store->put(record).kept() || !store->put(record).kept())
                    ++failed;
                times[w].push_back(elapsedMs(timer));
            }
        }));
    }
    // All threads are started before any is awaited, so the wall time spans the first start to the
    // last join.
    QElapsedTimer wall;
    wall.start();
    for (const auto &writer : writers)
        writer->start();
    for (const auto &writer : writers)
        writer->wait();
    const double wallMs = elapsedMs(wall);
    std::vector<double> all;
    for (const auto &each : times)
        all.insert(all.end(), each.begin(), each.end());

    Filler filler(std::get<RecordLocation>(parseRecordLocation(location)));
    // With each record kept once, both counts equal the records written; a retry kept twice makes
    // the first count exceed the second.
    const QVariantList counts = filler.firstRow(
        QStringLiteral("SELECT count(*), count(DISTINCT id) FROM records WHERE serial LIKE 'T%'"));
    const std::string prefix = std::string("records_") + name + "_writers";
    figure((prefix + "_written").c_str(), kWriters * eachWrites, 0);
    figure((prefix + "_kept").c_str(), counts.value(0).toDouble(), 0);
    figure((prefix + "_distinct").c_str(), counts.value(1).toDouble(), 0);
    figure((prefix + "_failed").c_str(), failed.loadRelaxed(), 0);
    // Uses the records actually written: 205 writes give 20 a writer, so 200 records; 200 records
    // in 2,000 ms give 100 a second.
    figure((prefix + "_records_per_second").c_str(), kWriters * eachWrites / (wallMs / 1000.0), 0);
    printPercentiles(prefix + "_put_and_retry", all);
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication application(argc, argv);
    QCommandLineParser parser;
    drova::bench::describe(parser,
                           QStringLiteral("Times the records' writes and a unit's history in "
                                          "SQLite and a local PostgreSQL server."));
    const QCommandLineOption recordsOption(QStringLiteral("records"),
                                           QStringLiteral("records among which a history is read"),
                                           QStringLiteral("N"),
                                           QStringLiteral("100000"));
    const QCommandLineOption writesOption(QStringLiteral("writes"),
                                          QStringLiteral("records written one by one"),
                                          QStringLiteral("N"),
                                          QStringLiteral("200"));
    const QCommandLineOption drovaRunOption(QStringLiteral("drova-run"),
                                            QStringLiteral("drova-run, for --history's time"),
                                            QStringLiteral("PATH"));
    parser.addOptions({recordsOption, writesOption, drovaRunOption});
    parser.process(application);
    // toInt yields 0 for text that is not a number.
    const int records = parser.value(recordsOption).toInt();
    const int writes = parser.value(writesOption).toInt();
    const QString drovaRun = parser.value(drovaRunOption);

    QTemporaryDir dir;
    // A server that cannot start ends the benchmark before any figure is printed.
    PostgresServer server(PostgresServer::Syncs::On);
    if (!server.start())
        qFatal("%s", qPrintable(server.error()));
    int databases = 0;
    // Each call yields a new name (bench1, bench2, …): for SQLite a file in the temporary
    // directory, for PostgreSQL a new database on the server, so one measurement's rows never
    // reach another's.
    const auto fresh = [&](const char *kind) {
        const QString name = QStringLiteral("bench%1").arg(++databases);
        if (QLatin1String(kind) == QLatin1String("sqlite"))
            return QStringLiteral("sqlite:") + dir.filePath(name + QStringLiteral(".sqlite"));
        if (!server.createDatabase(name))
            qFatal("%s", qPrintable(server.error()));
        return server.url(name);
    };

    for (const char *kind : {"sqlite", "postgresql"}) {
        std::fprintf(stderr, "%s: %d records written one by one...\n", kind, writes);
        printWrites(kind, measureWrites(fresh(kind), writes));
        std::fprintf(stderr, "%s: %d writers at once...\n", kind, kWriters);
        measureWriters(kind, fresh(kind), writes / kWriters);
        std::fprintf(stderr, "%s: a unit's history among %d records...\n", kind, records);
        measureHistory(kind, fresh(kind), records, drovaRun);
    }
    return 0;
}
