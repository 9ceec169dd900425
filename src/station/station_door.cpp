// SPDX-License-Identifier: GPL-3.0-or-later
// The station's door: each connection's first request head, read before it goes on.
#include "station_door.h"

#include "api_bodies.h"
#include "http_status.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QTcpSocket>
#include <QTimer>

#include <sys/socket.h>

namespace drova {

namespace {

const QByteArray kEventsPath = QByteArrayLiteral("/api/events");

// A refused client may still be sending its body: the door reads and drops it for a while
// after its answer, so that closing with unread bytes does not reset the connection before
// the client has read the answer.
constexpr int kLingerMs = 2000;

void lingerAndClose(QTcpSocket *socket)
{
    // Zero lifts the limit that incomingConnection set, so the drain below can take everything the
    // client still sends.
    socket->setReadBufferSize(0);
    QObject::connect(socket, &QTcpSocket::readyRead, socket, [socket] { socket->readAll(); });
    QObject::connect(socket, &QTcpSocket::bytesWritten, socket, [socket] {
        // The write side closes only once the whole answer has left. This tells the client that
        // nothing more comes, while reading goes on.
        if (socket->bytesToWrite() == 0)
            ::shutdown(int(socket->socketDescriptor()), SHUT_WR);
    });
    // Whichever comes first ends the connection: the client's disconnect, or the timer after
    // kLingerMs.
    QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
    QTimer::singleShot(kLingerMs, socket, [socket] {
        socket->abort();
        socket->deleteLater();
    });
    // Bytes already buffered raise no new readyRead, so they are dropped here.
    socket->readAll();
}

bool asksForWebSocket(const RequestHead &head)
{
    // The value is lowered and searched, so "WebSocket" and a token list such as "keep-alive,
    // websocket" both count.
    return head.field("upgrade").toLower().contains("websocket");
}

} // namespace

AccessRequest accessRequestOf(const RequestHead &head)
{
    AccessRequest request;
    request.host = head.field("host");
    request.origin = head.field("origin");
    request.authorization = head.field("authorization");
    request.protocols = head.field("sec-websocket-protocol");
    request.webSocket = asksForWebSocket(head);
    // Every WebSocket, and every method other than GET, counts as changing or talking.
    // StationAccess::check decides what that demands.
    request.changesOrTalks = request.webSocket || head.method != "GET";
    return request;
}

// Framing is checked first for every request, so a Transfer-Encoding gets 411 even beside a
// Content-Length. "Content-Length: abc" or "-5" gets 400. A length above kMaxBodyBytes gets 413.
// Plain HTTP passes with no access check here: the routes check it themselves.
DoorDecision decideAtDoor(const RequestHead &head, const StationAccess &access)
{
    using Way = DoorDecision::Way;
    if (head.hasField("transfer-encoding"))
        return {Way::Refuse, 411, QStringLiteral("a body needs its Content-Length")};
    if (head.hasField("content-length")) {
        bool number = false;
        const qlonglong length = head.field("content-length").toLongLong(&number);
        if (!number || length < 0)
            return {Way::Refuse, 400, QStringLiteral("Content-Length is no number")};
        if (length > kMaxBodyBytes) {
            return {Way::Refuse,
                    413,
                    QStringLiteral("the body is larger than %1 bytes").arg(kMaxBodyBytes)};
        }
    }
    if (!asksForWebSocket(head))
        return {Way::Http, 0, {}};
    // Upgrades are taken only as a GET of the events path. Any other path or method gets 404
    // before access is checked.
    if (head.path() != kEventsPath || head.method != "GET")
        return {Way::Refuse, 404, QStringLiteral("WebSocket only at /api/events")};
    if (auto refusal = access.check(accessRequestOf(head)))
        return {Way::Refuse, refusal->status, refusal->message};
    return {Way::WebSocket, 0, {}};
}

StationDoor::StationDoor(StationAccess access, QObject *parent)
    : QTcpServer(parent)
    , m_access(std::move(access))
{}

void StationDoor::setWebSocketTaker(std::function<void(QTcpSocket *)> taker)
{
    m_webSocketTaker = std::move(taker);
}

void StationDoor::incomingConnection(qintptr descriptor)
{
    auto *socket = new QTcpSocket(this);
    if (!socket->setSocketDescriptor(descriptor)) {
        delete socket;
        return;
    }
    // This cap bounds what look can peek. A head that has not ended within it is read as TooLarge
    // or Incomplete by readRequestHead.
    socket->setReadBufferSize(kReadBufferBytes);
    // A connection that does not finish its head in time is closed.
    auto *deadline = new QTimer(socket);
    deadline->setSingleShot(true);
    // The deadline is a child of the socket, so it dies with the socket.
    connect(deadline, &QTimer::timeout, socket, [socket] { socket->abort(); });
    deadline->start(kHeadTimeoutMs);
    // look runs on each readyRead and only peeks, so the bytes stay for whichever owner takes the
    // socket. An incomplete head simply waits for more.
    connect(socket, &QTcpSocket::readyRead, this, [this, socket] { look(socket); });
    connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
}

void StationDoor::look(QTcpSocket *socket)
{
    const HeadReading reading = readRequestHead(socket->peek(kMaxHeadBytes), kMaxHeadBytes);
    switch (reading.status) {
    case HeadReading::Status::Incomplete:
        return;
    case HeadReading::Status::TooLarge:
        refuseConnection(socket, 431, QStringLiteral("the request's head is too large"));
        return;
    case HeadReading::Status::Malformed:
        refuseConnection(socket, 400, QStringLiteral("not an HTTP/1 request"));
        return;
    case HeadReading::Status::Complete:
        break;
    }
    const DoorDecision decision = decideAtDoor(reading.head, m_access);
    if (decision.way == DoorDecision::Way::Refuse) {
        refuseConnection(socket, decision.status, decision.message);
        return;
    }
    // From here the socket is another's: the door lets go of it, its deadline and its bytes.
    socket->disconnect(this);
    disconnect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
    delete socket->findChild<QTimer *>();
    if (decision.way == DoorDecision::Way::WebSocket) {
        // Zero removes the head-reading cap, so the WebSocket server can buffer whole frames.
        socket->setReadBufferSize(0);
        // Each event is a small message that a page waits for: no waiting to fill a packet.
        socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
        m_webSocketTaker(socket);
    } else {
        // The socket is queued for nextPendingConnection, where the HTTP server bound to this door
        // takes it.
        addPendingConnection(socket);
    }
    // Its bytes came before the new owner listened.
    Q_EMIT socket->readyRead();
}

// The answer is a JSON body {"error": message} with Connection: close. For example, 413 gives
// "HTTP/1.1 413 Content Too Large". A 401 also carries the Bearer challenge, matching what the
// routes send.
void refuseConnection(QTcpSocket *socket, int status, const QString &message)
{
    const QByteArray body = QJsonDocument(QJsonObject{{QStringLiteral("error"), message}})
                                .toJson(QJsonDocument::Compact);
    QByteArray response = "HTTP/1.1 " + QByteArray::number(status) + ' ' + httpReason(status)
                          + "\r\nContent-Type: application/json\r\nContent-Length: "
                          + QByteArray::number(body.size()) + "\r\nConnection: close\r\n";
    if (status == 401)
        response += "WWW-Authenticate: Bearer\r\n";
    response += "\r\n" + body;
    // All of the socket's earlier connections are dropped, look and deleteLater included.
    // lingerAndClose then sets its own.
    socket->disconnect();
    socket->write(response);
    lingerAndClose(socket);
}

QByteArray httpReason(int status)
{
    switch (status) {
    case 400:
        return "Bad Request";
    case 401:
        return "Unauthorized";
    case 403:
        return "Forbidden";
    case 404:
        return "Not Found";
    case 411:
        return "Length Required";
    case 413:
        return "Content Too Large";
    case 431:
        return "Request Header Fields Too Large";
    }
    // Any status not listed gets the generic reason "Error".
    return "Error";
}

} // namespace drova
