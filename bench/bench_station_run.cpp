// SPDX-License-Identifier: GPL-3.0-or-later
// What the station view costs a run: drova-run on four simulated units at the wire's pace, each
// taking measurements, once as a plain run and once as a station's run with three pages (event
// streams over WebSocket, as a browser's page keeps one) connected, in turns. The run's own wall
// time, from its JUnit report, and its processor time (the plain run's whole process, the
// station's process over the run), the median of a few runs of each kind.
#include "bench_support.h"
#include "process_figures.h"
#include "station_page.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QXmlStreamReader>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <memory>
#include <vector>

#include <sys/types.h>
#include <unistd.h>

using namespace drova;
using drova::bench::figure;

namespace {

constexpr int kDefaultMeasurements = 300;
constexpr int kDefaultRepeats = 5;
constexpr int kDefaultPages = 3;
constexpr int kUnits = 4;
constexpr int kWaitMs = 120000;

// Each unit asks its status `count` times and measures each wait: one measurement event an
// exchange, for the pages.
QString measuringScript(const QTemporaryDir &dir, int count)
{
    const QString path = dir.filePath(QStringLiteral("measure.js"));
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return {};
    file.write(QStringLiteral("test('status', function () {\n"
                              "  for (var i = 0; i < %1; ++i)\n"
                              "    measure('status wait ' + i, status().waitMs,\n"
                              "            {min: 0, max: 500, unit: 'ms'});\n"
                              "});\n")
                   .arg(count)
                   .toUtf8());
    return path;
}

// The run's wall time that its JUnit report gives (the longest unit's), -1 without one.
double reportSeconds(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return -1;
    QXmlStreamReader reader(&file);
    while (reader.readNextStartElement()) {
        if (reader.name() == QLatin1String("testsuites"))
            return reader.attributes().value(QLatin1String("time")).toDouble();
    }
    return -1;
}

// The processor time (user and system, every thread) of the process `pid` so far, in seconds;
// -1 when it cannot be read.
double processSeconds(qint64 pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray text = stat.readAll();
    // The fields after the command's name in parentheses: state is the third, utime the 14th.
    const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
    constexpr int kUserTime = 11;
    constexpr int kSystemTime = 12;
    if (fields.size() <= kSystemTime)
        return -1;
    return (fields[kUserTime].toDouble() + fields[kSystemTime].toDouble())
           / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values.empty() ? -1 : values[values.size() / 2];
}

// The options of both kinds of run: four simulated units, the same records database.
QStringList runArguments(const QTemporaryDir &dir, const QString &junit)
{
    QStringList arguments{QStringLiteral("--simulate"),
                          QStringLiteral("--memory"),
                          QStringLiteral("99"),
                          QStringLiteral("--rate"),
                          QStringLiteral("1000"),
                          QStringLiteral("--record"),
                          QStringLiteral("sqlite:")
                              + dir.filePath(QStringLiteral("records.sqlite")),
                          QStringLiteral("--junit"),
                          dir.filePath(junit)};
    for (int unit = 1; unit <= kUnits; ++unit)
        arguments << QStringLiteral("--unit") << QStringLiteral("COM%1").arg(unit);
    return arguments;
}

// Whether `page` received the end of run `run`.
bool sawRunEnd(const test::StationPage &page, int run)
{
    const QList<QJsonObject> &messages = page.messages();
    return std::any_of(messages.begin(), messages.end(), [run](const QJsonObject &message) {
        return message.value(QStringLiteral("type")).toString() == QLatin1String("runEnded")
               && message.value(QStringLiteral("run")).toInt() == run;
    });
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication application(argc, argv);
    QCommandLineParser parser;
    bench::describe(parser,
                    "drova-run on four units with and without --serve and pages connected.");
    const QCommandLineOption measurementsOption({"n", "measurements"},
                                                "Measurements a unit takes.",
                                                "N",
                                                QString::number(kDefaultMeasurements));
    const QCommandLineOption repeatsOption(
        "repeats", "Runs of each kind; the median counts.", "R", QString::number(kDefaultRepeats));
    const QCommandLineOption pagesOption(
        "pages", "Pages connected to the station.", "P", QString::number(kDefaultPages));
    const QCommandLineOption runOption("drova-run", "The drova-run program.", "PATH");
    parser.addOptions({measurementsOption, repeatsOption, pagesOption, runOption});
    parser.process(application);
    const int measurements = parser.value(measurementsOption).toInt();
    const int repeats = parser.value(repeatsOption).toInt();
    const int pageCount = parser.value(pagesOption).toInt();
    const QString program = parser.value(runOption);
    if (measurements <= 0 || repeats <= 0 || pageCount <= 0 || program.isEmpty()) {
        std::fprintf(stderr, "give -n N, --repeats R, --pages P and --drova-run PATH\n");
        return 2;
    }

    QTemporaryDir dir;
    const QString script = measuringScript(dir, measurements);
    // The spool of the records, should a database not take one, is the benchmark's own.
    qputenv("XDG_STATE_HOME", dir.filePath(QStringLiteral("state")).toLocal8Bit());

    // The station: its first run starts at once, before the pages; the later ones count.
    QProcess station;
    station.setStandardOutputFile(QProcess::nullDevice());
    station.start(program,
                  runArguments(dir, QStringLiteral("served.xml"))
                      << QStringLiteral("--serve") << QStringLiteral("127.0.0.1:0") << script);
    QByteArray said;
    const QByteArray prefix = "drova-run: station view at ";
    const bool listening = QTest::qWaitFor(
        [&] {
            station.waitForReadyRead(50);
            said += station.readAllStandardError();
            return said.contains('\n') || station.state() == QProcess::NotRunning;
        },
        kWaitMs);
    if (!listening || !said.startsWith(prefix)) {
        std::fprintf(stderr, "the station did not start: %s\n", said.constData());
        return 1;
    }
    const QUrl url(QString::fromUtf8(said.mid(prefix.size(), said.indexOf('\n') - prefix.size())));
    std::vector<std::unique_ptr<test::StationPage>> pages;
    for (int i = 0; i < pageCount; ++i) {
        pages.push_back(std::make_unique<test::StationPage>(url));
        pages.back()->events(1);
    }
    test::StationPage &control = *pages.front();
    if (!QTest::qWaitFor(
            [&] {
                return control.getJson(QStringLiteral("/api/state"))
                           .object()
                           .value(QStringLiteral("state"))
                           .toString()
                       == QLatin1String("done");
            },
            kWaitMs)) {
        std::fprintf(stderr, "the station's first run did not end\n");
        return 1;
    }

    std::vector<double> plain;
    std::vector<double> served;
    std::vector<double> plainCpu;
    std::vector<double> servedCpu;
    qint64 messagesBefore = control.messages().size();
    qint64 messages = 0;
    for (int i = 0; i < repeats; ++i) {
        std::vector<std::string> arguments{program.toStdString()};
        const QStringList plainArguments = runArguments(dir, QStringLiteral("plain.xml")) << script;
        for (const QString &argument : plainArguments)
            arguments.push_back(argument.toStdString());
        const test::ChildFigures alone = test::runChild(arguments);
        plain.push_back(reportSeconds(dir.filePath(QStringLiteral("plain.xml"))));
        plainCpu.push_back(alone.cpuSeconds);

        const int number = i + 2;
        const double cpuBefore = processSeconds(station.processId());
        if (control.post(QStringLiteral("/api/start"), "{}").status != 202) {
            std::fprintf(stderr, "the station did not start run %d\n", number);
            return 1;
        }
        const bool ended = QTest::qWaitFor(
            [&] {
                return std::all_of(pages.begin(), pages.end(), [number](const auto &page) {
                    return sawRunEnd(*page, number);
                });
            },
            kWaitMs);
        if (!ended) {
            std::fprintf(stderr, "run %d did not end on every page\n", number);
            return 1;
        }
        served.push_back(
            reportSeconds(dir.filePath(QStringLiteral("served.run%1.xml").arg(number))));
        servedCpu.push_back(processSeconds(station.processId()) - cpuBefore);
        messages += control.messages().size() - messagesBefore;
        messagesBefore = control.messages().size();
    }
    ::kill(static_cast<pid_t>(station.processId()), SIGTERM);
    station.waitForFinished(kWaitMs);
    if (std::any_of(plain.begin(), plain.end(), [](double s) { return s <= 0; })
        || std::any_of(served.begin(), served.end(), [](double s) { return s <= 0; })) {
        std::fprintf(stderr, "a run left no report\n");
        return 1;
    }
    figure("station_run_plain_s", median(plain), 3);
    figure("station_run_served_s", median(served), 3);
    figure("station_run_ratio", median(served) / median(plain), 3);
    figure("station_run_plain_cpu_s", median(plainCpu), 3);
    figure("station_run_served_cpu_s", median(servedCpu), 3);
    figure("station_run_pages", pageCount, 0);
    figure("station_run_messages_per_page", static_cast<double>(messages) / repeats, 0);
    return 0;
}
