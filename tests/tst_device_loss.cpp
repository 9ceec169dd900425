// SPDX-License-Identifier: GPL-3.0-or-later
// A device that vanishes and comes back under the same path, on real pseudo-terminals: the
// loss is noticed in every state, nothing spins while the device is gone, the port reopens by
// itself, as it does for a device missing when the port is opened, and a device that talks
// while nobody reads is held to the input queue's bound.
#include "command_handlers.h"
#include "device_console.h"
#include "log_lines.h"
#include "pluggable_link.h"
#include "quiet_wait.h"
#include "wire_log.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <thread>
#include <vector>

using namespace drova;
using namespace drova::test;
using namespace std::string_literals;

namespace {

constexpr int kPeerTimeoutMs = 2000;
// Generous: the machine may be busy with other builds.
constexpr int kNoticeTimeoutMs = 5000;
// A console that reads a hung-up device without end takes a whole core; a quiet one nearly none.
constexpr double kMaxShareOfCore = 0.2;
const std::string kAck = "OK\r";
const std::string kAllAxesVector = "L1,x4000,y4000,z4000\r";
// Long enough for a vector that should not come to have come.
constexpr int kQuietMs = 300;

enum class LossState { Wait, ContinuousMode, Polling, Idle };

// COM1 is a device that can be pulled and plugged back.
struct LinkedConsole
{
    PluggableLink link;
    std::unique_ptr<DeviceConsole> c;
    std::unique_ptr<CommandHandlers> handlers;
    QSignalSpy *lost = nullptr;
    QSignalSpy *back = nullptr;
    KeptWireLog wire;

    LinkedConsole()
    {
        c = std::make_unique<DeviceConsole>(link.path());
        wire.log.attach(c->console);
        handlers = std::make_unique<CommandHandlers>(c->console);
        lost = new QSignalSpy(&c->console, &Console::deviceLost);
        back = new QSignalSpy(&c->console, &Console::deviceBack);
    }
    ~LinkedConsole()
    {
        delete lost;
        delete back;
    }
    ConsoleState &state() { return c->console.state; }
    // Dauerbetrieb pressed with `reply` waiting on the line, then one tick of its timer.
    void startContinuousMode(const std::string &reply)
    {
        press(*handlers, c->window, "Button20");
        link.peer().send(reply);
        press(*handlers, c->window, "Timer2");
    }
    // What reaches the controller's end within the peer's timeout, up to a vector's length.
    std::string receiveVector()
    {
        return link.peer().receive(kAllAxesVector.size(), kPeerTimeoutMs);
    }
};

} // namespace

Q_DECLARE_METATYPE(LossState)

namespace {

// What stands under the device's path when the port is opened.
enum class Absence { NothingThere, LinkToNowhere, NoSerialDevice };

} // namespace

Q_DECLARE_METATYPE(Absence)

class TestDeviceLoss : public QObject
{
    Q_OBJECT

private slots:
    void lossIsNoticedAndTheDeviceReturns_data();
    void lossIsNoticedAndTheDeviceReturns();
    void returnStartsNoMotion_data();
    void returnStartsNoMotion();
    void aMemoryReportSurvivesALostLine();
    void selectingAnotherPortStopsTheWatch();
    void deviceMissingAtTheOpenIsWatched_data();
    void deviceMissingAtTheOpenIsWatched();
    void talkWhileIdleIsHeldToTheBound();
};

void TestDeviceLoss::lossIsNoticedAndTheDeviceReturns_data()
{
    QTest::addColumn<LossState>("when");
    QTest::newRow("during a reply wait") << LossState::Wait;
    QTest::newRow("in the continuous mode") << LossState::ContinuousMode;
    QTest::newRow("while the memory is polled") << LossState::Polling;
    QTest::newRow("idle after an exchange") << LossState::Idle;
}

void TestDeviceLoss::lossIsNoticedAndTheDeviceReturns()
{
    QFETCH(LossState, when);
    LinkedConsole f;
    QVERIFY(f.link.peer().isValid());
    QCOMPARE(f.state().portOpen, 1);
    RecordingWindow &window = f.c->window;

    switch (when) {
    case LossState::Wait: {
        // Unplugged once the frame is out and the console sleeps in the wait for its reply.
        std::string sent;
        bool waitedAsleep = false;
        QVERIFY(runBesideAWait([&] { press(*f.handlers, f.c->window, "Button2"); },
                               [&](const std::function<bool()> &sleepsInTheWait) {
                                   sent = f.link.peer().receive(3, kPeerTimeoutMs);
                                   waitedAsleep = sleepsInTheWait();
                                   f.link.unplug();
                               },
                               kMaxShareOfCore,
                               kNoticeTimeoutMs));
        QCOMPARE(sent, "@B\r"s);
        QVERIFY(waitedAsleep);
        QCOMPARE(f.c->console.lastReplyEnd(), ReplyEnd::DeviceFailed);
        break;
    }
    case LossState::ContinuousMode:
        f.startContinuousMode(kAck);
        QCOMPARE(window.captions[Caption::VectorCount], "1"s);
        f.link.unplug();
        // The next vector meets the dead line; none after it is tried.
        for (int tick = 0; tick < 3; ++tick)
            press(*f.handlers, f.c->window, "Timer2");
        break;
    case LossState::Polling:
        f.state().memoryFull = 1;
        press(*f.handlers, f.c->window, "Timer1");
        QCOMPARE(f.state().pollTicks, 1);
        f.link.unplug();
        for (int tick = 0; tick < 3; ++tick)
            press(*f.handlers, f.c->window, "Timer1");
        break;
    case LossState::Idle:
        f.link.peer().send(kAck);
        press(*f.handlers, f.c->window, "Button3");
        QCOMPARE(window.panels[StatusPanel::Input], "OKCR"s);
        f.link.unplug();
        // Noticed by the event loop, with nobody asking.
        QTRY_COMPARE_WITH_TIMEOUT(f.state().portOpen, 0, kNoticeTimeoutMs);
        break;
    }

    QCOMPARE(f.state().portOpen, 0);
    QCOMPARE(f.lost->count(), 1);
    QCOMPARE(f.wire.count("device lost"), 1);
    QVERIFY(f.c->console.isAwaitingDevice());
    QCOMPARE(window.panels[StatusPanel::Port], "COM 1 getrennt"s);
    QVERIFY(window.messageBoxes.empty());
    QCOMPARE(f.state().continuousMode, 0);
    QCOMPARE(f.state().busy, 0);
    const int pollTicks = f.state().pollTicks;
    const int continuousTicks = f.state().continuousTicks;
    const std::string vectors = window.captions[Caption::VectorCount];

    // Gone: the timers neither count nor read, and nothing keeps the console busy.
    press(*f.handlers, f.c->window, "Timer1");
    press(*f.handlers, f.c->window, "Timer2");
    QVERIFY(eventLoopSettles(kMaxShareOfCore, kNoticeTimeoutMs));
    QCOMPARE(f.state().pollTicks, pollTicks);
    QCOMPARE(f.state().continuousTicks, continuousTicks);
    QCOMPARE(window.captions[Caption::VectorCount], vectors);
    QCOMPARE(f.lost->count(), 1);

    // Back under the same path: open again without the port being selected, nothing sent.
    f.link.plugBack();
    QTRY_COMPARE_WITH_TIMEOUT(f.state().portOpen, 1, kNoticeTimeoutMs);
    QCOMPARE(f.back->count(), 1);
    QCOMPARE(f.wire.count("device back"), 1);
    QCOMPARE(f.wire.count("device lost"), 1);
    QVERIFY(!f.c->console.isAwaitingDevice());
    QCOMPARE(window.panels[StatusPanel::Port], "COM 1"s);
    QCOMPARE(f.state().continuousMode, 0);
    QCOMPARE(f.link.peer().receive(1, 100), ""s);
    LineSettings settings;
    QVERIFY(f.c->device.readLineSettings(settings));
    QCOMPARE(settings.baudRate, kControllerBaudRate);

    f.link.peer().send(kAck);
    press(*f.handlers, f.c->window, "Button2");
    QCOMPARE(f.link.peer().receive(3, kPeerTimeoutMs), "@B\r"s);
    QCOMPARE(window.panels[StatusPanel::Input], "OKCR"s);
    QVERIFY(window.messageBoxes.empty());
}

void TestDeviceLoss::returnStartsNoMotion_data()
{
    QTest::addColumn<bool>("modeWasOn");
    QTest::newRow("pulled before Dauerbetrieb") << false;
    QTest::newRow("pulled during Dauerbetrieb") << true;
}

// Whatever the operator presses while the device is gone, its return moves nothing.
void TestDeviceLoss::returnStartsNoMotion()
{
    QFETCH(bool, modeWasOn);
    LinkedConsole f;
    RecordingWindow &window = f.c->window;
    if (modeWasOn) {
        f.startContinuousMode(kAck);
        QCOMPARE(f.receiveVector(), kAllAxesVector);
    }
    f.link.unplug();
    QTRY_COMPARE_WITH_TIMEOUT(f.state().portOpen, 0, kNoticeTimeoutMs);
    press(*f.handlers, f.c->window, "Timer2");
    QCOMPARE(f.state().continuousMode, 0);

    for (int attempt = 0; attempt < 2; ++attempt) {
        press(*f.handlers, f.c->window, "Button20");
        QCOMPARE(f.state().continuousMode, 0);
        QCOMPARE(window.panels[StatusPanel::Port], "COM 1 getrennt"s);
        QCOMPARE(window.captions[Caption::ModeButton], modeWasOn ? "Dauerbetrieb"s : ""s);
    }

    f.link.plugBack();
    QTRY_COMPARE_WITH_TIMEOUT(f.state().portOpen, 1, kNoticeTimeoutMs);
    for (int tick = 0; tick < 3; ++tick) {
        press(*f.handlers, f.c->window, "Timer2");
        press(*f.handlers, f.c->window, "Timer1");
    }
    QCOMPARE(f.link.peer().receive(1, kQuietMs), ""s);
    QCOMPARE(f.state().continuousMode, 0);
    QCOMPARE(window.panels[StatusPanel::Port], "COM 1"s);

    // Pressed now, it starts.
    f.startContinuousMode(kAck);
    QCOMPARE(f.receiveVector(), kAllAxesVector);
}

// The memory reported full on a line that was lost stays full on the line that comes back: only
// a 0x02 empties it, and the polling reads for it as it does while the memory is full.
void TestDeviceLoss::aMemoryReportSurvivesALostLine()
{
    LinkedConsole f;
    RecordingWindow &window = f.c->window;
    f.startContinuousMode("OK\x03\r");
    QCOMPARE(f.receiveVector(), kAllAxesVector);
    QCOMPARE(f.state().memoryFull, 1);

    f.link.unplug();
    QTRY_COMPARE_WITH_TIMEOUT(f.state().portOpen, 0, kNoticeTimeoutMs);
    QCOMPARE(window.panels[StatusPanel::Memory], "voll"s);

    f.link.plugBack();
    QTRY_COMPARE_WITH_TIMEOUT(f.state().portOpen, 1, kNoticeTimeoutMs);
    QCOMPARE(f.state().memoryFull, 1);
    QCOMPARE(window.panels[StatusPanel::Memory], "voll"s);
    const int32_t pollsBefore = f.state().pollTicks;
    press(*f.handlers, window, "Timer1");
    QCOMPARE(f.state().pollTicks, pollsBefore + 1);
    QCOMPARE(window.panels[StatusPanel::Memory], "voll"s);
    // Nothing moves while the memory is known full.
    f.startContinuousMode(kAck);
    QCOMPARE(f.link.peer().receive(1, kQuietMs), ""s);
    press(*f.handlers, window, "Button20");

    f.link.peer().send("\x02\r");
    QTRY_VERIFY_WITH_TIMEOUT((press(*f.handlers, window, "Timer1"), f.state().memoryFull == 0),
                             kNoticeTimeoutMs);
    QCOMPARE(window.panels[StatusPanel::Memory], "leer"s);
    f.startContinuousMode(kAck);
    QCOMPARE(f.receiveVector(), kAllAxesVector);
}

void TestDeviceLoss::selectingAnotherPortStopsTheWatch()
{
    LinkedConsole f;
    PtyPeer other;
    f.c->console.setDevicePath(2, other.path());
    f.link.unplug();
    QTRY_COMPARE_WITH_TIMEOUT(f.state().portOpen, 0, kNoticeTimeoutMs);

    f.state().portNumber = 2;
    f.c->console.OpenPort();
    QCOMPARE(f.state().portOpen, 1);
    QVERIFY(!f.c->console.isAwaitingDevice());
    // The link's change reaches the loop at once; by the time the loop has settled, a watch
    // still on would have reopened the port.
    f.link.plugBack();
    QVERIFY(eventLoopSettles(kMaxShareOfCore, kNoticeTimeoutMs));
    QCOMPARE(f.back->count(), 0);
    f.c->console.SendCommand("@V", Terminator::Cr);
    QCOMPARE(other.receive(3, kPeerTimeoutMs), "@V\r"s);
    QCOMPARE(f.link.peer().receive(1, 100), ""s);
}

void TestDeviceLoss::deviceMissingAtTheOpenIsWatched_data()
{
    QTest::addColumn<Absence>("absence");
    QTest::addColumn<bool>("watched");
    QTest::newRow("nothing there") << Absence::NothingThere << true;
    QTest::newRow("a link to nowhere") << Absence::LinkToNowhere << true;
    // There, but wrong: an operator has to mend it.
    QTest::newRow("a file that is no serial device") << Absence::NoSerialDevice << false;
}

void TestDeviceLoss::deviceMissingAtTheOpenIsWatched()
{
    QFETCH(Absence, absence);
    QFETCH(bool, watched);

    PluggableLink link;
    link.unplug();
    QTemporaryDir dir;
    if (absence == Absence::LinkToNowhere) {
        std::filesystem::create_symlink(dir.filePath(QStringLiteral("gone")).toStdString(),
                                        link.path());
    } else if (absence == Absence::NoSerialDevice) {
        std::ofstream(link.path()) << "not a device";
    }
    DeviceConsole c(link.path());
    QSignalSpy back(&c.console, &Console::deviceBack);
    QCOMPARE(c.console.state.portOpen, 0);
    // The failed open is told as always.
    QCOMPARE(c.window.messageBoxes.size(), std::size_t{1});
    QCOMPARE(c.window.messageBoxes.front().caption, "F E H L E R"s);
    QVERIFY2(c.window.messageBoxes.front().details.starts_with(link.path() + ": "),
             c.window.messageBoxes.front().details.c_str());
    QCOMPARE(c.console.isAwaitingDevice(), watched);
    QCOMPARE(c.window.panels[StatusPanel::Port], watched ? "COM 1 getrennt"s : "COM 1 aus"s);
    if (!watched)
        return;

    link.plugBack();
    QTRY_COMPARE_WITH_TIMEOUT(c.console.state.portOpen, 1, kNoticeTimeoutMs);
    QCOMPARE(back.count(), 1);
    QCOMPARE(c.window.panels[StatusPanel::Port], "COM 1"s);
    QVERIFY(!c.console.isAwaitingDevice());
    QCOMPARE(c.window.messageBoxes.size(), std::size_t{1});
    // Opened as the port is opened, and nothing sent.
    LineSettings settings;
    QVERIFY(c.device.readLineSettings(settings));
    QCOMPARE(settings.baudRate, kControllerBaudRate);
    QCOMPARE(link.peer().receive(1, 100), ""s);
}

void TestDeviceLoss::talkWhileIdleIsHeldToTheBound()
{
    PtyPeer peer;
    DeviceConsole c(peer.path());
    KeptWireLog wire;
    wire.log.attach(c.console);
    QSignalSpy overruns(&c.console, &Console::overrun);
    constexpr std::size_t kChunk = 32;
    constexpr auto kPace = std::chrono::milliseconds(2);
    std::atomic<bool> talking = true;
    std::atomic<std::size_t> sent = 0;
    std::thread talk([&] {
        const std::string chunk(kChunk, 'T');
        while (talking) {
            sent += peer.sendSome(chunk);
            std::this_thread::sleep_for(kPace);
        }
    });
    QTRY_VERIFY_WITH_TIMEOUT(sent > 4 * kInputQueueBytes, kNoticeTimeoutMs * 4);
    QTRY_VERIFY_WITH_TIMEOUT(overruns.count() >= 1, kNoticeTimeoutMs);
    talking = false;
    talk.join();
    QCOMPARE(c.device.queuedBytes(), kInputQueueBytes);
    QVERIFY(overruns.front().front().toLongLong() > 0);
    QCOMPARE(wire.count("overrun"), overruns.count());

    // The oldest bytes are kept and read in order; the queue empties as they are taken.
    c.console.CollectReply();
    QCOMPARE(c.console.lastReplyEnd(), ReplyEnd::ReplyCap);
    QCOMPARE(c.console.buffers.commandBuffer.view(), std::string(kMaxReplyBytes, 'T'));
    QCOMPARE(c.device.queuedBytes(), kInputQueueBytes - kMaxReplyBytes);
    QCOMPARE(c.console.state.portOpen, 1);
}

QTEST_GUILESS_MAIN(TestDeviceLoss)
#include "tst_device_loss.moc"
