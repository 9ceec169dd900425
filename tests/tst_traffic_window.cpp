// The traffic window offscreen beside the main window, on the scripted device.
#include "drova_befehle_main.h"
#include "scripted_device.h"
#include "traffic_window.h"

#include <QChart>
#include <QLabel>
#include <QPushButton>
#include <QScrollBar>
#include <QSettings>
#include <QStandardPaths>
#include <QTableView>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QValueAxis>

#include <cmath>

using namespace drova;
using namespace drova::test;
using namespace std::string_literals;

namespace {

struct Consoles
{
    FakeClock clock;
    ScriptedDevice device{clock};
    std::unique_ptr<TForm1> window;
    TrafficMonitor *traffic = nullptr;

    Consoles()
    {
        WindowEnvironment environment;
        environment.device = &device;
        environment.clock = &clock;
        environment.ports.setDevicePath(kFirstPortNumber, "/dev/fake");
        environment.presentMessageBox
            = [](const QString &, const QString &, const QString &, MessageIcon) {
              };
        window = std::make_unique<TForm1>(std::move(environment));
        traffic = new TrafficMonitor(*window, clock);
        traffic->recorder().attach(window->console());
        device.onWrite = [this](const std::string &frame) {
            if (frame == "@X\r")
                device.queue("@X000000\r");
        };
    }
};

TrafficRow writtenRow(int64_t elapsedMs)
{
    return TrafficRow::line(TrafficRow::Kind::Written, "@V\r").at(elapsedMs, 0);
}

} // namespace

class TestTrafficWindow : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void f2OpensTheWindowAndACommandAppears();
    void geometryIsRemembered();
    void listFollowsUnlessScrolledUp();
    void savesWhatItShows();
    void timingOfASession();
    void countAxisShowsWholeCounts_data();
    void countAxisShowsWholeCounts();

private:
    QTemporaryDir m_settingsDir;
};

void TestTrafficWindow::initTestCase()
{
    // Never the operator's own settings.
    QStandardPaths::setTestModeEnabled(true);
    QVERIFY(m_settingsDir.isValid());
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, m_settingsDir.path());
}

void TestTrafficWindow::f2OpensTheWindowAndACommandAppears()
{
    Consoles c;
    c.window->show();
    QVERIFY(QTest::qWaitForWindowExposed(c.window.get()));
    QVERIFY(!c.traffic->window());

    c.window->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(c.window.get()));
    QTest::keyClick(c.window.get(), Qt::Key_F2);
    TrafficWindow *traffic = c.traffic->window();
    QVERIFY(traffic);
    QVERIFY(QTest::qWaitForWindowExposed(traffic));
    QCOMPARE(traffic->windowTitle(), "Verlauf");

    // The status query's button.
    auto *button = c.window->findChild<QPushButton *>("Button1");
    QVERIFY(button);
    QTest::mouseClick(button, Qt::LeftButton);
    QAbstractItemModel *shown = traffic->list().model();
    const auto texts = [shown] {
        QStringList column;
        for (int row = 0; row < shown->rowCount(); ++row)
            column.append(shown->index(row, TrafficModel::Text).data().toString());
        return column;
    };
    QTRY_COMPARE(texts(),
                 (QStringList{"@X\u240D", "@X000000\u240D", "@X\u240D  \u2192  @X000000\u240D"}));
    traffic->refreshStatistics();
    QCOMPARE(traffic->statisticsTable().rowCount(), 1);
    QCOMPARE(traffic->statisticsTable().item(0, 0)->text(), "@X");

    // F2 again brings the same window back.
    traffic->hide();
    c.window->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(c.window.get()));
    QTest::keyClick(c.window.get(), Qt::Key_F2);
    QCOMPARE(c.traffic->window(), traffic);
    QVERIFY(traffic->isVisible());
}

void TestTrafficWindow::geometryIsRemembered()
{
    TrafficModel model;
    ExchangeStatistics statistics;
    const QSize size(901, 613);
    {
        TrafficWindow window(model, statistics);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        window.resize(size);
        QTRY_COMPARE(window.size(), size);
        window.close();
    }
    TrafficWindow again(model, statistics);
    QCOMPARE(again.size(), size);
}

void TestTrafficWindow::listFollowsUnlessScrolledUp()
{
    TrafficModel model;
    ExchangeStatistics statistics;
    TrafficWindow window(model, statistics);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QScrollBar *bar = window.list().verticalScrollBar();
    const auto addRows = [&model](int count) {
        for (int i = 0; i < count; ++i)
            model.append(writtenRow(i));
        model.flush();
        QCoreApplication::processEvents();
    };

    addRows(500);
    QTRY_VERIFY(bar->maximum() > 0);
    QCOMPARE(bar->value(), bar->maximum());

    bar->setValue(bar->maximum() / 2);
    const int kept = bar->value();
    addRows(100);
    QCOMPARE(bar->value(), kept);

    bar->setValue(bar->maximum());
    addRows(100);
    QCOMPARE(bar->value(), bar->maximum());
}

void TestTrafficWindow::savesWhatItShows()
{
    TrafficModel model;
    ExchangeStatistics statistics;
    TrafficWindow window(model, statistics);
    model.append(writtenRow(1));
    model.append(TrafficRow::exchange("@V\r", {}, {}, ReplyEnd::CarriageReturn, 0).at(2, 0));
    model.flush();
    window.filter().setKindShown(TrafficRow::Kind::Written, false);

    QTemporaryDir dir;
    QString error;
    const QString jsonPath = dir.filePath("verlauf.jsonl");
    QVERIFY2(window.save(jsonPath, error), qPrintable(error));
    QFile json(jsonPath);
    QVERIFY(json.open(QIODevice::ReadOnly));
    const QList<QByteArray> lines = json.readAll().trimmed().split('\n');
    QCOMPARE(lines.size(), 1);
    QVERIFY(lines.at(0).contains("\"event\":\"exchange\""));

    const QString csvPath = dir.filePath("verlauf.CSV");
    QVERIFY2(window.save(csvPath, error), qPrintable(error));
    QFile csv(csvPath);
    QVERIFY(csv.open(QIODevice::ReadOnly));
    QCOMPARE(csv.readAll().count('\n'), 2);

    QVERIFY(!window.save(dir.path(), error));
    QVERIFY(!error.isEmpty());
}

// A session of queries, parameters and vectors through two full/empty cycles of the memory, with
// answers of varied delay: the table and the chart show its timing.
void TestTrafficWindow::timingOfASession()
{
    Consoles c;
    c.device.onWrite = {};
    Console &console = c.window->console();
    constexpr int kVectors = 40;
    constexpr int kFullEvery = 16;
    constexpr int64_t kFullMs = 750;
    const auto answer = [&](std::string_view command, Terminator end, int64_t ms, std::string r) {
        if (!r.empty())
            c.device.arrive(ms, std::move(r));
        console.SendCommand(command, end);
        console.AwaitAcknowledgment();
    };
    for (int i = 0; i < kVectors; ++i) {
        answer("@X", Terminator::Cr, 6 + i % 5, "@X10000" + std::to_string(i % 10) + "\r");
        const bool fills = (i + 1) % kFullEvery == 0;
        answer("L1,x400,y-25", Terminator::Eof, 9 + (i * 7) % 13, fills ? "OK\x03\r" : "OK\r");
        if (fills) {
            c.device.arrive(kFullMs + i, "\x02\r");
            console.AwaitAcknowledgment();
        }
        answer("#S200", Terminator::Eof, 3 + i % 3, i == 7 ? "" : "OK\r");
    }
    answer("@LX", Terminator::Cr, 14, "@LX-25\r");
    answer("@V", Terminator::Cr, 5, "@V,SIM-1.0\r");

    c.traffic->showWindow();
    TrafficWindow &traffic = *c.traffic->window();
    QVERIFY(QTest::qWaitForWindowExposed(&traffic));
    traffic.refreshStatistics();
    QTableWidget &table = traffic.statisticsTable();
    QStringList kinds;
    for (int row = 0; row < table.rowCount(); ++row)
        kinds.append(table.item(row, 0)->text());
    QCOMPARE(kinds, (QStringList{"(kein Befehl)", "#S", "@L", "@V", "@X", "L1"}));
    // "#S": 40 sent, one met by silence, whose 3 s wait is the maximum.
    QCOMPARE(table.item(1, 1)->text(), "40");
    QCOMPARE(table.item(1, 2)->text(), "39");
    QCOMPARE(table.item(1, 3)->text(), "1");
    QCOMPARE(table.item(1, 6)->text(), "3000");
    auto *cycles = traffic.findChild<QLabel *>("MemoryCycles");
    QVERIFY(cycles->text().startsWith("Speicher voll/leer: 2 Zyklen"));
    QCOMPARE(traffic.chart().series().size(), 1);

    // tools/screenshot.sh keeps a picture of both windows.
    const QString screenshot = qEnvironmentVariable("DROVA_TRAFFIC_SCREENSHOT");
    if (!screenshot.isEmpty()) {
        traffic.resize(QSize(1012, 700));
        traffic.list().scrollToBottom();
        QCoreApplication::processEvents();
        QVERIFY(traffic.grab().save(screenshot));
    }
}

void TestTrafficWindow::countAxisShowsWholeCounts_data()
{
    QTest::addColumn<int>("exchanges");
    QTest::newRow("none yet") << 0;
    QTest::newRow("one") << 1;
    QTest::newRow("seven") << 7;
    QTest::newRow("many") << 1234;
}

// Every label of the count axis is a whole number, from the empty chart on.
void TestTrafficWindow::countAxisShowsWholeCounts()
{
    QFETCH(int, exchanges);
    TrafficModel model;
    ExchangeStatistics statistics;
    for (int i = 0; i < exchanges; ++i)
        statistics.addExchange("@V\r", "V1\r", ReplyEnd::CarriageReturn, 5);
    TrafficWindow window(model, statistics);
    window.refreshStatistics();

    const QList<QAbstractAxis *> axes = window.chart().axes(Qt::Vertical);
    QCOMPARE(axes.size(), 1);
    auto *counts = qobject_cast<QValueAxis *>(axes.first());
    QVERIFY(counts);
    QCOMPARE(counts->min(), 0.0);
    QCOMPARE(counts->tickType(), QValueAxis::TicksDynamic);
    QCOMPARE(counts->tickAnchor(), 0.0);
    const qreal step = counts->tickInterval();
    QVERIFY(step >= 1);
    QCOMPARE(std::fmod(step, 1.0), 0.0);
    QCOMPARE(std::fmod(counts->max(), step), 0.0);
    QVERIFY(counts->max() >= exchanges);
    // A handful of gridlines, not one per count.
    QVERIFY(counts->max() / step <= 5);
}

QTEST_MAIN(TestTrafficWindow)
#include "tst_traffic_window.moc"
