// SPDX-License-Identifier: GPL-3.0-or-later
// A local serial port on Qt Serial Port.
#include "qt_serial_device.h"

#include "reason_text.h"

#include <QFileInfo>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <utility>

#ifdef Q_OS_UNIX
#include <fcntl.h>
#include <unistd.h>
#endif

namespace drova {

namespace {

// A write to a device that does not drain (a stalled line, a peer that reads nothing) gives up
// after this long instead of holding the window.
constexpr int kWriteTimeoutMs = 2000;

// Errors after which the device will neither give nor take another byte.
bool isLoss(QSerialPort::SerialPortError error)
{
    return error == QSerialPort::ResourceError || error == QSerialPort::ReadError
           || error == QSerialPort::WriteError;
}

// The texts of system errors that only say the last call would have blocked or was
// interrupted: left behind by an earlier call, they explain no loss.
bool isStaleSystemError(const QString &text)
{
    for (const int code : {0, EAGAIN, EWOULDBLOCK, EINTR}) {
        if (text == QString::fromLocal8Bit(std::strerror(code)))
            return true;
    }
    return false;
}

std::string lossReasonOf(const QSerialPort &port)
{
    return lossReason(port.error(), port.errorString());
}

#ifdef Q_OS_UNIX
// A file, a FIFO or a character device that is no terminal: it opens, but no line settings
// apply to it.
bool isOpenableNonTerminal(const std::string &path)
{
    const int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool terminal = ::isatty(fd) == 1;
    ::close(fd);
    return !terminal;
}
#endif

// The line settings beside Qt's names for them. A value without a row is the first row's: no
// parity, one stop bit.
constexpr std::array kParities{
    std::pair{Parity::None, QSerialPort::NoParity},
    std::pair{Parity::Even, QSerialPort::EvenParity},
    std::pair{Parity::Odd, QSerialPort::OddParity},
    std::pair{Parity::Mark, QSerialPort::MarkParity},
    std::pair{Parity::Space, QSerialPort::SpaceParity},
};
constexpr std::array kStopBits{
    std::pair{StopBits::One, QSerialPort::OneStop},
    std::pair{StopBits::OneAndHalf, QSerialPort::OneAndHalfStop},
    std::pair{StopBits::Two, QSerialPort::TwoStop},
};

template<typename Rows, typename Ours>
auto toQt(const Rows &rows, Ours ours)
{
    const auto row = std::ranges::find(rows, ours, [](const auto &r) { return r.first; });
    return (row == rows.end() ? rows.front() : *row).second;
}

template<typename Rows, typename Qts>
auto fromQt(const Rows &rows, Qts qts)
{
    const auto row = std::ranges::find(rows, qts, [](const auto &r) { return r.second; });
    return (row == rows.end() ? rows.front() : *row).first;
}

// Says why a device could not be opened, so that the operator can mend it.
std::string openFailureReason(const std::string &path, const QSerialPort &port)
{
    const QString qtReason = port.errorString();
    const QFileInfo info(QString::fromStdString(path));
#ifdef Q_OS_UNIX
    if (!info.exists())
        return path + reason::kNoSuchDevice.text();
    if (::access(path.c_str(), R_OK | W_OK) != 0 && errno == EACCES)
        return path + reason::kPermissionDenied.text();
    if (port.error() == QSerialPort::PermissionError)
        return path + reason::kHeldByAnother.text() + " (" + qtReason.toStdString() + ")";
    if (isOpenableNonTerminal(path))
        return path + reason::kNotSerial.text();
#else
    if (port.error() == QSerialPort::DeviceNotFoundError)
        return path + reason::kNothingThere.text();
    if (port.error() == QSerialPort::PermissionError)
        return path + reason::kHeldOrDenied.text();
#endif
    return path + ": " + qtReason.toStdString();
}

} // namespace

std::string lossReason(QSerialPort::SerialPortError error, const QString &qtText)
{
    if (error == QSerialPort::ReadError
        || (error == QSerialPort::ResourceError && isStaleSystemError(qtText))) {
        return reason::kHangUp.text();
    }
    return qtText.toStdString();
}

QtSerialDevice::QtSerialDevice()
{
    connect(&m_port, &QSerialPort::readyRead, this, &QtSerialDevice::takeArrivals);
    connect(&m_port, &QSerialPort::errorOccurred, this, &QtSerialDevice::noticeError);
}

QtSerialDevice::~QtSerialDevice()
{
    close();
}

bool QtSerialDevice::open(const std::string &path, std::string &reason)
{
    close();
    m_failurePending = false;
    // The lock is keyed on the device itself, not on a link to it that another opener might
    // not use.
    const QString canonical = QFileInfo(QString::fromStdString(path)).canonicalFilePath();
    m_port.setPortName(canonical.isEmpty() ? QString::fromStdString(path) : canonical);
    m_foundNothing = false;
    if (!m_port.open(QIODevice::ReadWrite)) {
        reason = openFailureReason(path, m_port);
#ifdef Q_OS_UNIX
        // A link left pointing nowhere counts as nothing there, as by-id links come and go.
        m_foundNothing = !QFileInfo::exists(QString::fromStdString(path));
#endif
        m_port.clearError();
        return false;
    }
    reason.clear();
    return true;
}

void QtSerialDevice::close()
{
    noteClosed();
    if (m_port.isOpen())
        m_port.close();
    m_port.clearError();
}

bool QtSerialDevice::isOpen() const
{
    return m_port.isOpen();
}

bool QtSerialDevice::readLineSettings(LineSettings &settings)
{
    if (!m_port.isOpen())
        return false;
    settings.baudRate = m_port.baudRate();
    settings.dataBits = m_port.dataBits();
    settings.parity = fromQt(kParities, m_port.parity());
    settings.stopBits = fromQt(kStopBits, m_port.stopBits());
    // A pseudo-terminal has no modem lines; asking for them fails and means "off".
    settings.dtrOn = m_port.isDataTerminalReady();
    settings.rtsOn = m_port.isRequestToSend();
    m_port.clearError();
    return true;
}

void QtSerialDevice::writeLineSettings(const LineSettings &settings)
{
    if (!m_port.isOpen())
        return;
    m_port.setBaudRate(settings.baudRate);
    m_port.setDataBits(static_cast<QSerialPort::DataBits>(settings.dataBits));
    m_port.setParity(toQt(kParities, settings.parity));
    m_port.setStopBits(toQt(kStopBits, settings.stopBits));
    m_port.setDataTerminalReady(settings.dtrOn);
    m_port.setRequestToSend(settings.rtsOn);
    m_port.clearError();
}

void QtSerialDevice::clearError()
{
    m_port.clearError();
}

void QtSerialDevice::takeArrivals()
{
    if (m_port.bytesAvailable() <= 0)
        return;
    m_queue.fill([this](char *destination, qint64 maxBytes) {
        return m_port.read(destination, std::min(maxBytes, m_port.bytesAvailable()));
    });
    const qint64 excess = m_port.bytesAvailable();
    if (excess > 0)
        m_queue.drop(m_port.skip(excess));
}

void QtSerialDevice::noticeError(QSerialPort::SerialPortError error)
{
    if (!isLoss(error) || !m_port.isOpen() || m_failurePending)
        return;
    // Qt is still inside its read notification: close once it has returned. Until then its
    // notifier may fire again, which changes nothing here.
    m_failurePending = true;
    failAfterReturn(lossReasonOf(m_port));
}

// A failure found inside one of our calls: Qt has returned, so the port can close at once.
void QtSerialDevice::failNow()
{
    m_lastError = lossReasonOf(m_port);
    close();
}

std::size_t QtSerialDevice::bytesWaiting()
{
    if (!m_port.isOpen())
        return 0;
    if (m_queue.isEmpty()) {
        // Moves what the driver holds into the queue without waiting.
        m_port.waitForReadyRead(0);
        if (isLoss(m_port.error())) {
            failNow();
            return 0;
        }
        m_port.clearError();
        takeArrivals();
    }
    return queuedBytes();
}

bool QtSerialDevice::write(std::string_view bytes, std::string &error)
{
    if (!m_port.isOpen()) {
        error = "the port is not open";
        return false;
    }
    if (bytes.empty())
        return true;
    bool written = m_port.write(bytes.data(), static_cast<qint64>(bytes.size()))
                   == static_cast<qint64>(bytes.size());
    while (written && m_port.bytesToWrite() > 0)
        written = m_port.waitForBytesWritten(kWriteTimeoutMs);
    if (written)
        return true;
    if (m_port.error() == QSerialPort::TimeoutError) {
        error = "the device took nothing for " + std::to_string(kWriteTimeoutMs) + " ms";
        m_port.clearError();
    } else {
        failNow();
        error = m_lastError;
    }
    return false;
}

void QtSerialDevice::purge()
{
    if (!m_port.isOpen())
        return;
    m_port.clear(QSerialPort::AllDirections);
    m_queue.clear();
}

bool QtSerialDevice::deviceFailed() const
{
    const QSerialPort::SerialPortError error = m_port.error();
    return error != QSerialPort::NoError && error != QSerialPort::TimeoutError;
}

WaitResult QtSerialDevice::waitForBytes(int timeoutMs)
{
    if (!m_port.isOpen())
        return WaitResult::DeviceFailed;
    if (!m_queue.isEmpty())
        return WaitResult::BytesArrived;
    if (m_port.waitForReadyRead(timeoutMs > 0 ? timeoutMs : 0)) {
        takeArrivals();
        return WaitResult::BytesArrived;
    }
    if (deviceFailed() || !m_port.isOpen()) {
        failNow();
        return WaitResult::DeviceFailed;
    }
    m_port.clearError();
    return WaitResult::TimedOut;
}

} // namespace drova
