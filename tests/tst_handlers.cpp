// SPDX-License-Identifier: GPL-3.0-or-later
// The command handlers end to end: what they read from the window, store, send and show.
#include "command_handlers.h"
#include "device_console.h"
#include "recording_window.h"
#include "scripted_console.h"
#include "scripted_device.h"

#include <QTest>

#include <algorithm>

#include <chrono>
#include <cstring>
#include <thread>

using namespace drova;
using namespace drova::test;
using namespace std::string_literals;

namespace {

// The control that fires, by its name in the form.
using Handler = std::string_view;
using Frames = std::vector<std::string>;
using Chunks = Frames;

// Drives each command handler through press on a RecordingWindow and checks the frames it writes,
// the ConsoleState it leaves, and what the status bar and captions show. Most tests run on
// ScriptFixture, a scripted device and fake clock where waiting costs no real time and the clock
// shows how long the console waited. queryOverTheLine uses PtyFixture instead, a pseudo-terminal
// whose far end is played by a second thread. Inputs fills the window before the click, Stored
// names one state field and its expected value through a pointer to member, and sameState compares
// whole states byte for byte.
constexpr int kPeerTimeoutMs = 2000;
// Pause the peer thread leaves between two chunks of a reply.
constexpr int kChunkGapMs = 40;
// The fake clock's reading after one command the controller leaves unanswered; on the scripted
// device that wait costs no real time.
constexpr int64_t kSilenceMs = 3000;
const std::string kAck = "OK\r";

// What the operator has set in the window before the click.
struct Inputs
{
    // Text per edit, item index per radio group and state per check box, each keyed by the
    // control's name in the form.
    std::map<std::string, std::string> edits;
    std::map<std::string, int> radios;
    std::map<std::string, bool> checks;

    // Only the listed controls are set; the others keep what the RecordingWindow already holds.
    void applyTo(RecordingWindow &window) const
    {
        for (const auto &[name, text] : edits)
            window.edits[name] = text;
        for (const auto &[name, index] : radios)
            window.itemIndexes[name] = index;
        for (const auto &[name, checked] : checks)
            window.checks[name] = checked;
    }
};

// A field of the console state and the value it must hold afterwards.
struct Stored
{
    // A pointer to an int32_t member of ConsoleState; null means the row checks no field.
    int32_t ConsoleState::*field = nullptr;
    int32_t value = 0;
};

// The bytewise compare needs a trivially copyable record, and the size check holds for a record
// made of 32-bit fields.
bool sameState(const ConsoleState &a, const ConsoleState &b)
{
    static_assert(std::is_trivially_copyable_v<ConsoleState>);
    static_assert(sizeof(ConsoleState) % sizeof(int32_t) == 0, "a record of 32-bit fields");
    return std::memcmp(&a, &b, sizeof(ConsoleState)) == 0;
}

// On a scripted device and a fake clock: waits cost no time.
struct ScriptFixture : ScriptedConsole
{
    // The controller acknowledges every frame at once.
    void acknowledgeEachFrame() { answerEveryFrame(kAck); }
};

// On the real device layer against a pseudo-terminal.
struct PtyFixture : PtyConsole
{
    // Built after the PtyConsole base, so the console it takes already exists.
    CommandHandlers handlers{console};
};

} // namespace

// The data columns and QFETCH carry these types through QVariant, so each one needs a metatype.
Q_DECLARE_METATYPE(Handler)
Q_DECLARE_METATYPE(Inputs)
Q_DECLARE_METATYPE(Stored)
Q_DECLARE_METATYPE(Frames)
Q_DECLARE_METATYPE(std::string)
Q_DECLARE_METATYPE(Caption)

class TestHandlers : public QObject
{
    Q_OBJECT

private slots:
    void handlerSendsItsCommands_data();
    void handlerSendsItsCommands();
    void inputsAreStoredBeforeTheSend();
    void sequenceGoesOnAfterSilence();
    void endSpeedWithoutABoxSendsNothing();
    void clickWhileBusyChangesNothing_data();
    void clickWhileBusyChangesNothing();
    void portClosedStoresInputsAndSendsNothing();
    void queryOverTheLine_data();
    void queryOverTheLine();
    void queryWithoutCr_data();
    void queryWithoutCr();
};

// Each row holds the control that fires, the inputs set before the click, every frame in order,
// and one state field to check.
void TestHandlers::handlerSendsItsCommands_data()
{
    QTest::addColumn<Handler>("handler");
    QTest::addColumn<Inputs>("inputs");
    QTest::addColumn<Frames>("frames");
    QTest::addColumn<Stored>("stored");

    // Leading blanks and the trailing unit are dropped: '  -15 Hz' is stored and sent as -15.
    QTest::newRow("start speed") << Handler("Button8") << Inputs{{{"Edit1", "  -15 Hz"}}, {}, {}}
                                 << Frames{"#S-15\x01"} << Stored{&ConsoleState::startSpeed, -15};
    QTest::newRow("ramp") << Handler("Button7") << Inputs{{{"Edit4", "300"}}, {}, {}}
                          << Frames{"#R300\x01"} << Stored{&ConsoleState::rampLength, 300};
    // With both boxes checked, speed and angle go out twice, first for the vector run (#E1) and
    // then for the reference run (#E2).
    QTest::newRow("end speed, both boxes")
        << Handler("Button6") << Inputs{{{"Edit2", "700"}, {"Edit3", "5"}}, {}, {}}
        << Frames{"#E1,700,5\x01", "#E2,700,5\x01"} << Stored{&ConsoleState::endSpeed, 700};
    // Button19 sends the same frames as Button6; this row checks the brake angle instead of the
    // speed.
    QTest::newRow("brake angle button, reference run only")
        << Handler("Button19")
        << Inputs{{{"Edit2", "700"}, {"Edit3", "5"}}, {}, {{"CheckBox10", false}}}
        << Frames{"#E2,700,5\x01"} << Stored{&ConsoleState::brakeAngle, 5};
    QTest::newRow("end speed, vector run only")
        << Handler("Button6")
        << Inputs{{{"Edit2", "650"}, {"Edit3", "-3"}}, {}, {{"CheckBox11", false}}}
        << Frames{"#E1,650,-3\x01"} << Stored{&ConsoleState::brakeAngle, -3};
    // One frame per axis, X, Y, Z; only the last one ends in \x01, the others in \r.
    QTest::newRow("reference offset")
        << Handler("Button9") << Inputs{{{"Edit5", "5"}}, {}, {}}
        << Frames{"#OX,5\r", "#OY,5\r", "#OZ,5\x01"} << Stored{&ConsoleState::referenceOffset, 5};
    QTest::newRow("reference direction positiv")
        << Handler("Button10") << Inputs{{}, {{"RadioGroup1", 1}}, {}}
        << Frames{"#DX,1,2,2,2\r", "#DY,1,2,2,2\r", "#DZ,1,2,2,2\x01"}
        << Stored{&ConsoleState::referenceDirection, 1};
    QTest::newRow("signal ein") << Handler("Button16") << Inputs{{}, {{"RadioGroup2", 1}}, {}}
                                << Frames{"A01\x01"} << Stored{&ConsoleState::signalState, 1};
    // Digits are read up to the first non-digit: '12abc' gives 12.
    QTest::newRow("wait time") << Handler("Button17") << Inputs{{{"Edit9", "12abc"}}, {}, {}}
                               << Frames{"W12\x01"} << Stored{&ConsoleState::waitTime, 12};
    // Item index 1 becomes mode 2 here, while step mode and drive signal send the index itself.
    QTest::newRow("z-axis Plotter") << Handler("Button13") << Inputs{{}, {{"RadioGroup3", 1}}, {}}
                                    << Frames{"Z2\x01"} << Stored{&ConsoleState::zAxisMode, 2};
    QTest::newRow("step mode") << Handler("Button15") << Inputs{{}, {{"RadioGroup4", 1}}, {}}
                               << Frames{"F1\x01"} << Stored{&ConsoleState::stepMode, 1};
    QTest::newRow("drive signal") << Handler("Button18") << Inputs{{}, {{"RadioGroup5", 1}}, {}}
                                  << Frames{"T1\x01"} << Stored{&ConsoleState::driveSignal, 1};
    // Only the checked axes are sent, as lower-case letters; no state field is checked.
    QTest::newRow("reference run, Z only")
        << Handler("Button11") << Inputs{{}, {}, {{"CheckBox1", false}, {"CheckBox2", false}}}
        << Frames{"$Hz\x01"} << Stored{};
    // With no axis checked, nothing is sent at all.
    QTest::newRow("reference run, no axis")
        << Handler("Button11")
        << Inputs{{}, {}, {{"CheckBox1", false}, {"CheckBox2", false}, {"CheckBox3", false}}}
        << Frames{} << Stored{};
    // Axes that are zero or unreadable are left out: x 0 and z 'abc' drop, leaving y-25.
    QTest::newRow("vector, relative")
        << Handler("Button14")
        << Inputs{{{"Edit13", "0"}, {"Edit14", "-25"}, {"Edit15", "abc"}}, {}, {}}
        << Frames{"L1,y-25\x01"} << Stored{&ConsoleState::vectorY, -25};
    // Absolute mode uses upper-case letters, and '+999999' loses its sign; the whole frame,
    // terminator included, is 29 characters.
    QTest::newRow("vector, absolute, 29 characters")
        << Handler("Button14")
        << Inputs{{{"Edit13", "-123456"}, {"Edit14", "-654321"}, {"Edit15", "+999999"}},
                  {{"RadioGroup6", 1}},
                  {}}
        << Frames{"L1,X-123456,Y-654321,Z999999\x01"} << Stored{&ConsoleState::vectorMode, 1};
    QTest::newRow("halt") << Handler("Button2") << Inputs{} << Frames{"@B\r"} << Stored{};
    QTest::newRow("stop") << Handler("Button3") << Inputs{} << Frames{"@S\r"} << Stored{};
    QTest::newRow("reset") << Handler("Button5") << Inputs{} << Frames{"@R\r"} << Stored{};
    QTest::newRow("resume") << Handler("Button21") << Inputs{} << Frames{"@C\r"} << Stored{};
    QTest::newRow("pause") << Handler("Button22") << Inputs{} << Frames{"@A\r"} << Stored{};
    QTest::newRow("status") << Handler("Button1") << Inputs{} << Frames{"@X\r"} << Stored{};
    QTest::newRow("version") << Handler("Button4") << Inputs{} << Frames{"@V\r"} << Stored{};
    QTest::newRow("position Z") << Handler("Button12") << Inputs{{}, {{"RadioGroup7", 2}}, {}}
                                << Frames{"@LZ\r"} << Stored{};
}

// The scripted device acknowledges at once, so a whole row runs within one press and without real
// waiting.
void TestHandlers::handlerSendsItsCommands()
{
    QFETCH(Handler, handler);
    QFETCH(Inputs, inputs);
    QFETCH(Frames, frames);
    QFETCH(Stored, stored);

    ScriptFixture f;
    f.acknowledgeEachFrame();
    inputs.applyTo(f.window);
    press(f.handlers, f.window, handler);

    QCOMPARE(f.device.frames, frames);
    if (stored.field)
        QCOMPARE(f.console.state.*stored.field, stored.value);
    QCOMPARE(f.console.state.busy, 0);
    if (!frames.empty()) {
        // Every command was answered, and no wait ran into the silence.
        QVERIFY(f.window.panels[StatusPanel::Input].ends_with("CR"));
        QCOMPARE(f.clock.now, int64_t{0});
    }
}

// onWrite runs while the frame is being written, so the snapshot shows the state at the moment of
// sending: all three axes and the mode are already stored.
void TestHandlers::inputsAreStoredBeforeTheSend()
{
    ScriptFixture f;
    f.window.edits = {{"Edit13", "7"}, {"Edit14", "8"}, {"Edit15", "9"}};
    f.window.itemIndexes["RadioGroup6"] = 1;
    std::vector<int32_t> atSend;
    f.device.onWrite = [&](const std::string &) {
        const ConsoleState &s = f.console.state;
        atSend = {s.vectorX, s.vectorY, s.vectorZ, s.vectorMode};
    };
    press(f.handlers, f.window, "Button14");
    QCOMPARE(atSend, (std::vector<int32_t>{7, 8, 9, 1}));
}

void TestHandlers::sequenceGoesOnAfterSilence()
{
    // The controller does not answer the X command, then acknowledges Y and Z.
    ScriptFixture f;
    f.window.edits["Edit5"] = "5";
    f.device.onWrite = [&](const std::string &frame) {
        // find returns 0 only when the frame begins with '#OX', so every other frame is
        // acknowledged.
        if (frame.find("#OX") != 0)
            f.device.queue(kAck);
    };
    press(f.handlers, f.window, "Button9");

    QCOMPARE(f.device.frames, (Frames{"#OX,5\r", "#OY,5\r", "#OZ,5\x01"}));
    // Exactly one silence, for the X command; Y and Z are answered without waiting.
    QCOMPARE(f.clock.now, kSilenceMs);
    // Each command: a blank after the send, the empty panel while waiting, then its outcome.
    QCOMPARE(f.window.inputPanelHistory,
             (std::vector<std::string>{
                 " ", "", std::string(kNoAcknowledgment), " ", "", "OKCR", " ", "", "OKCR"}));
    QCOMPARE(f.console.state.busy, 0);
}

void TestHandlers::endSpeedWithoutABoxSendsNothing()
{
    // Both buttons are tried, each on a fresh fixture, so the first cannot affect the second.
    for (const Handler handler : {Handler("Button6"), Handler("Button19")}) {
        ScriptFixture f;
        f.window.checks = {{"CheckBox10", false}, {"CheckBox11", false}};
        f.window.edits = {{"Edit2", "999"}, {"Edit3", "45"}};
        press(f.handlers, f.window, handler);
        QVERIFY(f.device.frames.empty());
        // The inputs 999 and 45 are not stored when neither box is checked.
        QCOMPARE(f.console.state.endSpeed, 600);
        QCOMPARE(f.console.state.brakeAngle, 0);
        QCOMPARE(f.console.state.busy, 0);
        QCOMPARE(f.window.statusBarRepaints, 0);
    }
}

// Every button except Button20, with continuous mode and the memory flag at 0, plus the three
// timer rows below.
void TestHandlers::clickWhileBusyChangesNothing_data()
{
    QTest::addColumn<Handler>("handler");
    QTest::addColumn<int>("continuousMode");
    QTest::addColumn<int>("memoryFull");

    const std::vector<std::pair<const char *, Handler>> clicks = {
        {"Button1", Handler("Button1")},   {"Button2", Handler("Button2")},
        {"Button3", Handler("Button3")},   {"Button4", Handler("Button4")},
        {"Button5", Handler("Button5")},   {"Button6", Handler("Button6")},
        {"Button7", Handler("Button7")},   {"Button8", Handler("Button8")},
        {"Button9", Handler("Button9")},   {"Button10", Handler("Button10")},
        {"Button11", Handler("Button11")}, {"Button12", Handler("Button12")},
        {"Button13", Handler("Button13")}, {"Button14", Handler("Button14")},
        {"Button15", Handler("Button15")}, {"Button16", Handler("Button16")},
        {"Button17", Handler("Button17")}, {"Button18", Handler("Button18")},
        {"Button19", Handler("Button19")}, {"Button21", Handler("Button21")},
        {"Button22", Handler("Button22")},
    };
    for (const auto &[name, handler] : clicks)
        QTest::newRow(name) << handler << 0 << 0;
    // The timers in the state in which they would otherwise work.
    QTest::newRow("Timer2, sending") << Handler("Timer2") << 1 << 0;
    QTest::newRow("Timer2, waiting") << Handler("Timer2") << 1 << 1;
    QTest::newRow("Timer1") << Handler("Timer1") << 0 << 1;
}

void TestHandlers::clickWhileBusyChangesNothing()
{
    QFETCH(Handler, handler);
    QFETCH(int, continuousMode);
    QFETCH(int, memoryFull);

    ScriptFixture f;
    f.acknowledgeEachFrame();
    // Replies and an acknowledgment are ready, so any handler that read or wrote despite the busy
    // flag would leave a trace in reads or frames.
    f.device.queue("\x02"
                   "waiting\r");
    for (const char *edit : {"Edit1", "Edit2", "Edit3", "Edit4", "Edit5", "Edit9", "Edit13"})
        f.window.edits[edit] = "77";
    for (const char *radio : {"RadioGroup1", "RadioGroup2", "RadioGroup3", "RadioGroup6"})
        f.window.itemIndexes[radio] = 1;
    f.console.state.continuousMode = continuousMode;
    f.console.state.memoryFull = memoryFull;
    // With busy set, every handler and timer row must leave the state, the window and the device
    // as they were.
    f.console.state.busy = 1;
    const ConsoleState before = f.console.state;
    // A copy of the whole recording window, so that panels and captions can be compared
    // afterwards.
    const RecordingWindow windowBefore = f.window;

    press(f.handlers, f.window, handler);

    QVERIFY(sameState(f.console.state, before));
    QVERIFY(f.device.frames.empty());
    QCOMPARE(f.device.reads, 0);
    QCOMPARE(f.window.panels, windowBefore.panels);
    QCOMPARE(f.window.captions, windowBefore.captions);
    QCOMPARE(f.window.statusBarRepaints, 0);
    QVERIFY(f.window.controlRepaints.empty());
}

// With the port closed, each handler still stores its inputs, sends nothing and writes nicht
// gesendet into the input panel, with one status bar repaint per message.
void TestHandlers::portClosedStoresInputsAndSendsNothing()
{
    ScriptFixture f;
    f.console.ClosePort();
    f.window.edits = {{"Edit1", "11"},
                      {"Edit2", "22"},
                      {"Edit3", "33"},
                      {"Edit4", "44"},
                      {"Edit5", "55"},
                      {"Edit9", "99"},
                      {"Edit13", "13"},
                      {"Edit14", "14"},
                      {"Edit15", "15"}};
    for (const char *radio :
         {"RadioGroup1", "RadioGroup2", "RadioGroup3", "RadioGroup4", "RadioGroup5", "RadioGroup6"})
        f.window.itemIndexes[radio] = 1;

    for (const Handler handler :
         {Handler("Button1"),  Handler("Button2"),  Handler("Button3"),  Handler("Button4"),
          Handler("Button5"),  Handler("Button6"),  Handler("Button7"),  Handler("Button8"),
          Handler("Button9"),  Handler("Button10"), Handler("Button11"), Handler("Button12"),
          Handler("Button13"), Handler("Button14"), Handler("Button15"), Handler("Button16"),
          Handler("Button17"), Handler("Button18"), Handler("Button19"), Handler("Button21"),
          Handler("Button22")}) {
        press(f.handlers, f.window, handler);
    }

    const ConsoleState &s = f.console.state;
    QCOMPARE((std::vector<int32_t>{s.startSpeed,
                                   s.endSpeed,
                                   s.brakeAngle,
                                   s.rampLength,
                                   s.referenceOffset,
                                   s.waitTime,
                                   s.vectorX,
                                   s.vectorY,
                                   s.vectorZ}),
             (std::vector<int32_t>{11, 22, 33, 44, 55, 99, 13, 14, 15}));
    // Item index 1 becomes 2 for the z-axis mode and 1 for the others.
    QCOMPARE((std::vector<int32_t>{s.referenceDirection,
                                   s.signalState,
                                   s.zAxisMode,
                                   s.stepMode,
                                   s.driveSignal,
                                   s.vectorMode}),
             (std::vector<int32_t>{1, 1, 2, 1, 1, 1}));
    QVERIFY(f.device.frames.empty());
    // Panel 3 says of every command that it went nowhere, panel 7 why; no old answer stays.
    const std::map<StatusPanel, std::string> shown
        = {{StatusPanel::Input, "nicht gesendet"}, {StatusPanel::Port, "COM 1 aus"}};
    QCOMPARE(f.window.panels, shown);
    const std::vector<std::string> &history = f.window.inputPanelHistory;
    // At least one message per click; the 21 handlers may write more, but every message must say
    // nicht gesendet.
    QVERIFY(history.size() >= 21);
    QVERIFY(std::all_of(history.begin(), history.end(), [](const std::string &text) {
        return text == "nicht gesendet";
    }));
    // One repaint per input panel message.
    QCOMPARE(f.window.statusBarRepaints, int(history.size()));
    QVERIFY(f.window.captions.empty());
    QCOMPARE(s.busy, 0);
}

// Each query runs over a pseudo-terminal. inputPanel is the whole reply with CR appended, caption
// is what the named caption must read afterwards, and 'old' means the caption was left alone.
void TestHandlers::queryOverTheLine_data()
{
    QTest::addColumn<Handler>("handler");
    QTest::addColumn<int>("axis");
    QTest::addColumn<std::string>("sent");
    QTest::addColumn<Chunks>("reply");
    QTest::addColumn<std::string>("inputPanel");
    QTest::addColumn<Caption>("panel");
    QTest::addColumn<std::string>("caption");

    const std::string old = "old";
    QTest::newRow("status parsed into Panel1")
        << Handler("Button1") << 0 << "@X\r"s << Chunks{"@X123456\r"} << "@X123456\rCR"s
        << Caption::StatusAnswer << "1 - 2 - 3 - 4 - 5 - 6"s;
    // The status fields are single characters from position 2 of the panel text, so '@X12\r' plus
    // CR yields 1, 2, the CR byte, C, R and an empty sixth field.
    QTest::newRow("short status: the CR and its letters fill fields")
        << Handler("Button1") << 0 << "@X\r"s << Chunks{"@X12\r"} << "@X12\rCR"s
        << Caption::StatusAnswer << "1 - 2 - \r - C - R - "s;
    // The reply arrives in three chunks with gaps, yet the panel is written once and the caption
    // is parsed once.
    QTest::newRow("status in three chunks, parsed once")
        << Handler("Button1") << 0 << "@X\r"s << Chunks{"@X1", "234", "56\r"} << "@X123456\rCR"s
        << Caption::StatusAnswer << "1 - 2 - 3 - 4 - 5 - 6"s;
    QTest::newRow("lower-case x is no status reply")
        << Handler("Button1") << 0 << "@X\r"s << Chunks{"@x1\r"} << "@x1\rCR"s
        << Caption::StatusAnswer << old;
    QTest::newRow("memory bytes are shown as they came")
        << Handler("Button1") << 0 << "@X\r"s << Chunks{"\x03\r"} << "\x03\rCR"s
        << Caption::StatusAnswer << old;
    // An answer for X after asking for Y is still taken; the caption keeps everything after the
    // first three characters, '-120\rCR'.
    QTest::newRow("position of another axis is accepted")
        << Handler("Button12") << 1 << "@LY\r"s << Chunks{"@LX-120\r"} << "@LX-120\rCR"s
        << Caption::PositionAnswer << "-120\rCR"s;
    // The version caption also drops the first three characters: '@V1' leaves '\rCR', and '@V
    // 2.31' leaves '2.31\rCR'.
    QTest::newRow("version of three characters")
        << Handler("Button4") << 0 << "@V\r"s << Chunks{"@V1\r"} << "@V1\rCR"s
        << Caption::VersionAnswer << "\rCR"s;
    QTest::newRow("version text") << Handler("Button4") << 0 << "@V\r"s << Chunks{"@V 2.31\r"}
                                  << "@V 2.31\rCR"s << Caption::VersionAnswer << "2.31\rCR"s;
}

// A second thread plays the controller. It reads exactly as many bytes as the query has, within
// kPeerTimeoutMs, then sends the chunks with kChunkGapMs between them. press waits for the reply
// while that thread runs, and the join comes after it.
void TestHandlers::queryOverTheLine()
{
    QFETCH(Handler, handler);
    QFETCH(int, axis);
    QFETCH(std::string, sent);
    QFETCH(Chunks, reply);
    QFETCH(std::string, inputPanel);
    QFETCH(Caption, panel);
    QFETCH(std::string, caption);

    PtyFixture f;
    QVERIFY(f.peer.isValid());
    QCOMPARE(f.console.state.portOpen, 1);
    f.window.itemIndexes["RadioGroup7"] = axis;
    // A preset text shows whether the handler replaced the caption.
    f.window.captions[panel] = "old";

    std::string received;
    std::thread controller([&] {
        received = f.peer.receive(sent.size(), kPeerTimeoutMs);
        for (std::size_t i = 0; i < reply.size(); ++i) {
            if (i > 0)
                std::this_thread::sleep_for(std::chrono::milliseconds(kChunkGapMs));
            f.peer.send(reply[i]);
        }
    });
    press(f.handlers, f.window, handler);
    controller.join();

    QCOMPARE(received, sent);
    // The console saw the reply end at a carriage return.
    QCOMPARE(f.console.lastReplyEnd(), ReplyEnd::CarriageReturn);
    // Shown once, whole: the blank after the send, then the reply.
    QCOMPARE(f.window.inputPanelHistory, (std::vector<std::string>{" ", inputPanel}));
    QCOMPARE(f.window.captions[panel], caption);
    // A query does not act on the memory bytes.
    QCOMPARE(f.console.state.memoryFull, 0);
    QCOMPARE(f.window.panels[StatusPanel::Memory], ""s);
    QCOMPARE(f.console.state.busy, 0);
}

// A status query on the scripted device, with a reply that never ends in CR, or with no reply at
// all.
void TestHandlers::queryWithoutCr_data()
{
    QTest::addColumn<std::string>("reply");
    QTest::addColumn<int>("memoryFull");
    QTest::addColumn<std::string>("inputPanel");
    QTest::addColumn<std::string>("caption");

    // The cut reply is shown as it came, and its single digit fills the first field while the
    // other five stay empty.
    QTest::newRow("cut short, then silence") << "@X3"s << 0 << "@X3"s
                                             << "3 -  -  -  -  - "s;
    // Silence shows kNoAcknowledgment and leaves the caption; the memory flag keeps its value
    // either way.
    QTest::newRow("silence") << ""s << 0 << std::string(kNoAcknowledgment) << "old"s;
    QTest::newRow("silence while the memory is full")
        << ""s << 1 << std::string(kNoAcknowledgment) << "old"s;
}

void TestHandlers::queryWithoutCr()
{
    QFETCH(std::string, reply);
    QFETCH(int, memoryFull);
    QFETCH(std::string, inputPanel);
    QFETCH(std::string, caption);

    ScriptFixture f;
    f.console.state.memoryFull = memoryFull;
    f.window.captions[Caption::StatusAnswer] = "old";
    // An empty row queues nothing, so the console waits into the silence.
    if (!reply.empty())
        f.device.arrive(10, reply);
    press(f.handlers, f.window, "Button1");

    QCOMPARE(f.window.panels[StatusPanel::Input], inputPanel);
    QCOMPARE(f.window.captions[Caption::StatusAnswer], caption);
    QCOMPARE(f.console.state.memoryFull, memoryFull);
    // Two repaints in every row, whether bytes arrived or not.
    QCOMPARE(f.window.statusBarRepaints, 2);
}

QTEST_GUILESS_MAIN(TestHandlers)
#include "tst_handlers.moc"
