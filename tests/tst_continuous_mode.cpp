// SPDX-License-Identifier: GPL-3.0-or-later
// The continuous vector mode, its flow control by 0x03 and 0x02, and the memory polling.
#include "command_handlers.h"
#include "continuous_mode.h"
#include "recording_window.h"
#include "scripted_console.h"
#include "scripted_device.h"

#include <QTest>

using namespace drova;
using namespace drova::test;
using namespace std::string_literals;

namespace {

using Frames = std::vector<std::string>;

constexpr int64_t kSilenceMs = 3000;
const std::string kAllAxes = "L1,x4000,y4000,z4000\r";
const std::string kAck = "OK\r";

struct Fixture : ScriptedConsole
{
    // The controller answers the first vector with `first`, every later one with a plain CR.
    void answerFirstWith(const std::string &first)
    {
        device.onWrite = [this, first](const std::string &) {
            device.queue(device.frames.size() == 1 ? first : kAck);
        };
    }
    void ticks(int count)
    {
        for (int i = 0; i < count; ++i)
            press(handlers, window, "Timer2");
    }
    // The axes as the window's check boxes hold them.
    CommandValues axes() const { return readInputs(continuousAxesInputs(), window); }
    std::string panel9() const { return captionOf(Caption::VectorCount); }
    std::string captionOf(Caption control) const
    {
        const auto found = window.captions.find(control);
        return found == window.captions.end() ? std::string() : found->second;
    }
    bool idle() const
    {
        const ConsoleState &s = console.state;
        return s.busy == 0 && s.continuousGuard == 0 && s.pollGuard == 0;
    }
};

} // namespace

Q_DECLARE_METATYPE(Frames)
Q_DECLARE_METATYPE(std::string)
Q_DECLARE_METATYPE(std::vector<int64_t>)

class TestContinuousMode : public QObject
{
    Q_OBJECT

private slots:
    void sendingStep_data();
    void sendingStep();
    void memoryFullHoldsTheVectorsUntilEmpty();
    void pollingTakesOverWhenTheModeIsOff();
    void switchingOffAndOnRestartsTheVectorCount();
    void laterMemoryByteDecides_data();
    void laterMemoryByteDecides();
    void guardsHoldOffTheirStep();
    void portClosedSendsAndCountsNothing();
    void portThatCannotBeOpenedEndsTheMode();
    void lostDeviceEndsTheModeUncounted_data();
    void lostDeviceEndsTheModeUncounted();
    void paceFromText_data();
    void paceFromText();
    void streamKeepsThePace_data();
    void streamKeepsThePace();
    void streamStopsWhenNothingCanGoOut();
    void streamHonoursItsStallLimit_data();
    void streamHonoursItsStallLimit();
    void streamLeavesTheModeOffWhenTheDeviceIsLost();
};

void TestContinuousMode::sendingStep_data()
{
    QTest::addColumn<bool>("x");
    QTest::addColumn<bool>("y");
    QTest::addColumn<bool>("z");
    QTest::addColumn<Frames>("frames");

    QTest::newRow("all three axes") << true << true << true << Frames{kAllAxes, kAllAxes};
    QTest::newRow("only Y") << false << true << false << Frames{"L1,y4000\r", "L1,y4000\r"};
    QTest::newRow("none") << false << false << false << Frames{};
}

void TestContinuousMode::sendingStep()
{
    QFETCH(bool, x);
    QFETCH(bool, y);
    QFETCH(bool, z);
    QFETCH(Frames, frames);

    Fixture f;
    f.device.onWrite = [&](const std::string &) {
        f.device.queue(kAck);
    };
    f.window.checks = {{"CheckBox7", x}, {"CheckBox8", y}, {"CheckBox9", z}};
    press(f.handlers, f.window, "Button20");
    f.ticks(2);

    QCOMPARE(f.device.frames, frames);
    const std::string count = std::to_string(frames.size());
    QCOMPARE(f.panel9(), count);
    QCOMPARE(f.window.panels[StatusPanel::ContinuousTicks], frames.empty() ? ""s : count);
    QCOMPARE(f.console.state.vectorCount, static_cast<int32_t>(frames.size()));
    QCOMPARE(f.window.controlRepaints[Caption::VectorCount], static_cast<int>(frames.size()));
    QVERIFY(f.idle());
}

void TestContinuousMode::memoryFullHoldsTheVectorsUntilEmpty()
{
    Fixture f;
    f.answerFirstWith("A\x03\r");
    press(f.handlers, f.window, "Button20");

    // The reply reports the memory full; the same tick goes on to wait, and hears nothing.
    f.ticks(1);
    QCOMPARE(f.device.frames.size(), std::size_t{1});
    QCOMPARE(f.console.state.memoryFull, 1);
    QCOMPARE(f.window.panels[StatusPanel::Memory], "voll"s);
    QCOMPARE(f.clock.now, kSilenceMs);
    // A silent wait while the memory is full shows nothing.
    QCOMPARE(f.window.panels[StatusPanel::Input], ""s);
    QCOMPARE(f.panel9(), "1"s);

    // No vector while full; each tick waits again until the 0x02 comes.
    f.device.arrive(kSilenceMs + 500, "\x02\r");
    f.ticks(2);
    QCOMPARE(f.device.frames.size(), std::size_t{1});
    QCOMPARE(f.console.state.memoryFull, 0);
    QCOMPARE(f.window.panels[StatusPanel::Memory], "leer"s);
    QCOMPARE(f.window.panels[StatusPanel::Input], "2CR"s);
    // Polling stays idle in continuous mode.
    press(f.handlers, f.window, "Timer1");
    QCOMPARE(f.console.state.pollTicks, 0);

    f.ticks(1);
    QCOMPARE(f.device.frames.size(), std::size_t{2});
    QCOMPARE(f.panel9(), "2"s);
    QVERIFY(f.idle());
}

void TestContinuousMode::pollingTakesOverWhenTheModeIsOff()
{
    Fixture f;
    f.answerFirstWith("\x03\r");
    press(f.handlers, f.window, "Button20");
    f.ticks(1);
    QCOMPARE(f.console.state.memoryFull, 1);

    press(f.handlers, f.window, "Button20");
    QCOMPARE(f.window.timers[Timer::Continuous], false);
    QCOMPARE(f.captionOf(Caption::ModeButton), "Dauerbetrieb"s);
    const int64_t stoppedAt = f.clock.now;

    // Each poll counts and reads what is there, without waiting.
    press(f.handlers, f.window, "Timer1");
    press(f.handlers, f.window, "Timer1");
    QCOMPARE(f.window.panels[StatusPanel::PollTicks], "2"s);
    QCOMPARE(f.console.state.memoryFull, 1);
    QCOMPARE(f.clock.now, stoppedAt);

    f.device.queue("\x02");
    press(f.handlers, f.window, "Timer1");
    QCOMPARE(f.window.panels[StatusPanel::PollTicks], "3"s);
    QCOMPARE(f.console.state.memoryFull, 0);
    QCOMPARE(f.window.panels[StatusPanel::Memory], "leer"s);
    QCOMPARE(f.window.panels[StatusPanel::Input], "2"s);

    // Memory empty: polling rests, and a late Timer2 tick sends nothing.
    press(f.handlers, f.window, "Timer1");
    f.ticks(1);
    QCOMPARE(f.console.state.pollTicks, 3);
    QCOMPARE(f.device.frames.size(), std::size_t{1});
    QVERIFY(f.idle());
}

void TestContinuousMode::switchingOffAndOnRestartsTheVectorCount()
{
    Fixture f;
    f.device.onWrite = [&](const std::string &) {
        f.device.queue(kAck);
    };
    press(f.handlers, f.window, "Button20");
    QCOMPARE(f.panel9(), "0"s);
    QCOMPARE(f.captionOf(Caption::ModeButton), "STOP"s);
    QCOMPARE(f.window.timers[Timer::Continuous], true);
    f.ticks(3);
    QCOMPARE(f.panel9(), "3"s);

    press(f.handlers, f.window, "Button20");
    press(f.handlers, f.window, "Button20");
    QCOMPARE(f.panel9(), "0"s);
    QCOMPARE(f.window.timers[Timer::Continuous], true);
    f.ticks(1);
    QCOMPARE(f.panel9(), "1"s);
    QCOMPARE(f.window.panels[StatusPanel::ContinuousTicks], "4"s);
}

void TestContinuousMode::laterMemoryByteDecides_data()
{
    QTest::addColumn<std::string>("reply");
    QTest::addColumn<int>("memoryFull");
    QTest::addColumn<std::string>("memoryPanel");
    QTest::addColumn<int>("framesAfterNextTick");

    QTest::newRow("full, then empty") << "\x03\x02\r"s << 0 << "leer"s << 2;
    QTest::newRow("empty, then full") << "\x02\x03\r"s << 1 << "voll"s << 1;
}

void TestContinuousMode::laterMemoryByteDecides()
{
    QFETCH(std::string, reply);
    QFETCH(int, memoryFull);
    QFETCH(std::string, memoryPanel);
    QFETCH(int, framesAfterNextTick);

    Fixture f;
    f.answerFirstWith(reply);
    press(f.handlers, f.window, "Button20");
    f.ticks(1);
    QCOMPARE(f.console.state.memoryFull, memoryFull);
    QCOMPARE(f.window.panels[StatusPanel::Memory], memoryPanel);
    // Only a memory left full makes the tick wait on.
    QCOMPARE(f.clock.now, memoryFull == 1 ? kSilenceMs : 0);
    f.ticks(1);
    QCOMPARE(static_cast<int>(f.device.frames.size()), framesAfterNextTick);
}

void TestContinuousMode::guardsHoldOffTheirStep()
{
    Fixture f;
    press(f.handlers, f.window, "Button20");
    f.console.state.continuousGuard = 1;
    f.ticks(1);
    QVERIFY(f.device.frames.empty());

    press(f.handlers, f.window, "Button20");
    f.console.state.memoryFull = 1;
    f.console.state.pollGuard = 1;
    press(f.handlers, f.window, "Timer1");
    QCOMPARE(f.console.state.pollTicks, 0);
}

void TestContinuousMode::portClosedSendsAndCountsNothing()
{
    // "Dauerbetrieb" on a closed port leaves the mode off, so that nothing moves when a device
    // appears; panel 7 says why.
    Fixture f;
    f.console.ClosePort();
    f.window.panels[StatusPanel::Port].clear();
    press(f.handlers, f.window, "Button20");
    QCOMPARE(f.console.state.continuousMode, 0);
    QCOMPARE(f.window.panels[StatusPanel::Port], "COM 1 aus"s);
    QVERIFY(!f.window.timers.contains(Timer::Continuous));
    QCOMPARE(f.captionOf(Caption::ModeButton), ""s);
    f.ticks(3);
    QVERIFY(f.device.frames.empty());
    QCOMPARE(f.panel9(), ""s);
    QCOMPARE(f.window.panels[StatusPanel::ContinuousTicks], ""s);
    QCOMPARE(f.console.state.continuousTicks, 0);
    QVERIFY(f.window.controlRepaints.empty());
    QVERIFY(f.idle());

    // Polling with the port closed neither counts nor reads.
    f.console.state.memoryFull = 1;
    press(f.handlers, f.window, "Timer1");
    QCOMPARE(f.console.state.pollTicks, 0);
    QCOMPARE(f.window.panels[StatusPanel::PollTicks], ""s);
    QCOMPARE(f.device.reads, 0);
    QVERIFY(f.idle());
}

// A port chosen while the mode is on that cannot be opened may appear later: nothing may start
// moving then.
void TestContinuousMode::portThatCannotBeOpenedEndsTheMode()
{
    Fixture f;
    f.answerFirstWith(kAck);
    press(f.handlers, f.window, "Button20");
    f.ticks(1);
    f.console.setDevicePath(2, "/dev/fake2");
    f.device.refusedPaths["/dev/fake2"] = "No such file or directory";
    f.console.state.portNumber = 2;
    f.console.OpenPort();

    QCOMPARE(f.console.state.portOpen, 0);
    QCOMPARE(f.console.state.continuousMode, 0);
    QCOMPARE(f.window.timers[Timer::Continuous], false);
    QCOMPARE(f.captionOf(Caption::ModeButton), "Dauerbetrieb"s);
    QCOMPARE(f.window.panels[StatusPanel::Port], "COM 2 aus"s);
    f.ticks(2);
    QCOMPARE(f.device.frames.size(), std::size_t{1});
}

void TestContinuousMode::lostDeviceEndsTheModeUncounted_data()
{
    QTest::addColumn<bool>("onWrite");
    QTest::newRow("the vector cannot be written") << true;
    QTest::newRow("the device fails in the wait") << false;
}

void TestContinuousMode::lostDeviceEndsTheModeUncounted()
{
    QFETCH(bool, onWrite);
    Fixture f;
    f.answerFirstWith(kAck);
    press(f.handlers, f.window, "Button20");
    f.ticks(2);
    QCOMPARE(f.panel9(), "2"s);

    (onWrite ? f.device.writeFails : f.device.failed) = true;
    f.device.onWrite = nullptr;
    f.ticks(3);
    const ConsoleState &state = f.console.state;
    QCOMPARE(state.portOpen, 0);
    QCOMPARE(state.continuousMode, 0);
    QCOMPARE(f.window.timers[Timer::Continuous], false);
    QCOMPARE(f.captionOf(Caption::ModeButton), "Dauerbetrieb"s);
    QCOMPARE(f.window.panels[StatusPanel::Port], "COM 1 getrennt"s);
    // A vector that failed to go out is not counted; one whose reply never came is, as before.
    const int counted = onWrite ? 2 : 3;
    QCOMPARE(f.panel9(), std::to_string(counted));
    QCOMPARE(state.continuousTicks, counted);
    QCOMPARE(f.device.frames.size(), std::size_t(counted));
    QVERIFY(f.window.messageBoxes.empty());
    QVERIFY(f.idle());
}

void TestContinuousMode::paceFromText_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("interval");

    QTest::newRow("ack") << "ack" << 0;
    QTest::newRow("window's") << "100" << 100;
    QTest::newRow("shortest") << "1" << 1;
    QTest::newRow("longest") << "60000" << 60000;
    QTest::newRow("zero") << "0" << -1;
    QTest::newRow("too long") << "60001" << -1;
    QTest::newRow("sign") << "+5" << -1;
    QTest::newRow("unit") << "100ms" << -1;
    QTest::newRow("empty") << "" << -1;
    QTest::newRow("upper case") << "ACK" << -1;
}

void TestContinuousMode::paceFromText()
{
    QFETCH(QString, text);
    QFETCH(int, interval);
    const auto pace = ContinuousPace::parse(text.toStdString());
    QCOMPARE(pace.has_value(), interval >= 0);
    if (pace) {
        QCOMPARE(pace->timerIntervalMs(), interval);
        QCOMPARE(pace->isAcknowledgmentPaced(), interval == 0);
    }
}

void TestContinuousMode::streamKeepsThePace_data()
{
    QTest::addColumn<int>("interval");
    QTest::addColumn<int>("ackAfterMs");
    QTest::addColumn<std::vector<int64_t>>("sendTimes");

    // Ticks at 0, 100, 200...; the first vector goes out at the first tick.
    QTest::newRow("window's pace, quick acknowledgment")
        << 100 << 10 << std::vector<int64_t>{0, 100, 200, 300};
    // A tick that waited past the next one is followed at once by one tick, not by a pile.
    QTest::newRow("window's pace, slow acknowledgment")
        << 100 << 250 << std::vector<int64_t>{0, 250, 500, 750};
    QTest::newRow("acknowledgment pace") << 0 << 10 << std::vector<int64_t>{0, 10, 20, 30};
}

void TestContinuousMode::streamKeepsThePace()
{
    QFETCH(int, interval);
    QFETCH(int, ackAfterMs);
    QFETCH(std::vector<int64_t>, sendTimes);

    Fixture f;
    std::vector<int64_t> sent;
    f.device.onWrite = [&](const std::string &) {
        sent.push_back(f.clock.now);
        f.device.arrive(ackAfterMs, kAck);
    };
    ContinuousStream stream(f.console, f.handlers, [&f](int ms) { f.clock.advance(ms); });
    const auto pace
        = interval == 0 ? ContinuousPace::onAcknowledgment() : ContinuousPace::every(interval);
    const ContinuousTally tally = stream.run(4, f.axes(), pace, kSilenceMs);

    QCOMPARE(sent, sendTimes);
    QCOMPARE(tally.sent, 4);
    QCOMPARE(tally.acknowledged, 4);
    QCOMPARE(tally.stop, ContinuousTally::Stop::Done);
    QCOMPARE(tally.elapsedMs, sendTimes.back() + ackAfterMs);
    // The mode is left off, as it was, and Panel9 counted the vectors as the window does.
    QCOMPARE(f.console.state.continuousMode, 0);
    QCOMPARE(f.panel9(), "4"s);
    QVERIFY(f.idle());
}

void TestContinuousMode::streamStopsWhenNothingCanGoOut()
{
    // A memory that stays full: after the stall limit the stream gives up.
    Fixture f;
    f.answerFirstWith("OK\x03\r");
    ContinuousStream stream(f.console, f.handlers, [&f](int ms) { f.clock.advance(ms); });
    ContinuousTally tally = stream.run(10, f.axes(), ContinuousPace::onAcknowledgment(), 10000);
    QCOMPARE(tally.sent, 1);
    QCOMPARE(tally.stop, ContinuousTally::Stop::Stalled);
    QCOMPARE(tally.sentWhileFull, 0);
    // Counted from the vector's write, which was at 0.
    QCOMPARE(f.clock.now, 10000);

    // No port: nothing can go out at all.
    Fixture closed;
    closed.console.ClosePort();
    ContinuousStream none(closed.console, closed.handlers, [](int) {});
    tally = none.run(10, closed.axes(), ContinuousPace::every(100), 10000);
    QCOMPARE(tally.sent, 0);
    QCOMPARE(tally.stop, ContinuousTally::Stop::PortClosed);
    QVERIFY(closed.device.frames.empty());
}

void TestContinuousMode::streamHonoursItsStallLimit_data()
{
    QTest::addColumn<int>("stallMs");
    QTest::addColumn<int>("interval");
    // The memory is full before the stream starts, or the first vector fills it.
    QTest::addColumn<bool>("fullAtStart");
    QTest::addColumn<int>("drainMs");

    for (const int stallMs : {0, 1, 500, 2999, 4000, 10000}) {
        for (const int interval : {0, 100}) {
            const QByteArray pace = interval == 0 ? "ack" : "100 ms";
            QTest::addRow("%d ms, %s, full at start", stallMs, pace.constData())
                << stallMs << interval << true << -1;
            QTest::addRow("%d ms, %s, filled by the first", stallMs, pace.constData())
                << stallMs << interval << false << -1;
        }
    }
    // The memory empties just before the limit: the stream goes on.
    QTest::newRow("drained in time") << 500 << 0 << false << 499;
}

void TestContinuousMode::streamHonoursItsStallLimit()
{
    QFETCH(int, stallMs);
    QFETCH(int, interval);
    QFETCH(bool, fullAtStart);
    QFETCH(int, drainMs);

    Fixture f;
    f.console.state.memoryFull = fullAtStart ? 1 : 0;
    f.device.onWrite = [&f, drainMs](const std::string &) {
        if (f.device.frames.size() > 1) {
            f.device.queue(kAck);
            return;
        }
        f.device.queue("OK\x03\r");
        if (drainMs >= 0)
            f.device.arrive(drainMs, "\x02\r");
    };
    ContinuousStream stream(f.console, f.handlers, [&f](int ms) { f.clock.advance(ms); });
    const auto pace
        = interval == 0 ? ContinuousPace::onAcknowledgment() : ContinuousPace::every(interval);
    const ContinuousTally tally = stream.run(3, f.axes(), pace, stallMs);
    if (drainMs >= 0) {
        QCOMPARE(tally.stop, ContinuousTally::Stop::Done);
        QCOMPARE(tally.sent, 3);
        return;
    }
    QCOMPARE(tally.stop, ContinuousTally::Stop::Stalled);
    QCOMPARE(tally.sent, fullAtStart ? 0 : 1);
    // From the start, or from the one vector's write at the start.
    QCOMPARE(tally.elapsedMs, int64_t{stallMs});
    // The wait for the memory to empty is bounded no longer once the run is over.
    f.console.AwaitAcknowledgment();
    QCOMPARE(f.clock.now, stallMs + kSilenceMs);
}

void TestContinuousMode::streamLeavesTheModeOffWhenTheDeviceIsLost()
{
    // The loss ends the mode in the middle of the run; the run's end must not switch it on again.
    Fixture f;
    f.device.onWrite = [&f](const std::string &) {
        if (f.device.frames.size() == 2)
            f.device.writeFails = true;
        f.device.queue(kAck);
    };
    ContinuousStream stream(f.console, f.handlers, [&f](int ms) { f.clock.advance(ms); });
    const ContinuousTally tally
        = stream.run(10, f.axes(), ContinuousPace::onAcknowledgment(), 10000);
    QCOMPARE(tally.stop, ContinuousTally::Stop::PortClosed);
    QCOMPARE(f.console.state.portOpen, 0);
    QCOMPARE(f.console.state.continuousMode, 0);
    QCOMPARE(f.window.timers[Timer::Continuous], false);
    QCOMPARE(f.captionOf(Caption::ModeButton), "Dauerbetrieb"s);
    QVERIFY(f.idle());
    // The vector whose write failed never went out: the run counts what the window counts.
    QCOMPARE(f.device.frames.size(), 2u);
    QCOMPARE(f.console.state.vectorCount, 2);
    QCOMPARE(tally.sent, 2);
    QCOMPARE(tally.acknowledged, 2);
    QCOMPARE(tally.unacknowledged, 0);
}

QTEST_GUILESS_MAIN(TestContinuousMode)
#include "tst_continuous_mode.moc"
