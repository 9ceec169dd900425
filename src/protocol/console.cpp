// SPDX-License-Identifier: GPL-3.0-or-later
// The whole console without its widgets: the state record and its buffers, the port, and the
// exchange with the controller.
#include "console.h"

#include "reason_text.h"

#include <QScopedValueRollback>

#include <algorithm>
#include <limits>
#include <string>
#include <utility>

namespace drova {

namespace {

constexpr int64_t kMillisecondsPerSecond = 1000;
constexpr std::string_view kOpenFailureCaption = "F E H L E R";

} // namespace

std::string_view echoLabel(Terminator terminator)
{
    return terminator == Terminator::Cr ? "CR" : "EOF";
}

std::string portPanelText(int32_t portNumber, PortState portState)
{
    std::string text = "COM " + std::to_string(portNumber);
    if (portState != PortState::Open) {
        text += ' ';
        text += portState == PortState::Lost ? kPortLostText : kPortClosedText;
    }
    return text;
}

Console::Console(WindowOperations &window, SerialDevice &device, Clock &clock)
    : window(window)
    , m_port(buffers, device, m_ports)
    , m_clock(clock)
{
    // First of all, so that whoever hears of a failed open, a loss or a return reads the port's
    // state as it is now.
    connect(&m_port, &SerialPort::openFailed, this, &Console::takePortOpen);
    connect(&m_port, &SerialPort::deviceLost, this, &Console::takePortOpen);
    connect(&m_port, &SerialPort::deviceBack, this, &Console::takePortOpen);
    connect(&m_port, &SerialPort::bytesWritten, this, &Console::bytesWritten);
    connect(&m_port, &SerialPort::bytesRead, this, &Console::bytesRead);
    connect(&m_port, &SerialPort::writeFailed, this, &Console::writeFailed);
    connect(&m_port, &SerialPort::openFailed, this, &Console::openFailed);
    connect(&m_port, &SerialPort::overrun, this, &Console::overrun);
    // Before the message box of a failed open, so that the panel does not name the old port; a
    // device missing at the open is watched for as a lost one is, and shown so.
    connect(&m_port, &SerialPort::openFailed, this, &Console::showPortState);
    connect(&m_port, &SerialPort::openFailed, this, &Console::showOpenFailure);
    connect(&m_port, &SerialPort::deviceLost, this, &Console::showPortState);
    connect(&m_port, &SerialPort::deviceBack, this, &Console::showPortState);
    // What was under way on the line that went is not answered on the one that comes back.
    connect(&m_port, &SerialPort::deviceLost, this, &Console::forgetUnansweredFrame);
    connect(&m_port, &SerialPort::deviceLost, this, &Console::deviceLost);
    connect(&m_port, &SerialPort::deviceBack, this, &Console::deviceBack);
}

void Console::setDevicePath(int portNumber, std::string path)
{
    m_ports.setDevicePath(portNumber, std::move(path));
}

void Console::OpenPort()
{
    m_port.OpenPort(state.portNumber);
    takePortOpen();
    showPortState();
}

void Console::ClosePort()
{
    m_port.ClosePort();
    takePortOpen();
    showPortState();
}

void Console::takePortOpen()
{
    state.portOpen = m_port.isOpen() ? 1 : 0;
}

void Console::showOpenFailure(std::string_view reason)
{
    // Windows-1252: 0xF6 is the o with diaeresis.
    const std::string text = "\nSerielle Schnittstelle COM" + std::to_string(state.portNumber)
                             + " kann nicht ge\xF6"
                               "ffnet werden !\n";
    // The reason in the window's German; stderr has it in English.
    window.showMessageBox(kOpenFailureCaption, text, germanReason(reason), MessageIcon::Error);
}

// Whatever the operator reads in the other panels, panel 7 says whether the line is there.
void Console::showPortState()
{
    PortState portState = PortState::Open;
    if (state.portOpen != 1)
        portState = m_port.isWatching() ? PortState::Lost : PortState::Closed;
    window.setStatusPanelText(StatusPanel::Port, portPanelText(state.portNumber, portState));
}

void Console::TakeStaleBytes()
{
    const std::string stale = m_port.TakeWaiting(kInputQueueBytes);
    if (stale.empty())
        return;
    for (const char byte : stale)
        takeMemoryByte(byte);
    // A late reply of the last command that waited in vain came between the exchanges: it
    // answers no later command.
    std::size_t start = 0;
    for (std::size_t cr = stale.find(kCarriageReturn); cr != std::string::npos;
         cr = stale.find(kCarriageReturn, start)) {
        const std::string_view reply = std::string_view(stale).substr(start, cr + 1 - start);
        if (!m_unansweredFrame.empty() && fitsFrame(m_unansweredFrame, reply, m_replyRules))
            forgetUnansweredFrame();
        start = cr + 1;
    }
    emit staleBytes(stale);
}

bool Console::SendCommand(std::string_view text, Terminator terminator)
{
    if (m_takesStaleBytes && state.portOpen == 1)
        TakeStaleBytes();
    if (state.portOpen != 1) {
        std::string frame(text);
        frame += static_cast<char>(terminator);
        endExchange(std::move(frame), {}, ReplyEnd::PortClosed, 0);
        showNotSent(Outcome::PortClosed);
        return false;
    }

    auto &tx = buffers.txBuffer;
    tx.clear();
    tx.append(text);
    tx.append(static_cast<char>(terminator));
    const bool written = m_port.WriteTxBuffer();
    if (state.portOpen != 1) {
        // The device was lost on the write: there is no reply to wait for.
        endExchange(std::string(tx.view()), {}, ReplyEnd::DeviceFailed, 0);
        showNotSent(Outcome::DeviceFailed);
        return false;
    }
    m_pendingFrame.clear();
    m_pendingFrame.append(tx.view());

    auto &display = buffers.displayText;
    display.clear();
    display.append(tx.view());
    display.append(echoLabel(terminator));

    window.setStatusPanelText(StatusPanel::Output, display.view());
    window.setStatusPanelText(StatusPanel::Input, " ");
    window.repaintStatusBar();
    return written;
}

// The answer in panel 3 is an older command's: say that this one went nowhere.
void Console::showNotSent(Outcome outcome)
{
    window.setStatusPanelText(StatusPanel::Input, outcomeLabel(outcome));
    window.repaintStatusBar();
}

void Console::CollectReply()
{
    auto &reply = buffers.commandBuffer;
    auto &rx = buffers.rxBuffer;
    reply.clear();

    const int64_t started = m_clock.milliseconds();
    const int64_t silenceLimitMs = int64_t{state.ackTimeout} * kMillisecondsPerSecond;
    int64_t idleStart = started;
    ReplyEnd end = ReplyEnd::Silence;
    const int64_t deadline = m_pendingFrame.empty() && m_memoryWaitDeadline
                                 ? *m_memoryWaitDeadline
                                 : std::numeric_limits<int64_t>::max();
    const QScopedValueRollback waiting(m_waiting, true);
    m_endWait = false;
    int64_t lookedAt = started;

    for (;;) {
        rx.clear();
        // A read takes only what the reply still has room for; the rest stays queued.
        m_port.ReadRxBuffer(kMaxReplyBytes - reply.size());
        const std::string_view chunk = rx.view();
        if (!chunk.empty()) {
            reply.append(chunk);
            idleStart = m_clock.milliseconds();
        }
        const int64_t now = m_clock.milliseconds();

        if (!chunk.empty()) {
            if (chunk.back() == kCarriageReturn) {
                end = ReplyEnd::CarriageReturn;
                break;
            }
            if (reply.size() >= kMaxReplyBytes) {
                end = ReplyEnd::ReplyCap;
                break;
            }
        }
        // Also while bytes keep coming, so that a talking device cannot hold off the stop.
        if (m_waitLook && now - lookedAt >= kWaitLookIntervalMs) {
            lookedAt = now;
            m_waitLook();
        }
        if (m_endWait) {
            end = ReplyEnd::Stopped;
            break;
        }
        if (!chunk.empty())
            continue;

        const int64_t silentMs = now - idleStart;
        // A reply under way is never cut by the deadline.
        const bool pastDeadline = reply.empty() && now >= deadline;
        if (silentMs >= silenceLimitMs || pastDeadline) {
            end = ReplyEnd::Silence;
            break;
        }
        // Sleep in the device layer until a byte arrives, the silence is up or the deadline.
        int64_t remainingMs = silenceLimitMs - silentMs;
        if (reply.empty())
            remainingMs = std::min(remainingMs, deadline - now);
        if (m_waitLook)
            remainingMs = std::min<int64_t>(remainingMs, kWaitLookIntervalMs - (now - lookedAt));
        remainingMs = std::max<int64_t>(remainingMs, 1);
        if (m_port.waitForBytes(static_cast<int>(remainingMs)) == WaitResult::DeviceFailed) {
            end = ReplyEnd::DeviceFailed;
            break;
        }
    }

    m_lastReplyEnd = end;
    endExchange(std::string(m_pendingFrame.view()),
                std::string(reply.view()),
                end,
                m_clock.milliseconds() - started);
    m_pendingFrame.clear();
}

void Console::endExchange(std::string frame, std::string reply, ReplyEnd end, int64_t waitedMs)
{
    m_lastOutcome = exchangeOutcome(
        frame, reply, end, state.memoryFull == 1, m_unansweredFrame, m_replyRules);
    const Outcome outcome = m_lastOutcome.outcome;
    if (outcome == Outcome::LateReply || outcome == Outcome::DeviceFailed)
        forgetUnansweredFrame();
    // A frame that went out and did not get its own reply leaves it still to come. A wait that
    // followed no frame, or a frame that did not go out, changes nothing of that.
    if (!frame.empty() && outcome != Outcome::PortClosed && outcome != Outcome::DeviceFailed) {
        if (outcome == Outcome::Acknowledged || outcome == Outcome::Refused)
            forgetUnansweredFrame();
        else
            m_unansweredFrame = frame;
    }
    emit exchangeEnded(std::move(frame), std::move(reply), end, waitedMs);
}

void Console::requestEmergencyStop()
{
    m_endWait = m_waiting;
    emit emergencyStopRequested();
    emit emergencyStopDue();
}

void Console::AwaitAcknowledgment()
{
    if (state.portOpen != 1) {
        m_lastReplyEnd = ReplyEnd::PortClosed;
        return;
    }

    window.setStatusPanelText(StatusPanel::Input, "");
    CollectReply();
    const std::string_view reply = buffers.commandBuffer.view();
    if (!reply.empty()) {
        ShowInput(reply);
        return;
    }
    if (state.memoryFull == 0) {
        window.setStatusPanelText(StatusPanel::Input, kNoAcknowledgment);
        window.repaintStatusBar();
    }
}

void Console::ShowInput(std::string_view text)
{
    auto &display = buffers.displayText;
    display.clear();
    for (const char byte : text) {
        if (takeMemoryByte(byte))
            display.append(byte == kMemoryEmptyByte ? '2' : '3');
        else if (byte == kCarriageReturn)
            display.append("CR");
        else
            display.append(byte);
    }
    window.setStatusPanelText(StatusPanel::Input, display.view());
    window.repaintStatusBar();
}

bool Console::takeMemoryByte(char byte)
{
    if (byte != kMemoryEmptyByte && byte != kMemoryFullByte)
        return false;
    const bool full = byte == kMemoryFullByte;
    state.memoryFull = full ? 1 : 0;
    window.setStatusPanelText(StatusPanel::Memory, full ? kMemoryFullText : kMemoryEmptyText);
    return true;
}

} // namespace drova
