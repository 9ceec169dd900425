// SPDX-License-Identifier: GPL-3.0-or-later
// Frames and replies read in the window's German, through the frame reader and the command
// table: every command the window sends, and the answers of the queries.
#include "command_table.h"
#include "display_text.h"
#include "frame_meaning.h"

#include <QTest>

using namespace drova;
using namespace std::string_literals;

// Checks that frameMeaning and replyMeaning turn raw frames and controller replies into the German
// readings the window shows. frames and replies fetch a byte string and its expected reading from
// their _data rows and compare them after fromCodePage. everyCommandOfTheWindowReads composes
// every command of commandTable from its start values and requires each one to read as a known,
// accepted command.
class TestFrameMeaning : public QObject
{
    Q_OBJECT

private slots:
    void frames_data();
    void frames();
    void everyCommandOfTheWindowReads();
    void replies_data();
    void replies();
};

void TestFrameMeaning::frames_data()
{
    QTest::addColumn<std::string>("frame");
    QTest::addColumn<QString>("meaning");
    QTest::newRow("start speed") << "#S200\x01"s
                                 << "Startgeschwindigkeit 200 Hz";
    QTest::newRow("relative vector") << "L1,x400,y400,z400\x01"s
                                     << "Vektor relativ x 400, y 400, z 400";
    QTest::newRow("absolute vector") << "L1,X-5,Z7\x01"s
                                     << "Vektor absolut X -5, Z 7";
    // Without a terminator the frame still reads; when lower-case (relative) and upper-case
    // (absolute) axes are mixed, each axis gets its own label.
    QTest::newRow("mixed vector") << "L1,x4,Y5"s
                                  << "Vektor x 4 (relativ), Y 5 (absolut)";
    QTest::newRow("empty vector") << "L1\r"s
                                  << "Vektor ohne Achse";
    QTest::newRow("continuous vector") << "L1,x4000,z4000\r"s
                                       << "Vektor relativ x 4000, z 4000";
    QTest::newRow("status query") << "@X\r"s
                                  << "Statusabfrage";
    QTest::newRow("version query") << "@V\r"s
                                   << "Versionsabfrage";
    QTest::newRow("position query") << "@LY\r"s
                                    << "Positionsabfrage Y";
    QTest::newRow("vector end speed") << "#E1,600,-3\x01"s
                                      << "Endgeschwindigkeit 600 Hz, Bremswinkel -3 Grad, "
                                         "Vektorfahrt";
    QTest::newRow("reference end speed") << "#E2,600,0\x01"s
                                         << "Endgeschwindigkeit 600 Hz, Bremswinkel 0 Grad, "
                                            "Referenzfahrt";
    QTest::newRow("ramp") << "#R250\x01"s
                          << "Rampenlänge 250 ms";
    QTest::newRow("offset") << "#OZ,25\x01"s
                            << "Referenzoffset Z 25";
    // The reading names the direction and repeats all four numbers in brackets.
    QTest::newRow("direction") << "#DX,1,2,2,2\r"s
                               << "Referenzrichtung X positiv (1, 2, 2, 2)";
    QTest::newRow("signal") << "A01\x01"s
                            << "Signal ein";
    QTest::newRow("wait") << "W0\x01"s
                          << "Wartezeit 0 ms";
    QTest::newRow("z-axis mode") << "Z2\x01"s
                                 << "Modus Z-Achse Plotter";
    QTest::newRow("step mode") << "F0\x01"s
                               << "Schrittmodus Halbschritt";
    QTest::newRow("drive signal") << "T1\x01"s
                                  << "Ansteuersignal Takt/Rich";
    // A value the window does not name falls back to the bare number, not to unbekannter Befehl.
    QTest::newRow("a mode beyond the window's") << "T7\x01"s
                                                << "Ansteuersignal 7";
    QTest::newRow("reference run") << "$Hxz\x01"s
                                   << "Referenzfahrt X, Z";
    QTest::newRow("stop") << "@S\r"s
                          << "Achsen sofort stoppen";
    QTest::newRow("reset") << "@R\r"s
                           << "Reset ausführen";
    // A repeated axis: only the first x is read, and the reading is marked nicht angenommen.
    QTest::newRow("a vector the controller refuses") << "L1,x4,x5\r"s
                                                     << "Vektor relativ x 4 (nicht angenommen)";
    QTest::newRow("unknown") << "hallo\r"s
                             << "unbekannter Befehl";
    // Empty input gives an empty reading, unlike the unknown-command text for bytes that match
    // nothing.
    QTest::newRow("nothing") << ""s
                             << "";
}

void TestFrameMeaning::frames()
{
    QFETCH(std::string, frame);
    QFETCH(QString, meaning);
    // frameMeaning yields code-page bytes, so fromCodePage must convert them before the compare;
    // the umlauts in the expected texts rely on that conversion.
    QCOMPARE(fromCodePage(frameMeaning(frame)), meaning);
}

// Whatever the window composes reads as a command, never as unknown.
void TestFrameMeaning::everyCommandOfTheWindowReads()
{
    const ConsoleState state;
    for (const CommandRow &row : commandTable()) {
        // compose returns a list of commands for a row, and each one is read on its own.
        for (const Command &command : row.compose(startValues(row.inputs, state), state)) {
            const QString meaning = fromCodePage(frameMeaning(command.text));
            // An empty, unknown or refused reading fails the check; the frame text is the message,
            // so the failing command is named.
            QVERIFY2(!meaning.isEmpty() && !meaning.contains("unbekannt")
                         && !meaning.contains("nicht angenommen"),
                     command.text.c_str());
        }
    }
}

// Status digits are read one per field in a fixed order, X, Y, Z, pause, and then the last two as
// the entry count: '@X100015' gives ja, nein, nein, nein, 15. Digits other than 0 and 1 are shown
// as they are, and missing ones leave their field empty.
void TestFrameMeaning::replies_data()
{
    QTest::addColumn<std::string>("reply");
    QTest::addColumn<QString>("meaning");
    QTest::newRow("status by its fields")
        << "@X100015\r"s
        << "Statusabfrage: X fährt: ja, Y fährt: nein, Z fährt: nein, Pause: nein, Einträge: 15";
    QTest::newRow("status fields beyond 0 and 1")
        << "@X123456\r"s
        << "Statusabfrage: X fährt: 1, Y fährt: 2, Z fährt: 3, Pause: 4, Einträge: 56";
    QTest::newRow("a short status") << "@X12\r"s
                                    << "Statusabfrage: X fährt: 1, Y fährt: 2, Z fährt: , "
                                       "Pause: , Einträge: ";
    QTest::newRow("version") << "@V,SIM-1.0\r"s
                             << "Version SIM-1.0";
    QTest::newRow("position") << "@LY-25\r"s
                              << "Position Y -25";
    QTest::newRow("acknowledgment") << "OK\r"s
                                    << "Quittung";
    // A trailing \x03 adds the memory-full note to OK and ERR alike, and \x02 alone reads as
    // memory empty.
    QTest::newRow("acknowledgment, memory full") << "OK\x03\r"s
                                                 << "Quittung, Speicher voll";
    QTest::newRow("refusal, memory full") << "ERR\x03\r"s
                                          << "verweigert, Speicher voll";
    QTest::newRow("memory empty") << "\x02\r"s
                                  << "Speicher leer";
    // A reply that matches nothing reads as empty.
    QTest::newRow("garbage") << "\x80zz\r"s
                             << "";
}

void TestFrameMeaning::replies()
{
    QFETCH(std::string, reply);
    QFETCH(QString, meaning);
    QCOMPARE(fromCodePage(replyMeaning(reply)), meaning);
}

QTEST_GUILESS_MAIN(TestFrameMeaning)
#include "tst_frame_meaning.moc"
