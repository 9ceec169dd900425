// SPDX-License-Identifier: GPL-3.0-or-later
// The traffic window offscreen beside the main window, on the scripted device.
#include "main_window.h"
#include "offscreen_screen.h"
#include "scripted_device.h"
#include "scripted_window.h"
#include "temporary_settings.h"
#include "traffic_consoles.h"
#include "traffic_window.h"

#include <QApplication>
#include <QBarSet>
#include <QChart>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QSet>
#include <QSettings>
#include <QStackedBarSeries>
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

// The fixed outcome given to statistics.addExchange in the chart and axis tests, where the result
// is set directly instead of being derived with exchangeOutcome.
const ExchangeOutcome kAcknowledged{Outcome::Acknowledged, {}};

// The status query answered at once.
struct Consoles : TrafficConsoles
{
    // Only the frame "@X\r" gets a reply, queued during the write itself. Every other frame goes
    // unanswered. timingOfASession clears this hook and schedules each reply itself.
    Consoles()
    {
        device.onWrite = [this](const std::string &frame) {
            if (frame == "@X\r")
                device.queue("@X000000\r");
        };
    }
};

// The elapsed value comes back as the text of the list's Elapsed column. So writtenRow(499) is how
// firstOpeningShowsTheNewestRows recognises the last row, and why the counters in the scrolling
// tests identify rows.
TrafficRow writtenRow(int64_t elapsedMs)
{
    return TrafficRow::line(TrafficRow::Kind::Written, "@V\r").at(elapsedMs, 0);
}

// The cell of the statistics table in the column headed `label`.
QString figure(QTableWidget &table, int row, const QString &label)
{
    // Headers are matched by their exact text, which may contain a line break, as in "ohne\nCR".
    // With no match, the returned text names the missing column, so the QCOMPARE fails with that
    // text as the actual value.
    for (int column = 0; column < table.columnCount(); ++column) {
        if (table.horizontalHeaderItem(column)->text() == label)
            return table.item(row, column)->text();
    }
    return QStringLiteral("no column ") + label;
}

// Matches column 0, where the table names the command kind, and returns -1 when no row has that
// kind.
int rowOf(QTableWidget &table, const QString &kind)
{
    for (int row = 0; row < table.rowCount(); ++row) {
        if (table.item(row, 0)->text() == kind)
            return row;
    }
    return -1;
}

// The text of the list's top row in sight.
QString topRowInSight(TrafficWindow &window)
{
    // The point (1, 1) in the viewport falls inside the first visible row. Reading its Elapsed
    // text identifies that row, because every test stamps its rows with distinct counters.
    return window.list()
        .indexAt(QPoint(1, 1))
        .siblingAtColumn(TrafficModel::Elapsed)
        .data()
        .toString();
}

} // namespace

// Each private slot runs as a QtTest test function in declaration order, after initTestCase.
// countAxisShowsWholeCounts runs once per row of its _data function.
class TestTrafficWindow : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void f2OpensTheWindowAndACommandAppears();
    void geometryIsRemembered();
    void listFollowsUnlessScrolledUp();
    void firstOpeningShowsTheNewestRows();
    void scrolledUpListKeepsItsRows();
    void statisticsByOutcome();
    void chartNamesEveryKind();
    void savesWhatItShows();
    void timingOfASession();
    void countAxisShowsWholeCounts_data();
    void countAxisShowsWholeCounts();

private:
    // Held for the whole run, so every TrafficWindow reads and writes its geometry in a temporary
    // store. geometryIsRemembered depends on this.
    TemporarySettings m_settings;
};

void TestTrafficWindow::initTestCase()
{
    // Never the operator's own settings.
    QVERIFY(m_settings.isValid());
}

void TestTrafficWindow::f2OpensTheWindowAndACommandAppears()
{
    Consoles c;
    c.window->show();
    QVERIFY(QTest::qWaitForWindowExposed(c.window.get()));
    // The traffic window is not created until it is first asked for.
    QVERIFY(!c.traffic->window());

    // The key press only reaches the main window's shortcut once that window is active, so
    // activation is awaited first.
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
    // QTRY_ polls because the queued reply arrives through the event loop. The three rows are the
    // written frame, the reply, and the exchange joining them, with each carriage return shown as
    // the visible symbol U+240D.
    QTRY_COMPARE(texts(),
                 (QStringList{"@X\u240D", "@X000000\u240D", "@X\u240D  \u2192  @X000000\u240D"}));
    // The statistics table is filled only when refreshed. One exchange gives one row, of kind
    // "@X".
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
    // An odd size, which a default geometry would not produce by chance.
    const QSize size(901, 613);
    {
        // The inner scope destroys the first window before the second is built, so its geometry is
        // already stored when the second one reads it.
        TrafficWindow window(model, statistics);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        window.resize(size);
        QTRY_COMPARE(window.size(), size);
        window.close();
    }
    TrafficWindow again(model, statistics);
    // The second window is never shown, so the size must be restored in its constructor.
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
    // processEvents lets the view apply the inserted rows before the scroll bar is checked.
    const auto addRows = [&model](int count) {
        for (int i = 0; i < count; ++i)
            model.append(writtenRow(i));
        model.flush();
        QCoreApplication::processEvents();
    };

    // Five hundred rows overflow the viewport, so the bar gets a range, and the list starts at its
    // bottom.
    addRows(500);
    QTRY_VERIFY(bar->maximum() > 0);
    QCOMPARE(bar->value(), bar->maximum());

    // Halfway up, new rows at the bottom must leave the value untouched. Once back at the maximum,
    // the list follows again.
    bar->setValue(bar->maximum() / 2);
    const int kept = bar->value();
    addRows(100);
    QCOMPARE(bar->value(), kept);

    bar->setValue(bar->maximum());
    addRows(100);
    QCOMPARE(bar->value(), bar->maximum());
}

void TestTrafficWindow::firstOpeningShowsTheNewestRows()
{
    Consoles c;
    // The rows exist before the window does, so showWindow must scroll the new list to its end on
    // first opening.
    for (int i = 0; i < 500; ++i)
        c.traffic->model().append(writtenRow(i));
    c.traffic->model().flush();
    c.traffic->showWindow();
    TrafficWindow &window = *c.traffic->window();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QScrollBar *bar = window.list().verticalScrollBar();
    QTRY_VERIFY(bar->maximum() > 0);
    QTRY_COMPARE(bar->value(), bar->maximum());
    // bottomLeft minus (-1, 1) is one pixel right of and above the viewport's bottom-left corner.
    // That point lies inside the last visible row, which must be the last one appended, stamped
    // 499.
    QCOMPARE(window.list()
                 .indexAt(window.list().viewport()->rect().bottomLeft() - QPoint(-1, 1))
                 .siblingAtColumn(TrafficModel::Elapsed)
                 .data()
                 .toString(),
             "499");
}

// Rows falling off the top do not move what the operator reads.
void TestTrafficWindow::scrolledUpListKeepsItsRows()
{
    constexpr int kCapacity = 1000;
    // A capacity of 1000 means each further row drops the oldest one from the top of the model.
    TrafficModel model(kCapacity);
    ExchangeStatistics statistics;
    TrafficWindow window(model, statistics);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    int appended = 0;
    const auto addRows = [&](int count) {
        for (int i = 0; i < count; ++i)
            model.append(writtenRow(appended++));
        model.flush();
        QCoreApplication::processEvents();
    };
    // This fills the model exactly. The 300 and then 100 rows that follow each push as many off
    // the top, and the view must shift its value to keep the same row in sight.
    addRows(kCapacity);
    QScrollBar *bar = window.list().verticalScrollBar();
    QTRY_COMPARE(bar->value(), bar->maximum());
    bar->setValue(bar->maximum() / 2);
    const QString top = topRowInSight(window);

    addRows(300);
    QTRY_COMPARE(topRowInSight(window), top);
    addRows(100);
    QTRY_COMPARE(topRowInSight(window), top);
    // The list must still be scrolled up, so it has not started following.
    QVERIFY(bar->value() < bar->maximum());
}

// A column per outcome, in German; the count is of the commands that went out; every figure
// tinted as the list's rows of its outcome.
void TestTrafficWindow::statisticsByOutcome()
{
    TrafficModel model;
    ExchangeStatistics statistics;
    // Each outcome is derived once with exchangeOutcome and given to both the statistics and the
    // model, so the table and the list agree.
    const auto add = [&](std::string_view frame, std::string_view reply, ReplyEnd end, bool full) {
        const ExchangeOutcome outcome = exchangeOutcome(frame, reply, end, full);
        statistics.addExchange(frame, reply, end, 5, outcome);
        model.append(TrafficRow::exchange(frame, reply, "x", end, 5, outcome.outcome));
    };
    // The five "L1" exchanges expect, in order, quittiert, verweigert, ohne CR, keine Quittierung
    // and nicht gesendet. Anzahl is 4, not 5, because the port-closed one never went out.
    add("L1,x4000\r", "OK\r", ReplyEnd::CarriageReturn, false);
    add("L1,x4000\r", "ERR\r", ReplyEnd::CarriageReturn, false);
    add("L1,x4000\r", "OK", ReplyEnd::Silence, false);
    add("L1,x4000\r", "", ReplyEnd::Silence, false);
    add("L1,x4000\r", "", ReplyEnd::PortClosed, false);
    // Exchanges with an empty frame count under "(kein Befehl)". The full flag gives Speicher
    // voll, and the reply below gives quittiert, for an Anzahl of 2.
    add("", "", ReplyEnd::Silence, true);
    add("", "\x02\r", ReplyEnd::CarriageReturn, false);
    model.flush();
    TrafficWindow window(model, statistics);
    window.refreshStatistics();
    QTableWidget &table = window.statisticsTable();

    const int vectors = rowOf(table, "L1");
    QCOMPARE(figure(table, vectors, "Anzahl"), "4");
    QCOMPARE(figure(table, vectors, "quittiert"), "1");
    QCOMPARE(figure(table, vectors, "verweigert"), "1");
    QCOMPARE(figure(table, vectors, "ohne\nCR"), "1");
    QCOMPARE(figure(table, vectors, "keine\nQuittierung"), "1");
    QCOMPARE(figure(table, vectors, "nicht\ngesendet"), "1");
    QCOMPARE(figure(table, vectors, "Speicher\nvoll"), "0");
    const int waits = rowOf(table, "(kein Befehl)");
    QCOMPARE(figure(table, waits, "Anzahl"), "2");
    QCOMPARE(figure(table, waits, "Speicher\nvoll"), "1");
    QCOMPARE(figure(table, waits, "quittiert"), "1");

    // The list's row of each exchange and its figure share the tint; a zero has none.
    for (int row = 0; row < model.rowCount(); ++row) {
        const QString outcome = model.index(row, TrafficModel::Outcome).data().toString();
        // Rows with no command bytes belong to the "(kein Befehl)" row of the table.
        const int kindRow = model.row(row).bytes().empty() ? waits : vectors;
        int column = 0;
        // A header's line break becomes a space to match the list's outcome text. For example,
        // "keine\nQuittierung" matches "keine Quittierung".
        while (table.horizontalHeaderItem(column)->text().replace('\n', ' ') != outcome)
            ++column;
        QCOMPARE(
            table.item(kindRow, column)->background().color(),
            model.index(row, TrafficModel::Text).data(Qt::BackgroundRole).value<QBrush>().color());
    }
    const int speicherVoll = [&] {
        int column = 0;
        while (table.horizontalHeaderItem(column)->text() != "Speicher\nvoll")
            ++column;
        return column;
    }();
    // The "L1" figure for Speicher voll is 0, and a zero carries no tint.
    QCOMPARE(table.item(vectors, speicherVoll)->background().style(), Qt::NoBrush);
}

// Every command kind by name beside the chart, in a colour of its own, saturated.
void TestTrafficWindow::chartNamesEveryKind()
{
    TrafficModel model;
    ExchangeStatistics statistics;
    const QStringList frames = {"@X",    "@V",          "@LX", "#S1", "#E1,1,1", "#E2,1,1", "#R1",
                                "#OX,1", "#DX,1,0,0,0", "A05", "W1",  "Z1",      "F0",      "T0",
                                "$Hxyz", "L1,x4000",    "@B",  "@S",  "@R",      "@A",      "@C"};
    // Every kind is answered "OK" after 5 ms. The empty frame adds "(kein Befehl)" with a 700 ms
    // wait.
    for (const QString &frame : frames)
        statistics.addExchange(
            frame.toStdString() + "\r", "OK\r", ReplyEnd::CarriageReturn, 5, kAcknowledged);
    statistics.addExchange("", "\x02\r", ReplyEnd::CarriageReturn, 700, kAcknowledged);
    TrafficWindow window(model, statistics);
    // The same size the screenshot uses, so the legend is checked at the width a reader sees.
    window.resize(1012, 700);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    window.refreshStatistics();

    QListWidget &legend = window.legend();
    const auto *series = qobject_cast<QStackedBarSeries *>(window.chart().series().first());
    QVERIFY(series);
    // The count comes from commandKinds(), so the legend must have exactly one entry per kind the
    // statistics know.
    QCOMPARE(legend.count(), int(statistics.commandKinds().size()));
    QCOMPARE(series->count(), legend.count());
    QSet<QRgb> colours;
    for (int i = 0; i < legend.count(); ++i) {
        QBarSet *set = series->barSets().at(i);
        QCOMPARE(legend.item(i)->text(), set->label());
        const QColor colour = set->color();
        // The legend icon's pixel must be exactly the bar set's colour.
        QCOMPARE(legend.item(i)->icon().pixmap(4, 4).toImage().pixel(1, 1), colour.rgb());
        // Saturated, or a dark grey among them.
        QVERIFY2(colour.hsvSaturation() > 150 || colour.value() < 100, qPrintable(colour.name()));
        colours.insert(colour.rgb());
    }
    // The set has as many entries as the legend only if no two kinds share a colour.
    QCOMPARE(colours.size(), legend.count());
    // Every name in sight or scrolled to; none cut.
    for (int i = 0; i < legend.count(); ++i) {
        const QRect text = legend.visualItemRect(legend.item(i));
        // The text must fit inside its item rectangle, so no name is elided.
        QVERIFY(legend.fontMetrics().horizontalAdvance(legend.item(i)->text()) < text.width());
    }

    // A kind keeps its colour as others come before it.
    const auto colourOf = [&window](const QString &kind) {
        const auto *shown = qobject_cast<QStackedBarSeries *>(window.chart().series().first());
        for (QBarSet *set : shown->barSets()) {
            if (set->label() == kind)
                return set->color();
        }
        return QColor();
    };
    const QColor atFirst = colourOf("@X");
    statistics.addExchange("!!\r", "OK\r", ReplyEnd::CarriageReturn, 5, kAcknowledged);
    window.refreshStatistics();
    QCOMPARE(colourOf("@X"), atFirst);
}

void TestTrafficWindow::savesWhatItShows()
{
    TrafficModel model;
    ExchangeStatistics statistics;
    TrafficWindow window(model, statistics);
    // One written row at 1 ms and one exchange at 2 ms, judged a wrong reply.
    model.append(writtenRow(1));
    model.append(
        TrafficRow::exchange("@V\r", {}, {}, ReplyEnd::CarriageReturn, 0, Outcome::WrongReply)
            .at(2, 0));
    model.flush();
    // With written rows hidden, only the exchange is shown, and saving must write only what is
    // shown.
    window.filter().setKindShown(TrafficRow::Kind::Written, false);

    QTemporaryDir dir;
    QString error;
    const QString jsonPath = dir.filePath("verlauf.jsonl");
    QVERIFY2(window.save(jsonPath, error), qPrintable(error));
    QFile json(jsonPath);
    QVERIFY(json.open(QIODevice::ReadOnly));
    // One JSON object per line, so a single line means a single saved row.
    const QList<QByteArray> lines = json.readAll().trimmed().split('\n');
    QCOMPARE(lines.size(), 1);
    QVERIFY(lines.at(0).contains("\"event\":\"exchange\""));

    // The upper-case suffix must still select the CSV format.
    const QString csvPath = dir.filePath("verlauf.CSV");
    QVERIFY2(window.save(csvPath, error), qPrintable(error));
    QFile csv(csvPath);
    QVERIFY(csv.open(QIODevice::ReadOnly));
    // Two line ends for the one shown row, one line more than the JSON file holds.
    QCOMPARE(csv.readAll().count('\n'), 2);

    // A directory cannot be written as a file, so save fails and must explain why in error.
    QVERIFY(!window.save(dir.path(), error));
    QVERIFY(!error.isEmpty());
}

// A session of queries, parameters and vectors through two full/empty cycles of the memory, with
// answers of varied delay: the table and the chart show its timing.
void TestTrafficWindow::timingOfASession()
{
    Consoles c;
    // Without the automatic "@X" reply, every answer below has its own delay.
    c.device.onWrite = {};
    Console &console = c.window->console();
    constexpr int kVectors = 40;
    constexpr int kFullEvery = 16;
    constexpr int64_t kFullMs = 750;
    // A non-empty reply is scheduled to arrive after ms, then the command is sent and its
    // acknowledgment awaited. An empty reply means silence, so that wait runs out.
    const auto answer = [&](std::string_view command, Terminator end, int64_t ms, std::string r) {
        if (!r.empty())
            c.device.arrive(ms, std::move(r));
        console.SendCommand(command, end);
        console.AwaitAcknowledgment();
    };
    for (int i = 0; i < kVectors; ++i) {
        // "@X" answers after 6 to 10 ms. The last digit of its reply cycles through 0 to 9.
        answer("@X", Terminator::Cr, 6 + i % 5, "@X10000" + std::to_string(i % 10) + "\r");
        // True for i = 15 and i = 31. That gives the two full/empty cycles within 40 vectors,
        // since the third would be at i = 47.
        const bool fills = (i + 1) % kFullEvery == 0;
        answer("L1,x400,y-25", Terminator::Eof, 9 + (i * 7) % 13, fills ? "OK\x03\r" : "OK\r");
        if (fills) {
            // The memory's second reply comes 750 + i ms later and is awaited on its own. It lands
            // under "(kein Befehl)".
            c.device.arrive(kFullMs + i, "\x02\r");
            console.AwaitAcknowledgment();
        }
        // At i = 7, "#S200" gets no reply. That makes 39 acknowledged, one unacknowledged, and its
        // 3000 ms wait the maximum.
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
    // "(kein Befehl)" comes first, then the kinds in order. "@LX" is counted as kind "@L".
    QCOMPARE(kinds, (QStringList{"(kein Befehl)", "#S", "@L", "@V", "@X", "L1"}));
    // "#S": 40 sent, one met by silence, whose 3 s wait is the maximum.
    QCOMPARE(figure(table, 1, "Anzahl"), "40");
    QCOMPARE(figure(table, 1, "quittiert"), "39");
    QCOMPARE(figure(table, 1, "keine\nQuittierung"), "1");
    QCOMPARE(figure(table, 1, "Max.\nms"), "3000");
    auto *cycles = traffic.findChild<QLabel *>("MemoryCycles");
    QVERIFY(cycles->text().startsWith("Speicher voll/leer: 2 Zyklen"));
    QCOMPARE(traffic.chart().series().size(), 1);

    // tools/screenshot.sh keeps a picture of both windows.
    const QString screenshot = qEnvironmentVariable("DROVA_TRAFFIC_SCREENSHOT");
    // The picture is taken only when the variable names a file, so normal runs skip it.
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
    // Zero exchanges checks the axis of an empty chart, and 1234 a count far above the tick count.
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
        statistics.addExchange("@V\r", "V1\r", ReplyEnd::CarriageReturn, 5, kAcknowledged);
    TrafficWindow window(model, statistics);
    window.refreshStatistics();

    const QList<QAbstractAxis *> axes = window.chart().axes(Qt::Vertical);
    QCOMPARE(axes.size(), 1);
    auto *counts = qobject_cast<QValueAxis *>(axes.first());
    QVERIFY(counts);
    // Ticks must start at 0 with a whole step, end on a multiple of it, and cover every exchange
    // in at most five steps. For 7 exchanges, a step of 2 up to 8 passes (four steps), while a
    // step of 1 up to 7 fails (seven steps).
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

int main(int argc, char *argv[])
{
    // Runs before the QApplication exists, because Qt chooses its platform when the application is
    // constructed.
    useOffscreenScreen();
    QApplication application(argc, argv);
    TestTrafficWindow test;
    return QTest::qExec(&test, argc, argv);
}
#include "tst_traffic_window.moc"
