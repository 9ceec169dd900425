// SPDX-License-Identifier: GPL-3.0-or-later
// Every command and sequence of the window, driven through its controls as the operator drives
// them, and every script function, against transcripts kept in tests/golden: the frames on the
// line, the panels, the captions and the console state after each click and tick; what each
// script call returned or why it was refused; the programs' help. A change of the console's
// inner structure must leave the transcripts as they are, byte for byte.
#include "main_window.h"
#include "offscreen_screen.h"
#include "radio_group.h"
#include "scripted_device.h"
#include "scripted_window.h"
#include "status_bar.h"

#include <QApplication>
#include <QCheckBox>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QTimerEvent>

#include <memory>

using namespace drova;
using namespace drova::test;

namespace {

// One session a line: steps separated by "; ". A step sets a control ("Edit1=12",
// "RadioGroup3=1", "CheckBox10=0"), clicks a button ("click Button8"), lets a timer tick
// ("tick Timer2"), chooses how the controller answers ("answer ok|silent|err|full"), makes bytes
// arrive now ("arrive 02 0d", hex) or closes the port ("close").
const char *const kSessions[] = {
    // Queries.
    "click Button1",
    "click Button4",
    "click Button12",
    "RadioGroup7=1; click Button12",
    "RadioGroup7=2; click Button12",
    "RadioGroup7=-1; click Button12",
    "answer silent; click Button1",
    "answer err; click Button4",
    "answer full; click Button1; click Button12",
    // Parameters, with the window's start values first.
    "click Button8",
    "Edit1=  -15 Hz; click Button8",
    "Edit1=; click Button8",
    "Edit1=+7; click Button8",
    "Edit1=99999999999; click Button8",
    "Edit1=-99999999999; click Button8",
    "click Button6",
    "Edit2=700; Edit3=5; CheckBox10=0; click Button6",
    "Edit2=650; Edit3=-3; CheckBox11=0; click Button19",
    "Edit2=1; Edit3=2; CheckBox10=0; CheckBox11=0; click Button6",
    "Edit2=-2147483648; Edit3=2147483647; click Button19",
    "click Button7",
    "Edit4=300; click Button7",
    "click Button9",
    "Edit5=5; answer silent; click Button9",
    "click Button10",
    "RadioGroup1=1; click Button10",
    "click Button16",
    "RadioGroup2=1; click Button16",
    "click Button17",
    "Edit9=12abc; click Button17",
    "click Button13",
    "RadioGroup3=1; click Button13",
    "click Button15",
    "RadioGroup4=1; click Button15",
    "click Button18",
    "RadioGroup5=1; click Button18",
    // Motion.
    "click Button11",
    "CheckBox1=0; CheckBox2=0; click Button11",
    "CheckBox1=0; CheckBox2=0; CheckBox3=0; click Button11",
    "CheckBox2=0; click Button11",
    "click Button14",
    "Edit13=0; Edit14=-25; Edit15=abc; click Button14",
    "Edit13=0; Edit14=0; Edit15=0; click Button14",
    "Edit13=0; Edit14=0; Edit15=0; RadioGroup6=1; click Button14",
    "Edit13=-123456; Edit14=-654321; Edit15=+999999; RadioGroup6=1; click Button14",
    "Edit13=9999999; Edit14=-999999; Edit15=12; click Button14",
    "click Button2",
    "click Button3",
    "click Button5",
    "click Button21",
    "click Button22",
    "answer err; click Button2",
    "answer full; click Button14; tick Timer1; arrive 02 0d; tick Timer1",
    // Every button with the port closed: inputs are stored, nothing is sent.
    "close; Edit1=9; click Button8; Edit2=8; Edit3=7; click Button6; Edit4=6; click Button7; "
    "Edit5=5; click Button9; RadioGroup1=1; click Button10; RadioGroup2=1; click Button16; "
    "Edit9=4; click Button17; RadioGroup3=1; click Button13; RadioGroup4=1; click Button15; "
    "RadioGroup5=1; click Button18; Edit13=3; Edit14=2; Edit15=1; RadioGroup6=1; "
    "click Button14; click Button11; click Button1; click Button4; click Button12; "
    "click Button2; click Button20",
    // The continuous mode and its memory.
    "click Button20; tick Timer2; tick Timer2; click Button20; tick Timer2",
    "CheckBox7=0; click Button20; tick Timer2; CheckBox8=0; tick Timer2; CheckBox9=0; "
    "tick Timer2; click Button20",
    "CheckBox8=0; CheckBox9=0; click Button20; tick Timer2; answer full; tick Timer2; "
    "tick Timer2; arrive 02 0d; tick Timer2; answer ok; tick Timer2; click Button20",
    "answer silent; click Button20; tick Timer2; click Button20",
};

// Replays operator sessions on the main window, TForm1, against a scripted device and a fake
// clock, and runs the programs' script and help output; each transcript is compared line by line
// with a file in the golden directory. Every string of kSessions is split at '; ' and fed step by
// step to a fresh Session, which sets controls, clicks buttons, ticks stopped timers, switches the
// scripted answer, queues bytes or closes the port. Each click and tick appends the new frames,
// panels, captions and state fields to the transcript. The other programs run as child processes
// through runProgram, and escaped keeps every transcript printable.
std::string escaped(std::string_view bytes)
{
    std::string text;
    for (const char byte : bytes) {
        const auto value = static_cast<unsigned char>(byte);
        // Control bytes, DEL and above, the backslash, and the bar that delimits panel and caption
        // text in the transcript become \x and two lower-case hex digits, so every entry stays
        // printable and on one line; a CR shows as \x0d.
        if (value < 0x20 || value >= 0x7f || byte == '\\' || byte == '|') {
            static const char kHex[] = "0123456789abcdef";
            text += "\\x";
            // High nibble first: byte 0x80 gives '8' and then '0'.
            text += kHex[value >> 4];
            text += kHex[value & 0xf];
        } else {
            text += byte;
        }
    }
    return text;
}

std::string escaped(const QString &text)
{
    std::string shown;
    for (const QChar c : text) {
        if (c.unicode() < 0x80) {
            const char byte = static_cast<char>(c.unicode());
            shown += escaped(std::string_view(&byte, 1));
        } else {
            shown += "\\u" + QString::number(c.unicode(), 16).rightJustified(4, u'0').toStdString();
        }
    }
    return shown;
}

// One window on a scripted device and fake clock, plus the transcript of its steps;
// everyCommandAndSequence builds a new one for each session, so no state carries from one session
// to the next.
struct Session
{
    // Declared before device, which is built from it, so the members initialise in the needed
    // order.
    FakeClock clock;
    ScriptedDevice device{clock};
    std::unique_ptr<TForm1> window;
    // Decides how reply answers; an answer step changes it for every later write.
    std::string answer = "ok";
    // Index of the first frame in device.frames not yet recorded, so each entry lists only the
    // frames sent since the previous one.
    std::size_t framesSeen = 0;
    std::string transcript;

    Session()
    {
        WindowEnvironment environment = scriptedEnvironment(device, clock);
        // An empty callback ignores any failure to open the port.
        environment.reportOpenFailure = [](const std::string &) {
        };
        window = std::make_unique<TForm1>(std::move(environment));
        // The ticks come from the steps only.
        for (QTimer *timer : window->findChildren<QTimer *>())
            timer->stop();
        // Hooked up only after the window is built, so a frame written during construction gets no
        // scripted reply.
        device.onWrite = [this](const std::string &frame) {
            reply(frame);
        };
    }

    // Silent queues nothing, and err and full answer every frame alike. Otherwise status and
    // version queries get fixed replies, a position query gets its first three characters plus -25
    // ('@LZ\r' gives '@LZ-25\r'), and anything else gets OK\r.
    void reply(const std::string &frame)
    {
        if (answer == "silent")
            return;
        if (answer == "err") {
            device.queue("ERR\r");
            return;
        }
        if (answer == "full") {
            device.queue("OK\x03\r");
            return;
        }
        if (frame == "@X\r")
            device.queue("@X100102\r");
        else if (frame == "@V\r")
            device.queue("@V,SIM-1.0\r");
        else if (frame.starts_with("@L"))
            device.queue(frame.substr(0, 3) + "-25\r");
        else
            device.queue("OK\r");
    }

    template<typename Control>
    Control *find(const QString &name)
    {
        Control *control = window->findChild<Control *>(name);
        // A missing name is reported through QTest::qFail, with the control's name in the message.
        if (!control)
            QTest::qFail(qPrintable("no control " + name), __FILE__, __LINE__);
        return control;
    }

    // Drives one tick by hand: the timer event goes through sendEvent, so its handler has run when
    // tick returns, and the timer is stopped again so that it never fires on its own.
    void tick(const QString &name)
    {
        auto *timer = find<QTimer>(name);
        QTimerEvent event(timer->timerId());
        timer->start();
        QCoreApplication::sendEvent(timer, &event);
        timer->stop();
    }

    // Only clicks and ticks are recorded; answer, arrive, close and control settings act silently
    // and show up in the next entry.
    void step(const QString &step)
    {
        if (step.startsWith("click ")) {
            find<QPushButton>(step.mid(6))->click();
            record(step);
        } else if (step.startsWith("tick ")) {
            tick(step.mid(5));
            record(step);
        } else if (step.startsWith("answer ")) {
            // Read by reply at the next write, so it applies to frames sent after this step.
            answer = step.mid(7).toStdString();
        } else if (step.startsWith("arrive ")) {
            // Hex pairs with spaces, such as '02 0d'; QByteArray::fromHex skips the spaces, and
            // the two bytes are queued for the console's next read.
            device.queue(QByteArray::fromHex(step.mid(7).toLatin1()).toStdString());
        } else if (step == "close") {
            window->console().ClosePort();
        } else {
            // Split at the first '=': 'Edit1=  -15 Hz' sets '  -15 Hz', and 'Edit1=' sets an empty
            // text.
            const QString name = step.section(u'=', 0, 0);
            const QString value = step.section(u'=', 1);
            QObject *control = find<QObject>(name);
            // A control of none of the three types is looked up but left as it is; a check box is
            // checked only by the value 1.
            if (auto *edit = qobject_cast<QLineEdit *>(control))
                edit->setText(value);
            else if (auto *group = qobject_cast<RadioGroup *>(control))
                group->setItemIndex(value.toInt());
            else if (auto *box = qobject_cast<QCheckBox *>(control))
                box->setChecked(value == "1");
        }
    }

    // Appends one entry per click or tick: the step, the new frames, panels 1, 3, 5, 7, 8 and 9,
    // four panel captions, Button20's text, whether Timer2 runs, and the state fields.
    void record(const QString &step)
    {
        std::string frames;
        for (; framesSeen < device.frames.size(); ++framesSeen)
            frames.append(" ").append(escaped(device.frames[framesSeen]));
        auto *bar = find<StatusBar>("StatusBar1");
        std::string panels;
        for (const int panel : {1, 3, 5, 7, 8, 9})
            panels.append(" ")
                .append(std::to_string(panel))
                .append("|")
                .append(escaped(bar->panelText(panel)))
                .append("|");
        std::string captions;
        for (const char *name : {"Panel1", "Panel2", "Panel3", "Panel9"})
            captions.append(" ")
                .append(name)
                .append("|")
                .append(escaped(find<QLabel>(name)->text()))
                .append("|");
        captions += " Button20|" + escaped(find<QPushButton>("Button20")->text()) + "|";
        captions += find<QTimer>("Timer2")->isActive() ? " Timer2 on" : " Timer2 off";
        const ConsoleState &s = window->console().state;
        // The golden transcript holds these fields in exactly this order, so adding, dropping or
        // reordering one changes every state line.
        const int32_t fields[] = {
            s.portNumber,
            s.portOpen,
            s.startSpeed,
            s.endSpeed,
            s.brakeAngle,
            s.rampLength,
            s.referenceDirection,
            s.directionConstant,
            s.referenceOffset,
            s.waitTime,
            s.signalState,
            s.zAxisMode,
            s.stepMode,
            s.driveSignal,
            s.vectorX,
            s.vectorY,
            s.vectorZ,
            s.vectorMode,
            s.continuousMode,
            s.memoryFull,
            s.busy,
            s.vectorCount,
            s.ackTimeout,
            s.pollGuard,
            s.continuousGuard,
            s.pollTicks,
            s.continuousTicks,
        };
        std::string state;
        for (const int32_t field : fields)
            state.append(" ").append(std::to_string(field));
        // Two spaces before the step and four before each section, under the session's '== '
        // header.
        transcript += "  " + step.toStdString() + "\n    frames:" + frames + "\n    panels:"
                      + panels + "\n    shown:" + captions + "\n    state:" + state + "\n";
    }
};

// Two minutes for a child program before runProgram gives up on it.
constexpr int kProgramTimeoutMs = 120000;

QString goldenPath(const QString &name)
{
    // DROVA_GOLDEN_DIR is a string literal joined with "/" at compile time.
    return QStringLiteral(DROVA_GOLDEN_DIR "/") + name;
}

// DROVA_GOLDEN_WRITE=1 writes the transcript anew, for a change that means to change it; then
// the transcript is compared line by line, so that a difference names its section.
void compareWithGolden(const QString &name, const QByteArray &transcript)
{
    // In write mode the file is written first and then read back, so the compare below still runs
    // and shows that the file was written.
    if (qEnvironmentVariableIntValue("DROVA_GOLDEN_WRITE") == 1) {
        QFile out(goldenPath(name));
        QVERIFY(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
        out.write(transcript);
    }
    QFile golden(goldenPath(name));
    QVERIFY2(golden.open(QIODevice::ReadOnly), qPrintable(goldenPath(name)));
    // Split on '\n'; a trailing newline leaves an empty last element in both lists, so they still
    // line up.
    const QList<QByteArray> expected = golden.readAll().split('\n');
    const QList<QByteArray> actual = transcript.split('\n');
    QByteArray section;
    // Lines are compared up to the shorter list, and the last '== ' header seen names the session
    // or program in a failure; a difference in length alone is caught by the compare after the
    // loop.
    for (qsizetype line = 0; line < std::min(expected.size(), actual.size()); ++line) {
        if (actual[line].startsWith("== "))
            section = actual[line];
        QVERIFY2(actual[line] == expected[line],
                 qPrintable(section + "\n  expected: " + expected[line]
                            + "\n  actual:   " + actual[line]));
    }
    QCOMPARE(actual.size(), expected.size());
}

// Standard output, then standard error, not interleaved, then the exit code; a program that does
// not finish in time gives a fixed text, so a hung program becomes a line in the transcript.
QByteArray runProgram(const QString &program, const QStringList &arguments)
{
    QProcess process;
    process.start(program, arguments);
    if (!process.waitForFinished(kProgramTimeoutMs))
        return "did not finish";
    return process.readAllStandardOutput() + process.readAllStandardError() + "exit "
           + QByteArray::number(process.exitCode()) + "\n";
}

} // namespace

class TestGoldenFrames : public QObject
{
    Q_OBJECT

private slots:
    void everyCommandAndSequence();
    void everyScriptFunction();
    void helpTexts_data();
    void helpTexts();
};

// Each session gets a fresh Session and its own '== ' header; the steps are split at '; ', as
// kSessions writes them.
void TestGoldenFrames::everyCommandAndSequence()
{
    std::string transcript;
    for (const char *steps : kSessions) {
        Session session;
        transcript += "== " + std::string(steps) + "\n";
        for (const QString &step : QString::fromLatin1(steps).split(QStringLiteral("; ")))
            session.step(step);
        transcript += session.transcript;
    }

    compareWithGolden(QStringLiteral("window_frames.txt"), QByteArray::fromStdString(transcript));
}

// What each call logs, then every frame that went out, in order, from the wire log.
void TestGoldenFrames::everyScriptFunction()
{
    // Runs the run program on the golden script in simulate mode, with its wire log and tap file
    // in a temporary directory that is removed afterwards.
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString log = dir.filePath(QStringLiteral("wire.jsonl"));
    QByteArray transcript = runProgram(QStringLiteral(DROVA_RUN_PATH),
                                       {"--simulate",
                                        "--rate",
                                        "1000",
                                        "--log",
                                        log,
                                        "--tap",
                                        dir.filePath(QStringLiteral("tap")),
                                        goldenPath(QStringLiteral("script.js"))});
    QFile tap(dir.filePath(QStringLiteral("tap")));
    QVERIFY(tap.open(QIODevice::ReadOnly));
    // What the script calls reported, read from the tap file, follows the program's own output and
    // exit code.
    transcript += "== reports\n" + tap.readAll() + "== frames\n";
    QFile wire(log);
    QVERIFY(wire.open(QIODevice::ReadOnly));
    // One JSON record per line; only outgoing records are kept, as their hex text, so the frames
    // appear in order. An empty or unparsable line gives an empty object and is skipped.
    for (const QByteArray &line : wire.readAll().split('\n')) {
        const QJsonObject record = QJsonDocument::fromJson(line).object();
        if (record.value(QStringLiteral("direction")) == QStringLiteral("out"))
            transcript += record.value(QStringLiteral("hex")).toString().toLatin1() + '\n';
    }
    compareWithGolden(QStringLiteral("script_frames.txt"), transcript);
}

void TestGoldenFrames::helpTexts_data()
{
    QTest::addColumn<QString>("program");
    QTest::addColumn<QString>("golden");
    QTest::newRow("drova-befehle") << QStringLiteral(DROVA_BEFEHLE_PATH) << "help_befehle.txt";
    QTest::newRow("drova-run") << QStringLiteral(DROVA_RUN_PATH) << "help_run.txt";
    QTest::newRow("drova-sim") << QStringLiteral(DROVA_SIM_PATH) << "help_sim.txt";
}

void TestGoldenFrames::helpTexts()
{
    QFETCH(QString, program);
    QFETCH(QString, golden);
    QByteArray transcript;
    // Each program is run with --help and with an option it does not know, so the error text and
    // exit code are kept as well.
    for (const QStringList &arguments : {QStringList{"--help"}, QStringList{"--no-such-option"}})
        transcript
            += "== " + arguments.join(u' ').toLatin1() + '\n' + runProgram(program, arguments);
    compareWithGolden(golden, transcript);
}

// A hand-written main: useOffscreenScreen runs before the QApplication is built, and the widgets
// need a QApplication rather than a core application.
int main(int argc, char *argv[])
{
    useOffscreenScreen();
    QApplication application(argc, argv);
    TestGoldenFrames test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_golden_frames.moc"
