// SPDX-License-Identifier: GPL-3.0-or-later
// The main window and the application's outermost level, headless, with pseudo-terminals as the
// controller's end of the line.
#include "application.h"
#include "befehle_command_line.h"
#include "command_table.h"
#include "main_window.h"
#include "offscreen_screen.h"
#include "pty_peer.h"
#include "qt_serial_device.h"
#include "radio_group.h"
#include "scripted_device.h"
#include "scripted_window.h"
#include "status_bar.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPaintEvent>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QSignalSpy>
#include <QSizeGrip>
#include <QStyle>
#include <QStyleOptionButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolTip>

#include <chrono>
#include <fcntl.h>
#include <filesystem>
#include <memory>
#include <set>
#include <stdexcept>
#include <sys/ioctl.h>
#include <thread>
#include <unistd.h>

using namespace drova;
using namespace drova::test;
using namespace std::string_literals;

namespace {

constexpr int kPeerTimeoutMs = 2000;
// Size of WindowFixture::peers; peer(n) maps port n to index n - 1, so only ports 1 to 3 have a
// peer.
constexpr int kPeerCount = 3;
// Given to COM4 and, as an override, to COM1; the failure tests look for this path in the reported
// reason and in the box details.
const std::string kMissingDevice = "/dev/drova-no-such-device";
// One past the last peer, so the missing port never shares a number with a pseudo-terminal.
constexpr int kMissingPort = 4;
// Size at which captions and status panels must fit whole; also the non-maximised row of
// statusPanelsReadable.
const QSize kDesignClientSize(1012, 700);
// Larger than the design size, so the frame panels and the status bar must stretch while the other
// controls keep their drawn place.
const QSize kLargerClientSize(1280, 900);
// Between a button's icon and its caption, as the styles draw them.
constexpr int kIconSpacing = 4;

// One record per presentMessageBox call, kept in call order so tests can check both the count and
// the first box.
struct ShownMessage
{
    QString caption;
    QString text;
    QString details;
    MessageIcon icon;
};

// Whether another program could open the device now: the console does not hold it.
bool isFree(const std::string &path)
{
    // A second open from outside the console: the result is the open's success, and the reason is
    // discarded.
    QtSerialDevice device;
    std::string reason;
    return device.open(path, reason);
}

// Waits until the peer's bytes are queued at the device, unread, so that what the console does
// next meets them there.
bool waitUntilQueued(const std::string &path, int count)
{
    // Opens its own descriptor rather than reading; O_NOCTTY keeps the terminal from becoming the
    // process's controlling terminal, and O_NONBLOCK keeps the open from waiting.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK);
    // A path that cannot be opened gives false at once instead of waiting out the deadline.
    if (fd < 0)
        return false;
    int queued = 0;
    const auto deadline
        = std::chrono::steady_clock::now() + std::chrono::milliseconds(kPeerTimeoutMs);
    // FIONREAD only counts the waiting bytes without taking them, so they stay queued for the
    // console; the loop ends on an ioctl failure, on reaching count, or after kPeerTimeoutMs,
    // polling every millisecond.
    while (::ioctl(fd, FIONREAD, &queued) == 0 && queued < count
           && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ::close(fd);
    // True only when enough bytes are waiting; for example "stale\r" needs 6, and a timeout or
    // ioctl failure with fewer gives false.
    return queued >= count;
}

// COM1 to COM3 are pseudo-terminals, COM4 is missing. Message boxes and the reasons of failed
// opens are recorded instead of shown.
struct WindowFixture
{
    // Declared before window, so the pseudo-terminals exist when open() hands their paths to the
    // environment.
    PtyPeer peers[kPeerCount];
    std::vector<ShownMessage> messages;
    std::vector<std::string> openFailures;
    // Declared last, so it is destroyed first: the window goes before the peers and before the
    // vectors its callbacks push into.
    std::unique_ptr<TForm1> window;

    // Takes the 1-based port number; there is no bounds check.
    PtyPeer &peer(int portNumber) { return peers[portNumber - 1]; }

    // An empty com1Path leaves COM1 on peer 1; any other path replaces only COM1. The pace goes
    // straight into the environment.
    bool open(const std::string &com1Path = {},
              ContinuousPace pace = ContinuousPace::every(ContinuousPace::kDefaultIntervalMs))
    {
        WindowEnvironment environment;
        environment.continuousPace = pace;
        for (int number = 1; number <= kPeerCount; ++number)
            environment.ports.setDevicePath(number, peer(number).path());
        // Comes after the loop, so the override replaces the peer path set for port 1.
        if (!com1Path.empty())
            environment.ports.setDevicePath(1, com1Path);
        environment.ports.setDevicePath(kMissingPort, kMissingDevice);
        // Both callbacks capture this, which stays valid because the fixture owns and outlives the
        // window.
        environment.presentMessageBox = [this](const QString &caption,
                                               const QString &text,
                                               const QString &details,
                                               MessageIcon icon) {
            messages.push_back({caption, text, details, icon});
        };
        environment.reportOpenFailure = [this](const std::string &reason) {
            openFailures.push_back(reason);
        };
        // The environment is moved in, so every port path and callback must be set before this
        // line.
        window = std::make_unique<TForm1>(std::move(environment));
        window->show();
        // The result tells whether the window was exposed; callers wrap open() in QVERIFY.
        return QTest::qWaitForWindowExposed(window.get());
    }

    ConsoleState &state() { return window->console().state; }

    // Looks a child up by object name and type; it gives null on no match, and most callers
    // dereference the result directly.
    template<typename Control>
    Control *find(const QString &name)
    {
        return window->findChild<Control *>(name);
    }

    // Panel numbers are those of the status bar, for example 7 for the port and 3 for the input
    // echo.
    QString statusPanel(int panel) { return find<StatusBar>("StatusBar1")->panelText(panel); }

    // Sends the status query and tells whether it reached the peer of that port.
    bool reaches(int portNumber)
    {
        // The expected bytes: the command "@X" with a CR terminator, 3 bytes.
        const std::string frame = "@X\r";
        window->console().SendCommand("@X", Terminator::Cr);
        // Waits up to kPeerTimeoutMs for exactly the frame's size; bytes that went to another port
        // leave this peer empty, and the result is false.
        return peer(portNumber).receive(frame.size(), kPeerTimeoutMs) == frame;
    }

    // Everything that the console's port has received by now.
    std::string readPort()
    {
        Console &console = window->console();
        // Gives the peer's bytes up to kPeerTimeoutMs to arrive before the buffer is read.
        console.waitForBytes(kPeerTimeoutMs);
        // Clearing first means the result holds only what ReadRxBuffer takes now, not earlier
        // replies.
        console.buffers.rxBuffer.clear();
        console.ReadRxBuffer();
        // Copies the view, so the returned string outlives later changes to the buffer.
        return std::string(console.buffers.rxBuffer.view());
    }
};

// The window on a scripted device and a fake clock: waits cost no time, and the device counts
// what a pseudo-terminal cannot show.
struct ScriptedWindow
{
    // Declared before device because device is built with a reference to it, and members are
    // initialised in declaration order.
    FakeClock clock;
    ScriptedDevice device{clock};
    // Last member, so the window is destroyed before the device and the clock it was given.
    std::unique_ptr<TForm1> window;

    // Sets no port paths: the injected device and clock replace the pseudo-terminals and real
    // time.
    bool open()
    {
        WindowEnvironment environment;
        environment.device = &device;
        environment.clock = &clock;
        window = std::make_unique<TForm1>(std::move(environment));
        window->show();
        return QTest::qWaitForWindowExposed(window.get());
    }
};

// Keeps the region of every paint event of the widgets it watches.
class PaintSpy : public QObject
{
public:
    // Keeps a reference, so the list must outlive the spy.
    explicit PaintSpy(QList<QRegion> &regions)
        : m_regions(regions)
    {}

    bool eventFilter(QObject *, QEvent *event) override
    {
        // Records the region and returns false, so the widget still handles and paints the event.
        if (event->type() == QEvent::Paint)
            m_regions.append(static_cast<QPaintEvent *>(event)->region());
        return false;
    }

private:
    QList<QRegion> &m_regions;
};

// The width that the style leaves for a button's caption.
int captionRoom(QAbstractButton *button)
{
    // initFrom copies the button's state, font and rectangle into the option that the style
    // measures.
    QStyleOptionButton option;
    option.initFrom(button);
    QStyle::SubElement contents = QStyle::SE_PushButtonContents;
    // The contents sub-element follows the control's kind, with the push-button one as the
    // default.
    if (qobject_cast<QRadioButton *>(button))
        contents = QStyle::SE_RadioButtonContents;
    else if (qobject_cast<QCheckBox *>(button))
        contents = QStyle::SE_CheckBoxContents;
    int room = button->style()->subElementRect(contents, &option, button).width();
    // The icon and the gap after it are taken from the style's rectangle; for example a 100-pixel
    // contents area with a 16-pixel icon leaves 80.
    if (!button->icon().isNull())
        room -= button->iconSize().width() + kIconSpacing;
    return room;
}

// The exact text the window must show in its error box, with the port number inserted after "COM".
QString openFailureText(int portNumber)
{
    return QStringLiteral("\nSerielle Schnittstelle COM%1 kann nicht geöffnet werden !\n")
        .arg(portNumber);
}

// What a control shows: an edit's text, a radio group's index, a check box's state, a panel's
// caption; "status N" is panel N of the status bar, and the port's fields are their numbers.
QString shownValue(WindowFixture &f, const QString &control)
{
    const QString statusPrefix = "status ";
    // "status 7" becomes panel 7 of the status bar.
    if (control.startsWith(statusPrefix))
        return f.statusPanel(control.mid(statusPrefix.size()).toInt());
    if (control == "caption")
        return f.window->windowTitle();
    // Timers are matched by name before the widget lookup and shown as interval and state, for
    // example "40 ms, on".
    if (auto *timer = f.window->findChild<QTimer *>(control))
        return QStringLiteral("%1 ms, %2")
            .arg(timer->interval())
            .arg(timer->isActive() ? "on" : "off");
    // The port number and the open flag are not controls, so they are read from the console's
    // state.
    if (control == "portNumber")
        return QString::number(f.state().portNumber);
    if (control == "portOpen")
        return QString::number(f.state().portOpen);
    // The casts run in order, and the first that fits decides; a name that matches nothing gives
    // "no such control", which no row expects, so its row fails.
    QObject *object = f.window->findChild<QObject *>(control);
    if (auto *edit = qobject_cast<QLineEdit *>(object))
        return edit->text();
    if (auto *group = qobject_cast<RadioGroup *>(object))
        return QString::number(group->itemIndex());
    if (auto *box = qobject_cast<QCheckBox *>(object))
        return box->isChecked() ? "checked" : "unchecked";
    if (auto *panel = qobject_cast<QLabel *>(object))
        return panel->text();
    return "no such control";
}

} // namespace

// Lets QTest carry std::optional<std::string> in a data column, as theStationsAcknowledgment_data
// does.
Q_DECLARE_METATYPE(std::optional<std::string>)

class TestMainWindow : public QObject
{
    Q_OBJECT

private slots:
    void startUpState_data();
    void startUpState();
    void startOpensAndPurgesComOne();
    void portChangeReopens_data();
    void portChangeReopens();
    void selectingTheCurrentPortDoesNothing();
    void portThatCannotBeOpened_data();
    void portThatCannotBeOpened();
    void deviceMissingAtStartOpensWhenItAppears();
    void closingTheWindowClosesThePort_data();
    void closingTheWindowClosesThePort();
    void windowOperationsReachTheControls();
    void everyKeyReachesItsNamedControl();
    void tabOrderFollowsTheDesign();
    void frameAndStatusBarFollowTheEdges();
    void captionsFitAtTheDesignSize();
    void statusPanelsReadable_data();
    void statusPanelsReadable();
    void statusBarRepaintsWhatChanged();
    void enterClicksTheFocusedButton_data();
    void enterClicksTheFocusedButton();
    void standardTextsAreGerman_data();
    void standardTextsAreGerman();
    void applicationCarriesItsIcon();
    void continuousPaceSetsTheSendingTimer_data();
    void continuousPaceSetsTheSendingTimer();
    void theStationsAcknowledgment_data();
    void theStationsAcknowledgment();
    void stopDuringAWaitComesBeforeTheNextTick_data();
    void stopDuringAWaitComesBeforeTheNextTick();
    void exceptionEndsTheApplication();
};

void TestMainWindow::startUpState_data()
{
    QTest::addColumn<QString>("control");
    QTest::addColumn<QString>("expected");

    // Each pair is a control and what it must show right after the window opens, read through
    // shownValue.
    const std::pair<const char *, const char *> rows[] = {
        {"caption", "DROVA - Datenprotokoll testen"},
        {"Timer1", "40 ms, on"},
        {"Timer2", "100 ms, on"},
        {"Edit1", "200"},
        {"Edit2", "600"},
        {"Edit3", "0"},
        {"Edit4", "250"},
        {"Edit5", "25"},
        {"Edit9", "0"},
        {"Edit13", "400"},
        {"Edit14", "400"},
        {"Edit15", "400"},
        {"RadioGroup1", "0"},
        {"RadioGroup2", "0"},
        {"RadioGroup3", "0"},
        {"RadioGroup4", "0"},
        {"RadioGroup5", "0"},
        {"RadioGroup6", "0"},
        {"RadioGroup7", "0"},
        {"RadioGroup8", "0"},
        {"CheckBox1", "checked"},
        {"CheckBox2", "checked"},
        {"CheckBox3", "checked"},
        {"CheckBox7", "checked"},
        {"CheckBox8", "checked"},
        {"CheckBox9", "checked"},
        {"CheckBox10", "checked"},
        {"CheckBox11", "checked"},
        {"Panel1", ""},
        {"Panel2", ""},
        {"Panel3", ""},
        {"Panel9", ""},
        {"status 0", "Serial Output :"},
        {"status 1", ""},
        {"status 2", "Serial Input :"},
        {"status 3", ""},
        {"status 4", "Speicher:"},
        {"status 5", "leer"},
        {"status 6", "Serielle Schnittstelle:"},
        {"status 7", "COM 1"},
        {"status 8", ""},
        {"status 9", ""},
        {"portNumber", "1"},
        {"portOpen", "1"},
    };
    // The control name doubles as the row name, so a failure names the control.
    for (const auto &[control, expected] : rows)
        QTest::newRow(control) << QString(control) << QString(expected);
}

void TestMainWindow::startUpState()
{
    QFETCH(QString, control);
    QFETCH(QString, expected);

    // A fresh fixture per row: every row opens its own window on fresh peers.
    WindowFixture f;
    QVERIFY(f.open());
    QCOMPARE(shownValue(f, control), expected);
}

void TestMainWindow::startOpensAndPurgesComOne()
{
    WindowFixture f;
    const std::string stale = "stale\r";
    // Sent and confirmed queued before the window exists, so the start-up purge has something to
    // remove.
    f.peer(1).send(stale);
    QVERIFY(waitUntilQueued(f.peer(1).path(), int(stale.size())));

    QVERIFY(f.open());

    QCOMPARE(f.state().portNumber, 1);
    QCOMPARE(f.state().portOpen, 1);
    QVERIFY(f.messages.empty());
    // While the console holds COM1, the test expects a second open of it to fail.
    QVERIFY(!isFree(f.peer(1).path()));
    QVERIFY(f.reaches(1));
    // What waited before the start is gone; what comes afterwards is read.
    f.peer(1).send("fresh");
    // Only "fresh" comes back, so the stale bytes queued before the start were purged.
    QCOMPARE(f.readPort(), "fresh"s);
}

void TestMainWindow::portChangeReopens_data()
{
    QTest::addColumn<int>("portNumber");
    QTest::addColumn<bool>("byKeyboard");

    // Rows cover both ways of choosing; the keyboard row must be COM2 because a single Right from
    // item 0 reaches item 1.
    QTest::newRow("COM3 by mouse") << 3 << false;
    QTest::newRow("COM2 by the arrow key") << 2 << true;
}

void TestMainWindow::portChangeReopens()
{
    QFETCH(int, portNumber);
    QFETCH(bool, byKeyboard);

    WindowFixture f;
    QVERIFY(f.open());
    auto *ports = f.find<RadioGroup>("RadioGroup8");
    // A change touches neither the queues nor the flags and counters.
    f.state().memoryFull = 1;
    f.state().continuousMode = 1;
    f.state().vectorCount = 7;
    f.state().pollTicks = 5;
    const std::string queued = "queued";
    // Queued at the new port before it opens; readPort later returns them, so a change of port
    // purges nothing, unlike the start.
    f.peer(portNumber).send(queued);
    QVERIFY(waitUntilQueued(f.peer(portNumber).path(), int(queued.size())));

    if (byKeyboard) {
        // Key events go only to the active window, so activation is awaited before focusing item 0
        // and pressing Right.
        f.window->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(f.window.get()));
        ports->itemButton(0)->setFocus();
        QTest::keyClick(ports->itemButton(0), Qt::Key_Right);
    } else {
        // Items are 0-based, so port n is item n - 1.
        QTest::mouseClick(ports->itemButton(portNumber - 1), Qt::LeftButton);
    }

    QCOMPARE(ports->itemIndex(), portNumber - 1);
    QCOMPARE(f.state().portNumber, portNumber);
    QCOMPARE(f.state().portOpen, 1);
    QCOMPARE(f.statusPanel(7), QStringLiteral("COM %1").arg(portNumber));
    QVERIFY(f.messages.empty());
    // The port left behind can be opened again from outside, so the console released COM1.
    QVERIFY(isFree(f.peer(1).path()));
    QCOMPARE(f.readPort(), queued);
    QVERIFY(f.reaches(portNumber));
    QCOMPARE(f.state().memoryFull, 1);
    QCOMPARE(f.state().continuousMode, 1);
    // busy must be 0 after the change.
    QCOMPARE(f.state().busy, 0);
    QCOMPARE(f.state().vectorCount, 7);
    QCOMPARE(f.state().pollTicks, 5);
}

void TestMainWindow::selectingTheCurrentPortDoesNothing()
{
    // Every open, close and purge counted.
    ScriptedWindow scripted;
    QVERIFY(scripted.open());
    ScriptedDevice &device = scripted.device;
    TForm1 &window = *scripted.window;
    auto *ports = window.findChild<RadioGroup *>("RadioGroup8");
    // Counts itemClicked; a click on the already chosen item must emit nothing.
    QSignalSpy clicks(ports, &RadioGroup::itemClicked);

    QTest::mouseClick(ports->itemButton(0), Qt::LeftButton);

    QCOMPARE(clicks.count(), 0);
    QCOMPARE(ports->itemIndex(), 0);
    // Exactly one open, the start's, and no close since.
    QCOMPARE(device.opened.size(), std::size_t{1});
    QCOMPARE(device.closes, 0);
    // The one purge of the start, none since.
    QCOMPARE(device.purges, 1);
    QCOMPARE(window.console().state.portOpen, 1);
}

void TestMainWindow::portThatCannotBeOpened_data()
{
    QTest::addColumn<bool>("missingAtStart");
    QTest::addColumn<int>("portNumber");

    // Covers both ways of failing: COM1 mapped to the missing path at start, and COM4 chosen after
    // COM1 opened normally.
    QTest::newRow("COM1 at start") << true << 1;
    QTest::newRow("COM4 chosen later") << false << kMissingPort;
}

void TestMainWindow::portThatCannotBeOpened()
{
    QFETCH(bool, missingAtStart);
    QFETCH(int, portNumber);

    WindowFixture f;
    // An empty string keeps COM1 on peer 1; otherwise COM1 points at the missing device.
    QVERIFY(f.open(missingAtStart ? kMissingDevice : std::string()));
    if (!missingAtStart)
        QTest::mouseClick(f.find<RadioGroup>("RadioGroup8")->itemButton(portNumber - 1),
                          Qt::LeftButton);

    // Exactly one error box, whose text, caption, icon and details follow.
    QCOMPARE(f.messages.size(), std::size_t{1});
    QCOMPARE(f.messages.front().caption, "F E H L E R");
    QCOMPARE(f.messages.front().text, openFailureText(portNumber));
    QCOMPARE(f.messages.front().icon, MessageIcon::Error);
    // The reason, which the fixed text does not give, is in the box too.
    QVERIFY2(f.messages.front().details.contains(QString::fromStdString(kMissingDevice)),
             qPrintable(f.messages.front().details));
    // The failed open leaves the port marked closed.
    QCOMPARE(f.state().portOpen, 0);
    // The missing device is waited for, as a lost one is.
    QCOMPARE(f.statusPanel(7), QStringLiteral("COM %1 getrennt").arg(portNumber));
    // The open failure is reported once, and its reason names the device path.
    QCOMPARE(f.openFailures.size(), std::size_t{1});
    QVERIFY2(f.openFailures.front().find(kMissingDevice) != std::string::npos,
             f.openFailures.front().c_str());
    // The port that was open before is let go.
    QVERIFY(isFree(f.peer(1).path()));
}

void TestMainWindow::deviceMissingAtStartOpensWhenItAppears()
{
    // The link path lies inside a temporary directory and does not exist yet, so the first open of
    // COM1 fails.
    QTemporaryDir dir;
    const std::string link = dir.filePath(QStringLiteral("ttyDROVA")).toStdString();
    WindowFixture f;
    QVERIFY(f.open(link));
    QCOMPARE(f.messages.size(), std::size_t{1});
    QCOMPARE(f.state().portOpen, 0);
    QCOMPARE(f.statusPanel(7), QStringLiteral("COM 1 getrennt"));

    // The link now leads to peer 1's pseudo-terminal; QTRY gives the window up to kPeerTimeoutMs
    // to open it without any action by the test.
    std::filesystem::create_symlink(f.peer(1).path(), link);
    QTRY_COMPARE_WITH_TIMEOUT(f.state().portOpen, 1, kPeerTimeoutMs);
    QCOMPARE(f.statusPanel(7), QStringLiteral("COM 1"));
    // Opening after the device appears adds no second box.
    QCOMPARE(f.messages.size(), std::size_t{1});
    // Within 100 ms nothing is sent to the station by the reopen itself.
    QCOMPARE(f.peer(1).receive(1, 100), ""s);
    QVERIFY(f.reaches(1));
}

void TestMainWindow::closingTheWindowClosesThePort_data()
{
    QTest::addColumn<bool>("byBitBtn1");

    QTest::newRow("close box") << false;
    QTest::newRow("Programm beenden") << true;
}

void TestMainWindow::closingTheWindowClosesThePort()
{
    QFETCH(bool, byBitBtn1);

    WindowFixture f;
    QVERIFY(f.open());
    QVERIFY(!isFree(f.peer(1).path()));

    // Both routes must end the same way: window hidden, port marked closed, device free again.
    if (byBitBtn1)
        QTest::mouseClick(f.find<QAbstractButton>("BitBtn1"), Qt::LeftButton);
    else
        QVERIFY(f.window->close());

    QVERIFY(!f.window->isVisible());
    QCOMPARE(f.state().portOpen, 0);
    QVERIFY(isFree(f.peer(1).path()));
}

void TestMainWindow::windowOperationsReachTheControls()
{
    WindowFixture f;
    QVERIFY(f.open());
    // The same window seen through two interfaces: operations writes captions, panels and timers,
    // inputs reads back what the operator entered.
    WindowOperations &operations = *f.window;
    const InputControls &inputs = *f.window;

    // Windows-1252 in, shown as text; control bytes among it as their pictures.
    operations.setCaption(Caption::StatusAnswer, "1 - 0 - 1 - 0 - 0 - 0");
    // \xB5 is a Windows-1252 byte and must show as µ.
    operations.setCaption(Caption::VersionAnswer, "V1.0\xB5");
    operations.setCaption(Caption::ModeButton, "STOP");
    // The CR at the end shows as its control picture U+240D on panel 3.
    operations.setStatusPanelText(StatusPanel::Input, "A3CR\r");
    QCOMPARE(f.find<QLabel>("Panel1")->text(), "1 - 0 - 1 - 0 - 0 - 0");
    QCOMPARE(f.find<QLabel>("Panel2")->text(), "V1.0µ");
    QCOMPARE(f.find<QAbstractButton>("Button20")->text(), "STOP");
    QCOMPARE(f.statusPanel(3), "A3CR\u240D");

    // What the operator typed or chose, read back as Windows-1252.
    f.find<QLineEdit>("Edit13")->setText("-12ä");
    QCOMPARE(inputs.editText("Edit13"), "-12\xE4"s);
    // A real click on the third item, so itemIndex must report 2.
    QTest::mouseClick(f.find<RadioGroup>("RadioGroup7")->itemButton(2), Qt::LeftButton);
    QCOMPARE(inputs.itemIndex("RadioGroup7"), 2);
    f.find<QCheckBox>("CheckBox8")->setChecked(false);
    QVERIFY(!inputs.isChecked("CheckBox8"));
    QVERIFY(inputs.isChecked("CheckBox9"));

    // Disabling Continuous stops Timer2 only; Timer1 keeps running.
    operations.setTimerEnabled(Timer::Continuous, false);
    QVERIFY(!f.find<QTimer>("Timer2")->isActive());
    QVERIFY(f.find<QTimer>("Timer1")->isActive());
    operations.setTimerEnabled(Timer::Continuous, true);
    QVERIFY(f.find<QTimer>("Timer2")->isActive());
}

// Each input of the command table reaches the control of the form that carries the name the
// table gives it, and no other; each caption and timer reaches its control.
void TestMainWindow::everyKeyReachesItsNamedControl()
{
    WindowFixture f;
    QVERIFY(f.open());
    WindowOperations &operations = *f.window;
    const InputControls &inputs = *f.window;
    // The designer names are plain ASCII; the size is passed because a string_view need not end in
    // a terminator.
    const auto name = [](std::string_view designerName) {
        return QString::fromLatin1(designerName.data(), qsizetype(designerName.size()));
    };
    std::set<std::string_view> edits;
    std::set<std::string_view> checkBoxes;
    std::set<std::string_view> radioGroups;
    // Sorts each input by type: Number goes to edits, Flag to check boxes, any other type to radio
    // groups; the sets drop controls used by several rows.
    const auto collect = [&](std::span<const CommandInput> rowInputs) {
        for (const CommandInput &input : rowInputs) {
            auto &names = input.type == InputType::Number ? edits
                          : input.type == InputType::Flag ? checkBoxes
                                                          : radioGroups;
            names.insert(input.control);
        }
    };
    for (const CommandRow &row : commandTable())
        collect(row.inputs);
    collect(continuousAxesInputs());
    // Counts of distinct controls that the table and the continuous-axes inputs name; adding or
    // removing one changes these.
    QCOMPARE(edits.size(), std::size_t(9));
    QCOMPARE(checkBoxes.size(), std::size_t(8));
    QCOMPARE(radioGroups.size(), std::size_t(7));

    // Each edit gets its own name as text, so a key read from the wrong edit comes back with
    // another name.
    for (const std::string_view key : edits)
        f.find<QLineEdit>(name(key))->setText(name(key));
    for (const std::string_view key : edits)
        QCOMPARE(inputs.editText(key), std::string(key));

    // One box at a time is unchecked and every other must still read checked; this needs all of
    // them checked at start, as startUpState shows, and each is checked again before the next.
    for (const std::string_view key : checkBoxes) {
        auto *box = f.find<QCheckBox>(name(key));
        QVERIFY2(box, key.data());
        box->setChecked(false);
        QVERIFY(!inputs.isChecked(key));
        for (const std::string_view other : checkBoxes)
            QCOMPARE(inputs.isChecked(other), other != key);
        box->setChecked(true);
    }

    // One group at a time moves to item 1 while every other must still read 0, which needs each
    // group to start at 0 and to have a second item.
    for (const std::string_view key : radioGroups) {
        auto *group = f.find<RadioGroup>(name(key));
        QVERIFY2(group, key.data());
        group->setItemIndex(1);
        for (const std::string_view other : radioGroups)
            QCOMPARE(inputs.itemIndex(other), other == key ? 1 : 0);
        group->setItemIndex(0);
    }

    // Each caption key with the control that must show it; the size check after it keeps this list
    // as long as kCaptions.
    const std::pair<Caption, std::string_view> captions[] = {
        {Caption::StatusAnswer, "Panel1"},
        {Caption::VersionAnswer, "Panel2"},
        {Caption::PositionAnswer, "Panel3"},
        {Caption::VectorCount, "Panel9"},
        {Caption::ModeButton, "Button20"},
    };
    QCOMPARE(std::size(captions), kCaptions.size());
    for (const auto &[key, designerName] : captions) {
        // The caption is the designer name itself, so a caption landing on the wrong control shows
        // the wrong name.
        operations.setCaption(key, designerName);
        QWidget *control = f.find<QWidget>(name(designerName));
        QVERIFY2(control, designerName.data());
        const auto *panel = qobject_cast<QLabel *>(control);
        const auto *button = qobject_cast<QAbstractButton *>(control);
        QCOMPARE(panel ? panel->text() : button->text(), name(designerName));
        // Only checks that repainting each caption runs; nothing about the repaint is compared.
        operations.repaintCaption(key);
    }

    const std::pair<Timer, std::string_view> timers[] = {
        {Timer::MemoryPoll, "Timer1"},
        {Timer::Continuous, "Timer2"},
    };
    // As with captions, the list must be as long as kTimers, so every timer key is tried.
    QCOMPARE(std::size(timers), kTimers.size());
    for (const auto &[key, designerName] : timers) {
        auto *timer = f.find<QTimer>(name(designerName));
        QVERIFY2(timer, designerName.data());
        operations.setTimerEnabled(key, false);
        QVERIFY(!timer->isActive());
        operations.setTimerEnabled(key, true);
        QVERIFY(timer->isActive());
    }

    for (const StatusPanel panel : kStatusPanels) {
        // Each panel gets a text carrying its own index, for example "text 5" on panel 5.
        operations.setStatusPanelText(panel, "text " + std::to_string(panelIndex(panel)));
        QCOMPARE(f.statusPanel(panelIndex(panel)),
                 QStringLiteral("text %1").arg(panelIndex(panel)));
    }
}

void TestMainWindow::tabOrderFollowsTheDesign()
{
    // The expected tab order, with each radio group named once for all its items.
    const QStringList expected = {
        "Button1",     "Button4",     "Button8",     "Button6",     "Button7",     "Button9",
        "Button10",    "Button16",    "Button17",    "Button11",    "Button12",    "Button14",
        "Button2",     "Button3",     "Button5",     "Button13",    "BitBtn1",     "Button15",
        "Button18",    "Edit1",       "Edit2",       "Edit3",       "Edit4",       "Edit5",
        "Edit9",       "Edit13",      "Edit14",      "Edit15",      "Button19",    "CheckBox1",
        "CheckBox2",   "CheckBox3",   "RadioGroup1", "RadioGroup2", "RadioGroup3", "RadioGroup4",
        "RadioGroup5", "RadioGroup6", "Button20",    "CheckBox7",   "CheckBox8",   "CheckBox9",
        "Button21",    "CheckBox10",  "CheckBox11",  "Button22",    "RadioGroup7", "RadioGroup8",
    };

    WindowFixture f;
    QVERIFY(f.open());
    // The focus chain from the first button; a radio group's items count as their group.
    QStringList order;
    // Walks the focus chain from Button1 until it returns there, keeping only widgets that take
    // focus by Tab.
    QWidget *widget = f.find<QWidget>("Button1");
    do {
        if (widget->focusPolicy() & Qt::TabFocus) {
            // A radio item counts as its RadioGroup parent, so the group's name stands for all its
            // buttons.
            QWidget *owner = qobject_cast<RadioGroup *>(widget->parentWidget())
                                 ? widget->parentWidget()
                                 : widget;
            // Only a name equal to the one just added is dropped, so consecutive items of one
            // group collapse into one entry.
            if (order.isEmpty() || order.last() != owner->objectName())
                order.append(owner->objectName());
        }
        widget = widget->nextInFocusChain();
    } while (widget != f.find<QWidget>("Button1"));
    QCOMPARE(order, expected);
}

void TestMainWindow::frameAndStatusBarFollowTheEdges()
{
    WindowFixture f;
    QVERIFY(f.open());
    f.window->resize(kLargerClientSize);

    const int width = kLargerClientSize.width();
    const int height = kLargerClientSize.height();
    // QTRY waits for the layout to follow the resize; the bar is 24 pixels high along the bottom.
    QTRY_COMPARE(f.find<QWidget>("StatusBar1")->geometry(), QRect(0, height - 24, width, 24));
    // The frame panels are 2 pixels thick; at 1280 by 900 the bottom one sits at y 874 and the
    // side ones are 872 high, between the top panel and the bottom one.
    QCOMPARE(f.find<QWidget>("Panel5")->geometry(), QRect(0, 0, width, 2));
    QCOMPARE(f.find<QWidget>("Panel7")->geometry(), QRect(0, height - 26, width, 2));
    QCOMPARE(f.find<QWidget>("Panel4")->geometry(), QRect(0, 2, 2, height - 28));
    QCOMPARE(f.find<QWidget>("Panel6")->geometry(), QRect(width - 2, 2, 2, height - 28));
    // Everything else stays where it was drawn.
    QCOMPARE(f.find<QWidget>("Button1")->geometry(), QRect(40, 96, 137, 25));
    QCOMPARE(f.find<QWidget>("Panel10")->geometry(), QRect(24, 624, 321, 49));
}

void TestMainWindow::captionsFitAtTheDesignSize()
{
    WindowFixture f;
    QVERIFY(f.open());
    f.window->resize(kDesignClientSize);
    // Waits until the window really has the design size before measuring.
    QTRY_COMPARE(f.window->size(), kDesignClientSize);

    for (QAbstractButton *button : f.window->findChildren<QAbstractButton *>()) {
        const QString what = button->objectName() + " \"" + button->text() + "\"";
        // A button's caption must fit the room the style leaves it, icon taken off; the message
        // names the button and its caption.
        QVERIFY2(button->fontMetrics().horizontalAdvance(button->text()) <= captionRoom(button),
                 qPrintable(what));
    }
    for (QLabel *label : f.window->findChildren<QLabel *>()) {
        // A label's text, as the font would draw it, must fit both its width and its height.
        const QRect ink = label->fontMetrics().boundingRect(label->text());
        QVERIFY2(ink.width() <= label->width() && ink.height() <= label->height(),
                 qPrintable(label->objectName()));
    }
    auto *bar = f.find<StatusBar>("StatusBar1");
    for (int panel = 0; panel < bar->panelCount(); ++panel) {
        // Strictly narrower than the panel, so the text is never cut at the edge.
        QVERIFY2(bar->fontMetrics().horizontalAdvance(bar->panelText(panel))
                     < bar->panelRect(panel).width(),
                 qPrintable(bar->panelText(panel)));
    }
    // DROVA_SCREENSHOT=path keeps a picture of the window (tools/screenshot.sh).
    const QString screenshot = qEnvironmentVariable("DROVA_SCREENSHOT");
    // Saving a picture only happens when the variable is set; otherwise the test ends here.
    if (!screenshot.isEmpty())
        QVERIFY(f.window->grab().save(screenshot));
}

void TestMainWindow::statusPanelsReadable_data()
{
    QTest::addColumn<bool>("maximised");
    QTest::newRow("design size") << false;
    QTest::newRow("maximised") << true;
}

void TestMainWindow::statusPanelsReadable()
{
    QFETCH(bool, maximised);
    WindowFixture f;
    QVERIFY(f.open());
    if (maximised) {
        // Waits until the frame covers the screen's available area, so the panels are measured at
        // the maximised width.
        f.window->showMaximized();
        QTRY_VERIFY(f.window->isMaximized());
        QTRY_COMPARE(f.window->frameGeometry(), f.window->screen()->availableGeometry());
        QVERIFY(f.window->width() > kDesignClientSize.width());
    } else {
        f.window->resize(kDesignClientSize);
        QTRY_COMPARE(f.window->size(), kDesignClientSize);
    }
    WindowOperations &operations = *f.window;
    auto *bar = f.find<StatusBar>("StatusBar1");
    // Panels must end left of the size grip, which the bar keeps at its right end.
    const int gripLeft = bar->findChild<QSizeGrip *>()->geometry().left();
    // Checks each panel lies inside the bar left of the grip, shows its text unshortened, and has
    // room for that text.
    const auto wholeInEveryPanel = [&] {
        for (int panel = 0; panel < bar->panelCount(); ++panel) {
            const QRect area = bar->panelRect(panel);
            const QString what = QStringLiteral("panel %1: %2 \"%3\"")
                                     .arg(panel)
                                     .arg(QDebug::toString(area), bar->shownText(panel));
            QVERIFY2(area.left() >= 0 && area.right() < gripLeft, qPrintable(what));
            QVERIFY2(bar->shownText(panel) == bar->panelText(panel), qPrintable(what));
            QVERIFY2(bar->fontMetrics().horizontalAdvance(bar->panelText(panel)) < area.width(),
                     qPrintable(what));
        }
    };
    // The longest texts that the console writes in normal use.
    operations.setStatusPanelText(StatusPanel::Output, "L1,x4000,y4000,z4000\rCR");
    operations.setStatusPanelText(StatusPanel::Input, kNoAcknowledgment);
    operations.setStatusPanelText(StatusPanel::Memory, kMemoryFullText);
    operations.setStatusPanelText(StatusPanel::PollTicks, "999999");
    operations.setStatusPanelText(StatusPanel::ContinuousTicks, "9999999");
    // Panel 7 says whether the port is open without a tooltip.
    for (const char *port : {"COM 4", "COM 4 getrennt", "COM 4 aus"}) {
        operations.setStatusPanelText(StatusPanel::Port, port);
        wholeInEveryPanel();
    }
    operations.setStatusPanelText(StatusPanel::PollTicks, "Log aus");
    wholeInEveryPanel();

    // The echo of the longest vector, whole where the window is maximised. At the design size it
    // ends in an ellipsis and the tooltip has it whole.
    const QString echo = QStringLiteral("L1,X-123456,Y-123456,Z-123456\u2401EOF");
    operations.setStatusPanelText(StatusPanel::Output,
                                  "L1,X-123456,Y-123456,Z-123456\x01"
                                  "EOF");
    const int output = panelIndex(StatusPanel::Output);
    QCOMPARE(bar->panelText(output), echo);
    if (maximised) {
        wholeInEveryPanel();
        return;
    }
    // At the design size the echo ends in an ellipsis, U+2026, and what precedes it is the start
    // of the full echo.
    QVERIFY2(bar->shownText(output).endsWith(QChar(0x2026)), qPrintable(bar->shownText(output)));
    QVERIFY(echo.startsWith(bar->shownText(output).chopped(1)));
    const QPoint inside = bar->panelRect(output).center();
    // A tooltip help event at the centre of the output panel; QTRY waits because the tooltip
    // appears later, and it is hidden afterwards so no later test sees it.
    QHelpEvent help(QEvent::ToolTip, inside, bar->mapToGlobal(inside));
    QCoreApplication::sendEvent(bar, &help);
    QTRY_COMPARE(QToolTip::text(), echo);
    QToolTip::hideText();
}

// Every exchange repaints the status bar while the event loop is blocked: at once, and only the
// panels whose texts changed, which is what costs a stream of vectors its time.
void TestMainWindow::statusBarRepaintsWhatChanged()
{
    WindowFixture f;
    QVERIFY(f.open());
    auto *bar = f.find<StatusBar>("StatusBar1");
    // Lets the paints pending from showing the window happen before the spy is installed, so it
    // sees only the repaint below.
    QCoreApplication::processEvents();
    QList<QRegion> painted;
    PaintSpy spy(painted);
    bar->installEventFilter(&spy);
    WindowOperations &operations = *f.window;

    operations.setStatusPanelText(StatusPanel::Input, "OK\r");
    operations.setStatusPanelText(StatusPanel::Memory, kMemoryFullText);
    // One paint event whose region is exactly the union of the two changed panels.
    operations.repaintStatusBar();
    QCOMPARE(painted.size(), 1);
    QCOMPARE(painted.first(),
             QRegion(bar->panelRect(panelIndex(StatusPanel::Input)))
                 + bar->panelRect(panelIndex(StatusPanel::Memory)));
    // Nothing changed since the last repaint, so no paint event is added.
    operations.repaintStatusBar();
    QCOMPARE(painted.size(), 1);
    bar->removeEventFilter(&spy);
}

void TestMainWindow::enterClicksTheFocusedButton_data()
{
    QTest::addColumn<Qt::Key>("key");

    // The keypad Enter key is sent with KeypadModifier, the main Return key without a modifier.
    QTest::newRow("Return") << Qt::Key_Return;
    QTest::newRow("Enter") << Qt::Key_Enter;
}

void TestMainWindow::enterClicksTheFocusedButton()
{
    QFETCH(Qt::Key, key);
    ScriptedWindow scripted;
    QVERIFY(scripted.open());
    TForm1 &window = *scripted.window;
    window.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&window));

    auto *close = window.findChild<QPushButton *>("BitBtn1");
    // Every push button but "Programm beenden" must be clicked exactly once by the key; on the
    // scripted device the sends these clicks cause cost no time.
    for (QPushButton *button : window.findChildren<QPushButton *>()) {
        if (button == close)
            continue;
        QSignalSpy clicks(button, &QAbstractButton::clicked);
        button->setFocus();
        QTest::keyClick(button, key, key == Qt::Key_Enter ? Qt::KeypadModifier : Qt::NoModifier);
        QVERIFY2(clicks.count() == 1, qPrintable(button->objectName()));
    }
    // "Programm beenden" closes the window, as its click does.
    close->setFocus();
    QTest::keyClick(close, key);
    QVERIFY(!window.isVisible());
}

// Qt's own dialogs and buttons speak the window's language.
void TestMainWindow::standardTextsAreGerman_data()
{
    QTest::addColumn<QString>("context");
    QTest::addColumn<QString>("english");
    QTest::addColumn<QString>("german");

    QTest::newRow("Save") << "QPlatformTheme"
                          << "Save"
                          << "Speichern";
    QTest::newRow("Cancel") << "QPlatformTheme"
                            << "Cancel"
                            << "Abbrechen";
    QTest::newRow("Show Details...") << "QMessageBox"
                                     << "Show Details..."
                                     << "Details einblenden...";
}

void TestMainWindow::standardTextsAreGerman()
{
    QFETCH(QString, context);
    QFETCH(QString, english);
    QFETCH(QString, german);
    // Finds the German text only through translators installed on the application that main
    // creates.
    QCOMPARE(QCoreApplication::translate(context.toLatin1(), english.toLatin1()), german);
}

void TestMainWindow::applicationCarriesItsIcon()
{
    WindowFixture f;
    QVERIFY(f.open());
    // Both the application and the window must give a non-null 32 by 32 pixmap.
    QVERIFY(!QApplication::windowIcon().pixmap(QSize(32, 32)).isNull());
    QVERIFY(!f.window->windowIcon().pixmap(QSize(32, 32)).isNull());
}

void TestMainWindow::stopDuringAWaitComesBeforeTheNextTick_data()
{
    QTest::addColumn<bool>("memoryEmpties");
    QTest::addColumn<Qt::Key>("key");

    // Key_unknown marks the rows where the stop comes as a mouse click.
    QTest::newRow("0x02 ends the wait, click") << true << Qt::Key_unknown;
    QTest::newRow("0x02 ends the wait, Space") << true << Qt::Key_Space;
    QTest::newRow("memory stays full, click") << false << Qt::Key_unknown;
}

// The operator stops the continuous mode while a tick waits for the memory-empty byte. The click
// is still waiting in the queue when the next tick falls due: it must stop the mode before that
// tick sends another vector or waits once more.
void TestMainWindow::stopDuringAWaitComesBeforeTheNextTick()
{
    QFETCH(bool, memoryEmpties);
    QFETCH(Qt::Key, key);
    // On the fake clock, how long after the vector the memory-empty byte arrives.
    constexpr int64_t kEmptyAfterMs = 500;

    ScriptedWindow scripted;
    QVERIFY(scripted.open());
    FakeClock &clock = scripted.clock;
    ScriptedDevice &device = scripted.device;
    TForm1 &window = *scripted.window;
    auto *button20 = window.findChild<QPushButton *>("Button20");
    auto *timer2 = window.findChild<QTimer *>("Timer2");
    // The timer's tick as the event dispatcher delivers it, with whatever input still waits.
    const auto tick = [timer2] {
        QTimerEvent event(timer2->timerId());
        QCoreApplication::sendEvent(timer2, &event);
    };

    // The first click starts the continuous mode, and the button then reads "STOP".
    button20->setFocus();
    QTest::mouseClick(button20, Qt::LeftButton);
    QCOMPARE(button20->text(), "STOP");
    // Runs when a tick writes its vector: it answers, schedules 0x02 for kEmptyAfterMs later when
    // the memory empties, and posts the operator's stop into the queue.
    device.onWrite = [&](const std::string &) {
        device.queue("OK\x03\r");
        if (memoryEmpties)
            device.arrive(kEmptyAfterMs, "\x02\r");
        // The operator presses "STOP" while the tick waits; the press waits in the queue.
        if (key == Qt::Key_unknown) {
            const QPointF centre = QRectF(button20->rect()).center();
            for (const QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease}) {
                // Posted, not sent: the press and release are only delivered when events are
                // processed, that is during the tick's wait or at the next tick.
                QCoreApplication::postEvent(button20,
                                            new QMouseEvent(type,
                                                            centre,
                                                            button20->mapToGlobal(centre),
                                                            Qt::LeftButton,
                                                            type == QEvent::MouseButtonPress
                                                                ? Qt::LeftButton
                                                                : Qt::NoButton,
                                                            Qt::NoModifier));
            }
        } else {
            for (const QEvent::Type type : {QEvent::KeyPress, QEvent::KeyRelease})
                QCoreApplication::postEvent(button20, new QKeyEvent(type, key, Qt::NoModifier));
        }
    };

    // The first tick sends one vector and waits: 500 ms when 0x02 arrives, otherwise the 3000 ms
    // that this test expects for a wait that never ends.
    tick();
    QCOMPARE(device.frames.size(), std::size_t{1});
    QCOMPARE(window.console().state.memoryFull, memoryEmpties ? 0 : 1);
    const int64_t waited = clock.now;
    QCOMPARE(waited, memoryEmpties ? kEmptyAfterMs : int64_t{3000});

    // The second tick must take the queued stop first, so the mode ends, Timer2 stops, and neither
    // a frame is sent nor any time waited.
    tick();
    QCOMPARE(button20->text(), "Dauerbetrieb");
    QCOMPARE(window.console().state.continuousMode, 0);
    QVERIFY(!timer2->isActive());
    // Neither another vector nor another wait.
    QCOMPARE(device.frames.size(), std::size_t{1});
    QCOMPARE(clock.now, waited);
}

void TestMainWindow::exceptionEndsTheApplication()
{
    // The Application that main built; the cast fails if the instance is of another type.
    auto *application = qobject_cast<Application *>(QCoreApplication::instance());
    QVERIFY(application);
    QCOMPARE(QCoreApplication::applicationName(), "dROVA-Befehle");
    QStringList shown;
    // Records the exception's message instead of showing it.
    application->setExceptionPresenter([&](const QString &message) { shown.append(message); });

    // Runs on the first turn of the event loop, so the throw happens inside exec.
    QTimer::singleShot(0, [] { throw std::runtime_error("Zugriffsverletzung"); });
    // exec must return kExitFailure instead of letting the exception escape.
    QCOMPARE(Application::exec(), kExitFailure);

    QCOMPARE(shown, QStringList{"Zugriffsverletzung"});
    QVERIFY(application->hasFailed());
}

int main(int argc, char *argv[])
{
    // Runs before the Application is built; every slot then shares that one application.
    useOffscreenScreen();
    Application application(argc, argv);
    TestMainWindow test;
    // QTest runs the slots in declaration order, so exceptionEndsTheApplication, declared last,
    // runs after all the others on the shared application.
    return QTest::qExec(&test, argc, argv);
}

#include "tst_main_window.moc"

void TestMainWindow::theStationsAcknowledgment_data()
{
    QTest::addColumn<std::optional<std::string>>("acknowledgment");
    QTest::addColumn<Outcome>("outcome");

    // With no --ack any text acknowledges; "OK" does not match the reply "OKAY" and counts as a
    // wrong reply; "OKAY" matches.
    QTest::newRow("any text") << std::optional<std::string>() << Outcome::Acknowledged;
    QTest::newRow("--ack OK") << std::optional<std::string>("OK") << Outcome::WrongReply;
    QTest::newRow("--ack OKAY") << std::optional<std::string>("OKAY") << Outcome::Acknowledged;
}

// --ack decides the outcome; panel 3 shows the reply as it came either way.
void TestMainWindow::theStationsAcknowledgment()
{
    QFETCH(std::optional<std::string>, acknowledgment);
    QFETCH(Outcome, outcome);

    FakeClock clock;
    ScriptedDevice device(clock);
    // Every write is answered with "OKAY" and CR, whatever was sent.
    device.onWrite = [&device](const std::string &) {
        device.queue("OKAY\r");
    };
    // The scripted environment first, then only the acknowledgment rule of the row replaced.
    WindowEnvironment environment = scriptedEnvironment(device, clock);
    environment.replyRules.acknowledgment = acknowledgment;
    // Never shown: the click is programmatic and the checks read the console, not the screen.
    TForm1 window(std::move(environment));
    // Button8 sends exactly one frame, which the answer then follows.
    window.findChild<QPushButton *>("Button8")->click();
    QCOMPARE(device.frames.size(), std::size_t{1});
    QCOMPARE(window.console().lastOutcome().outcome, outcome);
    // The reply is shown as it came, with its CR written as the two letters CR, whatever the
    // outcome.
    QCOMPARE(window.console().buffers.displayText.view(), "OKAYCR");
}

void TestMainWindow::continuousPaceSetsTheSendingTimer_data()
{
    QTest::addColumn<QString>("pace");
    QTest::addColumn<int>("intervalMs");
    QTest::addColumn<bool>("runsAtStart");
    QTest::addColumn<int>("afterAnEmptyTickMs");

    // A fixed pace runs from the start and keeps 250 ms after an empty tick; "ack" has interval 0,
    // does not run at start, and goes to 100 ms after an empty tick.
    QTest::newRow("every 250 ms") << "250" << 250 << true << 250;
    // The next tick comes as soon as the event loop is free, right after the last wait; so the
    // timer runs only while the mode is on, and a tick with nothing to send does not spin.
    QTest::newRow("on acknowledgment") << "ack" << 0 << false << 100;
}

void TestMainWindow::continuousPaceSetsTheSendingTimer()
{
    QFETCH(QString, pace);
    QFETCH(int, intervalMs);
    QFETCH(bool, runsAtStart);
    QFETCH(int, afterAnEmptyTickMs);

    WindowFixture f;
    // parse gives an optional that is dereferenced here, so both row texts must parse.
    QVERIFY(f.open({}, *ContinuousPace::parse(pace.toStdString())));
    auto *timer2 = f.window->findChild<QTimer *>("Timer2");
    QCOMPARE(timer2->interval(), intervalMs);
    QCOMPARE(timer2->isActive(), runsAtStart);

    // With the three axis boxes cleared, the next tick has nothing to send.
    for (const char *axis : {"CheckBox7", "CheckBox8", "CheckBox9"})
        f.find<QCheckBox>(axis)->setChecked(false);
    auto *button20 = f.find<QPushButton>("Button20");
    // Starting the mode starts Timer2 for both paces.
    button20->click();
    QVERIFY(timer2->isActive());
    // One tick delivered directly, without waiting for the interval.
    QTimerEvent tick(timer2->timerId());
    QCoreApplication::sendEvent(timer2, &tick);
    // After a tick with nothing to send the interval is the row's value; for "ack" it moves from 0
    // to 100.
    QCOMPARE(timer2->interval(), afterAnEmptyTickMs);
    // A second click stops the mode and, with it, Timer2.
    button20->click();
    QVERIFY(!timer2->isActive());
}
