// SPDX-License-Identifier: GPL-3.0-or-later
// The station view: a web page and a JSON API that show a production run as it goes, take the
// operator's answers to a script's prompts, and start the next run. Fed by the run's events.
#pragma once

#include "run_events.h"

#include <QByteArray>
#include <QHostAddress>
#include <QJsonArray>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>

class QObject;
class QThread;

namespace drova {

class StationDesk;
class StationServer;

// The earlier records of a unit, oldest first, each the record's own JSON; or why there are
// none to read: a serial number that is not one (400), records that cannot be read now (503).
struct RecordsReply
{
    QJsonArray records;
    std::optional<QString> badRequest;
    std::optional<QString> unavailable;
};
using RecordsReader = std::function<RecordsReply(const QString &serial)>;
// Starts the next run with these serial numbers (in the units' order; fewer, or "", leave a
// unit's to the script), or says why it cannot (400). Called on the station's thread.
using StartHandler = std::function<std::optional<QString>(const QStringList &serials)>;

struct StationSetup
{
    QHostAddress host = QHostAddress(QHostAddress::LocalHost);
    // 0 picks a free port.
    quint16 port = 0;
    // The secret that every /api/ request must bear; empty: none, and then only the loopback.
    QByteArray token;
    // Without it, GET /api/records answers 404.
    RecordsReader records;
    // Without it, POST /api/start answers 503.
    StartHandler start;
};

// Serves the station view on a thread of its own. events() and desk() may be used from any
// thread, until the station is destroyed.
class Station final
{
public:
    Station();
    ~Station();
    Station(const Station &) = delete;
    Station &operator=(const Station &) = delete;

    // Listens; false with `error` when the address cannot be had, or is not the loopback and
    // no token was given.
    bool listen(const StationSetup &setup, QString &error);
    // http://HOST:PORT/ once listening.
    QUrl url() const;

    RunObserver &events();
    OperatorDesk &desk();
    // Asks for the next run as POST /api/start does (the terminal's Enter): false while a run
    // goes or has been asked for, or when the start handler refused.
    bool requestStart(const QStringList &serials = {});
    // The pages connected now.
    int pageCount() const;

private:
    class Feed;

    std::unique_ptr<QThread> m_thread;
    // Lives on the station's thread: the server is made and ended there.
    std::unique_ptr<QObject> m_home;
    StationServer *m_server = nullptr;
    std::unique_ptr<Feed> m_feed;
    std::unique_ptr<StationDesk> m_desk;
    QUrl m_url;
};

// Reads the station's token from `path`, a file that only its owner may read (mode 0600 or
// 0400): its first line, without the blanks around it. Empty with `error` when it cannot.
QByteArray readStationToken(const QString &path, QString &error);

} // namespace drova
