// SPDX-License-Identifier: GPL-3.0-or-later
// The operator's emergency stop on the fake clock: Escape and F12 end a wait at once and send
// "@S" CR, in the main window and in "Verlauf", idle, in a sequence and in the continuous mode;
// every other click made during a wait still waits its turn.
#include "log_lines.h"
#include "main_window.h"
#include "offscreen_screen.h"
#include "scripted_window.h"
#include "status_bar.h"
#include "temporary_settings.h"
#include "traffic_consoles.h"
#include "traffic_window.h"

#include <QApplication>
#include <QCheckBox>
#include <QDialog>
#include <QJsonDocument>
#include <QJsonObject>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPushButton>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QTimerEvent>
#include <QWindow>

using namespace drova;
using namespace drova::test;
using namespace std::string_literals;

namespace {

constexpr int64_t kStopWithinMs = 100;
constexpr int64_t kSilenceMs = 3000;

struct Bench
{
    FakeClock clock;
    ScriptedDevice device{clock};
    std::unique_ptr<TForm1> window;
    KeptWireLog wireLog;
    // The fake time at which each frame went out.
    std::vector<std::pair<std::string, int64_t>> written;

    Bench()
    {
        window = std::make_unique<TForm1>(scriptedEnvironment(device, clock));
        for (QTimer *timer : window->findChildren<QTimer *>())
            timer->stop();
        wireLog.log.attach(window->console());
        // The controller stays silent, but for the stop.
        device.onWrite = [this](const std::string &frame) {
            written.emplace_back(frame, clock.now);
            if (frame == "@S\r")
                device.arrive(2, "OK\r");
        };
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    }

    QPushButton *button(const char *name) const
    {
        return window->findChild<QPushButton *>(QLatin1String(name));
    }
    QString statusPanel(int panel) const { return test::statusPanel(*window, panel); }
    std::vector<std::string> frames() const
    {
        std::vector<std::string> sent;
        for (const auto &[frame, atMs] : written)
            sent.push_back(frame);
        return sent;
    }
    QList<QJsonObject> records() const
    {
        QList<QJsonObject> read;
        for (const std::string &line : wireLog.lines)
            read.append(QJsonDocument::fromJson(QByteArray::fromStdString(line)).object());
        return read;
    }
    // A key that the window system will deliver to `target` once the console looks at its events.
    static void pressLater(QWidget &target, int key)
    {
        QCoreApplication::postEvent(target.windowHandle(),
                                    new QKeyEvent(QEvent::KeyPress, key, Qt::NoModifier));
    }
    // A click that the window system delivers on `control` once the console looks, made then as
    // the window system makes it: a pointer event shares its point with the device until the next.
    void clickLater(QWidget &control) const
    {
        QMetaObject::invokeMethod(
            window.get(),
            [this, &control] {
                const QPointF at = control.mapTo(window.get(), control.rect().center());
                const QPointF global = control.mapToGlobal(control.rect().center());
                for (const QEvent::Type type :
                     {QEvent::MouseButtonPress, QEvent::MouseButtonRelease}) {
                    QMouseEvent click(type,
                                      at,
                                      global,
                                      Qt::LeftButton,
                                      type == QEvent::MouseButtonPress ? Qt::LeftButton
                                                                       : Qt::NoButton,
                                      Qt::NoModifier);
                    QCoreApplication::sendEvent(window->windowHandle(), &click);
                }
            },
            Qt::QueuedConnection);
    }
    void tick(const char *timerName) const { test::tick(*window, timerName); }
};

} // namespace

class TestEmergencyStop : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void stopsAWaitAtOnce_data();
    void stopsAWaitAtOnce();
    void stopsWhenIdle();
    void endsTheContinuousMode();
    void leavesTheRestOfASequenceUnsent();
    void otherClicksWaitTheirTurn();
    void clicksBeforeTheStopAreDropped();
    void escapeInADialogIsTheDialogs();

private:
    TemporarySettings m_settings;
};

void TestEmergencyStop::initTestCase()
{
    // Never the operator's own settings.
    QVERIFY(m_settings.isValid());
}

void TestEmergencyStop::stopsAWaitAtOnce_data()
{
    QTest::addColumn<int>("key");
    QTest::addColumn<bool>("inTraffic");
    QTest::newRow("Escape in the main window") << int(Qt::Key_Escape) << false;
    QTest::newRow("F12 in the main window") << int(Qt::Key_F12) << false;
    QTest::newRow("Escape in Verlauf") << int(Qt::Key_Escape) << true;
    QTest::newRow("F12 in Verlauf") << int(Qt::Key_F12) << true;
}

// "Achsen anhalten" to a silent controller waits 3 s; the key ends the wait at once, "@S" CR goes
// out within 100 ms of it, the status bar says "NOT-HALT" and the log has the stop.
void TestEmergencyStop::stopsAWaitAtOnce()
{
    QFETCH(int, key);
    QFETCH(bool, inTraffic);
    Bench b;
    auto *traffic = new TrafficMonitor(*b.window, b.clock);
    traffic->recorder().attach(b.window->console());
    if (inTraffic) {
        traffic->showWindow();
        QVERIFY(QTest::qWaitForWindowExposed(traffic->window()));
    }
    Bench::pressLater(inTraffic ? static_cast<QWidget &>(*traffic->window())
                                : static_cast<QWidget &>(*b.window),
                      key);
    const int64_t pressedAt = b.clock.now;
    QTest::mouseClick(b.button("Button2"), Qt::LeftButton);

    QCOMPARE(b.frames(), (std::vector<std::string>{"@B\r", "@S\r"}));
    QVERIFY2(b.written[1].second - pressedAt <= kStopWithinMs,
             qPrintable(QString::number(b.written[1].second - pressedAt)));
    QCOMPARE(b.statusPanel(8), "NOT-HALT");
    QCOMPARE(b.statusPanel(3), "OKCR");

    const QList<QJsonObject> records = b.records();
    const auto at = [&records](const QString &key, const QString &value) {
        for (qsizetype i = 0; i < records.size(); ++i) {
            if (records[i].value(key).toString() == value)
                return i;
        }
        return qsizetype(-1);
    };
    const qsizetype stop = at("event", "emergency stop");
    const qsizetype ended = at("ended_by", "stop");
    QVERIFY(stop >= 0 && ended > stop);
    QCOMPARE(records[ended].value("command").toString(), "@B\r");
    QVERIFY(records[ended].value("wait_ms").toInt() <= kStopWithinMs);
    QCOMPARE(records.last().value("command").toString(), "@S\r");
    QCOMPARE(records.last().value("outcome").toString(), "acknowledged");
    // Verlauf lists the stop.
    traffic->model().flush();
    bool listed = false;
    for (int row = 0; row < traffic->model().rowCount(); ++row)
        listed = listed || traffic->model().cellText(row, TrafficModel::Meaning) == "NOT-HALT";
    QVERIFY(listed);
}

void TestEmergencyStop::stopsWhenIdle()
{
    Bench b;
    QTest::keyClick(b.window->windowHandle(), Qt::Key_Escape);
    QCOMPARE(b.frames(), (std::vector<std::string>{"@S\r"}));
    QCOMPARE(b.written[0].second, int64_t{0});
    QCOMPARE(b.statusPanel(8), "NOT-HALT");
    // The log has the stop before the "@S" it sends.
    QCOMPARE(b.records().first().value("event").toString(), "emergency stop");
    QCOMPARE(b.records().at(1).value("direction").toString(), "out");
    // A key of a widget the window system did not route (a test's, an input method's) stops too.
    QTest::keyClick(b.button("Button1"), Qt::Key_F12);
    QCOMPARE(b.frames().size(), std::size_t(2));
}

// Stopped in a vector's wait: the mode is off, nothing more goes out but "@S".
void TestEmergencyStop::endsTheContinuousMode()
{
    Bench b;
    for (const char *box : {"CheckBox7", "CheckBox8", "CheckBox9"})
        b.window->findChild<QCheckBox *>(QLatin1String(box))->setChecked(true);
    b.button("Button20")->click();
    QCOMPARE(b.button("Button20")->text(), "STOP");
    // Pressed once the vector is on the line: the tick looks at what waits before it works.
    const auto answer = b.device.onWrite;
    b.device.onWrite = [&b, answer](const std::string &frame) {
        answer(frame);
        if (frame.starts_with("L1"))
            Bench::pressLater(*b.window, Qt::Key_Escape);
    };
    b.tick("Timer2");
    QCOMPARE(b.button("Button20")->text(), "Dauerbetrieb");
    QCOMPARE(b.frames(), (std::vector<std::string>{"L1,x4000,y4000,z4000\r", "@S\r"}));
    QVERIFY(b.written[1].second - b.written[0].second <= kStopWithinMs);
    b.tick("Timer2");
    QCOMPARE(b.frames().size(), std::size_t(2));
}

// "Referenzoffset (XYZ)" sends three frames, each after the last one's wait: the stop in the
// first wait leaves the other two unsent.
void TestEmergencyStop::leavesTheRestOfASequenceUnsent()
{
    Bench b;
    Bench::pressLater(*b.window, Qt::Key_Escape);
    QTest::mouseClick(b.button("Button9"), Qt::LeftButton);
    QCOMPARE(b.frames(), (std::vector<std::string>{"#OX,25\r", "@S\r"}));
}

// A click made during a wait takes effect when the wait is over, as the console's rule has it.
void TestEmergencyStop::otherClicksWaitTheirTurn()
{
    Bench b;
    b.clickLater(*b.button("Button1"));
    QTest::mouseClick(b.button("Button2"), Qt::LeftButton);
    QCOMPARE(b.frames(), (std::vector<std::string>{"@B\r"}));
    QTRY_COMPARE(b.frames(), (std::vector<std::string>{"@B\r", "@X\r"}));
    QVERIFY(b.written[1].second >= kSilenceMs);
    QCOMPARE(b.statusPanel(8), "");
}

// A click on "Vektor fahren" made during the wait, then Escape: the vector must not go out after
// the stop.
void TestEmergencyStop::clicksBeforeTheStopAreDropped()
{
    Bench b;
    b.clickLater(*b.button("Button14"));
    Bench::pressLater(*b.window, Qt::Key_Escape);
    b.clickLater(*b.button("Button1"));
    QTest::mouseClick(b.button("Button2"), Qt::LeftButton);
    QTRY_COMPARE(b.frames(), (std::vector<std::string>{"@B\r", "@S\r", "@X\r"}));
}

// Escape closes a dialog of the console's, and stops nothing.
void TestEmergencyStop::escapeInADialogIsTheDialogs()
{
    Bench b;
    QDialog dialog(b.window.get());
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    QTest::keyClick(dialog.windowHandle(), Qt::Key_Escape);
    QVERIFY(!dialog.isVisible());
    QVERIFY(b.frames().empty());
}

int main(int argc, char *argv[])
{
    useOffscreenScreen();
    QApplication application(argc, argv);
    TestEmergencyStop test;
    return QTest::qExec(&test, argc, argv);
}
#include "tst_emergency_stop.moc"
