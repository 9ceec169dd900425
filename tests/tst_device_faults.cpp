// SPDX-License-Identifier: GPL-3.0-or-later
// Device faults on a real pseudo-terminal: a device that vanishes during a wait, one that sends
// without pause, and replies full of zero and high bytes.
#include "console.h"
#include "device_console.h"
#include "pty_peer.h"
#include "quiet_wait.h"

#include <QTemporaryDir>
#include <QTest>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <thread>

using namespace drova;
using namespace drova::test;
using namespace std::string_literals;

namespace {

constexpr int kPeerTimeoutMs = 2000;
// A wait that sleeps in the device layer uses a tiny share of a core; a spinning one all of it.
constexpr double kMaxShareOfCore = 0.05;
// Generous: the machine may be busy with other builds.
constexpr int kSettleTimeoutMs = 10000;

} // namespace

class TestDeviceFaults : public QObject
{
    Q_OBJECT

private slots:
    void deviceVanishesDuringAWait();
    void floodEndsEveryWaitAtTheCap();
    void zeroAndHighBytesArriveWhole();
};

void TestDeviceFaults::deviceVanishesDuringAWait()
{
    // COM1 is a stable name that points at whichever pseudo-terminal is the device now.
    QTemporaryDir dir;
    const std::filesystem::path link = dir.filePath(QStringLiteral("ttyDROVA")).toStdString();
    auto peer = std::make_unique<PtyPeer>();
    std::filesystem::create_symlink(peer->path(), link);
    DeviceConsole c(link.string());
    QCOMPARE(c.console.state.portOpen, 1);

    // The device goes once the frame is out and the console sleeps in the wait for it.
    std::string sent;
    bool waitedAsleep = false;
    QVERIFY(runBesideAWait(
        [&] {
            c.console.SendCommand("@X", Terminator::Cr);
            c.console.AwaitAcknowledgment();
        },
        [&](const std::function<bool()> &sleepsInTheWait) {
            sent = peer->receive(3, kPeerTimeoutMs);
            waitedAsleep = sleepsInTheWait();
            peer->hangUp();
        },
        kMaxShareOfCore,
        kSettleTimeoutMs));

    QCOMPARE(sent, "@X\r"s);
    QVERIFY(waitedAsleep);
    QCOMPARE(c.console.lastReplyEnd(), ReplyEnd::DeviceFailed);
    // The port is closed on the loss: further exchanges end at once instead of hanging.
    QCOMPARE(c.console.state.portOpen, 0);
    c.console.SendCommand("@X", Terminator::Cr);
    c.console.AwaitAcknowledgment();
    QCOMPARE(c.console.lastReplyEnd(), ReplyEnd::PortClosed);

    // The device is back: selecting the port again reopens it.
    peer = std::make_unique<PtyPeer>();
    std::filesystem::remove(link);
    std::filesystem::create_symlink(peer->path(), link);
    c.console.OpenPort();
    QCOMPARE(c.console.state.portOpen, 1);
    c.console.SendCommand("@V", Terminator::Cr);
    QCOMPARE(peer->receive(3, kPeerTimeoutMs), "@V\r"s);
    peer->send("@V,1\r");
    c.console.AwaitAcknowledgment();
    QCOMPARE(c.window.panels[StatusPanel::Input], "@V,1CR"s);
}

void TestDeviceFaults::floodEndsEveryWaitAtTheCap()
{
    PtyPeer peer;
    DeviceConsole c(peer.path());
    std::atomic<bool> flooding = true;
    std::thread flood([&] {
        const std::string block(kMaxReplyBytes, 'F');
        // Never blocks, so that the flood stops as soon as it is told, full line or not.
        while (flooding) {
            if (peer.sendSome(block) == 0)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    });
    constexpr int kWaits = 5;
    for (int i = 0; i < kWaits; ++i) {
        c.console.AwaitAcknowledgment();
        QCOMPARE(c.console.lastReplyEnd(), ReplyEnd::ReplyCap);
        QCOMPARE(c.console.buffers.commandBuffer.size(), kMaxReplyBytes);
    }
    flooding = false;
    flood.join();
}

void TestDeviceFaults::zeroAndHighBytesArriveWhole()
{
    PtyPeer peer;
    DeviceConsole c(peer.path());
    std::string all;
    for (int byte = 0; byte < 256; ++byte) {
        if (byte != '\r')
            all += static_cast<char>(byte);
    }
    // In two pieces, the first one too long for one reply, and nothing may be lost between them.
    peer.send(all + "\r");
    c.console.CollectReply();
    std::string received(c.console.buffers.commandBuffer.view());
    QCOMPARE(c.console.lastReplyEnd(), ReplyEnd::ReplyCap);
    c.console.CollectReply();
    received += c.console.buffers.commandBuffer.view();
    QCOMPARE(c.console.lastReplyEnd(), ReplyEnd::CarriageReturn);
    QCOMPARE(received, all + "\r");

    peer.send("\0A\x80\xFF\x02\r"s);
    c.console.state.memoryFull = 1;
    c.console.AwaitAcknowledgment();
    QCOMPARE(c.window.panels[StatusPanel::Input],
             "\0A\x80\xFF"
             "2CR"s);
    QCOMPARE(c.console.state.memoryFull, 0);
}

QTEST_GUILESS_MAIN(TestDeviceFaults)
#include "tst_device_faults.moc"
