// SPDX-License-Identifier: GPL-3.0-or-later
// drova-run's command line of a station: where --serve listens, the token that a station beyond
// the loopback needs, and where a later run writes its reports.
#include "output_path.h"
#include "run_command_line.h"

#include <QTest>

using namespace drova;

namespace {

// Puts the program name in front, so each row lists only its options and the parser still gets a
// whole command line with "drova-run" first.
QStringList withProgram(const QStringList &arguments)
{
    return QStringList{"drova-run"} + arguments;
}

} // namespace

// Data-driven tests: each _data slot fills a table of named rows, and QtTest runs the slot of the
// same name once per row, with QFETCH reading that row's columns.
class TestStationCommandLine : public QObject
{
    Q_OBJECT

private slots:
    void stationView_data();
    void stationView();
    void reportsOfLaterRuns_data();
    void reportsOfLaterRuns();
};

void TestStationCommandLine::stationView_data()
{
    QTest::addColumn<QStringList>("arguments");
    // The start of the refusal; empty when the command line is taken.
    QTest::addColumn<QString>("error");
    // "HOST PORT TOKENFILE" when taken.
    QTest::addColumn<QString>("station");

    // A port alone binds the IPv4 loopback and needs no token, so the expected string ends in a
    // space: the empty token path fills the last of the three fields.
    QTest::newRow("a port alone") << QStringList{"--serve", "8080"} << QString()
                                  << "127.0.0.1 8080 ";
    QTest::newRow("a free port") << QStringList{"--serve", "0"} << QString() << "127.0.0.1 0 ";
    QTest::newRow("localhost") << QStringList{"--serve", "localhost:8080"} << QString()
                               << "127.0.0.1 8080 ";
    // The brackets are only syntax and are dropped from the host, so "[::1]:0" gives host "::1",
    // port 0.
    QTest::newRow("the IPv6 loopback")
        << QStringList{"--serve", "[::1]:0"} << QString() << "::1 0 ";
    QTest::newRow("every address, with a token")
        << QStringList{"--serve", "0.0.0.0:8080", "--serve-token", "/etc/drova/token"} << QString()
        << "0.0.0.0 8080 /etc/drova/token";
    // This full message is the one a run prints too; the rows below give only a start, since
    // refusals are matched by prefix.
    QTest::newRow("every address without a token")
        << QStringList{"--serve", "0.0.0.0:8080"}
        << "option '--serve': 0.0.0.0 is beyond the loopback: the station view there needs "
           "--serve-token FILE"
        << QString();
    QTest::newRow("another host without a token")
        << QStringList{"--serve", "192.168.1.20:80"}
        << "option '--serve': 192.168.1.20 is beyond the loopback" << QString();
    QTest::newRow("every IPv6 address without a token")
        << QStringList{"--serve", "[::]:80"} << "option '--serve': :: is beyond the loopback"
        << QString();
    // A name other than localhost is refused as a whole: the message quotes the argument rather
    // than speaking of the loopback.
    QTest::newRow("a host name") << QStringList{"--serve", "station.example:8080"}
                                 << "option '--serve': 'station.example:8080' is not [HOST:]PORT"
                                 << QString();
    // Without brackets the colons of an IPv6 address cannot be told from the one before the port,
    // so "::1:8080" is refused rather than split.
    QTest::newRow("IPv6 without brackets")
        << QStringList{"--serve", "::1:8080"} << "option '--serve': '::1:8080' is not" << QString();
    // Ports run from 0 to 65535; 65536 is the first value past that range.
    QTest::newRow("a port too large")
        << QStringList{"--serve", "65536"} << "option '--serve': '65536' is not" << QString();
    QTest::newRow("no port") << QStringList{"--serve", "127.0.0.1:"}
                             << "option '--serve': '127.0.0.1:' is not" << QString();
    QTest::newRow("a port with a sign")
        << QStringList{"--serve", "+80"} << "option '--serve': '+80' is not" << QString();
    // The token only guards the station view, so giving it without --serve is refused.
    QTest::newRow("a token without the view")
        << QStringList{"--serve-token", "token"} << "option '--serve-token': only with --serve"
        << QString();
    // An empty name is refused while parsing, before any file is looked for.
    QTest::newRow("an empty token file")
        << QStringList{"--serve", "0", "--serve-token", ""}
        << "option '--serve-token': the file name is empty" << QString();
    // Whether --record is given or not, --serve and --history together are refused, and the
    // refusal names both options.
    QTest::newRow("a station prints no history")
        << QStringList{"--serve", "0", "--history", "4711", "--record", "out"}
        << "options '--serve' and '--history'" << QString();
}

void TestStationCommandLine::stationView()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, error);
    QFETCH(QString, station);

    // Every row gets the same script name after its options, so rows differ only in what is
    // tested.
    const ParsedRunCommandLine parsed
        = parseRunCommandLine(withProgram(arguments + QStringList{"s.js"}));
    // A refusal passes only when the row expects one and the message starts with it; with an empty
    // expected error, !error.isEmpty() is false and the refusal fails, printing the message.
    if (const auto *wrong = std::get_if<RunCommandLineError>(&parsed)) {
        const QString message = QString::fromStdString(wrong->message);
        QVERIFY2(!error.isEmpty() && message.startsWith(error), qPrintable(message));
        return;
    }
    // The line was taken, so the row must not have expected a refusal.
    QVERIFY2(error.isEmpty(), qPrintable(QStringLiteral("taken, not refused: ") + error));
    const StationOptions &options = std::get<RunCommandLine>(parsed).station;
    QVERIFY(options.serve);
    QCOMPARE(QStringLiteral("%1 %2 %3").arg(options.host).arg(options.port).arg(options.tokenPath),
             station);
}

void TestStationCommandLine::reportsOfLaterRuns_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<int>("run");
    QTest::addColumn<QString>("written");

    // For a later run, ".runN" goes in before the file name's last extension, e.g.
    // "results/eol.xml" with run 2 gives "results/eol.run2.xml"; only the last dot counts, so
    // "wire.log.jsonl" with run 12 gives "wire.log.run12.jsonl".
    QTest::newRow("the first run as ever") << "results/eol.xml" << 1 << "results/eol.xml";
    QTest::newRow("a later run beside it") << "results/eol.xml" << 2 << "results/eol.run2.xml";
    QTest::newRow("two extensions") << "wire.log.jsonl" << 12 << "wire.log.run12.jsonl";
    QTest::newRow("no extension") << "report" << 3 << "report.run3";
    // A leading dot does not start an extension, and neither does a dot in a directory, so ".tap"
    // and "out.d/tap" get the suffix at the end.
    QTest::newRow("a hidden file") << ".tap" << 2 << ".tap.run2";
    QTest::newRow("a dot in the directory") << "out.d/tap" << 2 << "out.d/tap.run2";
    // Standard output, a device and an empty path are kept as they are for any run, since they
    // name no file of their own to set beside the first.
    QTest::newRow("standard output") << "-" << 2 << "-";
    QTest::newRow("a device, appended to") << "/dev/null" << 2 << "/dev/null";
    QTest::newRow("none") << "" << 2 << "";
}

void TestStationCommandLine::reportsOfLaterRuns()
{
    QFETCH(QString, path);
    QFETCH(int, run);
    QFETCH(QString, written);

    QCOMPARE(stationRunPath(path, run), written);
}

QTEST_GUILESS_MAIN(TestStationCommandLine)
#include "tst_station_command_line.moc"
