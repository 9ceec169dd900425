// SPDX-License-Identifier: GPL-3.0-or-later
// The station on its thread: its server, the run's events handed to that thread, its desk.
#include "station.h"

#include "regular_file.h"
#include "station_desk.h"
#include "station_server.h"

#include <QFile>
#include <QThread>

#include <functional>
#include <mutex>
#include <vector>

namespace drova {

namespace {

// The longest token file read: a secret, not a document.
constexpr qint64 kMaxTokenFileBytes = 4096;

} // namespace

// The run's events, from the units' threads and the main thread, each handed to the server's
// thread in the order it came from its thread.
class Station::Feed final : public RunObserver
{
public:
    // The server is made on the station's thread before the Feed, and the Feed calls it only from
    // that thread, in publishQueued().
    explicit Feed(StationServer *server)
        : m_server(server)
    {}

    void runStarted(int run, const QString &scriptName, const QList<UnitIdentity> &units) override
    {
        // Capturing by copy copies the objects behind the reference parameters, so the change
        // still holds them when the station's thread runs it after the caller has returned.
        apply([=](StationState &state) { return state.runStarted(run, scriptName, units); });
    }
    void unitIdentified(int unit, const UnitIdentity &identity) override
    {
        apply([=](StationState &state) { return state.unitIdentified(unit, identity); });
    }
    void planned(int unit, int count) override
    {
        apply([=](StationState &state) { return state.planned(unit, count); });
    }
    void testBegun(int unit, int number, const QString &name) override
    {
        apply([=](StationState &state) { return state.testBegun(unit, number, name); });
    }
    void measured(int unit, int number, const Measurement &measurement) override
    {
        apply([=](StationState &state) { return state.measured(unit, number, measurement); });
    }
    void logged(int unit, const QString &text) override
    {
        apply([=](StationState &state) { return state.logged(unit, text); });
    }
    void messaged(int unit, const QString &text) override
    {
        apply([=](StationState &state) { return state.messaged(unit, text); });
    }
    void lineEvent(int unit, const LineEvent &event) override
    {
        apply([=](StationState &state) { return state.lineEvent(unit, event); });
    }
    void testEnded(int unit, int number, const TestResult &test) override
    {
        apply([=](StationState &state) { return state.testEnded(unit, number, test); });
    }
    void unitEnded(const UnitRecord &unit) override
    {
        apply([=](StationState &state) { return state.unitEnded(unit); });
    }
    void stopped(int unit, const QString &reason) override
    {
        apply([=](StationState &state) { return state.stopped(unit, reason); });
    }
    void runStopped(const QString &reason) override
    {
        apply([=](StationState &state) { return state.runStopped(reason); });
    }
    void runEnded(const RunResult &run) override
    {
        // The RunResult is not passed on: the state's end message comes from what it built out of
        // the earlier events.
        Q_UNUSED(run);
        apply([](StationState &state) { return state.runEnded(); });
    }

    // Queues the change; the server's thread takes every change queued when it wakes, so that a
    // burst of events (a measurement an exchange on four units) wakes it once, not once each.
    void apply(std::function<QJsonObject(StationState &)> change)
    {
        bool wake = false;
        {
            const std::lock_guard lock(m_mutex);
            // Only the change that finds the queue empty posts a wake-up; changes pushed before
            // publishQueued() swaps the queue out ride on it. E.g. four measurements queued in a
            // row post one call, which publishes all four in order.
            wake = m_changes.empty();
            m_changes.push_back(std::move(change));
        }
        // With the server as context, the queued call runs in the server's thread's event loop.
        if (wake)
            QMetaObject::invokeMethod(
                m_server, [this] { publishQueued(); }, Qt::QueuedConnection);
    }

private:
    void publishQueued()
    {
        std::vector<std::function<QJsonObject(StationState &)>> changes;
        {
            const std::lock_guard lock(m_mutex);
            // The queue is swapped out under the lock and run after it is released, so event
            // threads keep queuing while messages go out; a change queued meanwhile finds the
            // queue empty and posts a new wake-up.
            changes.swap(m_changes);
        }
        // Each change runs on the server's thread, where the state lives, and its message is
        // published at once, in queued order.
        for (const auto &change : changes)
            m_server->publish(change(m_server->state()));
    }

    StationServer *m_server;
    std::mutex m_mutex;
    // In the order they came, from whichever thread.
    std::vector<std::function<QJsonObject(StationState &)>> m_changes;
};

Station::Station()
    : m_thread(std::make_unique<QThread>())
    , m_home(std::make_unique<QObject>())
{
    m_thread->setObjectName(QStringLiteral("station"));
    // Moved before anything runs on it, so calls with this object as context run on the station's
    // thread.
    m_home->moveToThread(m_thread.get());
    // The thread's event loop must run before the BlockingQueuedConnection calls below, or they
    // would wait forever.
    m_thread->start();
    // The desk is made before the server because the server is built holding a reference to it.
    m_desk = std::make_unique<StationDesk>(
        StationDesk::Pages{[this](int id, const Prompt &prompt) {
                               // Both page callbacks go through the Feed, so a prompt's coming and
                               // going is published in order with the run's other events.
                               m_feed->apply([this, id, prompt](StationState &state) {
                                   // Runs on the server's thread inside the change that yields the
                                   // promptShown message, so the prompt becomes answerable only as
                                   // the pages are told of it.
                                   m_desk->markShown(id);
                                   return state.promptShown(id, prompt);
                               });
                           },
                           [this](int id) {
                               m_feed->apply([id](StationState &state) {
                                   // An undefined answer makes the state's message one of
                                   // withdrawal, not of an answer.
                                   return state.promptClosed(id, QJsonValue(QJsonValue::Undefined));
                               });
                           }});
    // Built on the station's thread so the server and its sockets belong to it; the blocking call
    // returns only once m_server is set, which the Feed below needs.
    QMetaObject::invokeMethod(
        m_home.get(),
        [this] { m_server = new StationServer(*m_desk); },
        Qt::BlockingQueuedConnection);
    m_feed = std::make_unique<Feed>(m_server);
}

Station::~Station()
{
    // The server is deleted on its own thread, and only then is that thread's loop stopped and
    // waited for.
    QMetaObject::invokeMethod(
        m_home.get(), [this] { delete m_server; }, Qt::BlockingQueuedConnection);
    m_thread->quit();
    m_thread->wait();
}

bool Station::listen(const StationSetup &setup, QString &error)
{
    // Refused before the server is touched: without a token only a loopback address is served.
    if (setup.token.isEmpty() && !setup.host.isLoopback()) {
        error = QStringLiteral("a station beyond the loopback needs a token (--serve-token)");
        return false;
    }
    bool listening = false;
    // Capturing by reference holds because the blocking call returns only after the lambda has run
    // and written `listening` and `error`.
    QMetaObject::invokeMethod(
        m_server,
        [&] { listening = m_server->listen(setup, error); },
        Qt::BlockingQueuedConnection);
    if (!listening)
        return false;
    m_url.setScheme(QStringLiteral("http"));
    m_url.setHost(setup.host.toString());
    // The port is read back on the server's thread; with port 0 it is known only once listening.
    QMetaObject::invokeMethod(
        m_server, [&] { m_url.setPort(m_server->port()); }, Qt::BlockingQueuedConnection);
    m_url.setPath(QStringLiteral("/"));
    return true;
}

QUrl Station::url() const
{
    return m_url;
}

RunObserver &Station::events()
{
    return *m_feed;
}

OperatorDesk &Station::desk()
{
    return *m_desk;
}

bool Station::requestStart(const QStringList &serials)
{
    bool taken = false;
    // start() yields nothing when the start was taken, so `taken` is the absence of a refusal.
    QMetaObject::invokeMethod(
        m_server,
        [&] { taken = !m_server->start(serials).has_value(); },
        Qt::BlockingQueuedConnection);
    return taken;
}

int Station::pageCount() const
{
    int count = 0;
    // The page list lives on the station's thread, so it is counted there while the caller waits.
    QMetaObject::invokeMethod(
        m_server, [&] { count = m_server->pageCount(); }, Qt::BlockingQueuedConnection);
    return count;
}

QByteArray readStationToken(const QString &path, QString &error)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        error = file.errorString();
        return {};
    }
    // The check is given the handle of the file already open, the same file that is then read.
    if (const auto problem = secretFileProblem(file.handle())) {
        error = *problem;
        return {};
    }
    // At most 4096 bytes are read, and the token is the first line with its blanks trimmed: e.g. "
    // abc123 \r\nrest" gives "abc123".
    const QByteArray token = file.read(kMaxTokenFileBytes).split('\n').first().trimmed();
    // The empty token is returned either way; only the error message tells that the file held
    // none.
    if (token.isEmpty())
        error = QStringLiteral("holds no token");
    return token;
}

} // namespace drova
