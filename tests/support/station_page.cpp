// SPDX-License-Identifier: GPL-3.0-or-later
// A test's client of a station view.
#include "station_page.h"

#include <QNetworkReply>
#include <QSignalSpy>
#include <QTcpSocket>
#include <QTest>
#include <QWebSocketHandshakeOptions>

namespace drova::test {

namespace {

// This one limit serves every wait here: connection, reply, reads and WebSocket messages.
constexpr int kWaitMs = 10000;

} // namespace

StationPage::StationPage(Station &station, const StationSetup &setup)
{
    QString error;
    // qFatal aborts the whole test when the station cannot listen.
    if (!station.listen(setup, error))
        qFatal("the station does not listen: %s", qPrintable(error));
    m_url = station.url();
    // An empty token sends no Authorization field until setAuthorization() sets one.
    if (!setup.token.isEmpty())
        m_authorization = "Bearer " + setup.token;
}

StationPage::StationPage(const QUrl &url, const QByteArray &token)
    : m_url(url)
{
    if (!token.isEmpty())
        m_authorization = "Bearer " + token;
}

StationPage::~StationPage() = default;

QNetworkRequest StationPage::request(const QString &path) const
{
    // An absolute path such as "/api/state" replaces the base URL's path.
    QNetworkRequest request(m_url.resolved(QUrl(path)));
    if (!m_authorization.isEmpty())
        request.setRawHeader("Authorization", m_authorization);
    return request;
}

StationPage::Reply StationPage::wait(QNetworkReply *reply)
{
    QSignalSpy finished(reply, &QNetworkReply::finished);
    // The reply may already have finished before the spy was connected, hence the isFinished()
    // check. A timeout only warns, and the reply is read as it stands, with status 0 when there is
    // none.
    if (!reply->isFinished() && !finished.wait(kWaitMs))
        qWarning("no answer from the station");
    Reply answer;
    answer.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    answer.body = reply->readAll();
    for (const auto &[name, value] : reply->rawHeaderPairs())
        answer.fields.insert(name.toLower(), value);
    // The reply is deleted later, once control returns to the event loop, after its body has been
    // read.
    reply->deleteLater();
    return answer;
}

StationPage::Reply StationPage::get(const QString &path)
{
    return wait(m_network.get(request(path)));
}

StationPage::Reply StationPage::post(const QString &path, const QByteArray &body)
{
    QNetworkRequest posted = request(path);
    posted.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
    return wait(m_network.post(posted, body));
}

StationPage::Reply StationPage::raw(const QByteArray &request)
{
    QTcpSocket socket;
    socket.connectToHost(m_url.host(), quint16(m_url.port()));
    // Without a connection, the Reply has status 0 and an empty body.
    if (!socket.waitForConnected(kWaitMs))
        return {};
    socket.write(request);
    QByteArray answer;
    // Until the head's end, and for a body the length it announced, or the server's close.
    while (socket.waitForReadyRead(kWaitMs)) {
        answer += socket.readAll();
        const qsizetype headEnd = answer.indexOf("\r\n\r\n");
        if (headEnd < 0)
            continue;
        // A 101 answer switches protocols and has no body, so reading stops at the head.
        if (answer.startsWith("HTTP/1.1 101"))
            break;
        // The search is case-sensitive and counts only inside the head. For example,
        // "Content-Length: 12" gives 12, and reading stops once the buffer holds the head, its
        // blank line and 12 bytes. Without the field, reading stops only when the server closes or
        // stays silent for 10 s.
        const qsizetype length = answer.indexOf("Content-Length: ");
        if (length >= 0 && length < headEnd) {
            const int bodyLength
                = answer.mid(length + 16, answer.indexOf('\r', length) - length - 16).toInt();
            if (answer.size() >= headEnd + 4 + bodyLength)
                break;
        }
    }
    Reply reply;
    // Characters 9 to 11 of "HTTP/1.1 200 OK" give 200; an empty answer gives 0.
    reply.status = answer.mid(9, 3).toInt();
    reply.body = answer.mid(answer.indexOf("\r\n\r\n") + 4);
    return reply;
}

QList<QJsonObject> StationPage::events(int count)
{
    // The socket is opened once and kept, so messages pile up across calls and `count` always
    // counts from the first message.
    if (!m_events) {
        m_events = std::make_unique<QWebSocket>();
        QObject::connect(
            m_events.get(), &QWebSocket::textMessageReceived, [this](const QString &text) {
                // A text that is not a JSON object is stored as an empty object.
                m_messages.append(QJsonDocument::fromJson(text.toUtf8()).object());
            });
        QNetworkRequest request(this->request(QStringLiteral("/api/events")));
        QUrl url = request.url();
        // Only the scheme changes, so the request keeps the Authorization field.
        url.setScheme(QStringLiteral("ws"));
        request.setUrl(url);
        m_events->open(request);
    }
    if (!QTest::qWaitFor([&] { return m_messages.size() >= count; }, kWaitMs))
        qWarning("%lld of %d messages came", qlonglong(m_messages.size()), count);
    // After a timeout, fewer than `count` messages may be returned.
    return m_messages.mid(0, count);
}

QString StationPage::webSocketWithProtocols(const QStringList &protocols)
{
    QWebSocket socket;
    QSignalSpy connected(&socket, &QWebSocket::connected);
    QSignalSpy disconnected(&socket, &QWebSocket::disconnected);
    QUrl url = m_url.resolved(QUrl(QStringLiteral("/api/events")));
    url.setScheme(QStringLiteral("ws"));
    QWebSocketHandshakeOptions options;
    options.setSubprotocols(protocols);
    socket.open(url, options);
    // A refused handshake shows up as `disconnected`, so either signal ends the wait.
    if (!QTest::qWaitFor([&] { return !connected.isEmpty() || !disconnected.isEmpty(); }, kWaitMs))
        qWarning("the WebSocket neither opened nor closed");
    // Without a connection, the chosen protocol is empty.
    return connected.isEmpty() ? QString() : socket.subprotocol();
}

} // namespace drova::test
