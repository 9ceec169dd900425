// SPDX-License-Identifier: GPL-3.0-or-later
// The reasons of the serial layer and of the system, which stderr gives in English, in the
// window's German.
#include "display_text.h"
#include "reason_text.h"

#include <QTest>

using namespace drova;
using namespace std::string_literals;

class TestReasonText : public QObject
{
    Q_OBJECT

private slots:
    void german_data();
    void german();
};

// Each row pairs an English reason, built from the same reason constants the serial layer writes
// to stderr, with the German the window should show for it.
void TestReasonText::german_data()
{
    QTest::addColumn<std::string>("english");
    QTest::addColumn<QString>("german");
    // The device path in front stays as it is and only the reason after it is given in German,
    // together with the hint about --list-ports.
    QTest::newRow("no such device")
        << "/dev/ttyUSB0" + reason::kNoSuchDevice.text()
        << "/dev/ttyUSB0: kein solches Gerät (ist der Adapter eingesteckt? --list-ports zeigt die "
           "Geräte, die da sind)";
    // The system's own words in parentheses are given in German too, so "(Permission denied)"
    // comes out as "(Keine Berechtigung)".
    QTest::newRow("held, with the system's words")
        << "/dev/ttyS0" + reason::kHeldByAnother.text() + " (Permission denied)"
        << "/dev/ttyS0: von einem anderen Programm belegt (Keine Berechtigung)";
    QTest::newRow("no device mapped")
        << "COM2" + reason::kNotMapped.text() << "COM2: ihr ist kein Gerät zugeordnet";
    // The numbers between the fragments are carried over: 19200 becomes "19200 Baud", the answer
    // 9600 stays 9600, and parity 3 becomes "Code 3".
    QTest::newRow("line settings refused")
        << "rfc2217://bench:4001: " + reason::kServerRefuses.text() + "19200"
               + reason::kBaudAnswer.text() + "9600), " + reason::kParityAnswer.text() + "3)"
        << "rfc2217://bench:4001: der Server verweigert 19200 Baud (er antwortet 9600), die "
           "Parität (er antwortet Code 3)";
    QTest::newRow("a name that does not resolve")
        << "tcp://nowhere:1: " + reason::kNoSuchHost.text() + "nowhere"
               + reason::kDoesNotResolve.text()
        << "tcp://nowhere:1: unbekannter Rechner (nowhere lässt sich nicht auflösen)";
    // The bare 2000 between the fragments comes out in German as "2000 ms".
    QTest::newRow("no Telnet") << "rfc2217://bench:4001: " + reason::kNoNegotiation.text() + "2000"
                                      + reason::kRawLineHint.text()
                               << "rfc2217://bench:4001: keine Antwort auf die Telnet-Aushandlung "
                                  "binnen 2000 ms (eine rohe Leitung ist tcp://)";
    // The server's quoted words are its own and stay in English.
    QTest::newRow("the server's own words stay")
        << reason::kClosedAtOnce.text() + " (\"Port already in use\")"
        << "der Server hat die Verbindung sofort geschlossen (\"Port already in use\")";
    // The s suffix makes this a std::string, as the column declares; the other rows get that type
    // from their concatenations.
    QTest::newRow("a full disk") << "No space left on device"s
                                 << "Kein Platz mehr auf dem Gerät";
}

void TestReasonText::german()
{
    QFETCH(std::string, english);
    QFETCH(QString, german);
    // germanReason's result goes through fromCodePage before the comparison, so the expected
    // German is written as an ordinary QString.
    QCOMPARE(fromCodePage(germanReason(english)), german);
}

// No application object is created, because every row only converts strings.
QTEST_APPLESS_MAIN(TestReasonText)
#include "tst_reason_text.moc"
