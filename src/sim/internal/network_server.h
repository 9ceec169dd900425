// SPDX-License-Identifier: GPL-3.0-or-later
// Serves a simulated controller over TCP, as RFC 2217 or raw bytes.
#pragma once

#include "line_server.h"
#include "network_address.h"
#include "telnet.h"

#include <optional>
#include <string>

namespace drova {

// Serves a simulated controller over TCP, for a console on the network or a CI job without
// pseudo-terminals: "rfc2217://ADDRESS:PORT" speaks Telnet with the COM-PORT-OPTION and
// answers every line setting as taken; "tcp://ADDRESS:PORT" carries raw bytes. One client at
// a time: a second is told so and closed, with a line in the log. A dropped line closes the
// client and stops listening until it is back, on the same port. Port 0 takes a free one;
// start() returns the URL with the port that was taken.
class NetworkServer final : public LineServer
{
public:
    NetworkServer(NetworkAddress address, SimulatorOptions options = {});
    ~NetworkServer() override;

    // The text a refused second client receives before its connection is closed.
    static constexpr std::string_view kInUseText
        = "drova-sim: the line is in use by another client\r\n";

protected:
    bool openLine() override;
    void closeLine() override;
    std::string address() const override;
    int dataDescriptor() const override { return m_client; }
    bool isConnected() const override { return m_client >= 0; }
    int listenDescriptor() const override { return m_listen; }
    // A client can only come through the listening socket.
    bool announcesConnections() const override { return true; }
    std::optional<std::string> acceptClient() override;
    void clientGone() override;
    ssize_t sendOnLine(const char *data, std::size_t size) override;
    std::string encode(std::string_view data) const override;
    std::string decode(std::string_view received, std::string &answers) override;
    std::string_view nobodyThere() const override;

private:
    bool isRfc2217() const { return m_address.protocol == NetworkAddress::Protocol::Rfc2217; }
    void closeClient();
    std::string answerComPort(std::string_view payload);
    void logClient(std::string_view what) const;

    NetworkAddress m_address;
    int m_listen = -1;
    int m_client = -1;
    std::string m_peer;
    telnet::Decoder m_decoder;
    std::optional<telnet::Negotiation> m_negotiation;
    // The line as the client set it; every setting is taken as asked.
    uint32_t m_baudRate = 0;
    uint8_t m_dataSize = 0;
    uint8_t m_parity = 0;
    uint8_t m_stopSize = 0;
    uint8_t m_flowControl = 0;
    uint8_t m_dtr = 0;
    uint8_t m_rts = 0;
};

} // namespace drova
