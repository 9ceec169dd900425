// SPDX-License-Identifier: GPL-3.0-or-later
// An RFC 2217 server of the test's making on the loopback, answering each line setting as its
// script says.
#include "com_port_peer.h"

#include "telnet.h"

#include <vector>

#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace drova::test {

namespace {

// Both the wake pipe's drain and each client read take at most this many bytes at a time; anything
// more is read on a later poll.
constexpr std::size_t kSocketReadChunk = 256;

using namespace telnet;

} // namespace

ComPortPeer::ComPortPeer(Script script)
    : m_script(script)
{
    m_listen = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    // Port zero in the address lets the kernel pick a free loopback port, which getsockname writes
    // back into address. If any step fails, m_listen ends at -1, so isValid() is false and no
    // thread is started.
    if (m_listen < 0 || ::bind(m_listen, reinterpret_cast<sockaddr *>(&address), size) != 0
        || ::listen(m_listen, 1) != 0 || ::pipe2(m_wake, O_CLOEXEC) != 0
        || ::getsockname(m_listen, reinterpret_cast<sockaddr *>(&address), &size) != 0) {
        if (m_listen >= 0)
            ::close(m_listen);
        m_listen = -1;
        return;
    }
    m_port = ntohs(address.sin_port);
    // The thread starts only after m_port is set.
    m_thread = std::thread([this] { serve(); });
}

ComPortPeer::~ComPortPeer()
{
    // The thread exists only after a successful construction. m_stopping is set before the wake
    // byte is written, so serve() sees it on waking and leaves its loop without sending queued
    // output.
    if (m_thread.joinable()) {
        m_stopping = true;
        const char byte = 1;
        static_cast<void>(::write(m_wake[1], &byte, 1));
        m_thread.join();
    }
    // Descriptors still at -1 are skipped.
    for (const int fd : {m_listen, m_wake[0], m_wake[1]}) {
        if (fd >= 0)
            ::close(fd);
    }
}

std::string ComPortPeer::url() const
{
    return "rfc2217://127.0.0.1:" + std::to_string(m_port);
}

std::string ComPortPeer::received() const
{
    const std::lock_guard lock(m_mutex);
    return m_received;
}

void ComPortPeer::sendRaw(const std::string &bytes)
{
    {
        const std::lock_guard lock(m_mutex);
        // Bytes are only queued here. The wake byte makes the serving thread take and send them,
        // so all sending happens on that one thread.
        m_outgoing += bytes;
    }
    const char byte = 1;
    static_cast<void>(::write(m_wake[1], &byte, 1));
}

void ComPortPeer::serve()
{
    int client = -1;
    Decoder decoder;
    const auto send = [&client](const std::string &bytes) {
        if (client >= 0 && !bytes.empty())
            static_cast<void>(::send(client, bytes.data(), bytes.size(), MSG_NOSIGNAL));
    };
    const auto answer = [&](const std::string &payload) {
        using namespace comport;
        // The first byte is the COM-PORT-OPTION command code and the rest is its value. The caller
        // passes only non-empty payloads.
        const auto code = static_cast<uint8_t>(payload.front());
        std::string value = payload.substr(1);
        // A scripted one-byte answer replaces the value asked for; nullopt leaves the client's own
        // value to be echoed.
        const auto replaced = [&value](const auto &instead) {
            if (instead)
                value = std::string(1, static_cast<char>(*instead));
        };
        switch (code) {
        case kSetBaudRate:
            if (m_script.baudRate)
                value = baudRateValue(*m_script.baudRate);
            break;
        case kSetDataSize:
            replaced(m_script.dataSize);
            break;
        case kSetParity:
            replaced(m_script.parity);
            break;
        case kSetStopSize:
            replaced(m_script.stopSize);
            break;
        case kSetControl:
            if (!m_script.answerControls)
                return;
            break;
        // Any other code gets no reply at all.
        default:
            return;
        }
        // The reply carries the server-side code, the client's code plus kServerOffset, and the
        // value, possibly replaced.
        send(command(static_cast<uint8_t>(code + kServerOffset), value));
    };

    for (;;) {
        // With no client the listening socket is polled, otherwise only the client. A second
        // connection therefore waits in the backlog until the first one closes.
        pollfd fds[] = {{m_wake[0], POLLIN, 0}, {client >= 0 ? client : m_listen, POLLIN, 0}};
        // A failed poll, such as one interrupted by a signal, is simply retried.
        if (::poll(fds, 2, -1) < 0)
            continue;
        if (fds[0].revents != 0) {
            char drained[kSocketReadChunk];
            // One read drains up to kSocketReadChunk wake bytes. Several sendRaw calls made before
            // the thread wakes are sent together in a single send.
            static_cast<void>(::read(m_wake[0], drained, sizeof drained));
            if (m_stopping)
                break;
            std::string outgoing;
            {
                const std::lock_guard lock(m_mutex);
                outgoing.swap(m_outgoing);
            }
            send(outgoing);
        }
        if (fds[1].revents == 0)
            continue;
        if (client < 0) {
            client = ::accept4(m_listen, nullptr, nullptr, SOCK_CLOEXEC);
            // The greeting offers and asks for binary mode, then asks for or refuses
            // COM-PORT-OPTION as the script says.
            send(negotiation(kWill, kBinary) + negotiation(kDo, kBinary)
                 + negotiation(m_script.offerComPort ? kDo : kDont, kComPortOption));
            continue;
        }
        char chunk[kSocketReadChunk];
        const ssize_t count = ::read(client, chunk, sizeof chunk);
        // End of stream or an error drops the client and resets the decoder, so the next client
        // starts from a fresh Telnet state.
        if (count <= 0) {
            ::close(client);
            client = -1;
            decoder.reset();
            continue;
        }
        std::string data;
        std::vector<telnet::Command> commands;
        // Data bytes, with Telnet taken out, go to data and commands go to commands. Only data is
        // kept for received().
        decoder.feed({chunk, static_cast<std::size_t>(count)}, data, commands);
        {
            const std::lock_guard lock(m_mutex);
            m_received += data;
        }
        // Only non-empty COM-PORT-OPTION subnegotiations are answered. All other negotiation is
        // ignored.
        for (const telnet::Command &command : commands) {
            if (command.kind == telnet::Command::Kind::Subnegotiation
                && command.option == kComPortOption && !command.payload.empty()) {
                answer(command.payload);
            }
        }
    }
    if (client >= 0)
        ::close(client);
}

} // namespace drova::test
