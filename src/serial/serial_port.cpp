// SPDX-License-Identifier: GPL-3.0-or-later
// The controller's port: the five port operations over a SerialDevice, with the watch for a lost or
// missing device.
#include "serial_port.h"

#include "reason_text.h"

#include "network_address.h"

#include <QDir>
#include <QFileInfo>
#include <QFileSystemWatcher>

#include <algorithm>

namespace drova {

namespace {

// The watch on the directory notices a return at once; this check is for what it cannot see
// (a directory that itself came back, a device whose permissions came a moment later).
constexpr int kReturnCheckIntervalMs = 500;
// A network line is tried again first after this long, then after twice as long each time, but
// never less often than the last.
constexpr int kFirstNetworkRetryMs = 500;
constexpr int kLastNetworkRetryMs = 5000;

// The nearest directory above `path` that exists: a by-id directory vanishes with its last
// device.
QString existingDirectoryOf(const std::string &path)
{
    QDir dir = QFileInfo(QString::fromStdString(path)).absoluteDir();
    while (!dir.exists() && !dir.isRoot()) {
        if (!dir.cdUp())
            break;
    }
    return dir.absolutePath();
}

} // namespace

SerialPort::SerialPort(ConsoleBuffers &buffers,
                       SerialDevice &device,
                       const PortDirectory &directory)
    : m_buffers(buffers)
    , m_device(device)
    , m_directory(directory)
{
    m_returnCheck.setInterval(kReturnCheckIntervalMs);
    connect(&m_returnCheck, &QTimer::timeout, this, &SerialPort::tryReopen);
    m_networkRetry.setSingleShot(true);
    connect(&m_networkRetry, &QTimer::timeout, this, &SerialPort::retryNetworkLine);
    connect(&m_device, &SerialDevice::openFinished, this, &SerialPort::networkLineOpened);
    connect(&m_device, &SerialDevice::failed, this, &SerialPort::loseDevice);
    connect(&m_device, &SerialDevice::overrun, this, &SerialPort::overrun);
}

SerialPort::~SerialPort() = default;

void SerialPort::OpenPort(int portNumber)
{
    stopWatching();
    if (m_open)
        ClosePort();

    m_portNumber = portNumber;
    std::string reason;
    const std::string path = m_directory.devicePath(m_portNumber);
    m_open = !path.empty() && m_device.open(path, reason) && applyLineSettings(reason);
    if (m_open)
        return;
    if (path.empty())
        reason = "COM" + std::to_string(m_portNumber) + reason::kNotMapped.text();
    else if (m_device.foundNothing())
        watchFor(path);
    emit openFailed(reason);
}

bool SerialPort::applyLineSettings(std::string &reason)
{
    LineSettings settings;
    if (!m_device.readLineSettings(settings))
        return true;
    settings.baudRate = kControllerBaudRate;
    settings.dataBits = kControllerDataBits;
    settings.parity = Parity::None;
    settings.stopBits = StopBits::One;
    settings.dtrOn = false;
    settings.rtsOn = false;
    m_device.writeLineSettings(settings);
    if (m_device.isOpen())
        return true;
    reason = m_device.lastError();
    return false;
}

void SerialPort::ClosePort()
{
    stopWatching();
    if (m_device.isOpen())
        m_device.close();
    m_open = false;
}

void SerialPort::PurgePort()
{
    if (m_device.isOpen())
        m_device.purge();
}

bool SerialPort::WriteTxBuffer()
{
    if (!m_device.isOpen())
        return false;
    m_device.clearError();
    const std::string_view bytes = m_buffers.txBuffer.view();
    std::string error;
    if (m_device.write(bytes, error)) {
        emit bytesWritten(std::string(bytes));
        return true;
    }
    emit writeFailed(std::string(bytes), error);
    noticeLoss();
    return false;
}

void SerialPort::ReadRxBuffer(std::size_t maxBytes)
{
    if (!m_device.isOpen())
        return;
    m_device.clearError();
    if (m_device.bytesWaiting() == 0) {
        noticeLoss();
        return;
    }
    auto &rx = m_buffers.rxBuffer;
    const std::size_t before = rx.size();
    rx.commit(m_device.read(rx.freeSpace(), std::min(maxBytes, rx.room())));
    if (rx.size() > before)
        emit bytesRead(std::string(rx.view().substr(before)));
}

std::string SerialPort::TakeWaiting(std::size_t maxBytes)
{
    std::string taken;
    if (!m_device.isOpen())
        return taken;
    m_device.clearError();
    while (taken.size() < maxBytes) {
        const std::size_t waiting = std::min(m_device.bytesWaiting(), maxBytes - taken.size());
        if (waiting == 0)
            break;
        const std::size_t before = taken.size();
        taken.resize(before + waiting);
        taken.resize(before + m_device.read(taken.data() + before, waiting));
        if (taken.size() == before)
            break;
    }
    noticeLoss();
    return taken;
}

WaitResult SerialPort::waitForBytes(int timeoutMs)
{
    if (!m_device.isOpen())
        return WaitResult::DeviceFailed;
    const WaitResult result = m_device.waitForBytes(timeoutMs);
    noticeLoss();
    return result;
}

// A device that failed inside a call has closed itself.
void SerialPort::noticeLoss()
{
    if (m_open && !m_device.isOpen())
        loseDevice(m_device.lastError());
}

void SerialPort::loseDevice(const std::string &reason)
{
    if (!m_open)
        return;
    m_device.close();
    m_open = false;
    const std::string path = m_directory.devicePath(m_portNumber);
    watchFor(path);
    emit deviceLost(path, reason);
}

void SerialPort::watchFor(const std::string &path)
{
    m_lostPath = path;
    if (NetworkAddress::isNetworkPath(path)) {
        m_networkRetryMs = kFirstNetworkRetryMs;
        m_networkRetry.start(m_networkRetryMs);
        return;
    }
    if (!m_watcher) {
        m_watcher = std::make_unique<QFileSystemWatcher>();
        connect(
            m_watcher.get(), &QFileSystemWatcher::directoryChanged, this, &SerialPort::tryReopen);
    }
    m_watcher->addPath(existingDirectoryOf(path));
    m_returnCheck.start();
}

void SerialPort::stopWatching()
{
    m_lostPath.clear();
    m_returnCheck.stop();
    m_networkRetry.stop();
    if (m_networkOpenPending) {
        m_networkOpenPending = false;
        m_device.close();
    }
    if (!m_watcher)
        return;
    const QStringList watched = m_watcher->directories();
    if (!watched.isEmpty())
        m_watcher->removePaths(watched);
}

void SerialPort::tryReopen()
{
    if (m_lostPath.empty())
        return;
    const QString path = QString::fromStdString(m_lostPath);
    if (!QFileInfo::exists(path)) {
        // Follow the path down as its directories come back.
        const QString nearest = existingDirectoryOf(m_lostPath);
        const QStringList watched = m_watcher->directories();
        if (!watched.contains(nearest)) {
            if (!watched.isEmpty())
                m_watcher->removePaths(watched);
            m_watcher->addPath(nearest);
        }
        return;
    }
    // Not there yet in full (permissions, a lock still held): the next change or check retries.
    std::string reason;
    if (m_device.open(m_lostPath, reason) && applyLineSettings(reason))
        deviceIsBack();
}

void SerialPort::retryNetworkLine()
{
    if (m_lostPath.empty())
        return;
    // The connection is made in the background, so that an unreachable host holds nothing up.
    m_networkOpenPending = true;
    m_device.beginOpen(m_lostPath);
}

void SerialPort::networkLineOpened(bool opened, const std::string &reason)
{
    if (!m_networkOpenPending)
        return;
    m_networkOpenPending = false;
    std::string why = reason;
    if (opened && applyLineSettings(why)) {
        deviceIsBack();
        return;
    }
    m_networkRetryMs = std::min(m_networkRetryMs * 2, kLastNetworkRetryMs);
    m_networkRetry.start(m_networkRetryMs);
}

void SerialPort::deviceIsBack()
{
    const std::string back = m_lostPath;
    stopWatching();
    m_open = true;
    emit deviceBack(back);
}

} // namespace drova
