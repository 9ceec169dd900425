// SPDX-License-Identifier: GPL-3.0-or-later
// A serial line on the network (RFC 2217, raw TCP, Telnet): the connection, its opening and
// closing, and the bytes both ways.
#include "network_serial_device.h"

#include "reason_text.h"

#include <algorithm>
#include <array>
#include <string_view>
#include <utility>

#ifdef Q_OS_LINUX
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#endif

namespace drova {

namespace {

// A write to a server that takes nothing gives up after this long, as a stalled local line does.
constexpr int kServerWriteTimeoutMs = 2000;
// A raw line's server that refuses a second client says so and closes at once: the open waits
// for that this many times the connection's set-up time, within the bounds below.
constexpr int kRefusalGraceFactor = 3;
constexpr int kMinRefusalGraceMs = 50;
constexpr int kMaxRefusalGraceMs = 1000;
// What a server says before the console's first byte is kept up to this much, to be quoted
// when it closes the connection (ser2net's "Port already in use").
constexpr std::size_t kMaxEarlyData = 200;
constexpr std::size_t kMaxQuotedChars = 80;
constexpr int kMillisecondsPerSecond = 1000;

using namespace telnet;

// The server's words, printable, on one line.
std::string quotedServerWords(std::string_view bytes)
{
    std::string text;
    for (const char byte : bytes) {
        if (byte == '\r' || byte == '\n')
            text += ' ';
        else if (byte >= ' ' && byte <= '~')
            text += byte;
        else
            text += '?';
    }
    const auto first = text.find_first_not_of(' ');
    if (first == std::string::npos)
        return {};
    text = text.substr(first, text.find_last_not_of(' ') - first + 1);
    if (text.size() > kMaxQuotedChars) {
        text.resize(kMaxQuotedChars);
        text += "...";
    }
    return std::string(1, '"').append(text).append(1, '"');
}

// TCP keep-alive on the connection, so that a server that is gone without a word (its host down,
// its network cut) is noticed while the console idles, with no probe in the data.
void armKeepAlive(QTcpSocket &socket)
{
    socket.setSocketOption(QAbstractSocket::KeepAliveOption, 1);
#ifdef Q_OS_LINUX
    const auto fd = static_cast<int>(socket.socketDescriptor());
    const int idle = kKeepAliveIdleSeconds;
    const int interval = kKeepAliveIntervalSeconds;
    const int probes = kKeepAliveProbes;
    const unsigned int userTimeoutMs = kKeepAliveLimitSeconds * kMillisecondsPerSecond;
    ::setsockopt(fd, IPPROTO_TCP, TCP_KEEPIDLE, &idle, sizeof idle);
    ::setsockopt(fd, IPPROTO_TCP, TCP_KEEPINTVL, &interval, sizeof interval);
    ::setsockopt(fd, IPPROTO_TCP, TCP_KEEPCNT, &probes, sizeof probes);
    ::setsockopt(fd, IPPROTO_TCP, TCP_USER_TIMEOUT, &userTimeoutMs, sizeof userTimeoutMs);
#endif
}

// A server that holds back a small send until the last is acknowledged (Nagle's algorithm, on
// in ser2net unless its accepter says nodelay) would wait for the delayed acknowledgment, some
// 40 ms, before a reply's last byte: the arrival is acknowledged at once instead. The system
// takes this back after a while, so it is asked after every arrival.
void acknowledgeAtOnce([[maybe_unused]] QTcpSocket &socket)
{
#ifdef Q_OS_LINUX
    const int on = 1;
    ::setsockopt(
        static_cast<int>(socket.socketDescriptor()), IPPROTO_TCP, TCP_QUICKACK, &on, sizeof on);
#endif
}

} // namespace

NetworkSerialDevice::NetworkSerialDevice(NoteSink notes)
    : m_notes(std::move(notes))
{
    m_phaseTimer.setSingleShot(true);
    m_controlWait.setSingleShot(true);
    m_controlWait.setInterval(kControlAnswerWaitMs);
    connect(&m_phaseTimer, &QTimer::timeout, this, &NetworkSerialDevice::deadlinePassed);
    connect(&m_controlWait, &QTimer::timeout, this, &NetworkSerialDevice::noteControls);
    connect(&m_socket, &QTcpSocket::connected, this, &NetworkSerialDevice::connected);
    connect(&m_socket, &QTcpSocket::readyRead, this, &NetworkSerialDevice::takeArrivals);
    connect(&m_socket, &QTcpSocket::errorOccurred, this, &NetworkSerialDevice::socketFailed);
    connect(&m_socket, &QTcpSocket::disconnected, this, [this] {
        socketFailed(QAbstractSocket::RemoteHostClosedError);
    });
}

NetworkSerialDevice::~NetworkSerialDevice()
{
    closeSocket();
}

bool NetworkSerialDevice::start(const std::string &path, bool inBackground, std::string &reason)
{
    close();
    m_inBackground = inBackground;
    m_foundNothing = false;
    m_lost = false;
    m_earlyData.clear();
    m_consoleSpoke = false;
    m_openFailure.clear();
    m_decoder.reset();
    m_negotiation.reset();
    m_settings = {};
    const auto address = NetworkAddress::parse(path, reason);
    if (!address)
        return false;
    m_address = *address;
    m_phase = Phase::Connecting;
    m_connectClock.start();
    m_phaseDeadline.setRemainingTime(kNetworkConnectTimeoutMs);
    m_phaseTimer.start(kNetworkConnectTimeoutMs);
    m_socket.connectToHost(m_address.host, m_address.port);
    return true;
}

bool NetworkSerialDevice::open(const std::string &path, std::string &reason)
{
    if (!start(path, false, reason))
        return false;
    while (m_phase == Phase::Connecting || m_phase == Phase::Negotiating) {
        const qint64 left = m_phaseDeadline.remainingTime();
        if (left <= 0) {
            deadlinePassed();
            continue;
        }
        if (m_phase == Phase::Connecting) {
            if (!m_socket.waitForConnected(static_cast<int>(left)) && m_phase == Phase::Connecting
                && m_socket.state() == QAbstractSocket::UnconnectedState) {
                socketFailed(m_socket.error());
            }
        } else if (m_socket.waitForReadyRead(static_cast<int>(left))) {
            takeArrivals();
        } else if (m_phase == Phase::Negotiating
                   && m_socket.state() != QAbstractSocket::ConnectedState) {
            socketFailed(QAbstractSocket::RemoteHostClosedError);
        }
    }
    reason = m_openFailure;
    return isOpen();
}

void NetworkSerialDevice::beginOpen(const std::string &path)
{
    std::string reason;
    if (!start(path, true, reason))
        finishOpen(false, reason);
}

void NetworkSerialDevice::connected()
{
    if (m_phase != Phase::Connecting)
        return;
    // A frame goes out at once instead of waiting for the acknowledgment of the last one.
    m_socket.setSocketOption(QAbstractSocket::LowDelayOption, 1);
    armKeepAlive(m_socket);
    m_phase = Phase::Negotiating;
    int waitMs = kNetworkAnswerTimeoutMs;
    if (isRfc2217()) {
        m_negotiation.emplace(std::vector<uint8_t>{kBinary, kComPortOption, kSuppressGoAhead},
                              std::vector<uint8_t>{kBinary, kSuppressGoAhead});
        sendNow(m_negotiation->start());
    } else {
        waitMs = std::clamp(static_cast<int>(m_connectClock.elapsed()) * kRefusalGraceFactor,
                            kMinRefusalGraceMs,
                            kMaxRefusalGraceMs);
    }
    m_phaseDeadline.setRemainingTime(waitMs);
    m_phaseTimer.start(waitMs);
    takeArrivals();
}

void NetworkSerialDevice::takeArrivals()
{
    if (m_phase == Phase::Closed || m_phase == Phase::Connecting)
        return;
    const QByteArray bytes = m_socket.readAll();
    if (bytes.isEmpty())
        return;
    acknowledgeAtOnce(m_socket);
    std::string data;
    std::vector<Command> commands;
    if (isRfc2217()) {
        m_decoder.feed(
            std::string_view(bytes.constData(), std::size_t(bytes.size())), data, commands);
    } else {
        data.assign(bytes.constData(), std::size_t(bytes.size()));
    }
    if (!m_consoleSpoke && m_earlyData.size() < kMaxEarlyData)
        m_earlyData += data.substr(0, kMaxEarlyData - m_earlyData.size());
    m_queue.append(data.data(), data.size());
    // Answered after the data is kept: an answer to a server that has gone ends the open, and
    // its last words belong to the reason.
    for (const Command &command : commands) {
        take(command);
        if (m_phase == Phase::Closed)
            return;
    }
    if (m_phase == Phase::Negotiating && isRfc2217())
        negotiated();
}

void NetworkSerialDevice::take(const Command &command)
{
    if (!m_negotiation)
        return;
    if (command.kind == Command::Kind::Subnegotiation) {
        if (command.option == kComPortOption && !command.payload.empty()) {
            takeAnswer(static_cast<uint8_t>(command.payload.front()),
                       std::string_view(command.payload).substr(1));
        }
        return;
    }
    sendNow(m_negotiation->take(command));
}

void NetworkSerialDevice::negotiated()
{
    if (m_negotiation->refused(kComPortOption)) {
        finishOpen(false, named(reason::kNoRfc2217.text()));
    } else if (m_negotiation->refused(kBinary)) {
        finishOpen(false, named(reason::kNoBinary.text()));
    } else if (m_negotiation->weDo(kComPortOption) && m_negotiation->weDo(kBinary)
               && m_negotiation->theyDo(kBinary)) {
        finishOpen(true, {});
    }
}

void NetworkSerialDevice::deadlinePassed()
{
    switch (m_phase) {
    case Phase::Connecting:
        finishOpen(
            false,
            named(reason::kNoAnswer.text() + std::to_string(kNetworkConnectTimeoutMs) + " ms"));
        break;
    case Phase::Negotiating:
        if (isRfc2217()) {
            finishOpen(false,
                       named(reason::kNoNegotiation.text() + std::to_string(kNetworkAnswerTimeoutMs)
                             + reason::kRawLineHint.text()));
        } else {
            finishOpen(true, {});
        }
        break;
    case Phase::Closed:
    case Phase::Open:
        break;
    }
}

std::string NetworkSerialDevice::describeFailure(QAbstractSocket::SocketError error) const
{
    switch (error) {
    case QAbstractSocket::ConnectionRefusedError:
        return reason::kRefused.text();
    case QAbstractSocket::HostNotFoundError:
        return reason::kNoSuchHost.text() + m_address.host.toStdString()
               + reason::kDoesNotResolve.text();
    case QAbstractSocket::RemoteHostClosedError: {
        std::string text
            = m_phase == Phase::Open ? reason::kClosed.text() : reason::kClosedAtOnce.text();
        if (const std::string words = quotedServerWords(m_earlyData); !words.empty())
            text += " (" + words + ")";
        return text;
    }
    case QAbstractSocket::SocketTimeoutError:
        return reason::kNoAnswer.text() + std::to_string(kNetworkConnectTimeoutMs) + " ms";
    case QAbstractSocket::NetworkError:
        if (m_phase != Phase::Open)
            return reason::kUnreachable.text() + m_socket.errorString().toStdString() + ")";
        break;
    default:
        break;
    }
    return m_socket.errorString().toStdString();
}

void NetworkSerialDevice::socketFailed(QAbstractSocket::SocketError error)
{
    // A wait that timed out, or a read that would have blocked, leaves the connection as it
    // was: the phase's own deadline decides.
    if ((error == QAbstractSocket::SocketTimeoutError || error == QAbstractSocket::TemporaryError)
        && m_socket.state() != QAbstractSocket::UnconnectedState) {
        return;
    }
    // The server's last words, before it went, belong to what it said.
    if (m_socket.bytesAvailable() > 0)
        takeArrivals();
    switch (m_phase) {
    case Phase::Closed:
        return;
    case Phase::Connecting:
    case Phase::Negotiating:
        m_foundNothing = error == QAbstractSocket::ConnectionRefusedError;
        finishOpen(false, named(describeFailure(error)));
        return;
    case Phase::Open:
        break;
    }
    if (m_lost)
        return;
    m_lost = true;
    // Qt is still inside its notification: the connection closes once it has returned, unless
    // a call notices the loss first.
    failAfterReturn(describeFailure(error));
}

void NetworkSerialDevice::finishOpen(bool opened, const std::string &why)
{
    m_phaseTimer.stop();
    const bool inBackground = std::exchange(m_inBackground, false);
    if (opened) {
        m_phase = Phase::Open;
        m_openFailure.clear();
    } else {
        m_openFailure = why;
        m_lastError = why;
        closeSocket();
    }
    if (!inBackground)
        return;
    // Told once the caller (or Qt's notification) has returned, so that the listener may use the
    // device at once.
    const quint64 opening = m_opening;
    QMetaObject::invokeMethod(
        this,
        [this, opening, opened, why] {
            if (opening == m_opening)
                emit openFinished(opened, why);
        },
        Qt::QueuedConnection);
}

void NetworkSerialDevice::sendNow(const std::string &bytes)
{
    if (bytes.empty())
        return;
    m_socket.write(bytes.data(), static_cast<qint64>(bytes.size()));
    m_socket.flush();
}

void NetworkSerialDevice::closeSocket()
{
    // First: whatever the socket reports while it closes belongs to no open.
    noteClosed();
    m_phase = Phase::Closed;
    m_inBackground = false;
    m_phaseTimer.stop();
    m_controlWait.stop();
    m_socket.abort();
}

void NetworkSerialDevice::close()
{
    closeSocket();
}

bool NetworkSerialDevice::failedInCall()
{
    if (m_phase != Phase::Open)
        return true;
    if (!m_lost && m_socket.state() != QAbstractSocket::ConnectedState) {
        m_lost = true;
        m_lastError = describeFailure(QAbstractSocket::RemoteHostClosedError);
    }
    if (!m_lost)
        return false;
    closeSocket();
    return true;
}

std::size_t NetworkSerialDevice::bytesWaiting()
{
    if (failedInCall())
        return 0;
    if (m_queue.isEmpty()) {
        // Moves what the system holds into the queue without waiting.
        if (m_socket.bytesAvailable() > 0 || m_socket.waitForReadyRead(0))
            takeArrivals();
        if (failedInCall())
            return 0;
    }
    return m_queue.size();
}

bool NetworkSerialDevice::write(std::string_view bytes, std::string &error)
{
    if (!isOpen()) {
        error = "the port is not open";
        return false;
    }
    if (failedInCall()) {
        error = m_lastError;
        return false;
    }
    if (bytes.empty())
        return true;
    // From the console's first byte on, what the server says is the controller's.
    m_consoleSpoke = true;
    const std::string encoded = isRfc2217() ? escape(bytes) : std::string(bytes);
    bool written = m_socket.write(encoded.data(), static_cast<qint64>(encoded.size()))
                   == static_cast<qint64>(encoded.size());
    const QDeadlineTimer deadline(kServerWriteTimeoutMs);
    while (written && m_socket.bytesToWrite() > 0 && !deadline.hasExpired())
        written = m_socket.waitForBytesWritten(static_cast<int>(deadline.remainingTime()));
    if (failedInCall()) {
        error = m_lastError;
        return false;
    }
    if (written && m_socket.bytesToWrite() == 0)
        return true;
    error = "the server took nothing for " + std::to_string(kServerWriteTimeoutMs) + " ms";
    return false;
}

WaitResult NetworkSerialDevice::waitForBytes(int timeoutMs)
{
    if (failedInCall())
        return WaitResult::DeviceFailed;
    if (m_queue.isEmpty() && m_socket.bytesAvailable() > 0)
        takeArrivals();
    const QDeadlineTimer deadline(std::max(timeoutMs, 0));
    while (m_queue.isEmpty()) {
        if (m_socket.waitForReadyRead(static_cast<int>(deadline.remainingTime())))
            takeArrivals();
        if (failedInCall())
            return WaitResult::DeviceFailed;
        if (m_queue.isEmpty() && deadline.hasExpired())
            return WaitResult::TimedOut;
    }
    return WaitResult::BytesArrived;
}

} // namespace drova
