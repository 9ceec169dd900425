// SPDX-License-Identifier: GPL-3.0-or-later
// The traffic list's model: the rows that the console's events make, the filter, the cap, and
// what "save as" writes.
#include "command_handlers.h"
#include "console.h"
#include "exchange_statistics.h"
#include "recording_window.h"
#include "scripted_device.h"
#include "traffic_model.h"
#include "traffic_recorder.h"
#include "wire_log.h"

#include <QBuffer>
#include <QDateTime>
#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTest>
#include <QThread>

#include <numeric>

using namespace drova;
using namespace drova::test;
using namespace std::string_literals;

namespace {

// 2026-01-02T03:04:05.000Z
constexpr int64_t kEpochMs = 1767323045000;

// A console on the scripted device with the wire log and the traffic recorder both listening,
// on one fake clock for the line and the wall.
struct RecordedConsole
{
    FakeClock clock;
    ScriptedDevice device{clock};
    RecordingWindow window;
    Console console{window, device, clock};
    TrafficModel model;
    ExchangeStatistics statistics;
    TrafficRecorder recorder{model, statistics, clock, [this] {
                                 return wallMs();
                             }};
    std::vector<std::string> logLines;
    WireLog log{[this](const std::string &line) { logLines.push_back(line); },
                [this] {
                    return QDateTime::fromMSecsSinceEpoch(wallMs(), Qt::UTC)
                        .toString(Qt::ISODateWithMs)
                        .toStdString();
                }};
    RecordedConsole()
    {
        log.attach(console);
        recorder.attach(console);
        console.setDevicePath(1, "/dev/fake");
        console.OpenPort();
    }

    int64_t wallMs() const { return kEpochMs + clock.now; }

    void exchange(std::string_view command, Terminator terminator)
    {
        console.SendCommand(command, terminator);
        console.AwaitAcknowledgment();
    }

    QString cell(int row, int column) const { return model.cellText(row, column); }
};

TrafficRow rowAt(int64_t elapsedMs, TrafficRow::Kind kind = TrafficRow::Kind::Written)
{
    return TrafficRow::line(kind, "L1,X4000\r").at(elapsedMs, 0);
}

} // namespace

class TestTrafficModel : public QObject
{
    Q_OBJECT

private slots:
    void rowsForWritesReadsAndExchangeEnds();
    void garbageToASettingIsAWrongReply();
    void rowsWaitForTheEventLoop();
    void rowsComeInBatches();
    void readsOfOneReplyAreOneRow();
    void readGoingOnChangesItsShownRow();
    void filter_data();
    void filter();
    void keepsTheLast100000Rows();
    void jsonLinesEqualTheWireLog();
    void csvAndCopiedText();
};

void TestTrafficModel::rowsForWritesReadsAndExchangeEnds()
{
    RecordedConsole c;
    c.device.arrive(40, "@X0\x03"s);
    c.device.arrive(60, "00000\r"s);
    c.exchange("@X", Terminator::Cr);
    c.exchange("#S200", Terminator::Eof);
    c.model.flush();

    QCOMPARE(c.model.rowCount(), 5);
    using M = TrafficModel;
    QCOMPARE(c.cell(0, M::Direction), "gesendet");
    QCOMPARE(c.cell(0, M::Hex), "40 58 0d");
    QCOMPARE(c.cell(0, M::Text), "@X\u240D");
    QCOMPARE(c.cell(0, M::Command), "@X");
    QCOMPARE(c.cell(0, M::Elapsed), "0");
    // The reply's two reads are one row, with the times of its first and last bytes.
    QCOMPARE(c.cell(1, M::Direction), "empfangen");
    QCOMPARE(c.cell(1, M::Text), "@X0\u240300000\u240D");
    QCOMPARE(c.cell(1, M::Elapsed), "40\u201360");
    // A read carries the command it answers.
    QCOMPARE(c.cell(1, M::Command), "@X");
    QCOMPARE(c.cell(2, M::Direction), "Austausch");
    QCOMPARE(c.cell(2, M::Text), "@X\u240D  \u2192  @X0\u240300000\u240D");
    QCOMPARE(c.cell(2, M::Outcome), "quittiert");
    QCOMPARE(c.cell(2, M::Wait), "60");
    QCOMPARE(c.cell(2, M::Hex), "");
    QCOMPARE(c.cell(3, M::Command), "#S");
    // The 0x03 in the status reply reported the memory full: the silence that follows is the
    // wait for it to empty, as in the wire log and the window.
    QCOMPARE(c.cell(4, M::Outcome), "Speicher voll");
    QCOMPARE(c.cell(4, M::Wait), "3000");
    QCOMPARE(c.model.data(c.model.index(2, M::Outcome), Qt::BackgroundRole),
             c.model.data(c.model.index(2, M::Text), Qt::BackgroundRole));
    QVERIFY(c.model.data(c.model.index(2, M::Outcome), Qt::BackgroundRole)
            != c.model.data(c.model.index(4, M::Outcome), Qt::BackgroundRole));
    QCOMPARE(c.model.data(c.model.index(0, M::Elapsed), Qt::ToolTipRole).toString(),
             "2026-01-02T03:04:05.000Z");

    // The same events fed the statistics.
    QCOMPARE(c.statistics.commandKinds().at("@X").waits.median(), 60);
    QVERIFY(c.statistics.memoryCycles().fullNow);
}

// Garbage in answer to "Signal setzen" is no acknowledgment: Verlauf and the statistics say
// "falsche Antwort", tinted as the other faults are, and the panel shows what came as before.
void TestTrafficModel::garbageToASettingIsAWrongReply()
{
    RecordedConsole c;
    CommandHandlers handlers(c.console);
    const CommandValues signalOff
        = startValues(commandRow(CommandId::Signal).inputs, c.console.state);
    c.device.queue("OK\r");
    handlers.run(CommandId::Signal, signalOff);
    const std::string garbage = "\xF0\x78\x00\x4A\xA6\r"s;
    c.device.queue(garbage);
    handlers.run(CommandId::Signal, signalOff);
    c.model.flush();

    using M = TrafficModel;
    QCOMPARE(c.model.rowCount(), 6);
    QCOMPARE(c.cell(2, M::Outcome), "quittiert");
    QCOMPARE(c.cell(5, M::Direction), "Austausch");
    QCOMPARE(c.cell(5, M::Outcome), "falsche Antwort");
    QVERIFY(c.model.data(c.model.index(2, M::Outcome), Qt::BackgroundRole)
            != c.model.data(c.model.index(5, M::Outcome), Qt::BackgroundRole));
    const CommandKindFigures &signal = c.statistics.commandKinds().at("A");
    QCOMPARE(signal.outcome(Outcome::Acknowledged), 1);
    QCOMPARE(signal.outcome(Outcome::WrongReply), 1);
    QCOMPARE(c.window.panels[StatusPanel::Input],
             "\xF0x\x00J\xA6"
             "CR"s);
}

void TestTrafficModel::rowsWaitForTheEventLoop()
{
    TrafficModel model;
    QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
    for (int i = 0; i < 3; ++i)
        model.append(rowAt(i));
    QCOMPARE(model.rowCount(), 0);
    // One insertion for the burst.
    QTRY_COMPARE(inserted.count(), 1);
    QCOMPARE(model.rowCount(), 3);
}

// However fast rows come, as the acknowledgment-paced stream brings them with a pass of the
// event loop after every exchange, the views take them a few times a second.
void TestTrafficModel::rowsComeInBatches()
{
    TrafficModel model;
    QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
    QElapsedTimer running;
    running.start();
    constexpr int kRunMs = 1000;
    int appended = 0;
    while (running.elapsed() < kRunMs) {
        model.append(rowAt(appended++));
        QCoreApplication::processEvents();
        QThread::msleep(1);
    }
    model.flush();
    QCOMPARE(model.rowCount(), appended);
    QVERIFY2(appended > 100, qPrintable(QString::number(appended)));
    const int mostBatches = kRunMs / TrafficModel::kBatchIntervalMs + 2;
    QVERIFY2(inserted.count() <= mostBatches, qPrintable(QString::number(inserted.count())));

    // Shown early, the rows leave no batch behind.
    model.append(rowAt(appended++));
    model.flush();
    const int batches = inserted.count();
    QTest::qWait(2 * TrafficModel::kBatchIntervalMs);
    QCOMPARE(inserted.count(), batches);
}

// At the line's pace a reply comes a byte at a time: one row, each byte's time in its tooltip,
// and the rows saved as the wire log wrote the reads.
void TestTrafficModel::readsOfOneReplyAreOneRow()
{
    RecordedConsole c;
    const std::string reply = "@X000000\r";
    for (std::size_t i = 0; i < reply.size(); ++i)
        c.device.arrive(int64_t(i) + 1, reply.substr(i, 1));
    c.exchange("@X", Terminator::Cr);
    // Bytes after the reply's CR, polled later, are a row of their own.
    c.device.queue("\x02\r"s);
    c.console.ReadRxBuffer();
    c.model.flush();

    using M = TrafficModel;
    QCOMPARE(c.model.rowCount(), 4);
    QCOMPARE(c.cell(1, M::Text), "@X000000\u240D");
    QCOMPARE(c.cell(1, M::Elapsed), "1\u20139");
    const QStringList times
        = c.model.data(c.model.index(1, M::Text), Qt::ToolTipRole).toString().split('\n');
    QCOMPARE(times.size(), int(reply.size()));
    QVERIFY2(times.first().contains("+0 ms  40  @"), qPrintable(times.first()));
    QVERIFY2(times.last().contains("+8 ms  0d  \u240D"), qPrintable(times.last()));
    QCOMPARE(c.cell(2, M::Direction), "Austausch");
    QCOMPARE(c.cell(3, M::Text), "\u2402\u240D");
    QCOMPARE(c.cell(3, M::Elapsed), "9");

    QBuffer saved;
    saved.open(QIODevice::WriteOnly);
    writeJsonLines(c.model, {0, 1, 2, 3}, saved);
    QStringList expected;
    for (const std::string &line : c.logLines)
        expected.append(QString::fromStdString(line));
    QCOMPARE(QString::fromUtf8(saved.data()).split(QLatin1Char('\n'), Qt::SkipEmptyParts),
             expected);
    QCOMPARE(expected.size(), int(reply.size()) + 3);
}

// A read that goes on after its row was shown changes that row in every view, filtered or not.
void TestTrafficModel::readGoingOnChangesItsShownRow()
{
    TrafficModel model;
    TrafficFilter all(model);
    TrafficFilter reads(model);
    reads.setKindShown(TrafficRow::Kind::Written, false);
    model.append(rowAt(0));
    model.append(TrafficRow::line(TrafficRow::Kind::Read, "@X0", "@X").at(1, 0));
    model.flush();
    QSignalSpy allChanged(&all, &QAbstractItemModel::dataChanged);
    QSignalSpy readsChanged(&reads, &QAbstractItemModel::dataChanged);

    QVERIFY(model.extendLastRead("00\r", 3));
    QCOMPARE(model.rowCount(), 2);
    QCOMPARE(all.index(1, TrafficModel::Text).data().toString(), "@X000\u240D");
    QCOMPARE(reads.index(0, TrafficModel::Text).data().toString(), "@X000\u240D");
    QCOMPARE(reads.index(0, TrafficModel::Elapsed).data().toString(), "1\u20133");
    QCOMPARE(allChanged.count(), 1);
    QCOMPARE(allChanged.front().front().toModelIndex().row(), 1);
    QCOMPARE(readsChanged.count(), 1);
    QCOMPARE(readsChanged.front().front().toModelIndex().row(), 0);

    // Only a read goes on.
    model.append(rowAt(4));
    QVERIFY(!model.extendLastRead("x", 5));
}

void TestTrafficModel::filter_data()
{
    QTest::addColumn<QList<int>>("hiddenKinds");
    QTest::addColumn<QString>("command");
    QTest::addColumn<QStringList>("shown");

    const auto kind = [](TrafficRow::Kind k) {
        return static_cast<int>(k);
    };
    QTest::newRow("everything") << QList<int>{} << ""
                                << QStringList{"@V\u240D",
                                               "@V,SIM-1.0\u240D",
                                               "@V\u240D  \u2192  @V,SIM-1.0\u240D",
                                               "@LY\u240D",
                                               "@L5\u240D",
                                               "@LY\u240D  \u2192  @L5\u240D"};
    QTest::newRow("sent only") << QList<int>{kind(TrafficRow::Kind::Read),
                                             kind(TrafficRow::Kind::Exchange)}
                               << "" << QStringList{"@V\u240D", "@LY\u240D"};
    QTest::newRow("one command") << QList<int>{} << "@L"
                                 << QStringList{
                                        "@LY\u240D", "@L5\u240D", "@LY\u240D  \u2192  @L5\u240D"};
    QTest::newRow("one command, exchanges only")
        << QList<int>{kind(TrafficRow::Kind::Written), kind(TrafficRow::Kind::Read)} << "@V"
        << QStringList{"@V\u240D  \u2192  @V,SIM-1.0\u240D"};
}

void TestTrafficModel::filter()
{
    QFETCH(QList<int>, hiddenKinds);
    QFETCH(QString, command);
    QFETCH(QStringList, shown);

    RecordedConsole c;
    c.device.queue("@V,SIM-1.0\r");
    c.exchange("@V", Terminator::Cr);
    c.device.queue("@L5\r");
    c.exchange("@LY", Terminator::Cr);
    c.model.flush();

    TrafficFilter filter(c.model);
    for (const int kind : hiddenKinds)
        filter.setKindShown(static_cast<TrafficRow::Kind>(kind), false);
    filter.setCommand(command);
    QStringList texts;
    for (int row = 0; row < filter.rowCount(); ++row)
        texts.append(filter.index(row, TrafficModel::Text).data().toString());
    QCOMPARE(texts, shown);
    QCOMPARE(filter.sourceRows().size(), std::size_t(shown.size()));
}

void TestTrafficModel::keepsTheLast100000Rows()
{
    TrafficModel model;
    QCOMPARE(model.capacity(), 100000);
    // Shown as they are: everything, and the writes only.
    TrafficFilter all(model);
    TrafficFilter written(model);
    written.setKindShown(TrafficRow::Kind::Read, false);
    constexpr int kBurst = 3;
    QSignalSpy removed(&model, &QAbstractItemModel::rowsRemoved);
    int appended = 0;
    // Three times round the ring, as an exchange at a time brings its rows.
    while (appended < 3 * model.capacity()) {
        for (int i = 0; i < kBurst; ++i)
            model.append(
                rowAt(appended++, i == 1 ? TrafficRow::Kind::Read : TrafficRow::Kind::Written));
        model.flush();
        QCOMPARE(model.rowCount(), std::min(appended, model.capacity()));
        QCOMPARE(model.row(0).elapsedMs(), appended - model.rowCount());
        QCOMPARE(model.row(model.rowCount() - 1).elapsedMs(), appended - 1);
    }
    // Once full, each batch drops what the next one brings, in one removal.
    QCOMPARE(removed.count(), (appended - model.capacity() + kBurst - 1) / kBurst);
    QCOMPARE(all.rowCount(), model.capacity());
    QCOMPARE(all.mapToSource(0), 0);
    QCOMPARE(model.row(all.mapToSource(all.rowCount() - 1)).elapsedMs(), appended - 1);
    QCOMPARE(written.rowCount(), model.capacity() * 2 / kBurst + 1);
    QCOMPARE(model.row(written.mapToSource(written.rowCount() - 1)).elapsedMs(), appended - 1);
    QCOMPARE(model.row(written.mapToSource(0)).kind(), TrafficRow::Kind::Written);

    // More rows than the list holds between two batches: the newest stay.
    for (int i = 0; i < model.capacity() + kBurst; ++i)
        model.append(rowAt(appended++));
    model.flush();
    QCOMPARE(model.rowCount(), model.capacity());
    QCOMPARE(model.row(0).elapsedMs(), appended - model.capacity());
    QCOMPARE(model.row(model.capacity() - 1).elapsedMs(), appended - 1);
    QCOMPARE(std::string(model.row(0).bytes()), "L1,X4000\r"s);

    model.clear();
    QCOMPARE(model.rowCount(), 0);
    QCOMPARE(all.rowCount(), 0);
}

void TestTrafficModel::jsonLinesEqualTheWireLog()
{
    RecordedConsole c;
    c.device.arrive(40, "@X1000\x03"s);
    c.device.arrive(60, "05\r"s);
    c.exchange("@X", Terminator::Cr);
    c.exchange("#S200", Terminator::Eof);
    c.device.queue("\"\\\xF6\x80\0OK\r"s);
    c.exchange("A05", Terminator::Eof);
    c.device.queue(std::string(300, 'z'));
    c.exchange("L1,x4000", Terminator::Cr);
    c.console.ClosePort();
    c.exchange("@V", Terminator::Cr);
    c.model.flush();

    QBuffer saved;
    saved.open(QIODevice::WriteOnly);
    std::vector<int> all(static_cast<std::size_t>(c.model.rowCount()));
    std::iota(all.begin(), all.end(), 0);
    writeJsonLines(c.model, all, saved);

    QStringList expected;
    for (const std::string &line : c.logLines)
        expected.append(QString::fromStdString(line));
    QCOMPARE(QString::fromUtf8(saved.data()).split(QLatin1Char('\n'), Qt::SkipEmptyParts),
             expected);
    QVERIFY(expected.size() > 10);
}

void TestTrafficModel::csvAndCopiedText()
{
    RecordedConsole c;
    c.device.queue("OK,\"x\"\r");
    c.exchange("#DX,1,0,0,0", Terminator::Cr);
    c.recorder.deviceLost("/dev/ttyUSB0", "hang-up");
    c.model.flush();

    QBuffer csv;
    csv.open(QIODevice::WriteOnly);
    writeCsv(c.model, {1, 3}, csv);
    const QStringList lines = QString::fromUtf8(csv.data()).split(QStringLiteral("\r\n"));
    QCOMPARE(lines.at(0), "ms,Uhrzeit,Richtung,Befehl,Hex,Text,Bedeutung,Ergebnis,Wartezeit (ms)");
    QCOMPARE(lines.at(1),
             "0,2026-01-02T03:04:05.000Z,empfangen,#DX,4f 4b 2c 22 78 22 0d,"
             "\"OK,\"\"x\"\"\u240D\",,,");
    QCOMPARE(lines.at(2),
             "0,2026-01-02T03:04:05.000Z,Gerät,,,\"device lost, path: /dev/ttyUSB0, reason: "
             "hang-up\",Gerät getrennt: /dev/ttyUSB0 (hang-up),,");

    // The copied rows follow a line with the columns' names.
    const QStringList copied = rowsAsText(c.model, {2}).split(QLatin1Char('\n'));
    QCOMPARE(copied.size(), 3);
    QCOMPARE(copied.at(0),
             "ms\tUhrzeit\tRichtung\tBefehl\tHex\tText\tBedeutung\tErgebnis\tWartezeit (ms)");
    QCOMPARE(copied.at(1).split(QLatin1Char('\t')).size(), int(TrafficModel::ColumnCount));
    QVERIFY(copied.at(1).startsWith("0\t"));
    // The exchange's meaning: the command it gave.
    QVERIFY2(copied.at(1).endsWith("\tReferenzrichtung X positiv (1, 0, 0, 0)\tquittiert\t0"),
             qPrintable(copied.at(1)));
    QCOMPARE(copied.at(2), "");
}

QTEST_MAIN(TestTrafficModel)
#include "tst_traffic_model.moc"
