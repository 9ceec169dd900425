// SPDX-License-Identifier: GPL-3.0-or-later
// A local serial port on Qt Serial Port.
#pragma once

#include "queued_device.h"

#include <QSerialPort>

namespace drova {

// Why a device was lost, from Qt's error and its text. Qt reports a hang-up (a read of no bytes,
// or the line's poll ending) as a read or resource error with a stale system error, such as
// "Resource temporarily unavailable": that is said as the hang-up it is.
std::string lossReason(QSerialPort::SerialPortError error, const QString &qtText);

// The serial device layer on Qt Serial Port: Linux, Windows and macOS, and pseudo-terminals.
// Arrivals are moved at once from Qt's unbounded buffer into the queue.
class QtSerialDevice final : public QueuedDevice
{
    Q_OBJECT

public:
    QtSerialDevice();
    ~QtSerialDevice() override;

    bool open(const std::string &path, std::string &reason) override;
    void close() override;
    bool isOpen() const override;
    bool readLineSettings(LineSettings &settings) override;
    void writeLineSettings(const LineSettings &settings) override;
    void clearError() override;
    std::size_t bytesWaiting() override;
    bool write(std::string_view bytes, std::string &error) override;
    void purge() override;
    WaitResult waitForBytes(int timeoutMs) override;

private:
    void takeArrivals();
    void noticeError(QSerialPort::SerialPortError error);
    bool deviceFailed() const;
    void failNow();

    QSerialPort m_port;
    bool m_failurePending = false;
};

} // namespace drova
