// SPDX-License-Identifier: GPL-3.0-or-later
// The station's listening socket, which reads the head of each connection's first request
// before it goes on: a WebSocket handshake to the event stream, once its access is checked; a
// request to the HTTP server; or a refusal (403, 413, ...) written at once.
#pragma once

#include "request_head.h"
#include "station_access.h"

#include <QByteArray>
#include <QTcpServer>

#include <functional>

class QTcpSocket;

namespace drova {

// What becomes of a connection, from its first request's head.
struct DoorDecision
{
    enum class Way { Http, WebSocket, Refuse };

    Way way = Way::Refuse;
    int status = 0;
    QString message;
};

// The decision for a complete head: the sizes of its body, the path and access of a WebSocket
// handshake.
DoorDecision decideAtDoor(const RequestHead &head, const StationAccess &access);

// The head's access facts.
AccessRequest accessRequestOf(const RequestHead &head);

class StationDoor final : public QTcpServer
{
    Q_OBJECT

public:
    // The longest head read; the time a connection has to send it.
    static constexpr qsizetype kMaxHeadBytes = 16 * 1024;
    static constexpr int kHeadTimeoutMs = 10000;
    // What an HTTP connection buffers at most: a head and a largest body.
    static constexpr qint64 kReadBufferBytes = 96 * 1024;

    explicit StationDoor(StationAccess access, QObject *parent = nullptr);

    // Called with each WebSocket handshake that may go on, its bytes still unread.
    void setWebSocketTaker(std::function<void(QTcpSocket *)> taker);

protected:
    void incomingConnection(qintptr descriptor) override;

private:
    void look(QTcpSocket *socket);

    StationAccess m_access;
    std::function<void(QTcpSocket *)> m_webSocketTaker;
};

// Writes a short response with a JSON error to a connection and closes it once written.
void refuseConnection(QTcpSocket *socket, int status, const QString &message);

} // namespace drova
