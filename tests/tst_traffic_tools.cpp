// SPDX-License-Identifier: GPL-3.0-or-later
// What "Verlauf" gives the bench operator besides the list: a wire log opened in it, the send
// line, the stop of the continuous mode at a failed vector, and the commanded path.
#include "commanded_path.h"
#include "main_window.h"
#include "offscreen_screen.h"
#include "path_plot.h"
#include "scripted_window.h"
#include "send_line.h"
#include "status_bar.h"
#include "temporary_settings.h"
#include "traffic_consoles.h"
#include "traffic_window.h"
#include "wire_log.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QSettings>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTableView>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTimerEvent>

#include <array>

using namespace drova;
using namespace drova::test;
using namespace std::string_literals;

namespace {

// Opening a log reads it in the background: openLog returns at once and logOpened comes later, so
// the tests wait up to this long for it in the event loop.
constexpr int kLogOpenTimeoutMs = 10000;

// The window's timers stopped: the test ticks them.
struct Consoles : TrafficConsoles
{
    // The flag goes on to TrafficConsoles and sets the stop-on-failure check box, as
    // continuousModeStopsAtAFailedVector reads back from the window.
    explicit Consoles(bool stopOnFailure = false)
        : TrafficConsoles(stopOnFailure)
    {
        // Every timer under the main window is stopped, so nothing fires while a test waits in the
        // event loop; frames then go out only when a test calls tick() by the timer's object name.
        for (QTimer *timer : window->findChildren<QTimer *>())
            timer->stop();
    }
    // Shows "Verlauf" first, so window() is set before it is dereferenced.
    TrafficWindow &shownTraffic()
    {
        traffic->showWindow();
        return *traffic->window();
    }
    // Both helpers pass this console's main window to the shared test functions.
    QString statusPanel(int panel) const { return test::statusPanel(*window, panel); }
    void tick(const char *timerName) const { test::tick(*window, timerName); }
};

// A log as the console writes it, ten milliseconds a line, with lines that are none.
QString writeLog(const QTemporaryDir &dir)
{
    // The time function is read once for each line the log writes and moves on 10 ms after each
    // read, so the rows of the opened log come 0, 10, 20, 30 ms apart.
    std::vector<std::string> lines;
    int64_t ms = 0;
    WireLog log([&lines](const std::string &line) { lines.push_back(line); },
                [&ms] {
                    // The time is taken before the step, so the first line carries the epoch
                    // itself and later lines +10, +20 ms.
                    const std::string time
                        = QDateTime::fromMSecsSinceEpoch(1767323045000 + ms, Qt::UTC)
                              .toString(Qt::ISODateWithMs)
                              .toStdString();
                    ms += 10;
                    return time;
                });
    // Three exchanges: a status query, an acknowledged relative vector and a refused absolute one.
    // Each gives a write, a read and an end line, nine lines in all.
    log.bytesWritten("@X\r");
    log.bytesRead("@X100015\r");
    log.exchangeEnded(
        "@X\r", "@X100015\r", ReplyEnd::CarriageReturn, 10, {Outcome::Acknowledged, {}});
    // The 0x01 ends a frame sent with the EOF terminator, as the send line writes "#S200" with
    // EOF.
    log.bytesWritten("L1,x400,y-25\x01"s);
    log.bytesRead("OK\r");
    log.exchangeEnded(
        "L1,x400,y-25\x01"s, "OK\r", ReplyEnd::CarriageReturn, 10, {Outcome::Acknowledged, {}});
    log.bytesWritten("L1,X1000\x01"s);
    log.bytesRead("ERR\x03\r");
    // The refused absolute vector must leave the commanded path where the relative one put it.
    log.exchangeEnded(
        "L1,X1000\x01"s, "ERR\x03\r", ReplyEnd::CarriageReturn, 10, {Outcome::Refused, {}});
    // With the memory-full silence, the lost device and the emergency stop the log has twelve
    // lines, one row each in "Verlauf".
    log.exchangeEnded("", "", ReplyEnd::Silence, 3000, {Outcome::MemoryFull, {}});
    log.deviceLost("/dev/ttyUSB0", "hang-up: the line was closed");
    log.emergencyStop();
    // Inserted after the log is written: this becomes the fourth line, reported as "Zeile 4 ist
    // kein JSON-Objekt".
    lines.emplace(lines.begin() + 3, "kein JSON");
    lines.emplace(lines.begin() + 7, "{\"direction\":\"out\",\"hex\":\"4g\"}");
    // A CI job's log copied while the console wrote it.
    lines.emplace_back("{\"direction\":\"out\",\"hex\":\"40 5");
    const QString path = dir.filePath(QStringLiteral("ci-wire.jsonl"));
    QFile file(path);
    // An empty path comes back when the file cannot be written.
    if (!file.open(QIODevice::WriteOnly))
        return {};
    for (const std::string &line : lines)
        file.write((line + '\n').c_str());
    return path;
}

// Display text of one column for every row, from any model: the list's own model or a filter over
// it.
QStringList column(QAbstractItemModel &model, int column)
{
    QStringList cells;
    for (int row = 0; row < model.rowCount(); ++row)
        cells.append(model.index(row, column).data().toString());
    return cells;
}

} // namespace

class TestTrafficTools : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void opensALogWithItsTimesFiguresAndBadLines();
    void aLineLongerThanAnyOfTheLogIsSkipped();
    void aLogThatCannotBeReadSaysWhy();
    void opensTheLogOfTheCommandLine();
    void sendLineSendsAsAButtonDoes();
    void sendLineRefuses_data();
    void sendLineRefuses();
    void sendLineHistoryIsKept();
    void continuousModeStopsAtAFailedVector_data();
    void continuousModeStopsAtAFailedVector();
    void commandedPath_data();
    void commandedPath();
    void pathOfTheSession();

private:
    // Keeps every test's settings apart from the operator's; initTestCase checks that it could be
    // set up.
    TemporarySettings m_settings;
};

void TestTrafficTools::initTestCase()
{
    // Never the operator's own settings.
    QVERIFY(m_settings.isValid());
}

void TestTrafficTools::init()
{
    // Cleared before each test function, so one function's send-line history and window places
    // never reach the next. Two consoles within one function still share them.
    consoleSettings().clear();
}

// Every row with the log's time, the figures and the chart of the log, the path of its vectors;
// the lines that are no wire log lines named by their numbers and skipped; the session again.
void TestTrafficTools::opensALogWithItsTimesFiguresAndBadLines()
{
    QTemporaryDir dir;
    const QString path = writeLog(dir);
    Consoles c;
    // The session gets rows of its own before the log opens; their count is checked again after
    // showSession.
    c.window->findChild<QPushButton *>(QStringLiteral("Button1"))->click();
    TrafficWindow &traffic = c.shownTraffic();
    const int sessionRows = traffic.list().model()->rowCount();

    // The spy must exist before openLog: reading is still going on when it returns, and the signal
    // could come during any later pass of the event loop.
    QSignalSpy opened(&traffic, &TrafficWindow::logOpened);
    QVERIFY(traffic.openLog(path));
    QVERIFY(traffic.isReadingLog());
    QVERIFY(opened.wait(kLogOpenTimeoutMs));
    QVERIFY(traffic.showsLog());
    QCOMPARE(traffic.windowTitle(), "Verlauf - ci-wire.jsonl");

    QAbstractItemModel &rows = *traffic.list().model();
    // Fifteen lines less the three bad ones: twelve rows.
    QCOMPARE(rows.rowCount(), 12);
    // Elapsed counts from the log's first line, so it shows the 10 ms steps of writeLog.
    QCOMPARE(column(rows, TrafficModel::Elapsed).mid(0, 4), (QStringList{"0", "10", "20", "30"}));
    QCOMPARE(rows.index(0, TrafficModel::WallTime).data(Qt::ToolTipRole).toString(),
             "2026-01-02T03:04:05.000Z");
    // The meaning is decoded from the log's bytes; the exchange row joins its write and its read
    // with an arrow.
    QCOMPARE(column(rows, TrafficModel::Meaning).mid(0, 3),
             (QStringList{"Statusabfrage",
                          "Statusabfrage: X fährt: ja, Y fährt: nein, Z fährt: nein, Pause: "
                          "nein, Einträge: 15",
                          "Statusabfrage → Statusabfrage: X fährt: ja, Y fährt: nein, Z fährt: "
                          "nein, Pause: nein, Einträge: 15"}));
    const QStringList outcomes = column(rows, TrafficModel::Outcome);
    // Two acknowledged exchanges, one refused vector and one memory-full wait. The lines that are
    // no events carry no outcome.
    QCOMPARE(outcomes.count("quittiert"), 2);
    QCOMPARE(outcomes.count("verweigert"), 1);
    QCOMPARE(outcomes.count("Speicher voll"), 1);
    QVERIFY(column(rows, TrafficModel::Meaning).contains("NOT-HALT"));

    traffic.refreshStatistics();
    // The statistics come from the opened log, not from the session.
    QCOMPARE(traffic.statisticsTable().rowCount(), 3);
    const QString report = traffic.badLinesReport();
    QVERIFY2(report.contains("3 von 15 Zeilen übersprungen"), qPrintable(report));
    QVERIFY2(report.contains("Zeile 4 ist kein JSON-Objekt"), qPrintable(report));
    QVERIFY2(report.contains("Zeile 8: hex"), qPrintable(report));
    QVERIFY2(report.contains("Zeile 15 ist kein JSON-Objekt"), qPrintable(report));
    // The relative vector moved X by 400 and Y by -25; the refused absolute one moved nothing.
    traffic.pathPlot().refresh();
    // Series 0 is X and series 1 is Y; the refused absolute X1000 leaves X at 400.
    QCOMPARE(traffic.pathPlot().points()[0].last().y(), 400.0);
    QCOMPARE(traffic.pathPlot().points()[1].last().y(), -25.0);

    // tools/screenshot.sh keeps a picture of a CI log with its skipped lines named.
    const QString screenshot = qEnvironmentVariable("DROVA_LOG_SCREENSHOT");
    // Only when the environment names a file: at 1012 x 700, the main window's design size.
    if (!screenshot.isEmpty()) {
        traffic.resize(QSize(1012, 700));
        QCoreApplication::processEvents();
        QVERIFY(traffic.grab().save(screenshot));
    }

    // Back to the session: plain title, and the rows counted before the log was opened.
    traffic.showSession();
    QCOMPARE(traffic.windowTitle(), "Verlauf");
    QCOMPARE(traffic.list().model()->rowCount(), sessionRows);
}

// A line of 64 KiB is read; a longer one is none of the console's, named and skipped whole.
void TestTrafficTools::aLineLongerThanAnyOfTheLogIsSkipped()
{
    // 64 KiB is 65536 bytes.
    constexpr qsizetype kLongest = 64 * 1024;
    const QByteArray written = R"({"direction":"out","hex":"40 58 0d"})";
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("long.jsonl"));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    // Padded with spaces after the JSON, this line is exactly 65536 bytes before its newline and
    // is read. The next is 65537 bytes and is skipped, which gives two rows and "Zeile 2" in the
    // report.
    file.write(written.leftJustified(kLongest, ' ') + '\n');
    file.write(written.leftJustified(kLongest + 1, ' ') + '\n');
    file.write(written + '\n');
    file.close();

    Consoles c;
    TrafficWindow &traffic = c.shownTraffic();
    QSignalSpy opened(&traffic, &TrafficWindow::logOpened);
    QVERIFY(traffic.openLog(path));
    QVERIFY(opened.wait(kLogOpenTimeoutMs));
    QCOMPARE(traffic.list().model()->rowCount(), 2);
    const QString report = traffic.badLinesReport();
    QVERIFY2(report.contains("1 von 3 Zeilen übersprungen"), qPrintable(report));
    QVERIFY2(report.contains("Zeile 2 ist länger als 65536 Bytes"), qPrintable(report));
}

void TestTrafficTools::aLogThatCannotBeReadSaysWhy()
{
    Consoles c;
    QString error;
    // A path that cannot be opened fails at once: openLog returns false and fills the error text,
    // and no logOpened is awaited.
    QVERIFY(!c.shownTraffic().openLog(QStringLiteral("/nonexistent/wire.jsonl"), &error));
    QVERIFY2(error.startsWith("Das Protokoll „/nonexistent/wire.jsonl“ kann nicht gelesen"),
             qPrintable(error));
    QVERIFY(!c.traffic->window()->showsLog());
}

// drova-befehle --open LOG: the console starts as usual, "Verlauf" open on the log.
void TestTrafficTools::opensTheLogOfTheCommandLine()
{
    QTemporaryDir dir;
    const QString path = writeLog(dir);
    Consoles c;
    // Asked for before the main window is shown; "Verlauf" opens and starts reading only once it
    // is, so both checks poll the event loop.
    c.traffic->openLogOnceShown(path);
    c.window->show();
    QVERIFY(QTest::qWaitForWindowExposed(c.window.get()));
    QTRY_VERIFY(c.traffic->window() && c.traffic->window()->isVisible());
    QTRY_VERIFY_WITH_TIMEOUT(c.traffic->window()->showsLog(), kLogOpenTimeoutMs);
}

// Ctrl+L takes the line; a frame typed there goes out with the terminator chosen, through the
// same exchange as a button's, and its outcome is told.
void TestTrafficTools::sendLineSendsAsAButtonDoes()
{
    Consoles c;
    // Answers arrive a set time after each write: 4 ms for "@X", 7 ms for anything else. These are
    // the waits the send line reports after "quittiert nach".
    c.device.onWrite = [&c](const std::string &frame) {
        if (frame == "@X\r")
            c.device.arrive(4, "@X000000\r");
        else
            c.device.arrive(7, "OK\r");
    };
    c.window->show();
    QVERIFY(QTest::qWaitForWindowExposed(c.window.get()));
    // Ctrl+L on the main window opens "Verlauf" and puts the focus in its send line.
    QTest::keyClick(c.window->windowHandle(), Qt::Key_L, Qt::ControlModifier);
    TrafficWindow &traffic = *c.traffic->window();
    QVERIFY(QTest::qWaitForWindowExposed(&traffic));
    SendLine &line = traffic.sendLine();
    QTRY_VERIFY(line.edit().hasFocus());

    // In "Verlauf" too, with the list taking the keys.
    traffic.list().setFocus();
    traffic.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&traffic));
    QTest::keyClick(traffic.windowHandle(), Qt::Key_L, Qt::ControlModifier);
    QTRY_VERIFY(line.edit().hasFocus());
    QTest::keyClicks(&line.edit(), "@X");
    // Return sends with the terminator already chosen, CR, as the single frame "@X\r" shows.
    QTest::keyClick(&line.edit(), Qt::Key_Return);
    QCOMPARE(c.device.frames, (std::vector<std::string>{"@X\r"}));
    QCOMPARE(line.message(), "quittiert nach 4 ms");
    // Panel 3 shows the reply with its CR spelled out, as a button's exchange leaves it.
    QCOMPARE(c.statusPanel(3), "@X000000CR");

    line.edit().setText("#S200");
    // EOF writes 0x01 after the frame.
    line.terminatorChoice().setCurrentText("EOF");
    line.sendButton().click();
    QCOMPARE(c.device.frames.back(), "#S200\x01"s);
    QCOMPARE(line.message(), "quittiert nach 7 ms");

    // While another exchange holds the console, nothing goes out.
    c.window->console().state.busy = 1;
    line.edit().setText("@V");
    line.sendButton().click();
    c.window->console().state.busy = 0;
    QCOMPARE(c.device.frames.size(), std::size_t(2));
    QCOMPARE(line.message(), "Nicht gesendet: ein Austausch läuft noch");
}

void TestTrafficTools::sendLineRefuses_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("message");
    // One character over the limit of 30.
    QTest::newRow("31 characters")
        << QString(31, 'L') << "Nicht gesendet: 31 Zeichen, höchstens 30";
    // The message gives the character and its code point in lower-case hex.
    QTest::newRow("outside Latin-1") << "@V€"
                                     << "Nicht gesendet: „€“ (U+20ac) ist kein Zeichen aus Latin-1";
    // Although U+0000 lies in Latin-1's range, the expected message names it as no Latin-1
    // character.
    QTest::newRow("a zero character")
        << QString("@V") + QChar(0)
        << "Nicht gesendet: „" + QString(QChar(0)) + "“ (U+0000) ist kein Zeichen aus Latin-1";
}

void TestTrafficTools::sendLineRefuses()
{
    QFETCH(QString, typed);
    QFETCH(QString, message);
    Consoles c;
    SendLine &line = c.shownTraffic().sendLine();
    line.edit().setText(typed);
    line.sendButton().click();
    QVERIFY(c.device.frames.empty());
    QCOMPARE(line.message(), message);
    // 30 characters of Latin-1 go.
    line.edit().setText(QString(29, QChar(0xF6)) + 'X');
    line.sendButton().click();
    QCOMPARE(c.device.frames, (std::vector<std::string>{std::string(29, '\xF6') + "X\r"}));
}

// Up and Down walk the frames sent, with their terminators; a new start has them still.
void TestTrafficTools::sendLineHistoryIsKept()
{
    {
        // The first console sends three frames and is destroyed at the end of the block. The
        // second, built after it in the same test function, finds the history that init() has not
        // cleared.
        Consoles c;
        SendLine &line = c.shownTraffic().sendLine();
        for (const auto &[text, terminator] :
             {std::pair{"@X", "CR"}, std::pair{"#S200", "EOF"}, std::pair{"@V", "CR"}}) {
            line.edit().setText(QLatin1String(text));
            line.terminatorChoice().setCurrentText(QLatin1String(terminator));
            line.sendButton().click();
        }
    }
    Consoles c;
    SendLine &line = c.shownTraffic().sendLine();
    line.edit().setText("getippt");
    // Up from typed text starts at the newest frame, "@V".
    QTest::keyClick(&line.edit(), Qt::Key_Up);
    QCOMPARE(line.edit().text(), "@V");
    QTest::keyClick(&line.edit(), Qt::Key_Up);
    QCOMPARE(line.edit().text(), "#S200");
    QCOMPARE(line.terminatorChoice().currentText(), "EOF");
    QTest::keyClick(&line.edit(), Qt::Key_Up);
    // Only one more frame is older than "#S200", so the second Up stays at "@X" and the terminator
    // follows it back to CR.
    QTest::keyClick(&line.edit(), Qt::Key_Up);
    QCOMPARE(line.edit().text(), "@X");
    QCOMPARE(line.terminatorChoice().currentText(), "CR");
    QTest::keyClick(&line.edit(), Qt::Key_Down);
    QTest::keyClick(&line.edit(), Qt::Key_Down);
    // Three Downs go "#S200", "@V", then back to the text typed before the walk.
    QTest::keyClick(&line.edit(), Qt::Key_Down);
    QCOMPARE(line.edit().text(), "getippt");
}

void TestTrafficTools::continuousModeStopsAtAFailedVector_data()
{
    QTest::addColumn<bool>("stops");
    QTest::addColumn<QString>("answer");
    QTest::addColumn<QString>("why");
    QTest::newRow("refused") << true << "ERR\r"
                             << "verweigert";
    // An empty answer means no bytes arrive, so the vector goes unacknowledged.
    QTest::newRow("unanswered") << true << ""
                                << "keine Quittierung";
    QTest::newRow("not asked to") << false << "ERR\r"
                                  << "";
}

// With the check box (or --continuous-stop-on-failure) the mode stops at the first vector that is
// not acknowledged, and the status bar and "Verlauf" say why.
void TestTrafficTools::continuousModeStopsAtAFailedVector()
{
    QFETCH(bool, stops);
    QFETCH(QString, answer);
    QFETCH(QString, why);
    Consoles c(stops);
    TrafficWindow &traffic = c.shownTraffic();
    QCOMPARE(traffic.stopOnFailure().isChecked(), stops);
    // The answer is captured by copy, and an empty one sends nothing back.
    c.device.onWrite = [&c, answer](const std::string &) {
        if (!answer.isEmpty())
            c.device.arrive(3, answer.toStdString());
    };
    auto *mode = c.window->findChild<QPushButton *>(QStringLiteral("Button20"));
    mode->click();
    // Two ticks of the mode's timer: when the mode stops at a failure only the first vector is
    // written, otherwise both are.
    c.tick("Timer2");
    c.tick("Timer2");
    if (stops) {
        QCOMPARE(c.device.frames.size(), std::size_t(1));
        QCOMPARE(mode->text(), "Dauerbetrieb");
        QCOMPARE(c.statusPanel(8), "Stopp: " + why);
        QCOMPARE(traffic.note(), "Dauerbetrieb gestoppt: Vektor " + why);
    } else {
        QCOMPARE(c.device.frames.size(), std::size_t(2));
        QCOMPARE(mode->text(), "STOP");
        // Ticked now, it stops at the next failure.
        traffic.stopOnFailure().setChecked(true);
        c.tick("Timer2");
        QCOMPARE(mode->text(), "Dauerbetrieb");
    }
}

void TestTrafficTools::commandedPath_data()
{
    QTest::addColumn<QStringList>("frames");
    QTest::addColumn<QStringList>("replies");
    QTest::addColumn<QList<qint64>>("positions");
    // 400 + (-100) = 300 for X, Y stays at 400, 400 + 4000 = 4400 for Z. The CR-ended vector
    // counts like an EOF-ended one.
    QTest::newRow("relative vectors add up")
        << QStringList{"L1,x400,y400,z400\x01", "L1,x-100,z4000\r"} << QStringList{"OK\r", "OK\r"}
        << QList<qint64>{300, 400, 4400};
    // Upper-case X sets X to -7; lower-case y adds 3 to a Y of 0.
    QTest::newRow("an absolute vector sets")
        << QStringList{"L1,x400\x01", "L1,X-7,y3\x01"} << QStringList{"OK\r", "OK\r"}
        << QList<qint64>{-7, 3, 0};
    // The second 400 is refused with "ERR", so X stays at 400.
    QTest::newRow("a refused vector moves nothing")
        << QStringList{"L1,x400\x01", "L1,x400\x01"} << QStringList{"OK\r", "ERR\x03\r"}
        << QList<qint64>{400, 0, 0};
    // Whatever the earlier frames did, "@R" leaves all three axes at 0, and "x2" then gives 2, 0,
    // 0.
    QTest::newRow("a reference run and a reset")
        << QStringList{"L1,x4,y5,z6\x01", "$Hy\x01", "L1,z1\x01", "@R\r", "L1,x2\x01"}
        << QStringList{"OK\r", "OK\r", "OK\r", "OK\r", "OK\r"} << QList<qint64>{2, 0, 0};
    // The replies overwrite the commanded X of 400 with 395 and set Y to -25.
    QTest::newRow("the position replies say where")
        << QStringList{"L1,x400\x01", "@LX\r", "@LY\r"}
        << QStringList{"OK\r", "@LX395\r", "@LY-25\r"} << QList<qint64>{395, -25, 0};
}

void TestTrafficTools::commandedPath()
{
    QFETCH(QStringList, frames);
    QFETCH(QStringList, replies);
    QFETCH(QList<qint64>, positions);
    CommandedPath path;
    for (qsizetype i = 0; i < frames.size(); ++i) {
        const std::string frame = frames[i].toStdString();
        const std::string reply = replies[i].toStdString();
        // Each exchange is judged as it would be with a reply ended by CR, and the path takes only
        // the outcome from that judgement.
        path.take(
            frame, reply, exchangeOutcome(frame, reply, ReplyEnd::CarriageReturn, false).outcome);
    }
    QCOMPARE((QList<qint64>{path.positions()[0], path.positions()[1], path.positions()[2]}),
             positions);
}

// The "Weg" tab of the session: a step at each vector, at its time.
void TestTrafficTools::pathOfTheSession()
{
    Consoles c;
    c.device.onWrite = [&c](const std::string &) {
        // Every write is acknowledged 5 ms later.
        c.device.arrive(5, "OK\r");
    };
    auto *vector = c.window->findChild<QPushButton *>(QStringLiteral("Button14"));
    vector->click();
    c.clock.advance(1000);
    // The first vector is acknowledged at 5 ms. After 1000 ms more the clock stands at 1005, so
    // the second is acknowledged at 1010 ms. As the expected points show, the plot puts the steps
    // at 0.005 s and 1.01 s, with X at 400 and then 800.
    vector->click();
    TrafficWindow &traffic = c.shownTraffic();
    traffic.tabs().setCurrentWidget(&traffic.pathPlot());
    // Rows wait for a batch before the model shows them, so the plot is refreshed only after
    // flush.
    c.traffic->model().flush();
    traffic.pathPlot().refresh();
    const QList<QPointF> x = traffic.pathPlot().points()[0];
    QCOMPARE(x.size(), 4);
    QCOMPARE(x.last(), QPointF(1.01, 800));
    QCOMPARE(x[1], QPointF(0.005, 400));

    // tools/screenshot.sh keeps a picture of the path of a short session.
    const QString screenshot = qEnvironmentVariable("DROVA_PATH_SCREENSHOT");
    if (!screenshot.isEmpty()) {
        const auto edit = [&c](const char *name) {
            return c.window->findChild<QLineEdit *>(QLatin1String(name));
        };
        // Four further vectors with X, Y and Z typed into the edits, 700 ms apart, for a fuller
        // picture.
        const std::array<std::array<const char *, 3>, 4> moves{{{"-300", "250", "0"},
                                                                {"200", "0", "600"},
                                                                {"0", "-700", "-200"},
                                                                {"500", "100", "0"}}};
        for (const auto &[x, y, z] : moves) {
            c.clock.advance(700);
            edit("Edit13")->setText(QLatin1String(x));
            edit("Edit14")->setText(QLatin1String(y));
            edit("Edit15")->setText(QLatin1String(z));
            vector->click();
        }
        c.traffic->model().flush();
        traffic.pathPlot().refresh();
        traffic.resize(QSize(1012, 700));
        QCoreApplication::processEvents();
        QVERIFY(traffic.grab().save(screenshot));
    }
}

int main(int argc, char *argv[])
{
    // This must come before the QApplication is built, since that is when Qt sets up its screen.
    useOffscreenScreen();
    QApplication application(argc, argv);
    TestTrafficTools test;
    return QTest::qExec(&test, argc, argv);
}
#include "tst_traffic_tools.moc"
