// SPDX-License-Identifier: GPL-3.0-or-later
// The whole console without its widgets: the state record and its buffers, the port, and the
// exchange with the controller.
#pragma once

#include "clock.h"
#include "console_state.h"
#include "outcome.h"
#include "port_directory.h"
#include "protocol_bytes.h"
#include "serial_port.h"
#include "window_operations.h"

#include <QObject>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace drova {

enum class Terminator : char {
    Cr = kCarriageReturn,
    Eof = kEndOfFrame,
};

inline constexpr std::string_view kNoAcknowledgment = "keine Quittierung";
inline constexpr std::string_view kMemoryEmptyText = "leer";
inline constexpr std::string_view kMemoryFullText = "voll";
// Follows "COM n" in status panel 7 while the port's device is gone.
inline constexpr std::string_view kPortLostText = "getrennt";
// Follows "COM n" in status panel 7 while the port is not open for another reason.
inline constexpr std::string_view kPortClosedText = "aus";

enum class PortState {
    Open,
    // Its device is gone, and its return awaited.
    Lost,
    Closed,
};
// Status panel 7: "COM n", and the word for a port that is not open.
std::string portPanelText(int32_t portNumber, PortState portState);
// What follows a frame in the echo of status panel 1: "CR" or "EOF".
std::string_view echoLabel(Terminator terminator);

// The whole console without its widgets: the state record and its buffers, the port, and the
// exchange with the controller. Every handler of the window works on one of these; whoever
// wants to know what happens on the line (the wire log, a traffic view) connects to its signals.
class Console : public QObject
{
    Q_OBJECT

public:
    Console(WindowOperations &window, SerialDevice &device, Clock &clock);

    ConsoleState state;
    ConsoleBuffers buffers;
    WindowOperations &window;

    // The device paths of COM1 to COM4.
    void setPortDirectory(const PortDirectory &directory) { m_ports = directory; }
    void setDevicePath(int portNumber, std::string path);
    std::string devicePath(int portNumber) const { return m_ports.devicePath(portNumber); }

    // The port operations on the port that state.portNumber names. Status panel 7 follows.
    void OpenPort();
    void ClosePort();
    void PurgePort() { m_port.PurgePort(); }
    void ReadRxBuffer(std::size_t maxBytes = kMaxReadBytes) { m_port.ReadRxBuffer(maxBytes); }
    WaitResult waitForBytes(int timeoutMs) { return m_port.waitForBytes(timeoutMs); }
    // Whether the port's device is gone and its return awaited.
    bool isAwaitingDevice() const { return m_port.isWatching(); }

    // False when the frame did not go out whole: no port, or the write failed.
    bool SendCommand(std::string_view text, Terminator terminator);
    // Whether SendCommand() first takes what arrived since the last exchange off the line, so
    // that each wait gathers only its own frame's reply. A script runner wants that; the window
    // reads what comes, as it always has.
    void setTakesStaleBytes(bool takes) { m_takesStaleBytes = takes; }
    // Takes the bytes waiting on the line (at most kInputQueueBytes) and announces them with
    // staleBytes(); a memory byte among them sets the memory state as a read would.
    void TakeStaleBytes();
    // Gathers a reply into commandBuffer until a read ends in CR, the reply cap is reached,
    // or the line has been silent for ackTimeout seconds.
    void CollectReply();
    void AwaitAcknowledgment();
    void ShowInput(std::string_view text);

    // What the console takes for the reply that proves a command worked; by default any text
    // of printable characters acknowledges.
    void setReplyRules(ReplyRules rules) { m_replyRules = std::move(rules); }
    const ReplyRules &replyRules() const { return m_replyRules; }
    // The outcome of the exchange that ended last: while exchangeEnded() is emitted, the one
    // that it announces. Every listener reads this one outcome.
    const ExchangeOutcome &lastOutcome() const { return m_lastOutcome; }

    // A wait that follows no send, the wait for the memory-empty byte, ends at this time on
    // the console's clock if nothing has come by then, though its silence is not yet up; the
    // continuous stream bounds it so by its stall limit.
    void setMemoryWaitDeadline(std::optional<int64_t> atMs) { m_memoryWaitDeadline = atMs; }

    // Called every kWaitLookIntervalMs while a reply is awaited, so that what the operator does
    // meanwhile can be seen (the window looks at its input there) and the emergency stop can end
    // the wait; without one a wait sleeps until its end.
    using WaitLook = std::function<void()>;
    static constexpr int kWaitLookIntervalMs = 10;
    void setWaitLook(WaitLook look) { m_waitLook = std::move(look); }
    // The operator's emergency stop: a wait in progress ends at once, ended by ReplyEnd::Stopped,
    // and emergencyStopRequested() tells the handlers and the logs.
    void requestEmergencyStop();

    ReplyEnd lastReplyEnd() const { return m_lastReplyEnd; }
    Clock &clock() { return m_clock; }

    // Status panel 7: the port chosen last, and whether it is open, its device gone, or closed.
    void showPortState();
    // The serial port reports a failed open; the operator is told here, after the panels.
    void showOpenFailure(std::string_view reason);

signals:
    // The arguments own their bytes, so that a queued connection (another thread's listener)
    // does not read buffers the console has moved on from.
    // Every byte that crosses the line, as it is written or read.
    void bytesWritten(std::string bytes);
    void bytesRead(std::string bytes);
    // Bytes that did not go out, with the system's error.
    void writeFailed(std::string bytes, std::string error);
    // How an exchange ended. `frame` is the frame sent last, or the one that could not be sent
    // because no port was open; empty for a wait that follows no send.
    void exchangeEnded(std::string frame, std::string reply, ReplyEnd end, qint64 waitedMs);
    // The system's reason why the port could not be opened, one line.
    void openFailed(std::string reason);
    // The port's device was lost (the port is closed now), or it is back and open again.
    void deviceLost(std::string path, std::string reason);
    void deviceBack(std::string path);
    // Bytes that arrived while the input queue was full were dropped.
    void overrun(qint64 dropped);
    // Bytes that arrived outside any exchange, taken off the line before a frame went out.
    // They are announced here only, never by bytesRead().
    void staleBytes(std::string bytes);
    // The operator asked for the emergency stop: the logs keep it. emergencyStopDue() follows at
    // once, for the handlers that end the mode and send "@S", so that a log has the stop first.
    void emergencyStopRequested();
    void emergencyStopDue();

private:
    // state.portOpen follows the serial port's word on it.
    void takePortOpen();
    void showNotSent(Outcome outcome);
    // Judges the exchange, keeps the frame whose reply is still to come, and announces it.
    void endExchange(std::string frame, std::string reply, ReplyEnd end, int64_t waitedMs);
    // The reply of the command whose wait ended without it came, or cannot come any more.
    void forgetUnansweredFrame() { m_unansweredFrame.clear(); }
    // 0x02 and 0x03 set the memory state and its panel; false for any other byte.
    bool takeMemoryByte(char byte);

    PortDirectory m_ports;
    SerialPort m_port;
    Clock &m_clock;
    ReplyEnd m_lastReplyEnd = ReplyEnd::PortClosed;
    bool m_takesStaleBytes = false;
    std::optional<int64_t> m_memoryWaitDeadline;
    ReplyRules m_replyRules;
    ExchangeOutcome m_lastOutcome;
    // The frame of the last command whose wait ended without its reply: a reply that fits it
    // is a late one.
    std::string m_unansweredFrame;
    WaitLook m_waitLook;
    // A wait is in progress, and the emergency stop has asked it to end.
    bool m_waiting = false;
    bool m_endWait = false;
    // The frame whose reply the next wait gathers; a wait consumes it.
    ByteBuffer<kMaxFrameBytes> m_pendingFrame;
};

// Calls `take(frame, reply, end, waitedMs, outcome)` at the end of every exchange, with the
// outcome that the console gave it. The connection ends with the console.
template<typename Taker>
void onExchangeEnded(Console &console, Taker take)
{
    QObject::connect(
        &console,
        &Console::exchangeEnded,
        &console,
        [&console, take = std::move(take)](
            const std::string &frame, const std::string &reply, ReplyEnd end, qint64 ms) {
            take(frame, reply, end, ms, console.lastOutcome());
        });
}

// Connects a listener's methods of the same names to the console's line, exchange and device
// events and the emergency stop, as the wire log and the traffic window listen. The connections end
// with the console, which must outlive the listener's use of them.
template<typename Listener>
void listenToConsole(Console &console, Listener &listener)
{
    QObject::connect(&console, &Console::bytesWritten, &console, [&listener](const std::string &b) {
        listener.bytesWritten(b);
    });
    QObject::connect(&console, &Console::bytesRead, &console, [&listener](const std::string &b) {
        listener.bytesRead(b);
    });
    onExchangeEnded(console,
                    [&listener](const auto &...ended) { listener.exchangeEnded(ended...); });
    QObject::connect(&console,
                     &Console::deviceLost,
                     &console,
                     [&listener](const std::string &path, const std::string &reason) {
                         listener.deviceLost(path, reason);
                     });
    QObject::connect(&console,
                     &Console::deviceBack,
                     &console,
                     [&listener](const std::string &path) { listener.deviceBack(path); });
    QObject::connect(&console, &Console::overrun, &console, [&listener](qint64 dropped) {
        listener.overrun(dropped);
    });
    // The operator's stop, for a listener that keeps it.
    if constexpr (requires { listener.emergencyStop(); }) {
        QObject::connect(&console, &Console::emergencyStopRequested, &console, [&listener] {
            listener.emergencyStop();
        });
    }
}

} // namespace drova
