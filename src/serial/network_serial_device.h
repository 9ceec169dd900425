// SPDX-License-Identifier: GPL-3.0-or-later
// A serial line on the network: RFC 2217 or raw TCP, on Qt Network.
#pragma once

#include "network_address.h"
#include "queued_device.h"
#include "telnet.h"

#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QTcpSocket>
#include <QTimer>

#include <functional>
#include <optional>
#include <set>
#include <string>

namespace drova {

// How long a network line's open may take, in ms: the connection, and each answer of the
// server's Telnet negotiation and line settings.
inline constexpr int kNetworkConnectTimeoutMs = 3000;
inline constexpr int kNetworkAnswerTimeoutMs = 2000;
// DTR, RTS and flow control are acknowledged by a server that can set them; one that cannot (a
// pseudo-terminal behind it has no modem lines) never answers, and is told of after this long.
inline constexpr int kControlAnswerWaitMs = 1000;
// A connection that carries nothing is probed by TCP keep-alive after this many seconds, every
// interval, and counted lost after that many probes went unanswered; written bytes that go
// unacknowledged as long are a loss too.
inline constexpr int kKeepAliveIdleSeconds = 5;
inline constexpr int kKeepAliveIntervalSeconds = 2;
inline constexpr int kKeepAliveProbes = 3;
inline constexpr int kKeepAliveLimitSeconds
    = kKeepAliveIdleSeconds + kKeepAliveIntervalSeconds * kKeepAliveProbes;

// A serial line served over TCP: "rfc2217://HOST:PORT" is Telnet with the COM-PORT-OPTION, whose
// server sets the line as the console asks and answers what it set; "tcp://HOST:PORT" is raw
// bytes on a line the server has set. Frames go out at once (no Nagle), arrivals move into an
// input queue of kInputQueueBytes, and a connection refused, reset, closed or silent past the
// keep-alive is a lost device as a pulled cable is.
class NetworkSerialDevice final : public QueuedDevice
{
    Q_OBJECT

public:
    // Receives what the operator should know that is no failure, one line each.
    using NoteSink = std::function<void(const std::string &note)>;

    explicit NetworkSerialDevice(NoteSink notes = {});
    ~NetworkSerialDevice() override;

    bool open(const std::string &path, std::string &reason) override;
    void beginOpen(const std::string &path) override;
    void close() override;
    bool isOpen() const override { return m_phase == Phase::Open; }
    bool readLineSettings(LineSettings &settings) override;
    void writeLineSettings(const LineSettings &settings) override;
    void clearError() override {}
    std::size_t bytesWaiting() override;
    bool write(std::string_view bytes, std::string &error) override;
    void purge() override;
    WaitResult waitForBytes(int timeoutMs) override;

    // The open connection's socket, for a look at its options; -1 while closed.
    qintptr socketDescriptor() const { return m_socket.socketDescriptor(); }

private:
    enum class Phase { Closed, Connecting, Negotiating, Open };

    // The server's answers to the line settings asked for last.
    struct Answers
    {
        std::optional<uint32_t> baudRate;
        std::optional<uint8_t> dataSize;
        std::optional<uint8_t> parity;
        std::optional<uint8_t> stopSize;
        std::optional<uint8_t> flowControl;
        std::optional<uint8_t> dtr;
        std::optional<uint8_t> rts;

        bool essentialsIn() const { return baudRate && dataSize && parity && stopSize; }
        bool controlsIn() const { return flowControl && dtr && rts; }
    };

    bool start(const std::string &path, bool inBackground, std::string &reason);
    void connected();
    void takeArrivals();
    void socketFailed(QAbstractSocket::SocketError error);
    void deadlinePassed();
    void negotiated();
    void finishOpen(bool opened, const std::string &why);
    void take(const telnet::Command &command);
    void takeAnswer(uint8_t code, std::string_view value);
    void sendNow(const std::string &bytes);
    void closeSocket();
    // A loss noticed inside a call: the connection closes at once.
    bool failedInCall();
    void noteControls();
    std::string describeFailure(QAbstractSocket::SocketError error) const;
    bool isRfc2217() const { return m_address.protocol == NetworkAddress::Protocol::Rfc2217; }
    std::string named(const std::string &text) const { return m_address.url() + ": " + text; }

    QTcpSocket m_socket;
    NoteSink m_notes;
    NetworkAddress m_address;
    Phase m_phase = Phase::Closed;
    // The open was begun by beginOpen(): its end is told by openFinished().
    bool m_inBackground = false;
    QDeadlineTimer m_phaseDeadline;
    QTimer m_phaseTimer;
    QElapsedTimer m_connectClock;
    std::optional<telnet::Negotiation> m_negotiation;
    telnet::Decoder m_decoder;
    // Data received while the open is not done: the server's words when it refuses.
    std::string m_earlyData;
    bool m_consoleSpoke = false;
    std::string m_openFailure;
    // The connection failed between calls; the next call or the event loop closes it.
    bool m_lost = false;
    LineSettings m_settings;
    LineSettings m_asked;
    Answers m_answers;
    QTimer m_controlWait;
    // Lines whose missing control answers were told of already: once is enough.
    std::set<std::string> m_noted;
};

} // namespace drova
