// SPDX-License-Identifier: GPL-3.0-or-later
// The interface of a serial device, as the console's port uses it.
#pragma once

#include <QObject>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace drova {

enum class Parity { None, Even, Odd, Mark, Space };
enum class StopBits { One, OneAndHalf, Two };

struct LineSettings
{
    int32_t baudRate = 0;
    int dataBits = 0;
    Parity parity = Parity::None;
    StopBits stopBits = StopBits::One;
    bool dtrOn = false;
    bool rtsOn = false;
};

enum class WaitResult {
    BytesArrived,
    TimedOut,
    // The device failed (it vanished, or it reports an error): no bytes will come.
    DeviceFailed,
};

// Bytes that arrive while nobody reads are held up to this many, as a serial driver's input
// queue holds them: the oldest are kept, what overflows is dropped and counted.
inline constexpr std::size_t kInputQueueBytes = 4096;

// The serial device layer underneath the port operations. One object serves one device at a
// time and can be reopened on another. A device that fails while open (hang-up, read or write
// error, node gone) closes itself: after a call, !isOpen() means it was lost, and lastError()
// says why; a failure noticed between calls is announced by failed().
class SerialDevice : public QObject
{
    Q_OBJECT

public:
    ~SerialDevice() override = default;

    // Opens the device exclusively for reading and writing; never creates it. On failure
    // `reason` says why, in words an operator can act on.
    virtual bool open(const std::string &path, std::string &reason) = 0;
    // Starts an open that may take a while (a line on the network) and returns at once;
    // openFinished() tells how it went, always after this call has returned. close() abandons
    // it. The default opens at once.
    virtual void beginOpen(const std::string &path);
    // Whether the last failed open found nothing there yet (no such device node, a connection
    // refused): a device that may still come, worth watching for.
    virtual bool foundNothing() const { return false; }
    virtual void close() = 0;
    virtual bool isOpen() const = 0;

    // Reads the device's current line settings; false when they cannot be read.
    virtual bool readLineSettings(LineSettings &settings) = 0;
    // Applies a complete set; failures (a pseudo-terminal has no modem lines) are not reported.
    // A device that cannot be used with the set at all (a server that refuses the speed) closes
    // itself, and lastError() says why.
    virtual void writeLineSettings(const LineSettings &settings) = 0;

    // Clears a pending line error so that reading and writing go on.
    virtual void clearError() = 0;
    // Bytes received and waiting to be read; never waits.
    virtual std::size_t bytesWaiting() = 0;
    // Takes at most `maxBytes` of the waiting bytes; never waits for more.
    virtual std::size_t read(char *destination, std::size_t maxBytes) = 0;
    // Returns when the device has taken all bytes; false with `error` when it has not.
    virtual bool write(std::string_view bytes, std::string &error) = 0;
    // Discards both queues and aborts pending transfers.
    virtual void purge() = 0;
    // Blocks until a byte is waiting, the time is up, or the device fails.
    virtual WaitResult waitForBytes(int timeoutMs) = 0;
    // Why the device failed last, in the system's words.
    virtual std::string lastError() const = 0;

signals:
    // How an open begun by beginOpen() went; `reason` says why it failed.
    void openFinished(bool opened, const std::string &reason);
    // The open device failed between calls and has closed itself.
    void failed(const std::string &reason);
    // The input queue overflowed: `dropped` bytes were lost, reported once per overrun.
    void overrun(qint64 dropped);
};

} // namespace drova
