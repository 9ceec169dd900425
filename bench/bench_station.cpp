// SPDX-License-Identifier: GPL-3.0-or-later
// The station view's figures: how soon a measurement reaches a connected page, the processor
// share of the idle server with pages connected, and the resident memory that 1,000 pages
// connecting and leaving leave behind.
#include "bench_support.h"
#include "percentiles.h"
#include "played_run.h"
#include "station.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QThread>
#include <QTimer>
#include <QWebSocket>

#include <cstdio>
#include <memory>
#include <vector>

#include <unistd.h>

using namespace drova;

namespace {

constexpr int kWaitMs = 10000;
constexpr int kSpacingMs = 10;
constexpr int kIdlePages = 3;
constexpr int kIdleSeconds = 10;
constexpr int kBatch = 100;

std::unique_ptr<QWebSocket> openPage(const QUrl &url)
{
    auto page = std::make_unique<QWebSocket>();
    QUrl events = url.resolved(QUrl(QStringLiteral("/api/events")));
    events.setScheme(QStringLiteral("ws"));
    page->open(events);
    return page;
}

// Runs the event loop until `done`, which is looked at every millisecond: a page's messages
// are taken as they come, as a browser takes them (QTest::qWaitFor sleeps 10 ms a round).
bool waitFor(const std::function<bool()> &done)
{
    QEventLoop loop;
    QTimer look;
    QObject::connect(&look, &QTimer::timeout, &loop, [&] {
        if (done())
            loop.quit();
    });
    look.start(1);
    QTimer::singleShot(kWaitMs, &loop, &QEventLoop::quit);
    if (!done())
        loop.exec();
    return done();
}

void runFor(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

// The figures of a server in a process of its own, so that its pages' memory and time are not
// counted with it.
struct Server
{
    QProcess process;
    QUrl url;

    bool start(const QString &program)
    {
        process.start(program, {QStringLiteral("--serve")});
        if (!process.waitForStarted(kWaitMs) || !process.waitForReadyRead(kWaitMs))
            return false;
        url = QUrl(QString::fromUtf8(process.readLine().trimmed()));
        return url.isValid();
    }
    QByteArray proc(const char *file) const
    {
        QFile read(QStringLiteral("/proc/%1/%2").arg(process.processId()).arg(file));
        return read.open(QIODevice::ReadOnly) ? read.readAll() : QByteArray();
    }
    long residentKib() const
    {
        return proc("statm").split(' ').value(1).toLong() * (sysconf(_SC_PAGESIZE) / 1024);
    }
    double cpuSeconds() const
    {
        // Fields 14 and 15 of stat, after the name in parentheses: user and system time.
        const QByteArray stat = proc("stat");
        const QList<QByteArray> fields = stat.mid(stat.lastIndexOf(')') + 2).split(' ');
        return double(fields.value(11).toLong() + fields.value(12).toLong())
               / double(sysconf(_SC_CLK_TCK));
    }
    int pages()
    {
        process.write("pages\n");
        process.waitForReadyRead(kWaitMs);
        return process.readLine().trimmed().toInt();
    }
};

// Each measurement carries the time it was taken; the page notes when it arrived.
void latency(Station &station, int samples)
{
    QElapsedTimer clock;
    clock.start();
    std::vector<double> delaysMs;
    auto page = openPage(station.url());
    QObject::connect(page.get(), &QWebSocket::textMessageReceived, [&](const QString &text) {
        const QJsonObject message = QJsonDocument::fromJson(text.toUtf8()).object();
        if (message.value(QStringLiteral("type")).toString() != QLatin1String("measurement"))
            return;
        const double sentNs
            = message[QStringLiteral("measurement")][QStringLiteral("value")].toDouble();
        delaysMs.push_back(double(clock.nsecsElapsed() - qint64(sentNs)) / 1e6);
    });
    waitFor([&] { return page->state() == QAbstractSocket::ConnectedState; });
    station.events().runStarted(1, QStringLiteral("bench.js"), test::playedUnits({"4711"}));
    // A unit's thread measures, as a script does.
    std::unique_ptr<QThread> unit(QThread::create([&] {
        for (int i = 0; i < samples; ++i) {
            Measurement measurement = test::playedTravel(0);
            measurement.value = double(clock.nsecsElapsed());
            station.events().measured(0, 1, measurement);
            QThread::msleep(kSpacingMs);
        }
    }));
    unit->start();
    waitFor([&] { return int(delaysMs.size()) == samples; });
    unit->wait();
    bench::printPercentiles("station_measurement", delaysMs);
}

void idleShare(Server &server)
{
    std::vector<std::unique_ptr<QWebSocket>> pages;
    for (int i = 0; i < kIdlePages; ++i)
        pages.push_back(openPage(server.url));
    waitFor([&] { return server.pages() == kIdlePages; });
    const double before = server.cpuSeconds();
    QElapsedTimer wall;
    wall.start();
    runFor(kIdleSeconds * 1000);
    const double share = (server.cpuSeconds() - before) / (double(wall.elapsed()) / 1000);
    bench::figure("station_idle_cpu_percent_of_core", share * 100, 3);
}

// Pages come and go a batch at a time (a process has 1,024 descriptors), after `warmUp` of
// them that bring the server's heap to its working size.
void comeAndGo(Server &server, int warmUp, int pages)
{
    const auto batch = [&server] {
        std::vector<std::unique_ptr<QWebSocket>> open;
        for (int i = 0; i < kBatch; ++i)
            open.push_back(openPage(server.url));
        waitFor([&] { return server.pages() == kBatch; });
        for (auto &page : open)
            page->close();
        waitFor([&] { return server.pages() == 0; });
        open.clear();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    };
    for (int i = 0; i < warmUp / kBatch; ++i)
        batch();
    const long before = server.residentKib();
    for (int i = 0; i < pages / kBatch; ++i)
        batch();
    runFor(500);
    bench::figure("station_pages", pages, 0);
    bench::figure("station_pages_resident_growth_kib", double(server.residentKib() - before), 0);
}

// A server alone: prints its address, answers "pages" with the count of its pages, ends with
// its standard input.
int serve()
{
    Station station;
    QString error;
    if (!station.listen(StationSetup{}, error))
        return 2;
    std::printf("%s\n", qPrintable(station.url().toString()));
    std::fflush(stdout);
    char line[64];
    while (std::fgets(line, sizeof line, stdin)) {
        std::printf("%d\n", station.pageCount());
        std::fflush(stdout);
    }
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication application(argc, argv);
    QCommandLineParser parser;
    bench::describe(parser,
                    QStringLiteral("The station view: a measurement's way to a page, the idle "
                                   "server, 1,000 pages coming and going."));
    const QCommandLineOption samples({"n", "samples"}, "measurements sent", "N", "1000");
    const QCommandLineOption pages("pages", "pages that come and go", "N", "1000");
    const QCommandLineOption warmUp("warm-up", "pages that come and go before", "N", "200");
    parser.addOption(warmUp);
    parser.addOption(samples);
    parser.addOption(pages);
    const QCommandLineOption serveOption("serve", "be the server alone (the benchmark's child)");
    parser.addOption(serveOption);
    parser.process(application);
    if (parser.isSet(serveOption))
        return serve();
    Station station;
    QString error;
    if (!station.listen(StationSetup{}, error)) {
        std::fprintf(stderr, "bench_station: %s\n", qPrintable(error));
        return 2;
    }
    latency(station, parser.value(samples).toInt());
    Server server;
    if (!server.start(QCoreApplication::applicationFilePath())) {
        std::fprintf(stderr, "bench_station: the server does not start\n");
        return 2;
    }
    idleShare(server);
    comeAndGo(server, parser.value(warmUp).toInt(), parser.value(pages).toInt());
    server.process.closeWriteChannel();
    server.process.waitForFinished(kWaitMs);
    return 0;
}
