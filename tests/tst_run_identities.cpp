// SPDX-License-Identifier: GPL-3.0-or-later
// The units of one run are distinct: a serial number that another unit has, from --serial or
// from the script, compared without regard to case, ends the unit that names itself second.
#include "station_run.h"

#include <QTest>

using namespace drova::test;

class TestRunIdentities : public QObject
{
    Q_OBJECT

private slots:
    void theUnitsOfARunAreDistinct();
    void aSerialNumberThatDiffersInCaseAlone();
};

// Four units that all name themselves by the simulator's version: the first to set it keeps it,
// each other one ends with an error that names that unit's port, and its later tests do not
// run. No record is named as another with a suffix.
void TestRunIdentities::theUnitsOfARunAreDistinct()
{
    StationRun r{QStringLiteral(DROVA_RUN_PATH)};
    r.start("test('identify', function () {\n"
            "  unit.serial = version().value;\n"
            "});\n"
            "test('travel', function () {});\n",
            {"--simulate", "--unit", "COM1", "--unit", "COM2", "--unit", "COM3", "--unit", "COM4"});
    const ProgramRun run = r.finish();

    QCOMPARE(run.exitCode, 2);
    const QMap<QString, QJsonObject> records = r.records();
    QCOMPARE(records.size(), 4);
    QString first;
    int ended = 0;
    for (auto record = records.begin(); record != records.end(); ++record) {
        QVERIFY2(!record.key().contains(QStringLiteral("-2")), qPrintable(record.key()));
        const QJsonObject unit = record.value()["unit"].toObject();
        if (record.value()["outcome"].toString() == "pass") {
            QVERIFY(first.isEmpty());
            first = unit.value("port").toString();
            QCOMPARE(unit.value("serial").toString(), "SIM-1.0");
            continue;
        }
        ++ended;
        QCOMPARE(record.value()["outcome"].toString(), "error");
        QVERIFY(unit.value("serial").isNull());
        QCOMPARE(testOutcomes(record.value()), (QStringList{"identify error", "travel skipped"}));
        QVERIFY(
            recordSchema(QStringLiteral(DROVA_RECORD_SCHEMA)).validate(record.value()).isEmpty());
    }
    QCOMPARE(ended, 3);
    const QString message
        = QStringLiteral("unit.serial: SIM-1.0 is the serial number of the unit on ") + first;
    QCOMPARE(run.out.count(("# stopped: " + message).toUtf8()), 3);
}

// Serial numbers are one when they differ in case alone: on the command line, and between the
// command line and a script.
void TestRunIdentities::aSerialNumberThatDiffersInCaseAlone()
{
    StationRun r{QStringLiteral(DROVA_RUN_PATH)};
    r.start("test('identify', function () {\n"
            "  if (unit.port === 'COM2') unit.serial = 'ab12';\n"
            "});\n",
            {"--simulate", "--unit", "COM1", "--unit", "COM2", "--serial", "AB12"});
    const ProgramRun run = r.finish();

    QCOMPARE(run.exitCode, 2);
    const QMap<QString, QJsonObject> records = r.records();
    QCOMPARE(records.size(), 2);
    QVERIFY2(records.firstKey().startsWith("AB12_"), qPrintable(records.firstKey()));
    QCOMPARE(records.first()["outcome"].toString(), "pass");
    QVERIFY2(records.lastKey().startsWith("COM2_"), qPrintable(records.lastKey()));
    QCOMPARE(records.last()["outcome"].toString(), "error");
    QVERIFY2(run.out.contains("unit.serial: ab12 is the serial number of the unit on COM1"),
             run.out);
}

QTEST_GUILESS_MAIN(TestRunIdentities)
#include "tst_run_identities.moc"
