// SPDX-License-Identifier: GPL-3.0-or-later
// A wire log of a million lines opened in "Verlauf": the time from "Öffnen" to the list, the
// statistics and the chart shown, the process's most resident memory, and how long the window
// went without answering while it read. The log is written first, by the console's own writer:
// a session of vectors through full/empty cycles of the memory, with status queries between.
#include "bench_support.h"
#include "exchange_statistics.h"
#include "process_figures.h"
#include "traffic_model.h"
#include "traffic_window.h"
#include "wire_log.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QDateTime>
#include <QElapsedTimer>
#include <QFile>
#include <QSettings>
#include <QSignalSpy>
#include <QTableView>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cstdio>

using namespace drova;

namespace {

constexpr int kDefaultLines = 1000000;
constexpr int64_t kStartMs = 1767323045000;
constexpr int kFullEvery = 16;
constexpr int kQueryEvery = 50;
constexpr int kOpenTimeoutMs = 120000;
constexpr double kKibPerMib = 1024.0;
constexpr double kMsPerSecond = 1000.0;

// The console's lines for a session of about `lines` lines.
bool writeSession(const QString &path, int lines)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    int64_t ms = kStartMs;
    int written = 0;
    WireLog log(
        [&file, &written](const std::string &line) {
            file.write(line.data(), qint64(line.size()));
            file.write("\n", 1);
            ++written;
        },
        [&ms] {
            ms += 3;
            return QDateTime::fromMSecsSinceEpoch(ms, Qt::UTC)
                .toString(Qt::ISODateWithMs)
                .toStdString();
        });
    const std::string vector = "L1,x4000,y4000,z4000\r";
    const ExchangeOutcome kAcknowledged{Outcome::Acknowledged, {}};
    for (int i = 0; written < lines; ++i) {
        if (i % kQueryEvery == 0) {
            log.bytesWritten("@X\r");
            log.bytesRead("@X111015\r");
            log.exchangeEnded("@X\r", "@X111015\r", ReplyEnd::CarriageReturn, 2, kAcknowledged);
        }
        const bool fills = i % kFullEvery == kFullEvery - 1;
        const std::string reply = fills ? "OK\x03\r" : "OK\r";
        log.bytesWritten(vector);
        log.bytesRead(reply);
        log.exchangeEnded(vector, reply, ReplyEnd::CarriageReturn, 12, kAcknowledged);
        if (fills) {
            log.bytesRead("\x02\r");
            log.exchangeEnded("", "\x02\r", ReplyEnd::CarriageReturn, 250, kAcknowledged);
        }
    }
    return file.flush();
}

} // namespace

int main(int argc, char *argv[])
{
    QApplication application(argc, argv);
    QCommandLineParser parser;
    bench::describe(parser, QStringLiteral("A wire log of N lines opened in Verlauf."));
    const QCommandLineOption linesOption(
        {"n", "lines"}, "Lines of the log.", "N", QString::number(kDefaultLines));
    parser.addOption(linesOption);
    const QCommandLineOption logOption(
        "log", "The log to open; written first where there is none.", "PATH");
    parser.addOption(logOption);
    parser.process(application);
    QTemporaryDir dir;
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, dir.path());
    const QString path = parser.isSet(logOption) ? parser.value(logOption)
                                                 : dir.filePath(QStringLiteral("wire.jsonl"));
    if (!QFile::exists(path) && !writeSession(path, parser.value(linesOption).toInt())) {
        std::fprintf(stderr, "bench_log_open: cannot write %s\n", qPrintable(path));
        return 1;
    }

    TrafficModel session;
    ExchangeStatistics statistics;
    TrafficWindow window(session, statistics);
    window.show();
    QCoreApplication::processEvents();
    const long residentBefore = test::residentKib();

    // How long the event loop went without a turn while the log was read.
    QElapsedTimer sinceTurn;
    qint64 longestWithoutTurn = 0;
    QTimer turns;
    turns.setInterval(0);
    QObject::connect(&turns, &QTimer::timeout, [&] {
        longestWithoutTurn = std::max(longestWithoutTurn, sinceTurn.restart());
    });

    QSignalSpy opened(&window, &TrafficWindow::logOpened);
    QElapsedTimer clock;
    clock.start();
    const double cpuBefore = test::processCpuSeconds();
    sinceTurn.start();
    turns.start();
    if (!window.openLog(path) || !opened.wait(kOpenTimeoutMs)) {
        std::fprintf(stderr, "bench_log_open: the log did not open\n");
        return 1;
    }
    // Shown: the list, the table and the chart drawn once.
    window.repaint();
    const double seconds = double(clock.elapsed()) / kMsPerSecond;
    const double cpuSeconds = test::processCpuSeconds() - cpuBefore;
    turns.stop();
    bench::figure("log_open_lines", parser.value(linesOption).toInt(), 0);
    bench::figure("log_open_rows", window.list().model()->rowCount(), 0);
    bench::figure("log_open_seconds", seconds, 2);
    // What the machine's other work does not stretch.
    bench::figure("log_open_cpu_seconds", cpuSeconds, 2);
    bench::figure("log_open_peak_mib", double(test::peakResidentKib()) / kKibPerMib);
    bench::figure("log_open_resident_before_mib", double(residentBefore) / kKibPerMib);
    bench::figure("log_open_longest_unanswered_ms", double(longestWithoutTurn), 0);
    return 0;
}
