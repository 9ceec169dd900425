#include "serial_port.h"

#include <algorithm>
#include <utility>

namespace drova {

namespace {
constexpr std::string_view kOpenFailureCaption = "F E H L E R";
}

SerialPort::SerialPort(ConsoleState &state,
                       ConsoleBuffers &buffers,
                       SerialDevice &device,
                       const PortDirectory &directory,
                       WindowOperations &window)
    : m_state(state)
    , m_buffers(buffers)
    , m_device(device)
    , m_directory(directory)
    , m_window(window)
{}

void SerialPort::setOpenFailureReporter(std::function<void(const std::string &)> reporter)
{
    m_reportOpenFailure = std::move(reporter);
}

std::string SerialPort::openFailureMessage(int32_t portNumber)
{
    // Windows-1252: 0xF6 is the o with diaeresis.
    return "\nSerielle Schnittstelle COM" + std::to_string(portNumber)
           + " kann nicht ge\xF6"
             "ffnet werden !\n";
}

void SerialPort::OpenPort()
{
    if (m_state.portOpen == 1)
        ClosePort();

    std::string reason;
    const std::string path = m_directory.devicePath(m_state.portNumber);
    const bool opened = !path.empty() && m_device.open(path, reason);
    m_state.portOpen = opened ? 1 : 0;
    if (!opened) {
        if (path.empty())
            reason = "COM" + std::to_string(m_state.portNumber) + ": no device is mapped to it";
        if (m_reportOpenFailure)
            m_reportOpenFailure(reason);
        m_window.showMessageBox(kOpenFailureCaption,
                                openFailureMessage(m_state.portNumber),
                                reason,
                                MessageIcon::Error);
        return;
    }

    LineSettings settings;
    if (!m_device.readLineSettings(settings))
        return;
    settings.baudRate = kControllerBaudRate;
    settings.dataBits = kControllerDataBits;
    settings.parity = Parity::None;
    settings.stopBits = StopBits::One;
    settings.dtrOn = false;
    settings.rtsOn = false;
    m_device.writeLineSettings(settings);
}

void SerialPort::ClosePort()
{
    if (m_device.isOpen())
        m_device.close();
    m_state.portOpen = 0;
}

void SerialPort::PurgePort()
{
    if (m_device.isOpen())
        m_device.purge();
}

void SerialPort::WriteTxBuffer()
{
    if (!m_device.isOpen())
        return;
    m_device.clearError();
    m_device.write(m_buffers.txBuffer.view());
    if (m_lineObserver)
        m_lineObserver->bytesWritten(m_buffers.txBuffer.view());
}

void SerialPort::ReadRxBuffer(std::size_t maxBytes)
{
    if (!m_device.isOpen())
        return;
    m_device.clearError();
    if (m_device.bytesWaiting() == 0)
        return;
    auto &rx = m_buffers.rxBuffer;
    const std::size_t before = rx.size();
    rx.commit(m_device.read(rx.freeSpace(), std::min(maxBytes, rx.room())));
    if (m_lineObserver && rx.size() > before)
        m_lineObserver->bytesRead(rx.view().substr(before));
}

WaitResult SerialPort::waitForBytes(int timeoutMs)
{
    if (!m_device.isOpen())
        return WaitResult::DeviceFailed;
    return m_device.waitForBytes(timeoutMs);
}

} // namespace drova
