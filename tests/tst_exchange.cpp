// SPDX-License-Identifier: GPL-3.0-or-later
// The command exchange and the port operations on a scripted device and a fake clock.
#include "console.h"
#include "console_reads.h"
#include "recording_window.h"
#include "scripted_device.h"

#include <QTest>

using namespace drova;
using namespace drova::test;
using namespace std::string_literals;

namespace {

// One timed arrival of bytes, relative to the start of the wait.
struct Arrival
{
    // play hands this straight to device.arrive, so every time in a script is an offset from the
    // wait that follows. For example, 3001 lands one millisecond after a 3000 ms silence has
    // already ended the wait.
    int64_t atMs;
    std::string bytes;
};
using Script = std::vector<Arrival>;

// The members are built in declaration order, and that order matters: the device needs the clock,
// and the console needs the window, the device and the clock, so none of them may be moved above
// what it uses.
struct Fixture
{
    FakeClock clock;
    ScriptedDevice device{clock};
    RecordingWindow window;
    Console console{window, device, clock};

    // The port opens on /dev/fake1, which openSetsTheControllerLine checks. Path 3 is registered
    // for the tests that set state.portNumber to 3 and reopen.
    Fixture()
    {
        console.setDevicePath(1, "/dev/fake1");
        console.setDevicePath(3, "/dev/fake3");
        console.OpenPort();
    }

    // Arrivals must be scheduled before the console starts waiting. The wait then advances the
    // fake clock to each arrival, which is why collectReply can read the wait's length off
    // clock.now.
    void play(const Script &script)
    {
        for (const Arrival &arrival : script)
            device.arrive(arrival.atMs, arrival.bytes);
    }
    // Building the string from the view keeps its length, so replies with embedded zero bytes such
    // as "\0A\0\r" are compared in full, not cut at the first zero.
    std::string reply() const { return std::string(console.buffers.commandBuffer.view()); }
};

} // namespace

// QFETCH can only move types through test columns once they are registered as metatypes.
Q_DECLARE_METATYPE(Script)
Q_DECLARE_METATYPE(std::string)
Q_DECLARE_METATYPE(ReplyEnd)

class TestExchange : public QObject
{
    Q_OBJECT

private slots:
    // QTest runs each private slot as a test, and a slot ending in _data supplies the rows for the
    // slot of the same name.
    void collectReply_data();
    void collectReply();
    void bytesAfterTheEndStayQueued();
    void queuedListenersGetTheirOwnBytes();
    void staleBytesAreTakenOnlyWhenAsked_data();
    void staleBytesAreTakenOnlyWhenAsked();
    void awaitAcknowledgment_data();
    void awaitAcknowledgment();
    void sendEchoesTheWholeFrame_data();
    void sendEchoesTheWholeFrame();
    void portClosedShowsThatNothingWasSent_data();
    void portClosedShowsThatNothingWasSent();
    void readTakesAtMost31Bytes();
    void openSetsTheControllerLine();
    void openFailureIsReportedOnce();
    void openWithUnreadableSettingsKeepsThePort();
    void reopeningClosesFirst();
};

void TestExchange::collectReply_data()
{
    QTest::addColumn<Script>("script");
    QTest::addColumn<std::string>("expectedReply");
    QTest::addColumn<ReplyEnd>("expectedEnd");
    QTest::addColumn<int>("expectedEndMs");

    // The wait ends at 250 ms because the last chunk ends in CR. Its length is the time of that
    // chunk, not a silence after it.
    QTest::newRow("three chunks joined, ends on the last")
        << Script{{0, "@X1"}, {100, "234"}, {250, "56\r"}} << "@X123456\r"s
        << ReplyEnd::CarriageReturn << 250;
    // A CR ends the wait only as the last byte of a read. Here it sits in the middle, so the wait
    // runs to 10 + 3000 = 3010 ms.
    QTest::newRow("CR inside a chunk does not end it")
        << Script{{10, "A\rB"}} << "A\rB"s << ReplyEnd::Silence << 3010;
    QTest::newRow("silence from the start") << Script{} << ""s << ReplyEnd::Silence << 3000;
    // The gaps between chunks are 2900 ms, each under the 3000 ms silence. The wait therefore
    // survives all three chunks and ends on the CR at 8700.
    QTest::newRow("each chunk restarts the silence")
        << Script{{2900, "a"}, {5800, "b"}, {8700, "c\r"}} << "abc\r"s << ReplyEnd::CarriageReturn
        << 8700;
    // At 3001 the wait had already ended at 3000 with nothing read, so the late text never becomes
    // part of this reply.
    QTest::newRow("a chunk just after the silence is too late")
        << Script{{3001, "late\r"}} << ""s << ReplyEnd::Silence << 3000;
    QTest::newRow("zero bytes are bytes")
        << Script{{0, "\0A\0"s}, {50, "\r"}} << "\0A\0\r"s << ReplyEnd::CarriageReturn << 50;
    QTest::newRow("high bytes are kept")
        << Script{{0, "\x80\xF6\xFF\r"}} << "\x80\xF6\xFF\r"s << ReplyEnd::CarriageReturn << 0;
}

// Each row checks three things: the bytes collected, the reason the wait ended, and the fake clock
// at the end, which is the wait's length in milliseconds.
void TestExchange::collectReply()
{
    QFETCH(Script, script);
    QFETCH(std::string, expectedReply);
    QFETCH(ReplyEnd, expectedEnd);
    QFETCH(int, expectedEndMs);

    Fixture f;
    f.play(script);
    f.console.CollectReply();

    QCOMPARE(f.reply(), expectedReply);
    QCOMPARE(f.console.lastReplyEnd(), expectedEnd);
    QCOMPARE(f.clock.now, int64_t{expectedEndMs});
}

// A listener on another thread hears of the line later: it must get the bytes of each event,
// not whatever the console's buffers hold by then.
void TestExchange::queuedListenersGetTheirOwnBytes()
{
    Fixture f;
    // The device echoes characters 1 and 2 of each frame plus CR, so "@AB\r" is answered by
    // "AB\r".
    f.device.onWrite = [&f](const std::string &frame) {
        f.device.queue(frame.substr(1, 2) + "\r");
    };
    std::vector<std::string> written;
    std::vector<std::string> read;
    std::vector<std::string> frames;
    // Queued connections hold each emission until the event loop runs. Both exchanges therefore
    // finish, and the buffers are overwritten by the second, before any listener sees the first.
    QObject::connect(
        &f.console,
        &Console::bytesWritten,
        &f.console,
        [&](const std::string &b) { written.push_back(b); },
        Qt::QueuedConnection);
    QObject::connect(
        &f.console,
        &Console::bytesRead,
        &f.console,
        [&](const std::string &b) { read.push_back(b); },
        Qt::QueuedConnection);
    QObject::connect(
        &f.console,
        &Console::exchangeEnded,
        &f.console,
        [&](const std::string &frame, const std::string &reply, ReplyEnd, qint64) {
            frames.push_back(frame + "|" + reply);
        },
        Qt::QueuedConnection);

    QVERIFY(f.console.SendCommand("@AB", Terminator::Cr));
    f.console.AwaitAcknowledgment();
    QVERIFY(f.console.SendCommand("@CD", Terminator::Cr));
    f.console.AwaitAcknowledgment();
    // Nothing may arrive before processEvents. Otherwise this test would not be exercising the
    // queued path at all.
    QVERIFY(written.empty());
    QCoreApplication::processEvents();

    QCOMPARE(written, (std::vector<std::string>{"@AB\r", "@CD\r"}));
    QCOMPARE(read, (std::vector<std::string>{"AB\r", "CD\r"}));
    QCOMPARE(frames, (std::vector<std::string>{"@AB\r|AB\r", "@CD\r|CD\r"}));
}

void TestExchange::bytesAfterTheEndStayQueued()
{
    {
        // 31 bytes whose last is CR, with more queued: the first read ends the wait.
        Fixture f;
        // 30 bytes plus CR make 31, exactly one read. That read ends on CR, so "next\r" stays
        // queued for the second CollectReply.
        const std::string first = std::string(30, 'a') + "\r";
        f.device.queue(first + "next\r");
        f.console.CollectReply();
        QCOMPARE(f.reply(), first);
        QCOMPARE(f.console.lastReplyEnd(), ReplyEnd::CarriageReturn);
        f.console.CollectReply();
        QCOMPARE(f.reply(), "next\r"s);
    }
    {
        // A device that sends without pause: the wait ends at the cap, nothing is lost.
        Fixture f;
        // There are 600 bytes with no CR and no pause. Each CollectReply stops at kMaxReplyBytes,
        // and the remainder ends only in silence, so the three replies rebuild the flood exactly.
        std::string flood;
        for (int i = 0; i < 600; ++i)
            flood += char('A' + i % 26);
        f.device.queue(flood);
        f.console.CollectReply();
        QCOMPARE(f.console.lastReplyEnd(), ReplyEnd::ReplyCap);
        QCOMPARE(f.reply(), flood.substr(0, kMaxReplyBytes));
        f.console.CollectReply();
        QCOMPARE(f.reply(), flood.substr(kMaxReplyBytes, kMaxReplyBytes));
        f.console.CollectReply();
        QCOMPARE(f.reply(), flood.substr(2 * kMaxReplyBytes));
        QCOMPARE(f.console.lastReplyEnd(), ReplyEnd::Silence);
    }
}

void TestExchange::staleBytesAreTakenOnlyWhenAsked_data()
{
    QTest::addColumn<bool>("takes");
    QTest::addColumn<std::string>("expectedReply");
    QTest::addColumn<std::string>("expectedStale");
    QTest::addColumn<int>("expectedMemoryFull");

    // The window reads what waits as the reply, as it always has; a script runner does not.
    QTest::newRow("window") << false << "\x02\rOK\r"s
                            << ""s << 0;
    QTest::newRow("taken") << true << "OK\r"s
                           << "\x02\r"s << 0;
}

void TestExchange::staleBytesAreTakenOnlyWhenAsked()
{
    QFETCH(bool, takes);
    QFETCH(std::string, expectedReply);
    QFETCH(std::string, expectedStale);
    QFETCH(int, expectedMemoryFull);

    Fixture f;
    f.console.setTakesStaleBytes(takes);
    f.console.state.memoryFull = 1;
    // The memory-empty report came while nobody read; the answer comes in two reads.
    f.device.queue("\x02\r");
    // The answer is split: "O" is waiting at once and "K\r" comes 5 ms later, so the reply has to
    // be built from two reads.
    f.device.onWrite = [&f](const std::string &) {
        f.device.queue("O");
        f.device.arrive(5, "K\r");
    };
    std::string stale;
    std::string read;
    QObject::connect(&f.console, &Console::staleBytes, [&](const std::string &b) { stale += b; });
    QObject::connect(&f.console, &Console::bytesRead, [&](const std::string &b) { read += b; });

    QVERIFY(f.console.SendCommand("@B", Terminator::Cr));
    // Taking stale bytes happens during SendCommand, so their memory byte has already been applied
    // before the wait starts.
    if (takes)
        QCOMPARE(f.console.state.memoryFull, 0);
    f.console.AwaitAcknowledgment();
    QCOMPARE(f.reply(), expectedReply);
    QCOMPARE(stale, expectedStale);
    // Stale bytes are never announced as read.
    QCOMPARE(read, expectedReply);
    QCOMPARE(f.console.state.memoryFull, expectedMemoryFull);
}

void TestExchange::awaitAcknowledgment_data()
{
    QTest::addColumn<Script>("script");
    QTest::addColumn<int>("memoryFullBefore");
    QTest::addColumn<std::string>("inputPanel");
    QTest::addColumn<std::string>("memoryPanel");
    QTest::addColumn<int>("memoryFullAfter");

    // The rows expect the input panel to spell CR as "CR" and bytes 0x02 and 0x03 as "2" and "3".
    // The memory panel follows the last memory byte: 0x03 gives "voll" and 0x02 gives "leer".
    QTest::newRow("plain acknowledgment") << Script{{5, "OK\r"}} << 0 << "OKCR"s
                                          << ""s << 0;
    QTest::newRow("memory full") << Script{{5, "A\x03\r"}} << 0 << "A3CR"s
                                 << "voll"s << 1;
    QTest::newRow("full then empty in one text: the later decides")
        << Script{{5, "\x03x\x02\r"}} << 0 << "3x2CR"s
        << "leer"s << 0;
    QTest::newRow("empty then full in one text") << Script{{5, "\x02\x03\r"}} << 1 << "23CR"s
                                                 << "voll"s << 1;
    // A silence shows kNoAcknowledgment only while the memory is not full. With memoryFull at 1
    // the input panel is left empty.
    QTest::newRow("silence, memory empty")
        << Script{} << 0 << std::string(kNoAcknowledgment) << ""s << 0;
    QTest::newRow("silence, memory full") << Script{} << 1 << ""s
                                          << ""s << 1;
    QTest::newRow("answer without CR shown after the silence") << Script{{5, "ok"}} << 0 << "ok"s
                                                               << ""s << 0;
    QTest::newRow("control and high bytes shown as themselves")
        << Script{{0, "\x01\x80\0\r"s}} << 0 << "\x01\x80\0CR"s
        << ""s << 0;
}

void TestExchange::awaitAcknowledgment()
{
    QFETCH(Script, script);
    QFETCH(int, memoryFullBefore);
    QFETCH(std::string, inputPanel);
    QFETCH(std::string, memoryPanel);
    QFETCH(int, memoryFullAfter);

    Fixture f;
    f.console.state.memoryFull = memoryFullBefore;
    f.play(script);
    f.console.AwaitAcknowledgment();

    QCOMPARE(f.window.panels[StatusPanel::Input], inputPanel);
    QCOMPARE(f.window.panels[StatusPanel::Memory], memoryPanel);
    QCOMPARE(f.console.state.memoryFull, memoryFullAfter);
    // The input panel is emptied when the wait begins.
    QVERIFY(!f.window.inputPanelHistory.empty());
    QCOMPARE(f.window.inputPanelHistory.front(), ""s);
}

void TestExchange::sendEchoesTheWholeFrame_data()
{
    QTest::addColumn<std::string>("text");
    QTest::addColumn<Terminator>("terminator");
    QTest::addColumn<std::string>("frame");
    QTest::addColumn<std::string>("echo");

    // A Cr terminator appends "\r" and an Eof terminator appends "\x01". The output panel shows
    // the frame followed by the terminator's name.
    QTest::newRow("status query") << "@X"s << Terminator::Cr << "@X\r"s
                                  << "@X\rCR"s;
    QTest::newRow("start speed") << "#S200"s << Terminator::Eof << "#S200\x01"s
                                 << "#S200\x01"
                                    "EOF"s;
    // This command is 29 characters long, and the test checks that it goes out without being cut.
    const std::string longest = "L1,X-123456,Y-123456,Z-123456";
    QTest::newRow("29 characters go out whole") << longest << Terminator::Eof << longest + "\x01"
                                                << longest
                                                       + "\x01"
                                                         "EOF";
}

void TestExchange::sendEchoesTheWholeFrame()
{
    QFETCH(std::string, text);
    QFETCH(Terminator, terminator);
    QFETCH(std::string, frame);
    QFETCH(std::string, echo);

    // SendCommand blanks the input panel to a single space and repaints the status bar once per
    // command.
    Fixture f;
    f.console.SendCommand(text, terminator);
    QCOMPARE(f.device.written, frame);
    QCOMPARE(f.window.panels[StatusPanel::Output], echo);
    QCOMPARE(f.window.panels[StatusPanel::Input], " "s);
    QCOMPARE(f.window.statusBarRepaints, 1);
}

void TestExchange::portClosedShowsThatNothingWasSent_data()
{
    QTest::addColumn<bool>("writeFails");
    QTest::addColumn<std::string>("inputPanel");

    QTest::newRow("port closed") << false << "nicht gesendet"s;
    QTest::newRow("device lost on the write") << true << "Ger\xE4t ausgefallen"s;
}

// The old answer stays in no panel as if it were this command's.
void TestExchange::portClosedShowsThatNothingWasSent()
{
    QFETCH(bool, writeFails);
    QFETCH(std::string, inputPanel);

    // Both rows end with the port marked closed. A failed write therefore closes it just as
    // ClosePort does.
    Fixture f;
    if (writeFails)
        f.device.writeFails = true;
    else
        f.console.ClosePort();
    f.window.panels[StatusPanel::Output] = "old out";
    f.window.panels[StatusPanel::Input] = "old in";
    // "X\r" would answer the command if anything were read. Its absence from every panel shows
    // that the wait read nothing.
    f.device.queue("X\r");

    f.console.SendCommand("@S", Terminator::Cr);
    f.console.AwaitAcknowledgment();

    QCOMPARE(f.device.frames.size(), std::size_t{0});
    QCOMPARE(f.window.panels[StatusPanel::Output], "old out"s);
    QCOMPARE(f.window.panels[StatusPanel::Input], inputPanel);
    QCOMPARE(f.window.statusBarRepaints, 1);
    QCOMPARE(f.console.lastReplyEnd(), ReplyEnd::PortClosed);
    QCOMPARE(f.console.state.portOpen, 0);
}

void TestExchange::readTakesAtMost31Bytes()
{
    Fixture f;
    // 40 waiting bytes come out as 31 and then 9, and a third call finds nothing and returns 0.
    const std::string forty(40, 'x');
    f.device.queue(forty);

    QCOMPARE(bytesOfOneRead(f.console), std::size_t{31});
    QCOMPARE(bytesOfOneRead(f.console), std::size_t{9});

    // Nothing waiting: no read is issued, the buffer stays as the caller left it.
    const int readsBefore = f.device.reads;
    QCOMPARE(bytesOfOneRead(f.console), std::size_t{0});
    QCOMPARE(f.device.reads, readsBefore);
}

void TestExchange::openSetsTheControllerLine()
{
    Fixture f;
    QCOMPARE(f.console.state.portOpen, 1);
    QCOMPARE(f.device.openPath, "/dev/fake1"s);
    const LineSettings &s = f.device.settings;
    // The line is 19200 baud, 8 data bits, no parity and one stop bit, with DTR and RTS both off.
    QCOMPARE(s.baudRate, 19200);
    QCOMPARE(s.dataBits, 8);
    QCOMPARE(s.parity, Parity::None);
    QCOMPARE(s.stopBits, StopBits::One);
    QVERIFY(!s.dtrOn);
    QVERIFY(!s.rtsOn);
    QVERIFY(f.window.messageBoxes.empty());
}

void TestExchange::openFailureIsReportedOnce()
{
    Fixture f;
    // refusedPaths makes opening /dev/fake3 fail with this reason. The reason reaches openFailed,
    // while the message box shows its own fixed text.
    f.device.refusedPaths["/dev/fake3"] = "/dev/fake3: held by another program";
    std::vector<std::string> reasons;
    QObject::connect(
        &f.console, &Console::openFailed, [&](const std::string &r) { reasons.emplace_back(r); });

    f.console.state.portNumber = 3;
    f.console.OpenPort();

    QCOMPARE(f.console.state.portOpen, 0);
    // The device must be closed after the failed open, not left on the previously opened
    // /dev/fake1.
    QVERIFY(!f.device.isOpen());
    QCOMPARE(f.window.messageBoxes.size(), std::size_t{1});
    const auto &box = f.window.messageBoxes.front();
    QCOMPARE(box.caption, "F E H L E R"s);
    QCOMPARE(box.text,
             "\nSerielle Schnittstelle COM3 kann nicht ge\xF6"
             "ffnet werden !\n"s);
    QCOMPARE(box.icon, MessageIcon::Error);
    QCOMPARE(reasons, std::vector<std::string>{"/dev/fake3: held by another program"});

    // With no port open nothing goes out and nothing is read.
    f.console.SendCommand("@X", Terminator::Cr);
    QCOMPARE(f.device.written, ""s);
}

void TestExchange::openWithUnreadableSettingsKeepsThePort()
{
    // The objects are built by hand because Fixture opens the port in its constructor, before
    // settingsReadable could be cleared.
    FakeClock clock;
    ScriptedDevice device{clock};
    device.settingsReadable = false;
    RecordingWindow window;
    Console console{window, device, clock};
    console.setDevicePath(1, "/dev/fake1");
    console.OpenPort();
    QCOMPARE(console.state.portOpen, 1);
    // When the current settings cannot be read, the port stays open but nothing is written to the
    // line and no error is shown.
    QVERIFY(!device.settingsWritten);
    QVERIFY(window.messageBoxes.empty());
}

void TestExchange::reopeningClosesFirst()
{
    Fixture f;
    f.console.state.portNumber = 3;
    f.console.OpenPort();
    // The port opened by Fixture is closed exactly once before /dev/fake3 opens.
    QCOMPARE(f.device.closes, 1);
    QCOMPARE(f.device.opened, (std::vector<std::string>{"/dev/fake1", "/dev/fake3"}));
    QCOMPARE(f.console.state.portOpen, 1);
}

// Q_OBJECT in a .cpp file needs the moc output included at the end, and the GUI-less main runs the
// tests without a display.
QTEST_GUILESS_MAIN(TestExchange)
#include "tst_exchange.moc"
