#pragma once

#include "console_state.h"
#include "port_directory.h"
#include "serial_device.h"
#include "window_operations.h"

#include <functional>
#include <string>
#include <string_view>

namespace drova {

// The controller's line: 19200 baud, 8 data bits, no parity, one stop bit, DTR and RTS off.
inline constexpr int32_t kControllerBaudRate = 19200;
inline constexpr int kControllerDataBits = 8;

// Sees every byte that crosses the line, as it is written or read.
class LineObserver
{
public:
    virtual ~LineObserver() = default;
    virtual void bytesWritten(std::string_view bytes) = 0;
    virtual void bytesRead(std::string_view bytes) = 0;
};

// The console's only contact with the serial device: the five port operations, acting on the
// console state (portNumber, portOpen) and its rxBuffer and txBuffer.
class SerialPort
{
public:
    SerialPort(ConsoleState &state,
               ConsoleBuffers &buffers,
               SerialDevice &device,
               const PortDirectory &directory,
               WindowOperations &window);

    void OpenPort();
    void ClosePort();
    void PurgePort();
    void WriteTxBuffer();
    // Reads the waiting bytes, at most `maxBytes` (and never more than rxBuffer holds).
    void ReadRxBuffer(std::size_t maxBytes = kMaxReadBytes);

    // The exchange's wait: blocks until a byte waits, the time is up, or the device fails.
    WaitResult waitForBytes(int timeoutMs);

    // Receives the system's reason for a failed open, one line (the program writes it to
    // stderr); none by default.
    void setOpenFailureReporter(std::function<void(const std::string &)> reporter);

    static std::string openFailureMessage(int32_t portNumber);

    void setLineObserver(LineObserver *observer) { m_lineObserver = observer; }

private:
    ConsoleState &m_state;
    ConsoleBuffers &m_buffers;
    SerialDevice &m_device;
    const PortDirectory &m_directory;
    WindowOperations &m_window;
    std::function<void(const std::string &)> m_reportOpenFailure;
    LineObserver *m_lineObserver = nullptr;
};

} // namespace drova
