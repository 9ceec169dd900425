// SPDX-License-Identifier: GPL-3.0-or-later
// A client of a station view in a test, as a page and a script would be: HTTP requests with
// QNetworkAccessManager, the event stream with QWebSocket, and raw requests that a browser
// would not send.
#pragma once

#include "station.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QMap>
#include <QNetworkAccessManager>
#include <QWebSocket>

#include <memory>

namespace drova::test {

class StationPage
{
public:
    struct Reply
    {
        int status = 0;
        QByteArray body;
        // Header fields, names in lower case.
        QMap<QByteArray, QByteArray> fields;

        QJsonDocument json() const { return QJsonDocument::fromJson(body); }
    };

    // Makes `station` listen with `setup` on the loopback (fails the test when it cannot).
    StationPage(Station &station, const StationSetup &setup);
    // A page of the station view at `url`, served by another process, with its token if any.
    explicit StationPage(const QUrl &url, const QByteArray &token = {});
    ~StationPage();

    // The Authorization field sent from now on; "Bearer TOKEN" of the setup at first.
    void setAuthorization(const QByteArray &value) { m_authorization = value; }

    Reply get(const QString &path);
    QJsonDocument getJson(const QString &path) { return get(path).json(); }
    Reply post(const QString &path, const QByteArray &body);
    // Writes `request` on a connection of its own and reads the answer's status line and body.
    Reply raw(const QByteArray &request);

    // The first `count` messages of the event stream, from a WebSocket that the page opened
    // at its first call and keeps (fails the test when they do not come).
    QList<QJsonObject> events(int count);
    // Every message that the event stream brought so far.
    const QList<QJsonObject> &messages() const { return m_messages; }
    // Opens a WebSocket that offers `protocols` and no Authorization; the protocol the server
    // chose, or empty when it refused.
    QString webSocketWithProtocols(const QStringList &protocols);

private:
    QNetworkRequest request(const QString &path) const;
    Reply wait(class QNetworkReply *reply);

    QUrl m_url;
    QByteArray m_authorization;
    QNetworkAccessManager m_network;
    std::unique_ptr<QWebSocket> m_events;
    QList<QJsonObject> m_messages;
};

} // namespace drova::test
