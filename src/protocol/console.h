#pragma once

#include "clock.h"
#include "console_state.h"
#include "port_directory.h"
#include "serial_port.h"
#include "window_operations.h"

#include <cstdint>
#include <string_view>

namespace drova {

enum class Terminator : char {
    Cr = 0x0D,
    Eof = 0x01,
};

inline constexpr char kCarriageReturn = 0x0D;
inline constexpr char kMemoryEmptyByte = 0x02;
inline constexpr char kMemoryFullByte = 0x03;

inline constexpr std::string_view kNoAcknowledgment = "keine Quittierung";
inline constexpr std::string_view kMemoryEmptyText = "leer";
inline constexpr std::string_view kMemoryFullText = "voll";

// How a reply wait ended.
enum class ReplyEnd {
    CarriageReturn,
    Silence,
    ReplyCap,
    DeviceFailed,
    PortClosed,
};

// Sees how each exchange ended (the wire log). `frame` is the frame sent last, or the one that
// could not be sent because no port was open; empty for a wait that follows no send.
class ExchangeObserver
{
public:
    virtual ~ExchangeObserver() = default;
    virtual void
    exchangeEnded(std::string_view frame, std::string_view reply, ReplyEnd end, int64_t waitedMs)
        = 0;
};

// The whole console without its widgets: the state record and its buffers, the port, and the
// exchange with the controller. Every handler of the window works on one of these.
class Console
{
public:
    Console(WindowOperations &window, SerialDevice &device, Clock &clock);

    Console(const Console &) = delete;
    Console &operator=(const Console &) = delete;

    ConsoleState state;
    ConsoleBuffers buffers;
    PortDirectory ports;
    SerialPort port;
    WindowOperations &window;

    void SendCommand(std::string_view text, Terminator terminator);
    // Gathers a reply into commandBuffer until a read ends in CR, the reply cap is reached,
    // or the line has been silent for ackTimeout seconds.
    void CollectReply();
    void AwaitAcknowledgment();
    void ShowInput(std::string_view text);

    ReplyEnd lastReplyEnd() const { return m_lastReplyEnd; }
    void setObserver(ExchangeObserver *observer) { m_observer = observer; }
    ExchangeObserver *observer() const { return m_observer; }
    Clock &clock() { return m_clock; }

private:
    Clock &m_clock;
    ExchangeObserver *m_observer = nullptr;
    ReplyEnd m_lastReplyEnd = ReplyEnd::PortClosed;
    // The frame whose reply the next wait gathers; a wait consumes it.
    ByteBuffer<kMaxFrameBytes> m_pendingFrame;
};

} // namespace drova
