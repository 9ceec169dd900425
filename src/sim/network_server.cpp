// SPDX-License-Identifier: GPL-3.0-or-later
// Serves a simulated controller over TCP, as RFC 2217 or raw bytes.
#include "network_server.h"

#include "descriptors.h"
#include "log_format.h"

#include <array>

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

namespace drova {

namespace {

// How many connections the kernel queues before accept(); those beyond the first client are still
// accepted, told the line is in use, and closed.
constexpr int kBacklog = 4;
constexpr char kSignatureText[] = "drova-sim";
// The data sizes a client may set. A value outside this range keeps the size already set, and each
// fresh client starts at the largest.
constexpr uint8_t kSmallestDataSize = 5;
constexpr uint8_t kLargestDataSize = 8;
// Control values that only ask for a setting. The answer repeats that setting and changes nothing.
constexpr uint8_t kRequestFlowControl = 0;
constexpr uint8_t kRequestDtr = 7;
constexpr uint8_t kRequestRts = 10;

using namespace telnet;

// "ADDRESS:PORT" of a peer, as the log names it.
std::string peerName(const sockaddr_storage &peer)
{
    std::array<char, NI_MAXHOST> host{};
    std::array<char, NI_MAXSERV> port{};
    // Numeric forms only, so naming a peer never waits on a name lookup. A failure names the peer
    // "?".
    if (::getnameinfo(reinterpret_cast<const sockaddr *>(&peer),
                      sizeof peer,
                      host.data(),
                      host.size(),
                      port.data(),
                      port.size(),
                      NI_NUMERICHOST | NI_NUMERICSERV)
        != 0) {
        return "?";
    }
    const std::string shownHost = peer.ss_family == AF_INET6 ? '[' + std::string(host.data()) + ']'
                                                             : std::string(host.data());
    return shownHost + ':' + port.data();
}

// The port the socket is bound to, or 0 when it cannot be read. When port 0 was asked for, this is
// the port the system chose.
uint16_t portOf(int fd)
{
    sockaddr_storage bound{};
    socklen_t size = sizeof bound;
    if (::getsockname(fd, reinterpret_cast<sockaddr *>(&bound), &size) != 0)
        return 0;
    // IPv4 and IPv6 addresses keep their ports at different places, so the family picks the cast.
    if (bound.ss_family == AF_INET6)
        return ntohs(reinterpret_cast<const sockaddr_in6 *>(&bound)->sin6_port);
    return ntohs(reinterpret_cast<const sockaddr_in *>(&bound)->sin_port);
}

// One raw byte, as a COM-PORT-OPTION answer carries a setting.
std::string byteValue(uint8_t value)
{
    return std::string(1, static_cast<char>(value));
}

} // namespace

NetworkServer::NetworkServer(NetworkAddress address, SimulatorOptions options)
    : LineServer(std::move(options))
    , m_address(std::move(address))
{}

NetworkServer::~NetworkServer()
{
    // Stopping here joins the thread while this class's overrides of closeLine() and the members
    // they close are still in place.
    stop();
}

std::string NetworkServer::address() const
{
    // Any thread may ask, while openLine() on the server's thread rewrites the port.
    const std::lock_guard lock(m_mutex);
    return m_address.url();
}

bool NetworkServer::openLine()
{
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    // The port is always a number, so no service lookup is made.
    hints.ai_flags = AI_PASSIVE | AI_NUMERICSERV;
    addrinfo *found = nullptr;
    const std::string host = m_address.host.toStdString();
    const std::string port = std::to_string(m_address.port);
    if (const int status = ::getaddrinfo(host.c_str(), port.c_str(), &hints, &found); status != 0) {
        m_error = "--listen: " + host + ": " + ::gai_strerror(status);
        return false;
    }
    int fd = -1;
    // The loop stops at the first candidate that gets a socket, binds and listens. Each failure
    // closes its socket, and m_error keeps the last failure's reason.
    for (const addrinfo *candidate = found; candidate && fd < 0; candidate = candidate->ai_next) {
        fd = ::socket(candidate->ai_family, candidate->ai_socktype, candidate->ai_protocol);
        if (fd < 0)
            continue;
        // The port is taken again at once when the line comes back, or the simulator restarts.
        const int on = 1;
        ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        // The listening socket never blocks, so an accept() whose connection already went away
        // returns at once.
        if (!setServerFlags(fd) || ::bind(fd, candidate->ai_addr, candidate->ai_addrlen) != 0
            || ::listen(fd, kBacklog) != 0) {
            m_error = systemError("--listen: " + m_address.url());
            ::close(fd);
            fd = -1;
        }
    }
    ::freeaddrinfo(found);
    if (fd < 0)
        return false;
    const std::lock_guard lock(m_mutex);
    m_listen = fd;
    // With port 0 asked, this keeps the port the system chose. address() then reports it, and a
    // line reopened after a drop binds the same port again.
    m_address.port = portOf(fd);
    return true;
}

void NetworkServer::closeLine()
{
    // Dropping the line takes the connected client with it.
    closeClient();
    if (m_listen >= 0)
        ::close(m_listen);
    m_listen = -1;
}

void NetworkServer::closeClient()
{
    if (m_client >= 0)
        ::close(m_client);
    m_client = -1;
    m_negotiation.reset();
}

void NetworkServer::logClient(std::string_view what) const
{
    log(logTimestamp() + " client \"" + m_peer + "\" " + std::string(what));
}

std::optional<std::string> NetworkServer::acceptClient()
{
    sockaddr_storage peer{};
    socklen_t size = sizeof peer;
    // This fails when the announced connection is already gone. The poll simply goes on.
    const int fd = ::accept(m_listen, reinterpret_cast<sockaddr *>(&peer), &size);
    if (fd < 0)
        return std::nullopt;
    const std::string who = peerName(peer);
    // The second client is accepted only to be told the line is in use. MSG_NOSIGNAL keeps a
    // client that has already gone from raising SIGPIPE.
    if (m_client >= 0) {
        ::send(fd, kInUseText.data(), kInUseText.size(), MSG_NOSIGNAL);
        ::close(fd);
        log(logTimestamp() + " client \"" + who + "\" refused: one client at a time");
        notice("refused a second client, " + who + ": one client at a time");
        return std::nullopt;
    }
    if (!setServerFlags(fd)) {
        notice(systemError("client " + who));
        ::close(fd);
        return std::nullopt;
    }
    m_client = fd;
    m_peer = who;
    // An answer goes out at once, as it would on a serial line.
    const int on = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    logClient("connected");
    // Raw TCP returns an empty greeting rather than nullopt, so the server still drops what was
    // pending for an earlier client.
    if (!isRfc2217())
        return std::string();
    // Each client starts from a fresh decoder and the line's defaults, with nothing kept from the
    // client before.
    m_decoder.reset();
    m_negotiation.emplace(std::vector<uint8_t>{kBinary, kSuppressGoAhead},
                          std::vector<uint8_t>{kBinary, kComPortOption, kSuppressGoAhead});
    // The baud rate starts at --line-rate when given, else at the default.
    m_baudRate = static_cast<uint32_t>(options().lineRateBaud > 0 ? options().lineRateBaud
                                                                  : kDefaultLineRateBaud);
    m_dataSize = kLargestDataSize;
    m_parity = comport::kParityNone;
    m_stopSize = comport::kStopOne;
    m_flowControl = comport::kNoFlowControl;
    m_dtr = comport::kDtrOff;
    m_rts = comport::kRtsOff;
    return m_negotiation->start();
}

void NetworkServer::clientGone()
{
    logClient("left");
    closeClient();
}

std::string_view NetworkServer::nobodyThere() const
{
    // m_listen is -1 only while the line is dropped.
    return m_listen < 0 ? "the line is down" : "no client is connected";
}

ssize_t NetworkServer::sendOnLine(const char *data, std::size_t size)
{
    // A client gone meanwhile is noticed on its read, not by a signal that ends the simulator.
    return ::send(m_client, data, size, MSG_NOSIGNAL);
}

std::string NetworkServer::encode(std::string_view data) const
{
    // RFC 2217 data goes through escape() so that it is not read as Telnet commands. Raw TCP
    // passes as is.
    return isRfc2217() ? escape(data) : std::string(data);
}

std::string NetworkServer::decode(std::string_view received, std::string &answers)
{
    // Without a negotiation there is raw TCP or no client, and the bytes are all data.
    if (!isRfc2217() || !m_negotiation)
        return std::string(received);
    std::string data;
    std::vector<Command> commands;
    m_decoder.feed(received, data, commands);
    for (const Command &command : commands) {
        // Only COM-PORT-OPTION subnegotiations that carry a code are answered; others are dropped.
        // Every other command goes to the option negotiation.
        if (command.kind == Command::Kind::Subnegotiation) {
            if (command.option == kComPortOption && !command.payload.empty())
                answers += answerComPort(command.payload);
        } else {
            answers += m_negotiation->take(command);
        }
    }
    return data;
}

std::string NetworkServer::answerComPort(std::string_view payload)
{
    using namespace comport;
    // The caller passes only a non-empty payload, so front() is safe to read.
    const auto code = static_cast<uint8_t>(payload.front());
    const std::string_view value = payload.substr(1);
    // An empty value counts as 0. Under kSetControl, 0 equals kRequestFlowControl, so it asks for
    // the flow control.
    const uint8_t first = value.empty() ? 0 : static_cast<uint8_t>(value.front());
    const auto answer = [code](std::string_view taken) {
        // Each answer carries the request's code plus kServerOffset, followed by the setting now
        // in force.
        return comport::command(static_cast<uint8_t>(code + kServerOffset), taken);
    };
    switch (code) {
    case kSignature:
        return answer(kSignatureText);
    case kSetBaudRate:
        // A wrong-sized value or a rate of 0 leaves the rate unchanged. Either way the answer is
        // the rate in force.
        if (value.size() == kBaudRateBytes && baudRateOf(value) != 0)
            m_baudRate = baudRateOf(value);
        return answer(baudRateValue(m_baudRate));
    case kSetDataSize:
        // For example, asking for 9 keeps 8 and answers 8.
        if (first >= kSmallestDataSize && first <= kLargestDataSize)
            m_dataSize = first;
        return answer(byteValue(m_dataSize));
    case kSetParity:
        if (first >= kParityNone && first <= kParitySpace)
            m_parity = first;
        return answer(byteValue(m_parity));
    case kSetStopSize:
        if (first >= kStopOne && first <= kStopOneAndHalf)
            m_stopSize = first;
        return answer(byteValue(m_stopSize));
    case kSetControl:
        // One code covers flow control, DTR and RTS, and the value's range says which setting it
        // sets. The three request values change nothing and answer their setting.
        if (first >= kNoFlowControl && first <= kHardwareFlowControl)
            m_flowControl = first;
        else if (first == kDtrOn || first == kDtrOff)
            m_dtr = first;
        else if (first == kRtsOn || first == kRtsOff)
            m_rts = first;
        if (first == kRequestFlowControl
            || (first >= kNoFlowControl && first <= kHardwareFlowControl))
            return answer(byteValue(m_flowControl));
        if (first == kRequestDtr || first == kDtrOn || first == kDtrOff)
            return answer(byteValue(m_dtr));
        if (first == kRequestRts || first == kRtsOn || first == kRtsOff)
            return answer(byteValue(m_rts));
        // Any other control value gets no answer.
        return {};
    case kPurgeData:
        // The answer echoes the purge asked for. Nothing is discarded here.
        return answer(value.substr(0, 1));
    default:
        // Unknown codes get no answer.
        return {};
    }
}

} // namespace drova
