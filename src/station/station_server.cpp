// SPDX-License-Identifier: GPL-3.0-or-later
// The station's routes, access rules and pages.
#include "station_server.h"

#include "api_bodies.h"
#include "station_desk.h"
#include "station_door.h"

#include <QFile>
#include <QHttpServerRequest>
#include <QHttpServerResponse>
#include <QJsonDocument>
#include <QWebSocket>

namespace drova {

namespace {

using Status = QHttpServerResponder::StatusCode;

// A page sends nothing but its close: a larger message is a fault.
constexpr quint64 kMaxPageMessageBytes = 1024;

// The page's files, by the path that asks for them: no request names a file.
struct Asset
{
    const char *path;
    // This is a Qt resource path that QFile opens. It is never built from the request.
    const char *resource;
    const char *mimeType;
};
constexpr Asset kAssets[] = {
    {"/", ":/station/index.html", "text/html; charset=utf-8"},
    {"/station.css", ":/station/station.css", "text/css; charset=utf-8"},
    {"/station.js", ":/station/station.js", "text/javascript; charset=utf-8"},
};

// Names match case-insensitively, and the first matching field wins. A missing field yields an
// empty array, so later checks see "no value" rather than an error.
QByteArray headerValue(const QHttpServerRequest &request, const QByteArray &name)
{
    for (const auto &[field, value] : request.headers()) {
        if (field.compare(name, Qt::CaseInsensitive) == 0)
            return value.trimmed();
    }
    return {};
}

// Every error body has the same shape as the door's refusals: {"error": message}. A 401 adds the
// same Bearer challenge.
QHttpServerResponse error(Status status, const QString &message)
{
    QHttpServerResponse response(QJsonObject{{QStringLiteral("error"), message}}, status);
    if (status == Status::Unauthorized)
        response.setHeader("WWW-Authenticate", "Bearer");
    return response;
}

// The 405 names the one allowed method in both the message and the Allow header.
QHttpServerResponse methodNotAllowed(const QByteArray &allowed)
{
    QHttpServerResponse response = error(
        Status::MethodNotAllowed, QStringLiteral("only %1 here").arg(QString::fromLatin1(allowed)));
    response.setHeader("Allow", allowed);
    return response;
}

// The resource is read whole on each request. A resource missing from the build answers 500 rather
// than an empty page.
QHttpServerResponse asset(const Asset &file)
{
    QFile resource(QString::fromLatin1(file.resource));
    if (!resource.open(QIODevice::ReadOnly))
        return error(Status::InternalServerError, QStringLiteral("the page is missing"));
    return QHttpServerResponse(QByteArray(file.mimeType), resource.readAll());
}

// What every answer carries: no caching of the state, no framing of the page by another
// site, no token in a Referer, and scripts and connections to this server only.
void addSafetyFields(QHttpServerResponse &response, const QHttpServerRequest &request)
{
    response.setHeader("Cache-Control", "no-store");
    response.setHeader("X-Content-Type-Options", "nosniff");
    response.setHeader("X-Frame-Options", "DENY");
    response.setHeader("Referrer-Policy", "no-referrer");
    response.setHeader("Content-Security-Policy",
                       "default-src 'none'; script-src 'self'; style-src 'self'; img-src 'self'; "
                       "connect-src 'self' ws://"
                           + headerValue(request, "host")
                           + "; frame-ancestors 'none'; base-uri 'none'; form-action 'none'");
}

} // namespace

StationServer::StationServer(StationDesk &desk, QObject *parent)
    : QObject(parent)
    , m_desk(desk)
    , m_http(this)
    , m_webSockets(QStringLiteral("drova-run"), QWebSocketServer::NonSecureMode, this)
{
    // Only the station's own subprotocol is offered to clients.
    m_webSockets.setSupportedSubprotocols({QString::fromLatin1(StationAccess::kProtocol)});
    connect(&m_webSockets, &QWebSocketServer::newConnection, this, &StationServer::takePage);
    addRoutes();
}

StationServer::~StationServer()
{
    // Each page is disconnected from this object before abort. Otherwise abort's disconnected
    // signal would run dropPage and change m_pages during this loop.
    for (QWebSocket *page : std::as_const(m_pages)) {
        page->disconnect(this);
        page->abort();
        delete page;
    }
}

bool StationServer::listen(const StationSetup &setup, QString &error)
{
    // A second call is refused once a door exists, whether or not its listen succeeded.
    if (m_door) {
        error = QStringLiteral("the station listens already");
        return false;
    }
    m_setup = setup;
    m_access = StationAccess(setup.token);
    // The door gets its own copy of the access rules for upgrades. The HTTP routes check against
    // m_access.
    m_door = new StationDoor(m_access, this);
    m_door->setWebSocketTaker(
        [this](QTcpSocket *socket) { m_webSockets.handleConnection(socket); });
    if (!m_door->listen(m_setup.host, m_setup.port)) {
        error = m_door->errorString();
        return false;
    }
    // The HTTP server is bound only after listening works, so it takes the connections the door
    // queues with addPendingConnection.
    m_http.bind(m_door);
    return true;
}

quint16 StationServer::port() const
{
    // This is 0 before listen has created the door.
    return m_door ? m_door->serverPort() : 0;
}

void StationServer::publish(const QJsonObject &message)
{
    // A runStarted message clears the pending start, so start accepts the next request once the
    // run is over.
    if (message.value(QStringLiteral("type")).toString() == QLatin1String("runStarted"))
        m_startAsked = false;
    const QString text = QString::fromUtf8(QJsonDocument(message).toJson(QJsonDocument::Compact));
    // The loop works on a copy because dropPage removes pages from m_pages as it goes.
    const QList<QWebSocket *> pages = m_pages;
    for (QWebSocket *page : pages) {
        // A page whose unsent bytes exceed kMaxPendingBytes is dropped rather than buffered
        // without end.
        if (page->bytesToWrite() > kMaxPendingBytes) {
            dropPage(page);
            continue;
        }
        page->sendTextMessage(text);
    }
}

// The result is nullopt when the start is accepted, else a status and message. The 409 covers both
// a run that is going and one asked for whose runStarted has not yet been published.
std::optional<std::pair<int, QString>> StationServer::start(const QStringList &serials)
{
    if (!m_setup.start)
        return std::pair{503, QStringLiteral("this station does not start runs")};
    if (m_state.running() || m_startAsked)
        return std::pair{409, QStringLiteral("a run goes; the next starts after it")};
    if (auto refused = m_setup.start(serials))
        return std::pair{400, *refused};
    m_startAsked = true;
    return std::nullopt;
}

void StationServer::addRoutes()
{
    for (const Asset &file : kAssets) {
        // Capturing the element by reference holds because kAssets has static storage.
        m_http.route(QString::fromLatin1(file.path), [&file](const QHttpServerRequest &request) {
            if (request.method() != QHttpServerRequest::Method::Get)
                return methodNotAllowed("GET");
            return asset(file);
        });
    }
    // Browsers ask for it; the page has none.
    m_http.route(QStringLiteral("/favicon.ico"),
                 [] { return QHttpServerResponse(Status::NoContent); });
    m_http.route(QStringLiteral("/api/state"),
                 [this](const QHttpServerRequest &request) { return state(request); });
    m_http.route(QStringLiteral("/api/records"),
                 [this](const QHttpServerRequest &request) { return records(request); });
    m_http.route(QStringLiteral("/api/events"), [this](const QHttpServerRequest &request) {
        if (auto refused = refusal(request))
            return std::move(*refused);
        // A plain request to the events path passes access first, so an unauthorized client gets
        // 401 rather than 426.
        return error(Status::UpgradeRequired, QStringLiteral("a WebSocket only"));
    });
    // The <arg> placeholder is parsed into the int id the handler receives.
    m_http.route(QStringLiteral("/api/prompts/<arg>"),
                 [this](int id, const QHttpServerRequest &request) { return answer(id, request); });
    m_http.route(QStringLiteral("/api/start"),
                 [this](const QHttpServerRequest &request) { return start(request); });
    // Every response gets the safety fields, errors and refusals included.
    m_http.afterRequest([](QHttpServerResponse &&response, const QHttpServerRequest &request) {
        addSafetyFields(response, request);
        return std::move(response);
    });
}

std::optional<QHttpServerResponse> StationServer::refusal(const QHttpServerRequest &request) const
{
    // Only the method marks a request as changing. A GET counts as reading, whatever its path.
    AccessRequest facts;
    facts.host = headerValue(request, "host");
    facts.origin = headerValue(request, "origin");
    facts.authorization = headerValue(request, "authorization");
    facts.changesOrTalks = request.method() != QHttpServerRequest::Method::Get;
    if (auto refused = m_access.check(facts))
        return error(Status(refused->status), refused->message);
    // The body size is checked only after access, so a refused client learns nothing about its
    // body.
    if (request.body().size() > kMaxBodyBytes) {
        return error(Status::PayloadTooLarge,
                     QStringLiteral("the body is larger than %1 bytes").arg(kMaxBodyBytes));
    }
    return std::nullopt;
}

QHttpServerResponse StationServer::state(const QHttpServerRequest &request) const
{
    // Access comes before the method check, so a refused client gets the refusal and not a 405.
    if (auto refused = refusal(request))
        return std::move(*refused);
    if (request.method() != QHttpServerRequest::Method::Get)
        return methodNotAllowed("GET");
    QJsonObject snapshot = m_state.snapshot();
    // The REST reply is the snapshot without its "type", which only event messages carry.
    snapshot.remove(QStringLiteral("type"));
    return QHttpServerResponse(snapshot);
}

QHttpServerResponse StationServer::records(const QHttpServerRequest &request) const
{
    if (auto refused = refusal(request))
        return std::move(*refused);
    if (request.method() != QHttpServerRequest::Method::Get)
        return methodNotAllowed("GET");
    const QString serial
        = request.query().queryItemValue(QStringLiteral("serial"), QUrl::FullyDecoded);
    if (serial.isEmpty())
        return error(Status::BadRequest, QStringLiteral("which serial? /api/records?serial=S"));
    if (!m_setup.records)
        return error(Status::NotFound, QStringLiteral("this station keeps no records (--record)"));
    const RecordsReply reply = m_setup.records(serial);
    // A bad request takes precedence over unavailability when the reply carries both.
    if (reply.badRequest)
        return error(Status::BadRequest, *reply.badRequest);
    if (reply.unavailable)
        return error(Status::ServiceUnavailable, *reply.unavailable);
    return QHttpServerResponse(reply.records);
}

QHttpServerResponse StationServer::answer(int id, const QHttpServerRequest &request)
{
    if (auto refused = refusal(request))
        return std::move(*refused);
    if (request.method() != QHttpServerRequest::Method::Post)
        return methodNotAllowed("POST");
    const auto body = readAnswerBody(request.body());
    if (const auto *wrong = std::get_if<BodyError>(&body))
        return error(Status::BadRequest, wrong->message);
    // The variant holds a QJsonValue whenever it is not a BodyError.
    const QJsonValue &answer = std::get<QJsonValue>(body);
    QString why;
    switch (m_desk.answer(id, answer, why)) {
    case StationDesk::Taken::NoSuchPrompt:
        return error(Status::NotFound, why);
    case StationDesk::Taken::WrongAnswer:
        return error(Status::BadRequest, why);
    case StationDesk::Taken::Yes:
        break;
    }
    // Only an accepted answer reaches here. The state drops the prompt, and every page gets the
    // closing message with its new seq.
    publish(m_state.promptClosed(id, answer));
    return QHttpServerResponse(QJsonObject{{QStringLiteral("id"), id}});
}

QHttpServerResponse StationServer::start(const QHttpServerRequest &request)
{
    if (auto refused = refusal(request))
        return std::move(*refused);
    if (request.method() != QHttpServerRequest::Method::Post)
        return methodNotAllowed("POST");
    const auto body = readStartBody(request.body());
    if (const auto *wrong = std::get_if<BodyError>(&body))
        return error(Status::BadRequest, wrong->message);
    if (const auto refused = start(std::get<QStringList>(body)))
        return error(Status(refused->first), refused->second);
    // The reply names the run that should come next, current plus one. The status is 202 because
    // the run has not begun.
    return QHttpServerResponse(QJsonObject{{QStringLiteral("run"), m_state.run() + 1}},
                               Status::Accepted);
}

void StationServer::takePage()
{
    // All pending connections are drained, since one newConnection can stand for several.
    while (QWebSocket *page = m_webSockets.nextPendingConnection()) {
        // The page is parented to the server, so the destructor and dropPage own its end.
        page->setParent(this);
        // Pages only close, so any message or frame above 1024 bytes is refused.
        page->setMaxAllowedIncomingMessageSize(kMaxPageMessageBytes);
        page->setMaxAllowedIncomingFrameSize(kMaxPageMessageBytes);
        connect(page, &QWebSocket::disconnected, this, [this, page] { dropPage(page); });
        m_pages.append(page);
        // Each new page first gets the full snapshot and then the events published after it. The
        // snapshot's seq tells the page where they start.
        page->sendTextMessage(
            QString::fromUtf8(QJsonDocument(m_state.snapshot()).toJson(QJsonDocument::Compact)));
    }
}

void StationServer::dropPage(QWebSocket *page)
{
    // removeOne returns false for a page already dropped, so repeat calls from publish and
    // disconnected do nothing.
    if (!m_pages.removeOne(page))
        return;
    // The page is disconnected first, so abort's disconnected signal cannot call back into here.
    page->disconnect(this);
    page->abort();
    page->deleteLater();
}

} // namespace drova
