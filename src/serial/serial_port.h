// SPDX-License-Identifier: GPL-3.0-or-later
// The controller's port: the five port operations over a SerialDevice, with the watch for a lost or
// missing device.
#pragma once

#include "console_state.h"
#include "port_directory.h"
#include "serial_device.h"

#include <QObject>
#include <QTimer>

#include <memory>
#include <string>
#include <string_view>

QT_FORWARD_DECLARE_CLASS(QFileSystemWatcher)

namespace drova {

// The controller's line: 19200 baud, 8 data bits, no parity, one stop bit, DTR and RTS off.
inline constexpr int32_t kControllerBaudRate = 19200;
inline constexpr int kControllerDataBits = 8;

// The console's only contact with the serial device: the five port operations, acting on the
// console's rxBuffer and txBuffer. Whether the port is open is its own to know: a caller learns it
// from isOpen() after a call, and from openFailed(), deviceLost() and deviceBack(). When the open
// device is lost, or is not there when the port is opened, it watches the device's path (a line on
// the network is tried again, soon at first, then every few seconds); when the device is there it
// opens it as the port would be opened, and sends nothing. A failure is reported by its
// signals; telling the operator is the console's business.
class SerialPort : public QObject
{
    Q_OBJECT

public:
    SerialPort(ConsoleBuffers &buffers, SerialDevice &device, const PortDirectory &directory);
    ~SerialPort() override;

    // Opens COM `portNumber`, closing the port first if it is open.
    void OpenPort(int portNumber);
    void ClosePort();
    void PurgePort();
    // False when the bytes did not all go out (writeFailed() says why).
    bool WriteTxBuffer();
    // Reads the waiting bytes, at most `maxBytes` (and never more than rxBuffer holds).
    void ReadRxBuffer(std::size_t maxBytes = kMaxReadBytes);
    // Takes the bytes waiting now, at most `maxBytes`, past rxBuffer and without announcing
    // them as read: the caller says what they were.
    std::string TakeWaiting(std::size_t maxBytes);

    // The exchange's wait: blocks until a byte waits, the time is up, or the device fails.
    WaitResult waitForBytes(int timeoutMs);

    bool isOpen() const { return m_open; }
    // Whether the port's device is gone and its return awaited.
    bool isWatching() const { return !m_lostPath.empty(); }

signals:
    // Owning arguments: a queued connection outlives the buffers they come from.
    void bytesWritten(std::string bytes);
    void bytesRead(std::string bytes);
    void writeFailed(std::string bytes, std::string error);
    // The system's reason for a failed open, one line.
    void openFailed(std::string reason);
    void deviceLost(std::string path, std::string reason);
    void deviceBack(std::string path);
    void overrun(qint64 dropped);

private:
    // False with `reason` when the device could not take them and has closed itself.
    bool applyLineSettings(std::string &reason);
    void loseDevice(const std::string &reason);
    void noticeLoss();
    void watchFor(const std::string &path);
    void stopWatching();
    void tryReopen();
    void retryNetworkLine();
    void networkLineOpened(bool opened, const std::string &reason);
    void deviceIsBack();

    // The port as the console sees it: open from a good open until a close or a loss, again
    // when the lost device is back.
    bool m_open = false;
    int m_portNumber = kFirstPortNumber;
    ConsoleBuffers &m_buffers;
    SerialDevice &m_device;
    const PortDirectory &m_directory;
    // The path of the lost device while its return is awaited; empty otherwise.
    std::string m_lostPath;
    // Made on the first loss: most consoles never need one.
    std::unique_ptr<QFileSystemWatcher> m_watcher;
    QTimer m_returnCheck;
    // A network line is tried again after this long, twice as long each time up to a bound.
    QTimer m_networkRetry;
    int m_networkRetryMs = 0;
    // An open of the watched network line is under way.
    bool m_networkOpenPending = false;
};

} // namespace drova
