// SPDX-License-Identifier: GPL-3.0-or-later
// drova-run's command line: which port a script talks to, the console's --list-ports, where the
// reports go and the run's limits, where the records are kept and a unit's history.
#include "pty_peer.h"
#include "run_command_line.h"

#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

using namespace drova;
using namespace drova::test;

namespace {

constexpr int kRunTimeoutMs = 60000;

QStringList withProgram(const QStringList &arguments)
{
    return QStringList{"drova-run"} + arguments;
}

QByteArray standardOutputOf(const QString &program, const QStringList &arguments, int &exitCode)
{
    QProcess process;
    process.start(program, arguments);
    process.waitForFinished(kRunTimeoutMs);
    exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    return process.readAllStandardOutput();
}

// The command line of `arguments` and a script. When `error` is given, the command line must be
// refused with a message that starts with it, and there is nothing to look at; nothing also
// when it was refused though it should not be (the test has failed then).
std::optional<RunCommandLine> parsedExpecting(const QStringList &arguments, const QString &error)
{
    const ParsedRunCommandLine parsed
        = parseRunCommandLine(withProgram(arguments + QStringList{"s.js"}));
    if (const auto *wrong = std::get_if<RunCommandLineError>(&parsed)) {
        const QString message = QString::fromStdString(wrong->message);
        if (error.isEmpty() || !message.startsWith(error))
            QTest::qFail(qPrintable(message), __FILE__, __LINE__);
        return std::nullopt;
    }
    if (!error.isEmpty()) {
        QTest::qFail(
            qPrintable(QStringLiteral("taken, not refused: ") + error), __FILE__, __LINE__);
        return std::nullopt;
    }
    return std::get<RunCommandLine>(parsed);
}

} // namespace

Q_DECLARE_METATYPE(RunCommandLine::Action)

class TestRunCommandLine : public QObject
{
    Q_OBJECT

private slots:
    void portChoice_data();
    void portChoice();
    void listPortsAsTheConsole();
    void theOneMappedPortIsTalkedTo();
    void reportsAndLimits_data();
    void reportsAndLimits();
    void productionLine_data();
    void productionLine();
    void records_data();
    void records();
    void aPasswordIsRefusedAndNotRepeated();
};

void TestRunCommandLine::portChoice_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("port");
    // The line that names the unmapped port's device; empty when the port is mapped.
    QTest::addColumn<QString>("notice");

    const QString x = "--device=COM2=/dev/x";
    const auto unmapped = [](int n) {
        return QStringLiteral("COM%1 is not mapped (--device COM%1=PATH); using its default "
                              "device %2")
            .arg(n)
            .arg(QString::fromStdString(PortDirectory::defaultDevicePath(n)));
    };
    QTest::newRow("nothing mapped") << QStringList{} << 1 << unmapped(1);
    QTest::newRow("one mapping") << QStringList{x} << 2 << QString();
    QTest::newRow("one mapping, its port") << QStringList{x, "--port", "COM2"} << 2 << QString();
    QTest::newRow("one mapping, another port")
        << QStringList{x, "--port", "com3"} << 3 << unmapped(3);
    QTest::newRow("two mappings") << QStringList{x, "--device", "COM4=/dev/y"} << 1 << unmapped(1);
    QTest::newRow("two mappings, one chosen")
        << QStringList{x, "--device", "COM4=/dev/y", "--port", "COM4"} << 4 << QString();
    QTest::newRow("simulated") << QStringList{"--simulate"} << 1 << QString();
    QTest::newRow("simulated and a mapping")
        << QStringList{"--simulate", "--device", "COM4=/dev/y"} << 1 << QString();
    QTest::newRow("simulated, another port")
        << QStringList{"--simulate", "--port", "COM2"} << 2 << unmapped(2);
}

void TestRunCommandLine::portChoice()
{
    QFETCH(QStringList, arguments);
    QFETCH(int, port);
    QFETCH(QString, notice);

    const ParsedRunCommandLine parsed
        = parseRunCommandLine(withProgram(arguments + QStringList{"s.js"}));
    if (const auto *error = std::get_if<RunCommandLineError>(&parsed))
        QFAIL(error->message.c_str());
    const auto &commandLine = std::get<RunCommandLine>(parsed);
    QCOMPARE(commandLine.action, RunCommandLine::Action::Run);
    QCOMPARE(commandLine.portNumber, port);
    QCOMPARE(QString::fromStdString(commandLine.portNotice), notice);

    // --list-ports needs no script, and help still wins over it.
    const auto listing = std::get<RunCommandLine>(
        parseRunCommandLine(withProgram(arguments + QStringList{"--list-ports"})));
    QCOMPARE(listing.action, RunCommandLine::Action::ListPorts);
    const auto help = std::get<RunCommandLine>(
        parseRunCommandLine(withProgram(arguments + QStringList{"--list-ports", "--help"})));
    QCOMPARE(help.action, RunCommandLine::Action::Help);
}

void TestRunCommandLine::listPortsAsTheConsole()
{
    int runExit = -1;
    int consoleExit = -1;
    const QByteArray listed = standardOutputOf(DROVA_RUN_PATH, {"--list-ports"}, runExit);
    const QByteArray console = standardOutputOf(DROVA_BEFEHLE_PATH, {"--list-ports"}, consoleExit);
    QCOMPARE(runExit, 0);
    QCOMPARE(consoleExit, 0);
    QVERIFY(!listed.isEmpty());
    QCOMPARE(listed, console);
}

void TestRunCommandLine::theOneMappedPortIsTalkedTo()
{
    PtyPeer peer;
    QVERIFY(peer.isValid());
    QTemporaryDir dir;
    const QString script = dir.filePath("port.js");
    QFile file(script);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("test('v', function () { expect(version().value === 'PEER-3', 'version'); });\n");
    file.close();

    QProcess process;
    process.start(DROVA_RUN_PATH,
                  {"--device", QString::fromStdString("COM3=" + peer.path()), script});
    QVERIFY(process.waitForStarted());
    std::string frame;
    while (process.state() != QProcess::NotRunning) {
        frame += peer.receive(1, 50);
        if (frame == "@V\r") {
            peer.send("@V,PEER-3\r");
            frame.clear();
        }
        process.waitForFinished(10);
    }
    QCOMPARE(process.exitCode(), 0);
    QCOMPARE(process.readAllStandardError(), QByteArray());
    QCOMPARE(process.readAllStandardOutput(), QByteArray("1..1\nok 1 - v\n"));
}

void TestRunCommandLine::reportsAndLimits_data()
{
    QTest::addColumn<QStringList>("arguments");
    // Empty when the command line is right.
    QTest::addColumn<QString>("error");
    QTest::addColumn<QString>("tap");
    QTest::addColumn<QString>("junit");
    // The limits of a test and of the run in ms, and of the memory in MiB.
    QTest::addColumn<QList<qint64>>("limits");

    const QList<qint64> defaults{60000, 0, 512};
    QTest::newRow("defaults") << QStringList{} << QString() << "-" << QString() << defaults;
    QTest::newRow("JUnit to a file") << QStringList{"--junit", "r.xml"} << QString() << "-"
                                     << "r.xml" << defaults;
    QTest::newRow("JUnit to standard output, no TAP")
        << QStringList{"--junit", "-"} << QString() << QString() << "-" << defaults;
    QTest::newRow("JUnit to standard output, TAP to a file")
        << QStringList{"--junit", "-", "--tap", "t.tap"} << QString() << "t.tap"
        << "-" << defaults;
    QTest::newRow("both to standard output")
        << QStringList{"--junit", "-", "--tap", "-"}
        << "options '--junit -' and '--tap -': only one report can go to standard output"
        << QString() << QString() << defaults;
    QTest::newRow("limits")
        << QStringList{"--timeout", "0.5", "--run-timeout", "30", "--max-memory", "64"} << QString()
        << "-" << QString() << QList<qint64>{500, 30000, 64};
    QTest::newRow("no limits") << QStringList{"--timeout", "0", "--max-memory", "0"} << QString()
                               << "-" << QString() << QList<qint64>{0, 0, 0};
    QTest::newRow("negative time")
        << QStringList{"--timeout", "-1"} << "option '--timeout': '-1' is not a number of seconds"
        << QString() << QString() << defaults;
    QTest::newRow("time that is no number")
        << QStringList{"--run-timeout", "soon"}
        << "option '--run-timeout': 'soon' is not a number of seconds" << QString() << QString()
        << defaults;
    QTest::newRow("memory too small")
        << QStringList{"--max-memory", "8"} << "option '--max-memory': '8' is not 0 (no limit)"
        << QString() << QString() << defaults;
    QTest::newRow("report over the script")
        << QStringList{"--junit", "s.js"} << "SCRIPT and '--junit' name the same file" << QString()
        << QString() << defaults;
    QTest::newRow("log into the script")
        << QStringList{"--log", "./s.js"} << "SCRIPT and '--log' name the same file" << QString()
        << QString() << defaults;
    QTest::newRow("two reports in one file")
        << QStringList{"--junit", "r.xml", "--tap", "r.xml"}
        << "'--junit' and '--tap' name the same file" << QString() << QString() << defaults;
}

void TestRunCommandLine::reportsAndLimits()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, error);
    QFETCH(QString, tap);
    QFETCH(QString, junit);
    QFETCH(QList<qint64>, limits);

    const std::optional<RunCommandLine> parsed = parsedExpecting(arguments, error);
    if (!parsed)
        return;
    const RunCommandLine &commandLine = *parsed;
    QCOMPARE(commandLine.tapPath, tap);
    QCOMPARE(commandLine.junitPath, junit);
    QCOMPARE(QList<qint64>({commandLine.limits.testTimeout.count(),
                            commandLine.limits.runTimeout.count(),
                            commandLine.limits.maxMemoryMib}),
             limits);
}

void TestRunCommandLine::productionLine_data()
{
    QTest::addColumn<QStringList>("arguments");
    // Empty when the command line is right.
    QTest::addColumn<QString>("error");
    // Each unit as "COMn PATH NOTICE"; the serial numbers.
    QTest::addColumn<QStringList>("units");
    QTest::addColumn<QStringList>("serials");

    const QString ttyS2 = QString::fromStdString(PortDirectory::defaultDevicePath(3));
    QTest::newRow("one unit, its identity")
        << QStringList{"--serial", "SN-1", "--station", "line 3", "--operator", "Eva"} << QString()
        << QStringList{} << QStringList{"SN-1"};
    QTest::newRow("units mapped each way")
        << QStringList{"--device",
                       "COM2=/dev/b",
                       "--unit",
                       "COM1=/dev/a",
                       "--unit",
                       "com2",
                       "--unit",
                       "COM3",
                       "--serial",
                       "A",
                       "--serial",
                       "B"}
        << QString()
        << QStringList{"COM1 /dev/a ",
                       "COM2 /dev/b ",
                       "COM3 " + ttyS2
                           + " COM3 is not mapped (--unit COM3=PATH); using its "
                             "default device "
                           + ttyS2}
        << QStringList{"A", "B"};
    QTest::newRow("simulated units")
        << QStringList{"--simulate", "--unit", "COM2", "--unit", "COM4"} << QString()
        << QStringList{"COM2  ", "COM4  "} << QStringList{};
    QTest::newRow("a serial that is a path")
        << QStringList{"--serial", "../../etc/passwd"}
        << "option '--serial': '../../etc/passwd': the serial number holds '/'" << QStringList{}
        << QStringList{};
    QTest::newRow("a serial too long")
        << QStringList{"--serial", QString(65, u'1')}
        << "option '--serial': '" + QString(65, u'1') + "': the serial number has 65"
        << QStringList{} << QStringList{};
    QTest::newRow("more serials than units")
        << QStringList{"--unit", "COM1", "--serial", "A", "--serial", "B"}
        << "option '--serial': 2 serial numbers for 1 unit" << QStringList{} << QStringList{};
    QTest::newRow("two serials, one port")
        << QStringList{"--serial", "A", "--serial", "B"}
        << "option '--serial': 2 serial numbers for one unit (--unit names several)"
        << QStringList{} << QStringList{};
    QTest::newRow("one serial for two units")
        << QStringList{"--unit", "COM1", "--unit", "COM2", "--serial", "A", "--serial", "A"}
        << "option '--serial': 'A' is given twice" << QStringList{} << QStringList{};
    QTest::newRow("one serial in two cases for two units")
        << QStringList{"--unit", "COM1", "--unit", "COM2", "--serial", "S1", "--serial", "s1"}
        << "option '--serial': 's1' is given twice" << QStringList{} << QStringList{};
    QTest::newRow("a unit twice") << QStringList{"--unit", "COM1", "--unit", "com1"}
                                  << "option '--unit': COM1 is given twice" << QStringList{}
                                  << QStringList{};
    QTest::newRow("no such port") << QStringList{"--unit", "COM5"}
                                  << "option '--unit': 'COM5' is not COMn or COMn=PATH"
                                  << QStringList{} << QStringList{};
    QTest::newRow("no path") << QStringList{"--unit", "COM2="}
                             << "option '--unit': 'COM2=' is not COMn or COMn=PATH" << QStringList{}
                             << QStringList{};
    QTest::newRow("mapped twice") << QStringList{"--device", "COM2=/dev/a", "--unit", "COM2=/dev/b"}
                                  << "option '--unit': COM2 is mapped twice (--device and --unit)"
                                  << QStringList{} << QStringList{};
    QTest::newRow("a device for a simulated unit")
        << QStringList{"--simulate", "--unit", "COM2=/dev/a"}
        << "option '--unit': --simulate serves each unit itself" << QStringList{} << QStringList{};
    QTest::newRow("units and a port")
        << QStringList{"--unit", "COM2", "--port", "COM2"} << "options '--port' and '--unit'"
        << QStringList{} << QStringList{};
    QTest::newRow("units and a log that is no file")
        << QStringList{"--unit", "COM2", "--log", "/dev/null"}
        << "option '--log': with --unit each unit writes its own log (/dev/null.COM2)"
        << QStringList{} << QStringList{};
    QTest::newRow("an empty station")
        << QStringList{"--station", " "} << "option '--station': the NAME is empty" << QStringList{}
        << QStringList{};
    QTest::newRow("an empty record directory")
        << QStringList{"--record", ""} << "option '--record': the DIR|URL is empty" << QStringList{}
        << QStringList{};
}

void TestRunCommandLine::productionLine()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, error);
    QFETCH(QStringList, units);
    QFETCH(QStringList, serials);

    const std::optional<RunCommandLine> parsed = parsedExpecting(arguments, error);
    if (!parsed)
        return;
    const RunCommandLine &commandLine = *parsed;
    const ProductionOptions &production = commandLine.production;
    QStringList got;
    for (std::size_t i = 0; i < production.units.size(); ++i) {
        const int port = production.units[i];
        // A simulated unit's device is known once its controller runs.
        const std::string path
            = commandLine.simulate ? std::string() : commandLine.ports.devicePath(port);
        got << QStringLiteral("COM%1 %2 %3")
                   .arg(port)
                   .arg(QString::fromStdString(path),
                        QString::fromStdString(production.unitNotices[i]));
    }
    QCOMPARE(got, units);
    QCOMPARE(production.serials, serials);
    // With units there is no one port to choose, so no word about one.
    if (!units.isEmpty())
        QCOMPARE(commandLine.portNotice, std::string());
}

void TestRunCommandLine::records_data()
{
    QTest::addColumn<QStringList>("arguments");
    // The start of the refusal; empty when the command line is taken.
    QTest::addColumn<QString>("error");
    QTest::addColumn<RunCommandLine::Action>("action");
    // Where the records are, as messages show it, and where the spool is.
    QTest::addColumn<QString>("record");
    QTest::addColumn<QString>("spool");

    const QString defaultSpool = defaultSpoolDirectory();
    const auto run = RunCommandLine::Action::Run;
    QTest::newRow("no records") << QStringList{"s.js"} << QString() << run << QString()
                                << defaultSpool;
    QTest::newRow("a directory") << QStringList{"--record", "out", "s.js"} << QString() << run
                                 << "out" << defaultSpool;
    QTest::newRow("sqlite") << QStringList{"--record", "sqlite:/srv/r.sqlite", "s.js"} << QString()
                            << run << "sqlite:/srv/r.sqlite" << defaultSpool;
    QTest::newRow("postgresql and a spool")
        << QStringList{"--record",
                       "postgresql://line@db1/records?sslmode=require",
                       "--record-spool",
                       "/var/spool/eol",
                       "s.js"}
        << QString() << run << "postgresql://line@db1/records?sslmode=require"
        << "/var/spool/eol";
    QTest::newRow("a history")
        << QStringList{"--history", "4711", "--record", "sqlite:/srv/r.sqlite"} << QString()
        << RunCommandLine::Action::History << "sqlite:/srv/r.sqlite" << defaultSpool;
    QTest::newRow("a password")
        << QStringList{"--record", "postgresql://line:s3cret@db1/records", "s.js"}
        << "option '--record': the URL holds a password; a password does not belong on the "
           "command line"
        << run << QString() << QString();
    QTest::newRow("another kind of database")
        << QStringList{"--record", "mysql://db1/records", "s.js"}
        << "option '--record': 'mysql' is no place for records" << run << QString() << QString();
    QTest::newRow("an empty spool")
        << QStringList{"--record-spool", "", "s.js"} << "option '--record-spool': the DIR is empty"
        << run << QString() << QString();
    QTest::newRow("a history without records")
        << QStringList{"--history", "4711"} << "option '--history': --record names where" << run
        << QString() << QString();
    QTest::newRow("a history and a script")
        << QStringList{"--history", "4711", "--record", "out", "s.js"}
        << "option '--history' runs no SCRIPT" << run << QString() << QString();
    QTest::newRow("a history of no serial number")
        << QStringList{"--history", "../4711", "--record", "out"}
        << "option '--history': '../4711': the serial number holds '/'" << run << QString()
        << QString();
}

void TestRunCommandLine::records()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, error);
    QFETCH(RunCommandLine::Action, action);
    QFETCH(QString, record);
    QFETCH(QString, spool);

    const ParsedRunCommandLine parsed = parseRunCommandLine(withProgram(arguments));
    if (const auto *wrong = std::get_if<RunCommandLineError>(&parsed)) {
        const QString message = QString::fromStdString(wrong->message);
        QVERIFY2(!error.isEmpty() && message.startsWith(error), qPrintable(message));
        QVERIFY2(!message.contains("s3cret"), qPrintable(message));
        return;
    }
    QVERIFY2(error.isEmpty(), qPrintable(QStringLiteral("taken, not refused: ") + error));
    const RunCommandLine &commandLine = std::get<RunCommandLine>(parsed);
    QCOMPARE(commandLine.action, action);
    const ProductionOptions &production = commandLine.production;
    QCOMPARE(production.record ? production.record->text : QString(), record);
    QCOMPARE(production.recordSpool, spool);
}

void TestRunCommandLine::aPasswordIsRefusedAndNotRepeated()
{
    QProcess process;
    process.start(
        DROVA_RUN_PATH,
        {"--history", "4711", "--record", "postgresql://line:s3cret@127.0.0.1:1/records"});
    QVERIFY(process.waitForFinished(kRunTimeoutMs));
    QCOMPARE(process.exitCode(), 2);
    const QByteArray err = process.readAllStandardError();
    QVERIFY2(err.startsWith("drova-run: option '--record': the URL holds a password"), err);
    QVERIFY2(!err.contains("s3cret"), err);
    QCOMPARE(process.readAllStandardOutput(), QByteArray());
}

QTEST_GUILESS_MAIN(TestRunCommandLine)
#include "tst_run_command_line.moc"
