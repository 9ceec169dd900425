// SPDX-License-Identifier: GPL-3.0-or-later
// Who may use the station's API: the bearer token, the page's own origin, and (without a
// token, on the loopback) a loopback host, against pages of other sites and DNS rebinding.
#pragma once

#include <QByteArray>
#include <QString>

namespace drova {

// What the access rules read of a request.
struct AccessRequest
{
    // The header fields as sent; empty when absent.
    QByteArray host;
    QByteArray origin;
    QByteArray authorization;
    // Sec-WebSocket-Protocol: a browser's WebSocket cannot send Authorization, so the page
    // offers the token as the protocol "drova-token.HEX".
    QByteArray protocols;
    // A POST or a WebSocket handshake: a page of another origin must not make it.
    bool changesOrTalks = false;
    bool webSocket = false;
};

struct AccessRefusal
{
    // 401 or 403.
    int status = 0;
    QString message;
};

class StationAccess
{
public:
    // The protocol that the page names beside its token, and the prefix of the token's.
    static constexpr char kProtocol[] = "drova-station";
    static constexpr char kTokenProtocolPrefix[] = "drova-token.";

    StationAccess() = default;
    // `token` empty: none is asked for. Without a token the server listens on the loopback
    // only, and then takes only requests to a loopback host.
    explicit StationAccess(QByteArray token);

    bool hasToken() const { return !m_token.isEmpty(); }
    // Whether a request to the API may go on: nothing when it may.
    std::optional<AccessRefusal> check(const AccessRequest &request) const;

private:
    bool tokenGiven(const AccessRequest &request) const;

    QByteArray m_token;
};

// Whether `host` (a Host field: a name or address and a port) names the loopback.
bool isLoopbackHost(const QByteArray &host);

} // namespace drova
