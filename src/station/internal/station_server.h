// SPDX-License-Identifier: GPL-3.0-or-later
// The station's HTTP server and its pages' WebSockets: the routes of the page and the API, the
// access rules, and the messages of the station's state sent to every page.
#pragma once

#include "station.h"
#include "station_access.h"
#include "station_state.h"

#include <QHttpServer>
#include <QList>
#include <QObject>
#include <QWebSocketServer>

class QHttpServerRequest;
class QHttpServerResponse;
class QTcpSocket;
class QWebSocket;

namespace drova {

class StationDesk;
class StationDoor;

class StationServer final : public QObject
{
    Q_OBJECT

public:
    // A page that has this much of the messages still to receive is cut off; it connects
    // again and starts from a snapshot.
    static constexpr qint64 kMaxPendingBytes = 8 * 1024 * 1024;

    explicit StationServer(StationDesk &desk, QObject *parent = nullptr);
    ~StationServer() override;

    // Once: false with `error` when the address cannot be had.
    bool listen(const StationSetup &setup, QString &error);
    quint16 port() const;

    StationState &state() { return m_state; }
    // Sends a message of the state to every page; a run that started ends the start asked for.
    void publish(const QJsonObject &message);
    // A start, as POST /api/start asks for it: nothing when it was taken, else the status and
    // why.
    std::optional<std::pair<int, QString>> start(const QStringList &serials);
    int pageCount() const { return int(m_pages.size()); }

private:
    void addRoutes();
    std::optional<QHttpServerResponse> refusal(const QHttpServerRequest &request) const;
    QHttpServerResponse state(const QHttpServerRequest &request) const;
    QHttpServerResponse records(const QHttpServerRequest &request) const;
    QHttpServerResponse answer(int id, const QHttpServerRequest &request);
    QHttpServerResponse start(const QHttpServerRequest &request);
    void takePage();
    void dropPage(QWebSocket *page);

    StationSetup m_setup;
    StationAccess m_access;
    StationDesk &m_desk;
    StationState m_state;
    QHttpServer m_http;
    QWebSocketServer m_webSockets;
    StationDoor *m_door = nullptr;
    QList<QWebSocket *> m_pages;
    bool m_startAsked = false;
};

} // namespace drova
