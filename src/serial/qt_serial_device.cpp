#include "qt_serial_device.h"

#include <QFileInfo>

#include <cerrno>
#include <cstring>

#ifdef Q_OS_UNIX
#include <unistd.h>
#endif

namespace drova {

namespace {

// A write to a device that does not drain (a stalled line, a peer that reads nothing) gives up
// after this long instead of holding the window.
constexpr int kWriteTimeoutMs = 2000;

QSerialPort::Parity toQt(Parity parity)
{
    switch (parity) {
    case Parity::None:
        return QSerialPort::NoParity;
    case Parity::Even:
        return QSerialPort::EvenParity;
    case Parity::Odd:
        return QSerialPort::OddParity;
    case Parity::Mark:
        return QSerialPort::MarkParity;
    case Parity::Space:
        return QSerialPort::SpaceParity;
    }
    return QSerialPort::NoParity;
}

Parity fromQt(QSerialPort::Parity parity)
{
    switch (parity) {
    case QSerialPort::EvenParity:
        return Parity::Even;
    case QSerialPort::OddParity:
        return Parity::Odd;
    case QSerialPort::MarkParity:
        return Parity::Mark;
    case QSerialPort::SpaceParity:
        return Parity::Space;
    default:
        return Parity::None;
    }
}

QSerialPort::StopBits toQt(StopBits stopBits)
{
    switch (stopBits) {
    case StopBits::One:
        return QSerialPort::OneStop;
    case StopBits::OneAndHalf:
        return QSerialPort::OneAndHalfStop;
    case StopBits::Two:
        return QSerialPort::TwoStop;
    }
    return QSerialPort::OneStop;
}

StopBits fromQt(QSerialPort::StopBits stopBits)
{
    switch (stopBits) {
    case QSerialPort::OneAndHalfStop:
        return StopBits::OneAndHalf;
    case QSerialPort::TwoStop:
        return StopBits::Two;
    default:
        return StopBits::One;
    }
}

// Says why a device could not be opened, so that the operator can mend it.
std::string openFailureReason(const std::string &path, const QSerialPort &port)
{
    const QString qtReason = port.errorString();
    const QFileInfo info(QString::fromStdString(path));
#ifdef Q_OS_UNIX
    if (!info.exists())
        return path
               + ": no such device (is the adapter plugged in? --list-ports shows the "
                 "devices that are there)";
    if (::access(path.c_str(), R_OK | W_OK) != 0 && errno == EACCES)
        return path
               + ": permission denied (membership of the group that owns the device, "
                 "usually 'dialout', gives access; log in again after joining it)";
    if (port.error() == QSerialPort::PermissionError)
        return path + ": held by another program (" + qtReason.toStdString() + ")";
#else
    if (port.error() == QSerialPort::DeviceNotFoundError)
        return path + ": no such device";
    if (port.error() == QSerialPort::PermissionError)
        return path + ": held by another program or access denied";
#endif
    return path + ": " + qtReason.toStdString();
}

} // namespace

QtSerialDevice::QtSerialDevice() = default;

QtSerialDevice::~QtSerialDevice()
{
    close();
}

bool QtSerialDevice::open(const std::string &path, std::string &reason)
{
    close();
    m_port.setPortName(QString::fromStdString(path));
    if (!m_port.open(QIODevice::ReadWrite)) {
        reason = openFailureReason(path, m_port);
        m_port.clearError();
        return false;
    }
    reason.clear();
    return true;
}

void QtSerialDevice::close()
{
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
    settings.parity = fromQt(m_port.parity());
    settings.stopBits = fromQt(m_port.stopBits());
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
    m_port.setParity(toQt(settings.parity));
    m_port.setStopBits(toQt(settings.stopBits));
    m_port.setDataTerminalReady(settings.dtrOn);
    m_port.setRequestToSend(settings.rtsOn);
    m_port.clearError();
}

void QtSerialDevice::clearError()
{
    m_port.clearError();
}

std::size_t QtSerialDevice::bytesWaiting()
{
    if (!m_port.isOpen())
        return 0;
    if (m_port.bytesAvailable() == 0) {
        // Moves what the driver holds into Qt's queue without waiting.
        m_port.waitForReadyRead(0);
        if (m_port.error() == QSerialPort::TimeoutError)
            m_port.clearError();
    }
    return static_cast<std::size_t>(m_port.bytesAvailable());
}

std::size_t QtSerialDevice::read(char *destination, std::size_t maxBytes)
{
    if (!m_port.isOpen() || maxBytes == 0)
        return 0;
    const qint64 count = m_port.read(destination, static_cast<qint64>(maxBytes));
    return count > 0 ? static_cast<std::size_t>(count) : 0;
}

void QtSerialDevice::write(std::string_view bytes)
{
    if (!m_port.isOpen() || bytes.empty())
        return;
    m_port.write(bytes.data(), static_cast<qint64>(bytes.size()));
    while (m_port.bytesToWrite() > 0) {
        if (!m_port.waitForBytesWritten(kWriteTimeoutMs))
            break;
    }
}

void QtSerialDevice::purge()
{
    if (m_port.isOpen())
        m_port.clear(QSerialPort::AllDirections);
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
    if (m_port.bytesAvailable() > 0)
        return WaitResult::BytesArrived;
    if (m_port.waitForReadyRead(timeoutMs > 0 ? timeoutMs : 0))
        return WaitResult::BytesArrived;
    const bool failed = deviceFailed() || !m_port.isOpen();
    m_port.clearError();
    return failed ? WaitResult::DeviceFailed : WaitResult::TimedOut;
}

} // namespace drova
