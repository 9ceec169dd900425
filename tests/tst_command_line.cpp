// SPDX-License-Identifier: GPL-3.0-or-later
// The command line: what it accepts, what it refuses, and what the program makes of it.
#include "befehle_command_line.h"

#include <QProcess>
#include <QTest>

using namespace drova;

namespace {

// Converts each argument with QString::toStdString, which encodes as UTF-8, so a non-ASCII
// argument such as the one in the '--ack' rows reaches parseCommandLine as several bytes.
std::vector<std::string> toArguments(const QStringList &list)
{
    std::vector<std::string> arguments;
    for (const QString &argument : list)
        arguments.push_back(argument.toStdString());
    return arguments;
}

// Reads one path per port from kFirstPortNumber to kLastPortNumber inclusive, so a single
// comparison checks the whole mapping, including the ports an argument list left at their
// defaults.
QStringList devicePaths(const PortDirectory &ports)
{
    QStringList paths;
    for (int number = kFirstPortNumber; number <= kLastPortNumber; ++number)
        paths.append(QString::fromStdString(ports.devicePath(number)));
    return paths;
}

// Starts from the paths of a default PortDirectory and overwrites only the listed ports, at index
// number - kFirstPortNumber; every number given must lie within the port range, since the index is
// not checked.
QStringList defaultPathsWith(std::initializer_list<std::pair<int, QString>> mapped)
{
    QStringList paths = devicePaths(PortDirectory());
    for (const auto &[number, path] : mapped)
        paths[number - kFirstPortNumber] = path;
    return paths;
}

} // namespace

// Lets a QTest column and QFETCH hold CommandLine::Action values.
Q_DECLARE_METATYPE(CommandLine::Action)

class TestCommandLine : public QObject
{
    Q_OBJECT

private slots:
    // Each _data slot fills a table that QTest runs through the slot of the same name, once per
    // row, with the row name shown on failure.
    void accepted_data();
    void accepted();
    void simulatorAndLog();
    void helpHasOneLinePerOption();
    void refused_data();
    void refused();
    void program_data();
    void program();
};

void TestCommandLine::accepted_data()
{
    // Every row names the whole expected path list, not just the ports it maps, so a stray change
    // to another port also fails.
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<CommandLine::Action>("action");
    QTest::addColumn<QStringList>("paths");

    using Action = CommandLine::Action;
    // No arguments at all means a plain run with every port at its default path.
    QTest::newRow("nothing") << QStringList{} << Action::Run << defaultPathsWith({});
    QTest::newRow("one device") << QStringList{"--device", "COM1=/dev/ttyUSB0"} << Action::Run
                                << defaultPathsWith({{1, "/dev/ttyUSB0"}});
    // Only the first '=' ends the option name; the rest, itself holding '=', is the value.
    QTest::newRow("value after =") << QStringList{"--device=COM3=/dev/pts/7"} << Action::Run
                                   << defaultPathsWith({{3, "/dev/pts/7"}});
    // The order of the --device options does not matter, and both value forms mix freely; the
    // result is ordered by port.
    QTest::newRow("repeated, one port each")
        << QStringList{"--device", "COM2=/dev/a", "--device", "COM4=/dev/c", "--device=COM3=/dev/b"}
        << Action::Run << defaultPathsWith({{2, "/dev/a"}, {3, "/dev/b"}, {4, "/dev/c"}});
    // A network line stands where a device path would, including an IPv6 host in brackets.
    QTest::newRow("network lines")
        << QStringList{"--device",
                       "COM1=rfc2217://127.0.0.1:4000",
                       "--device",
                       "COM2=tcp://[::1]:2001"}
        << Action::Run
        << defaultPathsWith({{1, "rfc2217://127.0.0.1:4000"}, {2, "tcp://[::1]:2001"}});
    // With --simulate the other ports can still be mapped; only COM1 is refused alongside it.
    QTest::newRow("simulated, other ports mapped")
        << QStringList{"--simulate", "--device", "COM4=/dev/d"} << Action::Run
        << defaultPathsWith({{4, "/dev/d"}});
    QTest::newRow("list ports") << QStringList{"--list-ports"} << Action::ListPorts
                                << defaultPathsWith({});
    // --help decides the action whatever else is given and in whichever order.
    QTest::newRow("help wins over the others") << QStringList{"--list-ports", "--help", "--version"}
                                               << Action::Help << defaultPathsWith({});
    QTest::newRow("version") << QStringList{"--version"} << Action::Version << defaultPathsWith({});
}

void TestCommandLine::accepted()
{
    QFETCH(QStringList, arguments);
    QFETCH(CommandLine::Action, action);
    QFETCH(QStringList, paths);

    // A refusal fails the row with the parser's own message; otherwise the variant holds a
    // CommandLine, so the pointer taken next is not null.
    const ParsedCommandLine parsed = parseCommandLine(toArguments(arguments));
    if (const auto *error = std::get_if<CommandLineError>(&parsed))
        QFAIL(error->message.c_str());
    const auto *commandLine = std::get_if<CommandLine>(&parsed);
    QCOMPARE(commandLine->action, action);
    QCOMPARE(devicePaths(commandLine->ports), paths);
}

void TestCommandLine::simulatorAndLog()
{
    // Every simulator, log and pace option in one list; --rate is given twice, and the later value
    // 9 is the one expected to stay.
    const ParsedCommandLine parsed
        = parseCommandLine(toArguments({"--simulate",
                                        "--memory",
                                        "4",
                                        "--fault-delay=250",
                                        "--fault-no-cr",
                                        "--device",
                                        "COM2=/dev/ttyUSB1",
                                        "--log",
                                        "wire.jsonl",
                                        "--rate",
                                        "7",
                                        "--rate=9",
                                        "--traffic",
                                        "--continuous-pace",
                                        "ack",
                                        "--open",
                                        "ci/wire.jsonl",
                                        "--continuous-stop-on-failure",
                                        "--ack",
                                        "Ready 1"}));
    if (const auto *error = std::get_if<CommandLineError>(&parsed))
        QFAIL(error->message.c_str());
    const auto &commandLine = std::get<CommandLine>(parsed);
    QVERIFY(commandLine.simulate);
    QCOMPARE(commandLine.simulator.memoryEntries, 4);
    QCOMPARE(commandLine.simulator.answerDelayMs, 250);
    QVERIFY(commandLine.simulator.withoutCr);
    // --fault-silent was not given, so the simulator must stay talkative even though other fault
    // options were.
    QVERIFY(!commandLine.simulator.silent);
    QCOMPARE(commandLine.ports.devicePath(2), std::string("/dev/ttyUSB1"));
    QCOMPARE(commandLine.logPath, std::string("wire.jsonl"));
    QCOMPARE(commandLine.simulator.vectorsPerSecond, 9);
    QVERIFY(commandLine.traffic);
    // The word 'ack' selects pacing by acknowledgment, unlike a number of milliseconds.
    QVERIFY(commandLine.continuousPace.isAcknowledgmentPaced());
    QCOMPARE(commandLine.replyRules.acknowledgment, std::optional<std::string>("Ready 1"));
    QCOMPARE(commandLine.openLog, std::string("ci/wire.jsonl"));
    QVERIFY(commandLine.continuousStopOnFailure);
    // None of them without its option: without --ack, any text acknowledges.
    const auto plain = std::get<CommandLine>(parseCommandLine({}));
    QCOMPARE(plain.replyRules.acknowledgment, std::nullopt);
    QVERIFY(plain.openLog.empty());
    QVERIFY(!plain.continuousStopOnFailure);
}

void TestCommandLine::helpHasOneLinePerOption()
{
    // The five options named here are checked by name only: with an empty description, endsWith is
    // true for any line.
    const QStringList lines = QString::fromStdString(usageText()).split('\n');
    std::vector<OptionSpec> rows{{"traffic", {}, {}},
                                 {"continuous-pace", {}, {}},
                                 {"list-ports", {}, {}},
                                 {"help", {}, {}},
                                 {"version", {}, {}}};
    for (const auto &table : {consoleOptionSpecs(), simulatorOptionSpecs()})
        rows.insert(rows.end(), table.begin(), table.end());
    for (const OptionSpec &row : rows) {
        // The trailing blank after the name keeps one option from matching a longer one that
        // starts with it, such as --continuous-pace against --continuous-stop-on-failure.
        const QString head = "  --" + toQString(row.name) + ' ';
        const auto count = std::ranges::count_if(lines, [&](const QString &line) {
            return line.startsWith(head) && line.endsWith(toQString(row.description));
        });
        // On failure the message names the option head whose count was not exactly one.
        QVERIFY2(count == 1, qPrintable(head));
    }
}

void TestCommandLine::refused_data()
{
    // Each row gives a text that the error message must contain, not the whole message.
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("named");

    QTest::newRow("unknown option") << QStringList{"--bogus"} << "'--bogus'";
    // Options need two dashes; a single dash is refused whether it is followed by a letter or a
    // whole word.
    QTest::newRow("single dash") << QStringList{"-d", "COM1=/dev/x"} << "'-d'";
    QTest::newRow("single dash, whole word")
        << QStringList{"-device", "COM1=/dev/x"} << "'-device'";
    QTest::newRow("a port mapped twice")
        << QStringList{"--device", "COM1=/dev/null", "--device=COM1=/dev/zero"}
        << "COM1 is mapped twice ('/dev/null' and '/dev/zero')";
    // Mapping the same port twice is refused even when both paths are the same.
    QTest::newRow("a port mapped twice to one path")
        << QStringList{"--device", "COM2=/dev/a", "--device", "COM2=/dev/a"} << "COM2";
    QTest::newRow("missing value") << QStringList{"--device"} << "'--device'";
    QTest::newRow("port 5") << QStringList{"--device", "COM5=/dev/x"} << "'COM5=/dev/x'";
    QTest::newRow("port 0") << QStringList{"--device=COM0=/dev/x"} << "'COM0=/dev/x'";
    QTest::newRow("empty path") << QStringList{"--device", "COM1="} << "'COM1='";
    QTest::newRow("path alone") << QStringList{"--device", "/dev/ttyUSB0"} << "'/dev/ttyUSB0'";
    // A value that looks like an option is refused instead of being taken as a path.
    QTest::newRow("an option as the value") << QStringList{"--device", "--help"} << "'--help'";
    // A network line must end in a port number from 1 to 65535.
    QTest::newRow("a network line without a port")
        << QStringList{"--device", "COM2=rfc2217://127.0.0.1"}
        << "rfc2217://127.0.0.1: no port from 1 to 65535";
    // A flag takes no value, not even through '='.
    QTest::newRow("a value for a flag") << QStringList{"--help=yes"} << "'--help'";
    // A bare word that is no option is refused.
    QTest::newRow("argument") << QStringList{"COM1"} << "'COM1'";
    // Fault options are only accepted together with --simulate.
    QTest::newRow("fault without the simulator")
        << QStringList{"--fault-silent"} << "'--fault-silent'";
    QTest::newRow("simulator and a device for COM1")
        << QStringList{"--simulate", "--device", "COM1=/dev/x"} << "'--simulate'";
    QTest::newRow("memory out of range")
        << QStringList{"--simulate", "--memory", "0"} << "--memory";
    QTest::newRow("log without a file") << QStringList{"--log"} << "'--log'";
    // An empty value after '=' is refused the same way as a missing one.
    QTest::newRow("log with an empty name") << QStringList{"--log="} << "'--log'";
    QTest::newRow("a value for a simulator switch")
        << QStringList{"--simulate", "--fault-silent=1"} << "'--fault-silent'";
    QTest::newRow("simulator option without its value")
        << QStringList{"--simulate", "--rate"} << "'--rate'";
    // A pace must be a positive number or the word accepted in simulatorAndLog; 0 and other words
    // are refused.
    QTest::newRow("a pace of 0 ms")
        << QStringList{"--continuous-pace", "0"} << "--continuous-pace: '0'";
    QTest::newRow("a pace in words")
        << QStringList{"--continuous-pace=fast"} << "--continuous-pace: 'fast'";
    QTest::newRow("an acknowledgment beyond ASCII")
        << QStringList{"--ack", "O\u00c4"} << "'--ack': 'O\u00c4'";
    // Only the part before the tab is checked, so the way the message shows the control character
    // is left open.
    QTest::newRow("an acknowledgment with a control character")
        << QStringList{"--ack", "OK\t"} << "'--ack': 'OK";
    // Sixty-five characters is refused; the message must start to quote the text.
    QTest::newRow("an acknowledgment too long")
        << QStringList{"--ack", QString(65, u'K')} << "'--ack': 'KKK";
    QTest::newRow("a log to open without its path") << QStringList{"--open"} << "'--open'";
    QTest::newRow("a log to open with an empty path") << QStringList{"--open="} << "--open";
    // Parsing does not stop at good options: an unknown one later still refuses the whole line.
    QTest::newRow("error after good options")
        << QStringList{"--device", "COM1=/dev/x", "--list-ports", "--bogus"} << "'--bogus'";
}

void TestCommandLine::refused()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, named);

    const ParsedCommandLine parsed = parseCommandLine(toArguments(arguments));
    const auto *error = std::get_if<CommandLineError>(&parsed);
    QVERIFY(error);
    const QString message = QString::fromStdString(error->message);
    QVERIFY2(message.contains(named), qPrintable(message));
    // A message must be a single line, since the program prints it as one line followed by the
    // usage.
    QVERIFY2(!message.contains('\n'), qPrintable(message));
}

void TestCommandLine::program_data()
{
    // Rows run the built program and give its exit code, the start of each output stream, and
    // whether the usage follows the error.
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("stdoutStart");
    QTest::addColumn<QString>("stderrStart");
    QTest::addColumn<bool>("usageFollows");

    // COM9 lies outside the port range, so the whole value is quoted after the option name, with
    // the program's name in front.
    QTest::newRow("wrong option") << QStringList{"--device", "COM9=/dev/x"} << kExitUsage << ""
                                  << "drova-befehle: option '--device': 'COM9=/dev/x'" << true;
    QTest::newRow("a port mapped twice")
        << QStringList{"--device", "COM1=/dev/null", "--device", "COM1=/dev/zero"} << kExitUsage
        << ""
        << "drova-befehle: option '--device': COM1 is mapped twice" << true;
    QTest::newRow("unknown option") << QStringList{"--bogus"} << kExitUsage << ""
                                    << "drova-befehle: unknown option '--bogus'" << true;
    // --help prints the usage on standard output, exits 0 and writes nothing to standard error.
    QTest::newRow("help") << QStringList{"--help"} << 0 << "Usage: drova-befehle"
                          << "" << false;
    QTest::newRow("version") << QStringList{"--version"} << 0 << "drova-befehle "
                             << "" << false;
    // No window opens: the log file is tried first.
    QTest::newRow("log file that cannot be opened")
        << QStringList{"--simulate", "--log", "/nonexistent-dir/wire.jsonl"} << kExitUsage << ""
        << "drova-befehle: --log: cannot open /nonexistent-dir/wire.jsonl" << false;
    // A log to show that cannot be read ends with the usage exit code and a single error line,
    // without the usage.
    QTest::newRow("log to show that cannot be read")
        << QStringList{"--simulate", "--open", "/nonexistent-dir/wire.jsonl"} << kExitUsage << ""
        << "drova-befehle: --open: cannot read /nonexistent-dir/wire.jsonl" << false;
}

void TestCommandLine::program()
{
    QFETCH(QStringList, arguments);
    QFETCH(int, exitCode);
    QFETCH(QString, stdoutStart);
    QFETCH(QString, stderrStart);
    QFETCH(bool, usageFollows);

    QProcess process;
    // DROVA_BEFEHLE_PATH must give the built program's path to this test.
    process.start(DROVA_BEFEHLE_PATH, arguments);
    // waitForFinished gives up after its default 30 seconds and then returns false.
    QVERIFY(process.waitForFinished());
    const QString out = QString::fromUtf8(process.readAllStandardOutput());
    const QString err = QString::fromUtf8(process.readAllStandardError());

    // NormalExit rules out a crash before the exit code is compared.
    QCOMPARE(process.exitStatus(), QProcess::NormalExit);
    QCOMPARE(process.exitCode(), exitCode);
    // An empty expected start demands that the stream stay entirely empty, not just that anything
    // goes.
    QVERIFY2(stdoutStart.isEmpty() ? out.isEmpty() : out.startsWith(stdoutStart), qPrintable(out));
    QVERIFY2(stderrStart.isEmpty() ? err.isEmpty() : err.startsWith(stderrStart), qPrintable(err));
    if (usageFollows) {
        // One line naming the fault, then the usage.
        QVERIFY2(err.section('\n', 1).startsWith("Usage: drova-befehle"), qPrintable(err));
    } else if (exitCode != 0) {
        // A failure without usage writes exactly one newline, that is, a single line of error.
        QCOMPARE(err.count('\n'), 1);
    }
}

// Runs the slots without creating an application object.
QTEST_APPLESS_MAIN(TestCommandLine)
#include "tst_command_line.moc"
