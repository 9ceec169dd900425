// drova-run's command line: which port a script talks to, and the console's --list-ports.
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

QTEST_GUILESS_MAIN(TestRunCommandLine)
#include "tst_run_command_line.moc"
