// SPDX-License-Identifier: GPL-3.0-or-later
// drova-run stops the axes when SIGINT or SIGTERM ends a run while they may move: "@S" before
// the teardown, unless --no-stop-on-signal.
#include "peer_run.h"

#include <QTest>

#include <csignal>

#include <unistd.h>

using namespace drova::test;

class TestRunSignalStop : public QObject
{
    Q_OBJECT

private slots:
    void signalStopsTheAxesBeforeTheTeardown_data();
    void signalStopsTheAxesBeforeTheTeardown();
};

// Each row gives the signal, the script text run before the sleep, extra options, and the command
// strings the wire log must show as exchanged, in order.
void TestRunSignalStop::signalStopsTheAxesBeforeTheTeardown_data()
{
    QTest::addColumn<int>("signalNumber");
    QTest::addColumn<QByteArray>("beforeTheSleep");
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<QStringList>("frames");
    const QStringList stopped{"L1,x400\x01", "@S\r", "@V\r"};
    const QStringList notStopped{"L1,x400\x01", "@V\r"};
    QTest::newRow("SIGTERM after a vector")
        << SIGTERM << QByteArray("vector(400, 0, 0);") << QStringList() << stopped;
    QTest::newRow("SIGINT after a vector")
        << SIGINT << QByteArray("vector(400, 0, 0);") << QStringList() << stopped;
    QTest::newRow("SIGTERM after a vector, --no-stop-on-signal")
        << SIGTERM << QByteArray("vector(400, 0, 0);") << QStringList{"--no-stop-on-signal"}
        << notStopped;
    // SIGHUP is not one of the signals that send "@S", so only the teardown's "@V" follows the
    // vector.
    QTest::newRow("SIGHUP after a vector")
        << SIGHUP << QByteArray("vector(400, 0, 0);") << QStringList() << notStopped;
    // Three frames as in the SIGTERM row, but here "@S" comes from the script's own stop(), so no
    // further one is sent and the stderr note is not expected.
    QTest::newRow("SIGTERM after a vector and a stop")
        << SIGTERM << QByteArray("vector(400, 0, 0); stop();") << QStringList()
        << QStringList{"L1,x400\x01", "@S\r", "@V\r"};
    // Nothing moved, so the signal sends no "@S".
    QTest::newRow("SIGTERM with nothing moved")
        << SIGTERM << QByteArray("startSpeed(200);") << QStringList()
        << QStringList{"#S200\x01", "@V\r"};
}

// SIGINT or SIGTERM while the axes may move sends "@S" before the teardown, which then runs.
void TestRunSignalStop::signalStopsTheAxesBeforeTheTeardown()
{
    QFETCH(int, signalNumber);
    QFETCH(QByteArray, beforeTheSleep);
    QFETCH(QStringList, options);
    QFETCH(QStringList, frames);

    PeerRun r;
    QVERIFY(r.peer.isValid());
    r.start("teardown(function () { version(); });\n"
            "test('moves', function () {\n  "
                + beforeTheSleep
                + "\n  log('sleeping');\n"
                  "  sleep(60000);\n"
                  "});\n",
            options);
    // Waits for "# sleeping" so that the signal arrives during sleep(60000) rather than before the
    // movement.
    QVERIFY(r.serveUntilLine("# sleeping"));
    ::kill(static_cast<pid_t>(r.process.processId()), signalNumber);
    const ProgramRun run = r.serveToEnd();
    // The exit code is 128 plus the signal number; for SIGTERM, 15, that makes 143.
    QCOMPARE(run.exitCode, 128 + signalNumber);

    QStringList sent;
    // Keeps the command of each "exchange" event in wire log order, which puts frames sent by the
    // teardown after any "@S".
    for (const QJsonObject &record : wireLogRecords(r.logPath())) {
        if (record[QStringLiteral("event")].toString() == QStringLiteral("exchange"))
            sent << record[QStringLiteral("command")].toString();
    }
    QCOMPARE(sent, frames);
    // The note is expected only when the signal itself sent "@S": three frames and no stop() in
    // the script.
    QCOMPARE(run.err.contains("\"@S\" goes out before the teardown"),
             frames.size() == 3 && !beforeTheSleep.contains("stop"));
}

QTEST_GUILESS_MAIN(TestRunSignalStop)
#include "tst_run_signal_stop.moc"
