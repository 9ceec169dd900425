// SPDX-License-Identifier: GPL-3.0-or-later
// The port operations and the exchange on the real device layer, against a pseudo-terminal.
#include "console_reads.h"
#include "device_console.h"
#include "pty_peer.h"
#include "qt_serial_device.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <cerrno>
#include <cstring>
#include <thread>

#include <sys/stat.h>
#include <unistd.h>

using namespace drova;
using namespace drova::test;
using namespace std::string_literals;

namespace {

// How long the pseudo-terminal's far end waits in receive for the bytes it expects before the test
// goes on without them.
constexpr int kPeerTimeoutMs = 2000;

} // namespace

class TestSerialPort : public QObject
{
    Q_OBJECT

private slots:
    void framesGoOutExactly();
    void readTakes31ThenTheRest();
    void replyInChunksEndsOnCr();
    void secondOpenerIsRefused();
    void missingDeviceIsExplained();
    void nonSerialDeviceIsNamed_data();
    void nonSerialDeviceIsNamed();
    void secondOpenerThroughALinkIsRefused_data();
    void secondOpenerThroughALinkIsRefused();
    void purgeDiscardsWhatWaits();
    void lossReasons_data();
    void lossReasons();
};

// Sending with the Cr terminator must put exactly three bytes on the wire, the two command
// characters and one terminator, while the output panel shows the terminator written out as "CR".
void TestSerialPort::framesGoOutExactly()
{
    PtyConsole f;
    QVERIFY(f.peer.isValid());
    QCOMPARE(f.console.state.portOpen, 1);
    f.console.SendCommand("@X", Terminator::Cr);
    QCOMPARE(f.peer.receive(3, kPeerTimeoutMs), "\x40\x58\x0D"s);
    QCOMPARE(f.window.panels[StatusPanel::Output], "@X\rCR"s);
}

// One read takes at most 31 bytes, so the 40 waiting bytes come back as 31 and then the remaining
// 9 (40 - 31).
void TestSerialPort::readTakes31ThenTheRest()
{
    PtyConsole f;
    f.peer.send(std::string(40, 'q'));
    // Wait until all 40 have reached the device, then read twice.
    f.awaitWaitingBytes(40);
    QCOMPARE(bytesOfOneRead(f.console), std::size_t{31});
    QCOMPARE(bytesOfOneRead(f.console), std::size_t{9});
}

void TestSerialPort::replyInChunksEndsOnCr()
{
    PtyConsole f;
    // The thread plays the device: it takes the four-byte frame ("#S5" and its one-byte
    // terminator), then answers in two pieces 30 ms apart. AwaitAcknowledgment must therefore keep
    // reading across chunks until the carriage return arrives.
    std::thread controller([&] {
        f.peer.receive(4, kPeerTimeoutMs);
        f.peer.send("@V,");
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        f.peer.send("1.0\r");
    });
    f.console.SendCommand("#S5", Terminator::Eof);
    f.console.AwaitAcknowledgment();
    controller.join();
    // The reply is judged to end on its carriage return, and the input panel shows both pieces
    // joined, with the terminator written as "CR".
    QCOMPARE(f.console.lastReplyEnd(), ReplyEnd::CarriageReturn);
    QCOMPARE(f.window.panels[StatusPanel::Input], "@V,1.0CR"s);
}

void TestSerialPort::secondOpenerIsRefused()
{
    PtyConsole first;
    QCOMPARE(first.console.state.portOpen, 1);

    // A second console on the same pseudo-terminal path, as COM2, while the first still holds it
    // open.
    DeviceConsole second(first.peer.path(), 2);

    QCOMPARE(second.console.state.portOpen, 0);
    QCOMPARE(second.window.messageBoxes.size(), std::size_t{1});
    // Exactly one message box is raised, and its text names the second console's port number.
    QCOMPARE(second.window.messageBoxes.front().text,
             "\nSerielle Schnittstelle COM2 kann nicht ge\xF6"
             "ffnet werden !\n"s);
    const std::string &reason = second.openFailure;
    QVERIFY2(reason.find("held by another program") != std::string::npos, reason.c_str());
}

void TestSerialPort::missingDeviceIsExplained()
{
    // A path with nothing behind it leaves the port closed, and the reason given mentions "no such
    // device".
    DeviceConsole c("/dev/drova-no-such-device");
    QCOMPARE(c.console.state.portOpen, 0);
    QVERIFY2(c.openFailure.find("no such device") != std::string::npos, c.openFailure.c_str());
}

void TestSerialPort::nonSerialDeviceIsNamed_data()
{
    QTest::addColumn<QString>("kind");
    QTest::newRow("/dev/null") << QStringLiteral("null");
    QTest::newRow("regular file") << QStringLiteral("file");
    QTest::newRow("FIFO") << QStringLiteral("fifo");
}

void TestSerialPort::nonSerialDeviceIsNamed()
{
    QFETCH(QString, kind);
    QTemporaryDir dir;
    std::string path = "/dev/null";
    // Apart from /dev/null, each kind is created in a fresh temporary directory under a file name
    // equal to the kind. A FIFO is made with mkfifo, and a regular file by opening it for writing.
    if (kind != QStringLiteral("null")) {
        path = dir.filePath(kind).toStdString();
        if (kind == QStringLiteral("fifo"))
            QCOMPARE(::mkfifo(path.c_str(), 0600), 0);
        else
            QVERIFY(QFile(QString::fromStdString(path)).open(QIODevice::WriteOnly));
    }
    DeviceConsole c(path);
    QCOMPARE(c.console.state.portOpen, 0);
    // Each of these paths exists but is refused, and the reason is the path followed by ": not a
    // serial device".
    QCOMPARE(c.openFailure, path + ": not a serial device");
}

void TestSerialPort::secondOpenerThroughALinkIsRefused_data()
{
    QTest::addColumn<bool>("firstThroughLink");
    QTest::newRow("first through a link, second by name") << true;
    QTest::newRow("first by name, second through a link") << false;
}

void TestSerialPort::secondOpenerThroughALinkIsRefused()
{
    // The lock names the device itself, whatever path led to it (this counts as root, too,
    // for whom the terminal's own exclusive flag is no bar).
    QFETCH(bool, firstThroughLink);
    // This works on QtSerialDevice directly, without a console around it. The symlink in the
    // temporary directory points at the pseudo-terminal, so the two openers reach one device by
    // different paths.
    PtyPeer peer;
    QTemporaryDir dir;
    const std::string link = dir.filePath(QStringLiteral("ttyDROVA")).toStdString();
    QCOMPARE(::symlink(peer.path().c_str(), link.c_str()), 0);

    QtSerialDevice firstDevice;
    QtSerialDevice secondDevice;
    std::string reason;
    QVERIFY2(firstDevice.open(firstThroughLink ? link : peer.path(), reason), reason.c_str());
    // Whichever path comes second, its open fails, and the same reason string then carries the
    // refusal.
    QVERIFY(!secondDevice.open(firstThroughLink ? peer.path() : link, reason));
    QVERIFY2(reason.find("held by another program") != std::string::npos, reason.c_str());
}

void TestSerialPort::purgeDiscardsWhatWaits()
{
    PtyConsole f;
    f.peer.send("stale bytes");
    // 11 is the length of "stale bytes". Waiting for all of them first means the purge meets bytes
    // that have really arrived, so the read that follows gets none.
    f.awaitWaitingBytes(11);
    f.console.PurgePort();
    QCOMPARE(bytesOfOneRead(f.console), std::size_t{0});
}

void TestSerialPort::lossReasons_data()
{
    QTest::addColumn<QSerialPort::SerialPortError>("error");
    QTest::addColumn<QString>("qtText");
    QTest::addColumn<QString>("reason");
    // Qt reports EAGAIN or EINTR text with a read or resource error. lossReason replaces that with
    // the hang-up reason, while ENODEV and EIO texts pass through unchanged.
    const QString hangUp = QStringLiteral("hang-up: the line was closed");
    const auto systemText = [](int code) {
        return QString::fromLocal8Bit(std::strerror(code));
    };
    QTest::newRow("read of no bytes") << QSerialPort::ReadError << systemText(EAGAIN) << hangUp;
    QTest::newRow("poll ended, stale EAGAIN")
        << QSerialPort::ResourceError << systemText(EAGAIN) << hangUp;
    QTest::newRow("poll ended, stale EINTR")
        << QSerialPort::ResourceError << systemText(EINTR) << hangUp;
    QTest::newRow("adapter pulled")
        << QSerialPort::ResourceError << systemText(ENODEV) << systemText(ENODEV);
    QTest::newRow("write failed") << QSerialPort::WriteError << systemText(EIO) << systemText(EIO);
}

// The reason a lost device is logged with says what happened, never a stale "would block".
void TestSerialPort::lossReasons()
{
    QFETCH(QSerialPort::SerialPortError, error);
    QFETCH(QString, qtText);
    QFETCH(QString, reason);
    // lossReason maps Qt's error kind together with Qt's text to the reason string that is logged.
    QCOMPARE(QString::fromStdString(lossReason(error, qtText)), reason);
}

QTEST_GUILESS_MAIN(TestSerialPort)
#include "tst_serial_port.moc"
