// SPDX-License-Identifier: GPL-3.0-or-later
// Every command's expected reply: the rule of each row of the command table, the station's own
// acknowledgment, a late reply named by the earlier command, and the console that keeps the
// earlier command as the stale bytes and the outcome both see it.
#include "scripted_console.h"
#include "wire_log.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

#include <optional>

using namespace drova;
using namespace drova::test;
using namespace std::string_literals;

Q_DECLARE_METATYPE(std::string)
Q_DECLARE_METATYPE(std::optional<std::string>)

namespace {

constexpr int64_t kSilenceMs = 3000;
const std::string kVersionReply = "@V,SIM-1.0\r";

// A console on a scripted line, its wire log's last line kept.
struct JudgedConsole : ScriptedConsole
{
    std::string lastLine;
    WireLog log{[this](const std::string &line) { lastLine = line; },
                [] {
                    return ""s;
                }};

    JudgedConsole() { log.attach(console); }

    // Sends the frame and waits for its reply, as a command of the window does.
    ExchangeOutcome exchange(const std::string &text, Terminator terminator = Terminator::Cr)
    {
        console.SendCommand(text, terminator);
        console.AwaitAcknowledgment();
        return console.lastOutcome();
    }

    QJsonObject lastRecord() const
    {
        return QJsonDocument::fromJson(QByteArray::fromStdString(lastLine)).object();
    }
};

} // namespace

class TestExpectedReply : public QObject
{
    Q_OBJECT

private slots:
    void rules_data();
    void rules();
    void lateReply_data();
    void lateReply();
    void lateReplyOnTheLine();
    void lateReplyTakenAsStaleAnswersNoLaterCommand();
    void aLostLineForgetsTheEarlierCommand();
    void acknowledgmentTexts_data();
    void acknowledgmentTexts();
};

void TestExpectedReply::rules_data()
{
    QTest::addColumn<std::string>("frame");
    QTest::addColumn<std::string>("reply");
    // --ack TEXT; none: any text of printable characters acknowledges.
    QTest::addColumn<std::optional<std::string>>("acknowledgment");
    QTest::addColumn<Outcome>("outcome");

    const std::optional<std::string> any;
    const std::optional<std::string> ok = "OK"s;
    const auto ack = Outcome::Acknowledged;
    const auto wrong = Outcome::WrongReply;
    const std::string setting = "#S200\x01";
    const std::string signal = "A00\x01";

    // Settings and motion: a text that is no refusal and has not the shape of a query's answer.
    QTest::newRow("OK") << setting << "OK\r"s << any << ack;
    QTest::newRow("OK with the memory's bytes") << "L1,x4\x01"s
                                                << "\x03OK\x02\r"s << any << ack;
    QTest::newRow("OKAY, by default") << setting << "OKAY\r"s << any << ack;
    QTest::newRow("OKAY, where the station requires OK") << setting << "OKAY\r"s << ok << wrong;
    QTest::newRow("OOK, where the station requires OK") << setting << "OOK\r"s << ok << wrong;
    QTest::newRow("OK, where the station requires OK") << setting << "OK\x03\r"s << ok << ack;
    QTest::newRow("a bare CR") << setting << "\r"s << any << wrong;
    QTest::newRow("a memory byte alone") << setting << "\x02\r"s << any << wrong;
    QTest::newRow("garbage to the signal") << signal << "\xF0\x78\x00\x4A\xA6\r"s << any << wrong;
    QTest::newRow("garbage before OK") << signal << "\x00\x9C\x80OK\r"s << any << wrong;
    QTest::newRow("bytes from 0x80 up") << setting << "\xD6K\r"s << any << wrong;
    QTest::newRow("the version's answer to a setting") << setting << kVersionReply << any << wrong;
    QTest::newRow("the shape of a query's answer") << "@B\r"s
                                                   << "@x\r"s << any << wrong;
    QTest::newRow("a text beginning with @") << "@B\r"s
                                             << "@ 1\r"s << any << ack;
    QTest::newRow("ERR is a refusal") << setting << "ERR\r"s << ok << Outcome::Refused;
    // The status: "@X" and exactly six characters.
    QTest::newRow("status") << "@X\r"s
                            << "@X100015\r"s << any << ack;
    QTest::newRow("status with 0x03 among it") << "@X\r"s
                                               << "@X1\x03"
                                                  "00015\r"s
                                               << any << ack;
    QTest::newRow("status of one character") << "@X\r"s
                                             << "@X1\r"s << any << wrong;
    QTest::newRow("status of seven characters") << "@X\r"s
                                                << "@X1000150\r"s << any << wrong;
    QTest::newRow("status with a control byte") << "@X\r"s
                                                << "@X1000\x001\r"s << any << wrong;
    QTest::newRow("OK to the status") << "@X\r"s
                                      << "OK\r"s << any << wrong;
    // The version: "@V" and its text, which may be empty.
    QTest::newRow("version") << "@V\r"s << kVersionReply << any << ack;
    QTest::newRow("version without text") << "@V\r"s
                                          << "@V\r"s << any << ack;
    QTest::newRow("version with garbage") << "@V\r"s
                                          << "@V,\x00\xFF\r"s << any << wrong;
    QTest::newRow("garbage before the version") << "@V\r"s
                                                << "\x80@V,SIM\r"s << any << wrong;
    // The position: "@L", the same axis, a signed decimal number.
    QTest::newRow("position") << "@LX\r"s
                              << "@LX400\r"s << any << ack;
    QTest::newRow("negative position") << "@LZ\r"s
                                       << "@LZ-25\r"s << any << ack;
    QTest::newRow("position of another axis") << "@LX\r"s
                                              << "@LY123\r"s << any << wrong;
    QTest::newRow("position without a number") << "@LY\r"s
                                               << "@LY\r"s << any << wrong;
    QTest::newRow("position with a plus sign") << "@LY\r"s
                                               << "@LY+5\r"s << any << wrong;
    QTest::newRow("position with letters after it") << "@LY\r"s
                                                    << "@LY5a\r"s << any << wrong;
    QTest::newRow("position with a CR inside") << "@LY\r"s
                                               << "@LY5\r6\r"s << any << wrong;
    // The wait that followed no frame: the memory's bytes.
    QTest::newRow("the memory empties") << ""s
                                        << "\x02\r"s << any << ack;
    QTest::newRow("OK where no frame went out") << ""s
                                                << "OK\r"s << any << wrong;
    QTest::newRow("a bare CR where no frame went out") << ""s
                                                       << "\r"s << any << wrong;
}

void TestExpectedReply::rules()
{
    QFETCH(std::string, frame);
    QFETCH(std::string, reply);
    QFETCH(std::optional<std::string>, acknowledgment);
    QFETCH(Outcome, outcome);

    const ReplyRules rules{acknowledgment};
    const ExchangeOutcome judged
        = exchangeOutcome(frame, reply, ReplyEnd::CarriageReturn, false, {}, rules);
    QCOMPARE(judged.outcome, outcome);
    QCOMPARE(judged.lateFor, ""s);
    QCOMPARE(fitsFrame(frame, reply, rules), outcome == Outcome::Acknowledged);
}

void TestExpectedReply::lateReply_data()
{
    QTest::addColumn<std::string>("frame");
    QTest::addColumn<std::string>("reply");
    QTest::addColumn<std::string>("earlier");
    QTest::addColumn<Outcome>("outcome");

    QTest::newRow("the version's answer during a setting's wait")
        << "#S200\x01"s << kVersionReply << "@V\r"s << Outcome::LateReply;
    QTest::newRow("a setting's OK during the version's wait") << "@V\r"s
                                                              << "OK\r"s
                                                              << "#S200\x01"s << Outcome::LateReply;
    QTest::newRow("one axis's position during another's") << "@LY\r"s
                                                          << "@LX5\r"s
                                                          << "@LX\r"s << Outcome::LateReply;
    QTest::newRow("OK to a setting is its own, whatever came before")
        << "#R250\x01"s
        << "OK\r"s
        << "#S200\x01"s << Outcome::Acknowledged;
    QTest::newRow("a reply that fits neither") << "@X\r"s
                                               << "@LX5\r"s
                                               << "@V\r"s << Outcome::WrongReply;
    QTest::newRow("no earlier command")
        << "#S200\x01"s << kVersionReply << ""s << Outcome::WrongReply;
}

void TestExpectedReply::lateReply()
{
    QFETCH(std::string, frame);
    QFETCH(std::string, reply);
    QFETCH(std::string, earlier);
    QFETCH(Outcome, outcome);

    const ExchangeOutcome judged
        = exchangeOutcome(frame, reply, ReplyEnd::CarriageReturn, false, earlier);
    QCOMPARE(judged.outcome, outcome);
    QCOMPARE(judged.lateFor, outcome == Outcome::LateReply ? earlier : ""s);
}

// The version's answer comes 20 ms after its wait ended in silence, during the next command's
// wait: that command's outcome names the version query, and the log says so too.
void TestExpectedReply::lateReplyOnTheLine()
{
    JudgedConsole c;
    c.device.arrive(kSilenceMs + 20, kVersionReply);
    QCOMPARE(c.exchange("@V").outcome, Outcome::NoAcknowledgment);

    const ExchangeOutcome late = c.exchange("#S200", Terminator::Eof);
    QCOMPARE(late.outcome, Outcome::LateReply);
    QCOMPARE(late.lateFor, "@V\r"s);
    QCOMPARE(c.lastRecord()["outcome"].toString(), QStringLiteral("late reply"));
    QCOMPARE(c.lastRecord()["late_for"].toString(), QStringLiteral("@V\r"));

    // The setting's own OK comes late as well; a query meets it.
    c.device.queue("OK\r");
    const ExchangeOutcome next = c.exchange("@X");
    QCOMPARE(next.outcome, Outcome::LateReply);
    QCOMPARE(next.lateFor, "#S200\x01"s);
    // Each late reply leaves the command it met awaiting its own.
    c.device.queue("@X000000\r");
    QCOMPARE(c.exchange("@V"), (ExchangeOutcome{Outcome::LateReply, "@X\r"}));
    c.device.queue(kVersionReply);
    QCOMPARE(c.exchange("@B"), (ExchangeOutcome{Outcome::LateReply, "@V\r"}));
    // Once a command has its own reply, nothing before it is awaited any more.
    c.device.queue("OK\r");
    QCOMPARE(c.exchange("#S1", Terminator::Eof).outcome, Outcome::Acknowledged);
    c.device.queue("OK\r");
    QCOMPARE(c.exchange("@X").outcome, Outcome::WrongReply);
    QVERIFY(!c.lastRecord().contains(QStringLiteral("late_for")));
}

// A script takes what came between the exchanges off the line: the version's late answer there
// was the version's, and a copy of it in the next wait answers nothing.
void TestExpectedReply::lateReplyTakenAsStaleAnswersNoLaterCommand()
{
    for (const bool takesStale : {false, true}) {
        JudgedConsole c;
        c.console.setTakesStaleBytes(takesStale);
        c.device.arrive(kSilenceMs + 20, kVersionReply);
        QCOMPARE(c.exchange("@V").outcome, Outcome::NoAcknowledgment);
        c.clock.advance(100);
        c.device.arrive(10, kVersionReply);
        const ExchangeOutcome next = c.exchange("#S200", Terminator::Eof);
        QCOMPARE(next.outcome, takesStale ? Outcome::WrongReply : Outcome::LateReply);
    }
}

void TestExpectedReply::aLostLineForgetsTheEarlierCommand()
{
    JudgedConsole c;
    QCOMPARE(c.exchange("@V").outcome, Outcome::NoAcknowledgment);
    c.device.failed = true;
    QCOMPARE(c.exchange("@X").outcome, Outcome::DeviceFailed);
    c.device.failed = false;
    c.console.OpenPort();
    QCOMPARE(c.console.state.portOpen, 1);
    c.device.queue(kVersionReply);
    QCOMPARE(c.exchange("#S200", Terminator::Eof).outcome, Outcome::WrongReply);
}

void TestExpectedReply::acknowledgmentTexts_data()
{
    QTest::addColumn<std::string>("text");
    QTest::addColumn<bool>("taken");

    QTest::newRow("OK") << "OK"s << true;
    QTest::newRow("empty: a bare CR") << ""s << true;
    QTest::newRow("blanks and signs") << "Ack 1.0!"s << true;
    QTest::newRow("a CR") << "OK\r"s << false;
    QTest::newRow("a memory byte") << "OK\x03"s << false;
    QTest::newRow("a byte from 0x80 up") << "\xC4"s << false;
    QTest::newRow("64 characters") << std::string(kMaxAcknowledgmentChars, 'A') << true;
    QTest::newRow("65 characters") << std::string(kMaxAcknowledgmentChars + 1, 'A') << false;
}

void TestExpectedReply::acknowledgmentTexts()
{
    QFETCH(std::string, text);
    QFETCH(bool, taken);
    QCOMPARE(isAcknowledgmentText(text), taken);
}

QTEST_GUILESS_MAIN(TestExpectedReply)
#include "tst_expected_reply.moc"
