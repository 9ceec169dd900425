// SPDX-License-Identifier: GPL-3.0-or-later
// An RFC 2217 server of the test's making on the loopback, answering each line setting as its
// script says.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

namespace drova::test {

// An RFC 2217 server of the test's making on the loopback, on a thread of its own: it greets as
// a server does and answers each line setting as its script says, so that a test can have a
// server that refuses what the console asks, or never acknowledges the modem lines. One client.
class ComPortPeer
{
public:
    struct Script
    {
        // false: the COM-PORT-OPTION is refused (DONT).
        bool offerComPort = true;
        // Answered instead of the value asked for; nullopt: the value asked for.
        std::optional<uint32_t> baudRate;
        std::optional<uint8_t> dataSize;
        std::optional<uint8_t> parity;
        std::optional<uint8_t> stopSize;
        // false: flow control, DTR and RTS go unanswered, as ser2net in front of a pseudo-terminal.
        bool answerControls = true;
    };

    explicit ComPortPeer(Script script);
    ~ComPortPeer();

    ComPortPeer(const ComPortPeer &) = delete;
    ComPortPeer &operator=(const ComPortPeer &) = delete;

    bool isValid() const { return m_listen >= 0; }
    std::string url() const;
    // The data bytes received so far, Telnet taken out.
    std::string received() const;
    // Sends bytes as they are, Telnet commands and doubled 0xFF included.
    void sendRaw(const std::string &bytes);

private:
    void serve();

    Script m_script;
    int m_listen = -1;
    int m_wake[2] = {-1, -1};
    uint16_t m_port = 0;
    std::thread m_thread;
    std::atomic<bool> m_stopping = false;
    mutable std::mutex m_mutex;
    std::string m_received;
    std::string m_outgoing;
};

} // namespace drova::test
