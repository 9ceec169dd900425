// SPDX-License-Identifier: GPL-3.0-or-later
// drova-run keeping its records in each kind of store: a directory, SQLite, a real PostgreSQL
// server; --history reading them back as the files hold them; a server stopped halfway through a
// run, the record spooled and delivered first by the next run; a newer schema refused before
// anything runs; ten runs at once into one database.
#include "json_schema.h"
#include "record_databases.h"
#include "run_reports.h"

#include <QDir>
#include <QDirIterator>
#include <QJsonArray>
#include <QProcess>
#include <QTest>

#include <memory>
#include <vector>

using namespace drova::test;

namespace {

// Upper bound in milliseconds given to finishProgram for every drova-run process here. It is also
// the limit for the spool and history runs, so a hung store fails the test instead of blocking it.
constexpr int kRunTimeoutMs = 120000;
// tenRunsAtOnce starts this many processes before it waits on any of them. It also expects this
// number three times over: records, distinct serials and measurements.
constexpr int kRunsAtOnce = 10;
// One test with one measurement, 400, inside its limits of 398 to 402, so every record written
// from it has outcome "pass" and exactly one measurement.
const QByteArray kMeasuringScript
    = "test('travel', function () {\n"
      "  measure('X travel', 400, {min: 398, max: 402, unit: 'steps'});\n"
      "});\n";
// Waits, once it has said so, long enough for the test to stop the server meanwhile.
const QByteArray kWaitingScript = "test('travel', function () {\n"
                                  "  measure('X travel', 395, {min: 398, max: 402});\n"
                                  "  log('waiting');\n"
                                  "  sleep(1500);\n"
                                  "});\n";

// Rereads the schema file whose path is compiled in as DROVA_RECORD_SCHEMA on each call, and wraps
// its top-level JSON object.
JsonSchema recordSchema()
{
    return JsonSchema(
        QJsonDocument::fromJson(readFile(QStringLiteral(DROVA_RECORD_SCHEMA))).object());
}

// drova-run in a directory of its own, the spool there too.
struct Run
{
    // The child process. QProcess is a QObject and cannot be copied or moved, which is why
    // tenRunsAtOnce keeps its Runs behind unique_ptr.
    QProcess process;

    // Appends --record-spool dir/spool after the caller's arguments. Every Run started on the same
    // temporary directory therefore shares one spool, and spooled() looks there.
    void start(const QTemporaryDir &dir, const QStringList &arguments)
    {
        // Set before start so that any relative path drova-run uses resolves inside the temporary
        // directory.
        process.setWorkingDirectory(dir.path());
        process.start(QStringLiteral(DROVA_RUN_PATH),
                      arguments
                          + QStringList{QStringLiteral("--record-spool"), dir.filePath("spool")});
    }
    // Waits up to kRunTimeoutMs through finishProgram and returns the exit code with the captured
    // output.
    ProgramRun finish() { return finishProgram(process, kRunTimeoutMs); }
};

// Starts a run and blocks until it ends, for checks that need nothing done while the run is under
// way.
ProgramRun runOnce(const QTemporaryDir &dir, const QStringList &arguments)
{
    Run run;
    run.start(dir, arguments);
    return run.finish();
}

// Arguments for one simulated unit with one serial, with the script path placed after all options.
// For example, scriptRun(store, "4711", s) gives --simulate --serial 4711 --record store s.
QStringList scriptRun(const QString &record, const QString &serial, const QString &script)
{
    return {QStringLiteral("--simulate"),
            QStringLiteral("--serial"),
            serial,
            QStringLiteral("--record"),
            record,
            script};
}

// Splits at '\n' and skips empty pieces, such as the one after the final newline. A line that is
// not a JSON object still adds an empty QJsonObject, so the count follows the lines.
QList<QJsonObject> jsonLines(const QByteArray &text)
{
    QList<QJsonObject> objects;
    for (const QByteArray &line : text.split('\n')) {
        if (!line.isEmpty())
            objects << QJsonDocument::fromJson(line).object();
    }
    return objects;
}

// File names only, of every *.json under dir/spool including subdirectories. A spool that does not
// exist yet yields an empty list.
QStringList spooled(const QTemporaryDir &dir)
{
    QStringList names;
    QDirIterator files(
        dir.filePath("spool"), {"*.json"}, QDir::Files, QDirIterator::Subdirectories);
    while (files.hasNext())
        names << QFileInfo(files.next()).fileName();
    return names;
}

} // namespace

class TestRunRecords : public QObject
{
    Q_OBJECT

private slots:
    void eachStoreAndItsHistory_data();
    void eachStoreAndItsHistory();
    void serverStoppedHalfwayThroughARun();
    void aNewerSchemaIsRefusedBeforeTheRun();
    void tenRunsAtOnce();

private:
    // The store of the row's kind, as --record names it; empty (the row skipped) where it
    // cannot be tested.
    QString storeOf(const QString &kind, const QTemporaryDir &dir);

    // Shared by all slots. fresh() hands each test a new store, so records from one slot never
    // show up in another's queries or history.
    RecordDatabases m_databases;
};

// For "directory", creates dir/records and returns its path. For a database kind, returns empty
// when missing(kind) gives a reason, and a fresh database from m_databases otherwise.
QString TestRunRecords::storeOf(const QString &kind, const QTemporaryDir &dir)
{
    if (kind == QLatin1String("directory")) {
        QDir(dir.path()).mkdir(QStringLiteral("records"));
        return dir.filePath(QStringLiteral("records"));
    }
    if (!m_databases.missing(kind).isEmpty())
        return {};
    return m_databases.fresh(kind);
}

void TestRunRecords::eachStoreAndItsHistory_data()
{
    // Each row names one store kind; only "directory" is handled by storeOf itself.
    QTest::addColumn<QString>("kind");
    QTest::newRow("directory") << "directory";
    QTest::newRow("sqlite") << QString::fromLatin1(RecordDatabases::kSqlite);
    QTest::newRow("postgresql") << QString::fromLatin1(RecordDatabases::kPostgres);
}

// Writes three records in two runs: 4711 and 4712 from a two-unit run, then 4711 again. --history
// 4711 must therefore return exactly two records, oldest first.
void TestRunRecords::eachStoreAndItsHistory()
{
    QFETCH(QString, kind);
    QTemporaryDir dir;
    const QString store = storeOf(kind, dir);
    // The skip message asks missing() again, since storeOf returns only the empty string.
    if (store.isEmpty())
        QSKIP(qPrintable(m_databases.missing(kind)));
    const QString script = writeFile(dir, QStringLiteral("s.js"), kMeasuringScript);
    const ProgramRun first = runOnce(dir,
                                     {"--simulate",
                                      "--unit",
                                      "COM1",
                                      "--unit",
                                      "COM2",
                                      "--serial",
                                      "4711",
                                      "--serial",
                                      "4712",
                                      "--record",
                                      store,
                                      script});
    QVERIFY2(first.exitCode == 0, first.err.constData());
    const ProgramRun second = runOnce(dir, scriptRun(store, QStringLiteral("4711"), script));
    QVERIFY2(second.exitCode == 0, second.err.constData());

    // The history run gets the same --record-spool as the runs that wrote, and must print nothing
    // to stderr.
    const ProgramRun history = runOnce(dir, {"--history", "4711", "--record", store});
    QCOMPARE(history.exitCode, 0);
    QCOMPARE(history.err, QByteArray());
    const QList<QJsonObject> records = jsonLines(history.out);
    // Two records: 4711 from each run. 4712's record must not appear.
    QCOMPARE(records.size(), 2);
    const JsonSchema schema = recordSchema();
    for (const QJsonObject &record : records) {
        const QStringList problems = schema.validate(record);
        QVERIFY2(problems.isEmpty(), qPrintable(problems.join("; ")));
        QCOMPARE(record.value("unit").toObject().value("serial").toString(), "4711");
    }
    // Compares the start strings as text, which matches time order only while both timestamps
    // share the same ISO format.
    QVERIFY(records[0].value("start").toString() < records[1].value("start").toString());
    QVERIFY(records[0].value("id") != records[1].value("id"));
    // One record a line, as compact JSON.
    QCOMPARE(history.out.count('\n'), 2);
    QVERIFY(!history.out.contains("\n "));
    // Rebuilds the file name from the record's start: it is parsed with milliseconds and formatted
    // again without separators or milliseconds, with a literal 'Z'. The file's JSON must equal the
    // first history line exactly.
    if (kind == QLatin1String("directory")) {
        // The same JSON as the files.
        const QString file = QDir(store).filePath(
            QStringLiteral("4711_%1.json")
                .arg(QDateTime::fromString(records[0].value("start").toString(), Qt::ISODateWithMs)
                         .toString("yyyyMMdd'T'HHmmss'Z'")));
        QCOMPARE(QJsonDocument::fromJson(readFile(file)).object(), records[0]);
    } else {
        // Rows come ordered by start time, then serial, so the first run's 4711 and 4712 come
        // before the second run's 4711. The subquery is not tied to its row, so each row shows all
        // three measurements.
        const auto rows = m_databases.query(
            store,
            QStringLiteral(
                "SELECT serial, outcome, (SELECT count(*) FROM measurements) FROM records "
                "ORDER BY start_time, serial"));
        QCOMPARE(rows, (QStringList{"4711|pass|3", "4712|pass|3", "4711|pass|3"}));
    }

    // A serial with no records is not an error: exit 0 and no output on either stream.
    const ProgramRun unknown = runOnce(dir, {"--history", "0815", "--record", store});
    QCOMPARE(unknown.exitCode, 0);
    QCOMPARE(unknown.out, QByteArray());
    QCOMPARE(unknown.err, QByteArray());
}

// Needs a real PostgreSQL server that the test can stop and start again. All three runs share one
// spool because they share dir.
void TestRunRecords::serverStoppedHalfwayThroughARun()
{
    if (const QString missing = m_databases.missing(RecordDatabases::kPostgres); !missing.isEmpty())
        QSKIP(qPrintable(missing));
    // The same server that holds store, so stopping it makes the store unreachable for drova-run.
    PostgresServer &server = m_databases.server();
    QTemporaryDir dir;
    const QString store = m_databases.fresh(RecordDatabases::kPostgres);
    const QString waiting = writeFile(dir, QStringLiteral("wait.js"), kWaitingScript);
    const QString quick = writeFile(dir, QStringLiteral("quick.js"), kMeasuringScript);

    // The server is there at the start and gone at the end.
    Run run;
    // The waiting script logs "waiting" and then sleeps 1500 ms. The server is stopped inside that
    // window, so it is gone when the unit ends and its record is written.
    run.start(dir, scriptRun(store, QStringLiteral("4711"), waiting));
    QByteArray out;
    // readAllStandardOutput consumes what it returns, so the output is gathered across polls until
    // the TAP comment "# waiting" appears, within 30 s.
    QTRY_VERIFY_WITH_TIMEOUT((out += run.process.readAllStandardOutput()).contains("# waiting"),
                             30000);
    QVERIFY2(server.stop(), qPrintable(server.error()));
    const ProgramRun halfway = run.finish();
    // Exit 2 marks the undelivered record. Its outcome is fail because 395 lies below the minimum
    // of 398, as the final query shows.
    QCOMPARE(halfway.exitCode, 2);
    QVERIFY2(halfway.err.contains("drova-run: --record: " + store.toUtf8()
                                  + " cannot take the record: "),
             halfway.err.constData());
    QVERIFY2(halfway.err.contains("; it waits in the spool as "), halfway.err.constData());
    QCOMPARE(spooled(dir).size(), 1);

    // Still gone at the next start: that run's record waits too.
    const ProgramRun away = runOnce(dir, scriptRun(store, QStringLiteral("4712"), quick));
    // The server is still down, so this run is refused at its start as well as at its end.
    QCOMPARE(away.exitCode, 2);
    QVERIFY2(away.err.contains(" cannot be reached: "), away.err.constData());
    // Out of reach at the start, it is not waited for again at the unit's end.
    QVERIFY2(away.err.contains(" cannot take the record: it was out of reach less than 30 s ago; "
                               "it waits in the spool as "),
             away.err.constData());
    // Two files now wait: 4711's record and 4712's.
    QCOMPARE(spooled(dir).size(), 2);

    // Back: the next run delivers both first, oldest first, then keeps its own.
    QVERIFY2(server.start(), qPrintable(server.error()));
    // A run with the server back delivers the spool before its own record: 4713 is written last.
    const ProgramRun back = runOnce(dir, scriptRun(store, QStringLiteral("4713"), quick));
    QCOMPARE(back.exitCode, 0);
    QVERIFY2(
        back.err.contains("drova-run: --record: 2 spooled records delivered to " + store.toUtf8()),
        back.err.constData());
    QVERIFY(spooled(dir).isEmpty());
    // stored_at order shows the delivery order: the spooled 4711 and 4712 first, oldest first,
    // then 4713.
    QCOMPARE(m_databases.query(
                 store, QStringLiteral("SELECT serial, outcome FROM records ORDER BY stored_at")),
             (QStringList{"4711|fail", "4712|pass", "4713|pass"}));
}

void TestRunRecords::aNewerSchemaIsRefusedBeforeTheRun()
{
    if (const QString missing = m_databases.missing(RecordDatabases::kSqlite); !missing.isEmpty())
        QSKIP(qPrintable(missing));
    QTemporaryDir dir;
    const QString store = m_databases.fresh(RecordDatabases::kSqlite);
    const QString script = writeFile(dir, QStringLiteral("s.js"), kMeasuringScript);
    // A first, accepted run creates the database with the schema version this drova-run writes.
    QCOMPARE(runOnce(dir, scriptRun(store, QStringLiteral("4711"), script)).exitCode, 0);
    // Raises the stored version to 4, one above the 3 the expected message names.
    QVERIFY(m_databases.query(store, QStringLiteral("UPDATE record_schema SET version = 4")));

    const ProgramRun refused = runOnce(dir, scriptRun(store, QStringLiteral("4712"), script));
    QCOMPARE(refused.exitCode, 2);
    // startsWith: the refusal is the first thing on stderr, so nothing ran before it.
    QVERIFY2(refused.err.startsWith("drova-run: --record: " + store.toUtf8()
                                    + ": the database's records are of schema version 4, newer "
                                      "than the 3 that drova-run knows: use a newer drova-run\n"),
             refused.err.constData());
    // No "ok 1" in the TAP stream shows that no test ran.
    QVERIFY2(!refused.out.contains("ok 1"), refused.out.constData());
    // A refused schema is not an unreachable store, so no record is spooled.
    QVERIFY(spooled(dir).isEmpty());
    // --history refuses the newer schema too, with exit 2.
    const ProgramRun history = runOnce(dir, {"--history", "4711", "--record", store});
    QCOMPARE(history.exitCode, 2);
    QVERIFY2(history.err.contains("schema version 4"), history.err.constData());
}

// All ten processes are started before any is waited on, so they write into one PostgreSQL
// database at once, with serials U0 to U9.
void TestRunRecords::tenRunsAtOnce()
{
    if (const QString missing = m_databases.missing(RecordDatabases::kPostgres); !missing.isEmpty())
        QSKIP(qPrintable(missing));
    QTemporaryDir dir;
    const QString store = m_databases.fresh(RecordDatabases::kPostgres);
    const QString script = writeFile(dir, QStringLiteral("s.js"), kMeasuringScript);
    // Held by unique_ptr because a vector that grows moves its elements, and a Run holding a
    // QProcess cannot be moved.
    std::vector<std::unique_ptr<Run>> runs;
    for (int i = 0; i < kRunsAtOnce; ++i) {
        runs.push_back(std::make_unique<Run>());
        runs.back()->start(dir, scriptRun(store, QStringLiteral("U%1").arg(i), script));
    }
    // Waited on in start order. The later processes keep running meanwhile.
    for (const auto &run : runs) {
        const ProgramRun ended = run->finish();
        QVERIFY2(ended.exitCode == 0, ended.err.constData());
    }
    // One row is expected: "10|10|10", meaning ten records, ten distinct serials and one
    // measurement from each run.
    QCOMPARE(m_databases.query(store,
                               QStringLiteral("SELECT count(*), count(DISTINCT serial), (SELECT "
                                              "count(*) FROM measurements) FROM records")),
             QStringList{QStringLiteral("%1|%1|%1").arg(kRunsAtOnce)});
}

QTEST_GUILESS_MAIN(TestRunRecords)
#include "tst_run_records.moc"
