// SPDX-License-Identifier: GPL-3.0-or-later
// A line on the network as a device path names it: "rfc2217://HOST:PORT" or "tcp://HOST:PORT".
#pragma once

#include <QString>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace drova {

// A line on the network, as a device path names it: "rfc2217://HOST:PORT" for Telnet with the
// COM-PORT-OPTION (RFC 2217), "tcp://HOST:PORT" for raw bytes. HOST is a name, an IPv4 address
// or an IPv6 address in brackets.
struct NetworkAddress
{
    enum class Protocol { Rfc2217, Raw };

    Protocol protocol = Protocol::Raw;
    QString host;
    uint16_t port = 0;

    // The address as a path names it.
    std::string url() const;

    // Whether `path` names a network line at all (by its scheme), well formed or not.
    static bool isNetworkPath(std::string_view path);
    // nullopt with `error` set (one line) when `path` is no well-formed network line. Port 0
    // (any free one) is taken only where a server is to listen.
    static std::optional<NetworkAddress>
    parse(std::string_view path, std::string &error, bool anyPort = false);
};

} // namespace drova
