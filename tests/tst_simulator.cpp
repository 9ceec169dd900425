// SPDX-License-Identifier: GPL-3.0-or-later
// The simulated controller on a stepped clock, its options, its pseudo-terminal server under
// the console's own device layer, and the drova-sim program.
#include "console.h"
#include "device_console.h"
#include "fault_switches.h"
#include "log_lines.h"
#include "network_serial_device.h"
#include "pty_peer.h"
#include "pty_server.h"
#include "qt_serial_device.h"
#include "quiet_wait.h"
#include "recording_window.h"
#include "replay_log.h"
#include "simulated_controller.h"
#include "simulation.h"
#include "simulator_option_table.h"
#include "wire_log.h"

#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <csignal>
#include <mutex>

#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

using namespace drova;
using namespace drova::test;
using namespace std::string_literals;

namespace {

// The upper bound for each wait on a child process, a pseudo-terminal poll, or a notice from the
// server's thread.
constexpr int kProcessTimeoutMs = 10000;
// A program that sleeps until something happens uses a tiny share of a core; one that spins
// all of it.
constexpr double kMaxShareOfCore = 0.05;

// One step of a script: at `atMs` the bytes `input` arrive (none: time only passes), and
// `expected` is everything the controller sends by then.
struct Step
{
    // An absolute time on the controller's millisecond clock, not a delay since the last step.
    // Several steps may share one time.
    int64_t atMs;
    // Empty means advance() is called instead of receive(): only time passes.
    std::string input;
    // Compared with just the bytes this one call returned, not with everything sent so far.
    std::string expected;
};
using Script = std::vector<Step>;

// Runs a script against one controller. Each failure names the step, its time, and both byte
// strings in printable form, so control bytes such as 0x02 and 0x03 can be read.
void play(SimulatedController &controller, const Script &script)
{
    for (std::size_t i = 0; i < script.size(); ++i) {
        const Step &step = script[i];
        // Both calls return only the bytes the controller sends up to step.atMs, whether they
        // answer this step or come due from earlier work.
        const std::string got = step.input.empty() ? controller.advance(step.atMs)
                                                   : controller.receive(step.input, step.atMs);
        const std::string where = "step " + std::to_string(i) + " at " + std::to_string(step.atMs)
                                  + " ms: got \"" + printableBytes(got) + "\", expected \""
                                  + printableBytes(step.expected) + '"';
        QVERIFY2(got == step.expected, where.c_str());
    }
}

// The controller's behaviour alone, without the time bytes take on the line.
SimulatorOptions unpaced(SimulatorOptions options = {})
{
    // With no line rate, a reply is returned by the same receive() call that took its frame, as
    // the answers table expects at time 0.
    options.lineRateBaud = 0;
    return options;
}

// Memory size and execution rate; everything else, including the line rate, stays at the defaults.
SimulatorOptions withMemory(int entries, int rate = kDefaultVectorsPerSecond)
{
    SimulatorOptions options;
    options.memoryEntries = entries;
    options.vectorsPerSecond = rate;
    return options;
}

// Concatenates frame `times` times; zero or fewer times gives an empty string.
std::string repeated(std::string_view frame, int times)
{
    std::string all;
    for (int i = 0; i < times; ++i)
        all += frame;
    return all;
}

// The console with its real device layer, on the server's device.
struct ConsoleOnPty : DeviceConsole
{
    using DeviceConsole::DeviceConsole;
    // The command buffer as the last await or collection left it.
    std::string reply() const { return std::string(console.buffers.commandBuffer.view()); }

    // One exchange as the console's handlers make it: vectors await an acknowledgment with
    // its memory byte, everything else its reply. Returns the reply.
    std::string exchange(std::string_view frame)
    {
        // A vector, ended by EOF, is awaited as an acknowledgment, so the console's memory-full
        // flag follows its memory byte.
        if (frame.starts_with("L1")) {
            console.SendCommand(frame, Terminator::Eof);
            console.AwaitAcknowledgment();
        } else {
            // Any other frame is ended by CR and collected as a reply, the way the console sends
            // queries.
            console.SendCommand(frame, Terminator::Cr);
            console.CollectReply();
        }
        return reply();
    }
};

// A recorded log in which the status query was answered differently each time it came.
const std::string kStatusTwice
    = R"({"direction":"out","hex":"40 58 0d","text":"@X\r"})"
      "\n"
      R"({"direction":"in","hex":"40 58 31 0d","text":"@X1\r"})"
      "\n"
      R"({"event":"exchange","command":"@X\r","reply":"@X1\r","wait_ms":0})"
      "\n"
      R"({"direction":"out","hex":"40 58 0d","text":"@X\r"})"
      "\n"
      R"({"direction":"in","hex":"40 58 32 0d","text":"@X2\r"})"
      "\n"
      R"({"event":"exchange","command":"@X\r","reply":"@X2\r","wait_ms":0})"
      "\n";

} // namespace

// Needed for QFETCH of the script and byte-string columns.
Q_DECLARE_METATYPE(Script)
Q_DECLARE_METATYPE(SimulatorOptions)
Q_DECLARE_METATYPE(std::string)
Q_DECLARE_METATYPE(std::vector<std::string>)

class TestSimulator : public QObject
{
    Q_OBJECT

private slots:
    void answers_data();
    void answers();
    void parametersAreStored();
    void everyParameterLineIsKeptAndReset();
    void positionsAfterMoves_data();
    void positionsAfterMoves();
    void memoryFlowControl_data();
    void memoryFlowControl();
    void memoryMadeSmallerReportsEmptyAgain();
    void haltStopPauseReset_data();
    void haltStopPauseReset();
    void faults_data();
    void faults();
    void garbageSurroundsAndReplacesAnswers();
    void options_data();
    void options();
    void faultSwitchLines_data();
    void faultSwitchLines();
    void switchesThatDoNothingAreRefused_data();
    void switchesThatDoNothingAreRefused();
    void replayLogTakesWhatItCan_data();
    void replayLogTakesWhatItCan();
    void linePace_data();
    void linePace();
    void heldRepliesAreBounded();
    void replayLeavesUnknownFramesUnanswered();
    void faultSwitchesOnAndOff_data();
    void faultSwitchesOnAndOff();
    void replayAnswersAsRecorded();
    void replayStartsAgainForEachConnection();
    void replayStartsAgainAfterAQuickReopen();
    void logEscapesAndMarksTheCut();
    void droppedLineComesBackUnderItsLink();
    void simulationReturnsOnItsOwnLine();
    void programTakesSwitchesAndOutlivesItsClient();
    void ptyServerServesTheConsole();
    void programServesUntilSignalled_data();
    void programServesUntilSignalled();
    void programServesOverTheNetwork_data();
    void programServesOverTheNetwork();
    void programRejectsAWrongOption();
    void programHelpListsEveryOption();
    void programSaysInOneLine_data();
    void programSaysInOneLine();
};

// Each row feeds its chunks in order at time 0 and compares everything returned against one
// expected string, so the frame reader's buffering across reads is tested too.
void TestSimulator::answers_data()
{
    QTest::addColumn<std::vector<std::string>>("chunks");
    QTest::addColumn<std::string>("expected");

    // Rows are named by what they check; the chunks stand for separate reads from the line.
    const auto row = [](const char *name, std::vector<std::string> chunks, std::string expected) {
        QTest::newRow(name) << chunks << expected;
    };
    row("status", {"@X\r"}, "@X000000\r");
    row("version", {"@V\r"}, "@V,SIM-1.0\r");
    row("position X", {"@LX\r"}, "@LX0\r");
    row("position Y", {"@LY\r"}, "@LY0\r");
    row("position Z", {"@LZ\r"}, "@LZ0\r");
    // 0x01 (EOF) closes a frame just as CR does, but the answer still ends with a CR.
    row("EOF ends a frame too", {"@X\x01"}, "@X000000\r");
    // One frame spread over three reads is answered once, after its terminator.
    row("frame in three reads", {"@", "L", "Z\r"}, "@LZ0\r");
    // Three frames in one read are answered in order, each with its own CR, whether it ended in CR
    // or EOF.
    row("three frames in one read", {"@LX\r#S5\x01@V\r"}, "@LX0\rOK\r@V,SIM-1.0\r");

    row("start speed", {"#S200\x01"}, "OK\r");
    row("start speed negative", {"#S-15\x01"}, "OK\r");
    row("end speed vector", {"#E1,600,0\x01"}, "OK\r");
    // The bounds of a 32-bit signed value are taken.
    row("end speed reference", {"#E2,-2147483648,2147483647\x01"}, "OK\r");
    row("ramp", {"#R250\x01"}, "OK\r");
    row("offset X", {"#OX,25\r"}, "OK\r");
    row("offset Y", {"#OY,25\r"}, "OK\r");
    row("offset Z", {"#OZ,25\x01"}, "OK\r");
    row("direction X", {"#DX,1,2,2,2\r"}, "OK\r");
    row("direction Y", {"#DY,0,2,2,2\r"}, "OK\r");
    row("direction Z", {"#DZ,0,2,2,2\x01"}, "OK\r");
    row("signal off", {"A00\x01"}, "OK\r");
    row("signal on", {"A01\x01"}, "OK\r");
    row("wait", {"W0\x01"}, "OK\r");
    row("z-axis mode", {"Z2\x01"}, "OK\r");
    row("step mode", {"F1\x01"}, "OK\r");
    row("drive signal", {"T0\x01"}, "OK\r");
    row("halt", {"@B\r"}, "OK\r");
    row("stop", {"@S\r"}, "OK\r");
    row("reset", {"@R\r"}, "OK\r");
    row("pause", {"@A\r"}, "OK\r");
    row("resume", {"@C\r"}, "OK\r");
    row("reference run", {"$Hxyz\x01"}, "OK\r");
    row("vector", {"L1,x400,y400,z400\x01"}, "OK\r");
    // A vector with no axes is a valid frame and is acknowledged.
    row("empty vector", {"L1\x01"}, "OK\r");

    // Refusals: each malformed frame gets ERR with a CR and no memory byte.
    row("empty frame", {"\r"}, "ERR\r");
    row("unknown", {"HALLO\r"}, "ERR\r");
    // Command letters are case-sensitive for queries; only vector axes use case, for relative or
    // absolute.
    row("status in lower case", {"@x\r"}, "ERR\r");
    row("status with more", {"@XY\r"}, "ERR\r");
    row("position without axis", {"@L\r"}, "ERR\r");
    row("position of no axis", {"@LQ\r"}, "ERR\r");
    row("position in lower case", {"@Lx\r"}, "ERR\r");
    row("number missing", {"#S\x01"}, "ERR\r");
    row("plus sign", {"#S+5\x01"}, "ERR\r");
    row("trailing letters", {"#S12abc\x01"}, "ERR\r");
    // One past the largest 32-bit signed value is refused, not wrapped.
    row("beyond 32 bits", {"W2147483648\x01"}, "ERR\r");
    row("one value short", {"#E1,600\x01"}, "ERR\r");
    row("one value more", {"#DX,0,2,2,2,2\r"}, "ERR\r");
    row("offset of no axis", {"#OQ,5\r"}, "ERR\r");
    row("signal of one digit", {"A1\x01"}, "ERR\r");
    row("signal with sign", {"A-1\x01"}, "ERR\r");
    row("reference run without axis", {"$H\x01"}, "ERR\r");
    row("reference run axis twice", {"$Hxx\x01"}, "ERR\r");
    row("vector without comma", {"L1x5\x01"}, "ERR\r");
    row("vector without number", {"L1,x\x01"}, "ERR\r");
    row("vector axis twice", {"L1,x1,X2\x01"}, "ERR\r");
    row("vector of no axis", {"L1,q5\x01"}, "ERR\r");
    // A frame three times the limit long is refused with a single ERR when its CR arrives, and the
    // frame after it is read normally.
    row("overlong frame, then a good one",
        {std::string(kSimMaxFrameChars * 3, '1') + "\r@X\r"},
        "ERR\r@X000000\r");
}

// Printable comparison so a failing row shows control bytes in a form that can be read.
void TestSimulator::answers()
{
    QFETCH(std::vector<std::string>, chunks);
    QFETCH(std::string, expected);

    // Unpaced, so time 0 is enough for every reply.
    SimulatedController controller(unpaced());
    std::string got;
    for (const std::string &chunk : chunks)
        got += controller.receive(chunk, 0);
    QCOMPARE(printableBytes(got), printableBytes(expected));
}

void TestSimulator::parametersAreStored()
{
    // Checks the parameter store by its accessor rather than through replies, which are only OK or
    // ERR.
    SimulatedController controller(unpaced());
    std::vector<std::string> outcomes;
    // The log's third argument is the outcome text for each frame, collected in the order the
    // frames were handled.
    controller.setFrameLog([&](std::string_view, std::size_t, std::string_view outcome) {
        outcomes.emplace_back(outcome);
    });
    // One frame per parameter kind, mixing CR and EOF terminators, all at time 0.
    controller.receive("#S-15\x01#E1,700,5\x01#E2,800,6\x01#R300\x01#OX,1\r#OY,2\r#OZ,3\x01"
                       "#DX,1,2,2,2\r#DZ,1,7,8,9\x01"
                       "A01\x01W40\x01Z2\x01"
                       "F1\x01T1\x01",
                       0);
    // Refused forms leave what was stored.
    controller.receive("#S9x\x01#E1,1\x01#DY,1\rA7\x01", 0);

    // What the refused frames of the second receive left untouched.
    const ControllerParameters &p = controller.parameters();
    QCOMPARE(p.startSpeed, -15);
    // E1 sets index 0 and E2 sets index 1; the second number of each is kept as the brake angle.
    QCOMPARE(p.endSpeed, (std::array<int32_t, 2>{700, 800}));
    QCOMPARE(p.brakeAngle, (std::array<int32_t, 2>{5, 6}));
    QCOMPARE(p.rampLength, 300);
    QCOMPARE(p.referenceOffset, (std::array<int32_t, 3>{1, 2, 3}));
    QCOMPARE(p.referenceDirection[0], (std::array<int32_t, 4>{1, 2, 2, 2}));
    // No #DY frame was accepted, so Y keeps the value it started with, although a refused #DY
    // frame came.
    QCOMPARE(p.referenceDirection[1], (std::array<int32_t, 4>{0, 2, 2, 2}));
    QCOMPARE(p.referenceDirection[2], (std::array<int32_t, 4>{1, 7, 8, 9}));
    QCOMPARE(p.signal, 1);
    QCOMPARE(p.waitTime, 40);
    QCOMPARE(p.zAxisMode, 2);
    QCOMPARE(p.stepMode, 1);
    QCOMPARE(p.driveSignal, 1);
    // The log tells what was stored.
    QCOMPARE(outcomes.front(), "start speed (Hz) = -15"s);
    // The last frame handled was the refused A7.
    QCOMPARE(outcomes.back(), "refused: unknown or malformed"s);
}

// The store follows the frame reader's lines: each parameter starts at its power-on value, takes
// what its frame carries, is logged by its meaning and goes back to power-on on a reset.
void TestSimulator::everyParameterLineIsKeptAndReset()
{
    // Unpaced, so every frame is answered within the receive() call at time 0.
    SimulatedController controller(unpaced());
    std::string outcome;
    controller.setFrameLog(
        [&](std::string_view, std::size_t, std::string_view said) { outcome = said; });
    // Each line is given 17, 18, 19 … for its numbers in order, values that differ from one
    // another and, as the checks require, from each line's power-on values.
    constexpr int32_t kFirstValue = 17;
    // kParameterFrames lists, for each kind, its frame prefix, how many numbers it takes, its
    // power-on values and its logged meaning.
    for (const ParameterFrame &line : kParameterFrames) {
        // Still at power-on before its own frame, so earlier lines in the loop touched only their
        // own kind.
        QCOMPARE(controller.storedParameter(line.kind), std::optional(line.powerOn));
        // Positions beyond `numbers` keep their power-on value, as the stored parameter should.
        ParameterValues values = line.powerOn;
        std::string frame(line.prefix);
        std::string said;
        // Example: a line with three numbers builds prefix + "17,18,19", and the log is expected
        // to say "<meaning> = 17,18,19".
        for (std::size_t i = 0; i < line.numbers; ++i) {
            values[i] = kFirstValue + static_cast<int32_t>(i);
            // Appended piece by piece: GCC 12 warns of an overlapping copy (-Wrestrict, a
            // false positive) for a literal before a temporary string.
            if (i > 0) {
                frame += ',';
                said += ',';
            }
            frame += std::to_string(values[i]);
            said += std::to_string(values[i]);
        }
        // Every frame here is ended by EOF and must be acknowledged plainly.
        QCOMPARE(controller.receive(frame + '\x01', 0), "OK\r"s);
        QCOMPARE(outcome, std::string(line.meaning) + " = " + said);
        QCOMPARE(controller.storedParameter(line.kind), std::optional(values));
    }
    // A kind outside the table has nothing stored at all.
    QCOMPARE(controller.storedParameter("#Q"), std::nullopt);

    // A reset puts every kind back to power-on at once.
    QCOMPARE(controller.receive("@R\r", 0), "OK\r"s);
    for (const ParameterFrame &line : kParameterFrames)
        QCOMPARE(controller.storedParameter(line.kind), std::optional(line.powerOn));
}

// Lower-case axes move relative to the current position and upper-case axes set it absolutely;
// positions are read only after every move has run.
void TestSimulator::positionsAfterMoves_data()
{
    QTest::addColumn<std::string>("moves");
    QTest::addColumn<std::string>("positions");

    QTest::newRow("relative") << "L1,x400,y400,z400\x01"s
                              << "@LX400\r@LY400\r@LZ400\r"s;
    // 400 then −25 on X gives 375; Z gets 3 from the second move alone.
    QTest::newRow("relative adds up") << "L1,x400\x01L1,x-25,z3\x01"s
                                      << "@LX375\r@LY0\r@LZ3\r"s;
    QTest::newRow("absolute") << "L1,X10,Y-20,Z0\x01"s
                              << "@LX10\r@LY-20\r@LZ0\r"s;
    QTest::newRow("absolute then relative") << "L1,x7,y7\x01L1,X100\x01L1,x5\x01"s
                                            << "@LX105\r@LY7\r@LZ0\r"s;
    // X is set to 9 absolutely while Z adds 1 to the 2 it had, giving 3.
    QTest::newRow("both cases in one") << "L1,z2\x01L1,X9,z1\x01"s
                                       << "@LX9\r@LY0\r@LZ3\r"s;
    QTest::newRow("empty move") << "L1,y4\x01L1\x01"s
                                << "@LX0\r@LY4\r@LZ0\r"s;
    // A reference run zeroes only the axes it names; Y keeps its 6.
    QTest::newRow("reference run of x and z") << "L1,x5,y6,z7\x01$Hxz\x01"s
                                              << "@LX0\r@LY6\r@LZ0\r"s;
    // A vector naming the same axis twice is refused whole, so nothing moves.
    QTest::newRow("refused move moves nothing") << "L1,x5,x5\x01"s
                                                << "@LX0\r@LY0\r@LZ0\r"s;
}

// Two reads, both of the three positions: one before any move ends and one after all of them have.
void TestSimulator::positionsAfterMoves()
{
    QFETCH(std::string, moves);
    QFETCH(std::string, positions);

    SimulatedController controller(unpaced());
    controller.receive(moves, 0);
    // Positions change as each move ends: 250 ms apiece at the default rate.
    const int64_t allDone = 3 * 1000 / kDefaultVectorsPerSecond;
    // At time 0 every move is still in the memory, so all axes read 0.
    const std::string before = controller.receive("@LX\r@LY\r@LZ\r", 0);
    QCOMPARE(before, "@LX0\r@LY0\r@LZ0\r"s);
    // No row has more than three moves, so at allDone (750 ms at four a second) every one of them
    // has ended.
    QCOMPARE(controller.receive("@LX\r@LY\r@LZ\r", allDone), positions);
}

// Scripts for the memory-full (0x03) and memory-empty (0x02) bytes at various sizes and rates.
void TestSimulator::memoryFlowControl_data()
{
    QTest::addColumn<SimulatorOptions>("options");
    QTest::addColumn<Script>("script");

    // Each vector adds 4000 on every axis, so 16 of them give 64000.
    const std::string vector = "L1,x4000,y4000,z4000\r";
    // The 16th of 16 entries fills the memory and the 17th is refused. 16 moves at 250 ms each run
    // until 4000 ms, so 0x02 comes at 4000 and not at 3999. Nothing more comes by 100000: 0x02 is
    // sent once per emptying.
    QTest::newRow("16 at 4/s: 0x03 on the 16th, refused 17th, 0x02 when run empty")
        << SimulatorOptions{}
        << Script{{0, repeated(vector, 15), repeated("OK\r", 15)},
                  {0, vector, "OK\x03\r"},
                  {0, vector, "ERR\x03\r"},
                  {250, "@X\r", "@X111015\r"},
                  {3999, {}, {}},
                  {3999, "@X\r", "@X111001\r"},
                  {4000, {}, "\x02\r"},
                  {4000, "@X\r@LX\r", "@X000000\r@LX64000\r"},
                  {100000, {}, {}}};
    // One entry at one a second: a vector is refused at 999 ms and the memory empties at 1000.
    QTest::newRow("one entry at 1/s")
        << withMemory(1, 1)
        << Script{{0, "L1,x1\r", "OK\x03\r"}, {999, "L1\r", "ERR\x03\r"}, {1000, {}, "\x02\r"}};
    // Three moves at ten a second are done by 300 ms. When the controller is next driven, at 5000,
    // the due 0x02 is sent before the answer to the query.
    QTest::newRow("looked at late: the moves keep their pace")
        << withMemory(3, 10)
        << Script{{0, repeated("L1,x1\x01", 3), "OK\rOK\rOK\x03\r"},
                  {5000, "@LX\r", "\x02\r@LX3\r"}};
    // Two entries at four a second: the first move ends at 250, making room for one; the third
    // fills the memory again. Three moves end at 750, when Y reads 3.
    QTest::newRow("room again after one move, full again with the next")
        << withMemory(2, 4)
        << Script{{0, "L1,y1\rL1,y1\r", "OK\rOK\x03\r"},
                  {250, "L1,y1\r", "OK\x03\r"},
                  {750, {}, "\x02\r"},
                  {750, "@LY\r", "@LY3\r"}};
    // 0x02 follows only a memory that was reported full: one vector in sixteen entries never sends
    // it.
    QTest::newRow("no 0x02 without a full memory before")
        << withMemory(16) << Script{{0, "L1,x1\r", "OK\r"}, {10000, {}, {}}};
}

// Options pass through unpaced(), so the script times count only execution, not line time.
void TestSimulator::memoryFlowControl()
{
    QFETCH(SimulatorOptions, options);
    QFETCH(Script, script);
    SimulatedController controller(unpaced(options));
    play(controller, script);
}

// Shrinking the memory below what it holds must behave like a full memory until it drains.
void TestSimulator::memoryMadeSmallerReportsEmptyAgain()
{
    // Ten vectors stored, then the memory made smaller than that: the next vector is refused
    // as on a full memory, and 0x02 follows once the ten have run.
    SimulatedController controller(unpaced(withMemory(16, 4)));
    // Sixteen entries hold ten without filling, so every acknowledgment is a plain OK.
    QCOMPARE(controller.receive(repeated("L1,x1\r", 10), 0), repeated("OK\r", 10));
    // The same switch a running server applies; a size of 2 is now below the 10 stored.
    controller.apply({FaultSwitch::Kind::Memory, 2}, 0);
    QCOMPARE(controller.receive("L1,x1\r", 0), "ERR\x03\r"s);
    // Ten moves at four a second end at 2500 ms, not before.
    QCOMPARE(controller.advance(2499), ""s);
    QCOMPARE(controller.advance(2500), "\x02\r"s);
    // Once empty, the two-entry memory fills with two vectors.
    QCOMPARE(controller.receive("L1,x1\rL1,x1\r", 2500), "OK\rOK\x03\r"s);
    // Those two moves take 500 ms more, so it runs empty again at 3000.
    QCOMPARE(controller.advance(3000), "\x02\r"s);
}

// Scripts for halt (@B), stop (@S), pause (@A), resume (@C) and reset (@R).
void TestSimulator::haltStopPauseReset_data()
{
    QTest::addColumn<SimulatorOptions>("options");
    QTest::addColumn<Script>("script");

    const std::string three = "L1,x1\rL1,x1\rL1,x1\r";
    // Halt at 100: the first move still ends at 250, and the other two are dropped, so X ends at
    // 1. Nothing is sent at 250 because the memory was never full.
    QTest::newRow("halt: the move under way ends, the rest is dropped")
        << withMemory(16)
        << Script{{0, three, "OK\rOK\rOK\r"},
                  {100, "@B\r", "OK\r"},
                  {100, "@X\r", "@X100001\r"},
                  {250, {}, {}},
                  {10000, "@LX\r@X\r", "@LX1\r@X000000\r"}};
    // The memory was full, so 0x02 comes at 250, when the move under way ends.
    QTest::newRow("halt of a full memory: 0x02 once the move under way is done")
        << withMemory(3)
        << Script{{0, three, "OK\rOK\rOK\x03\r"}, {100, "@B\r", "OK\r"}, {250, {}, "\x02\r"}};
    // Stop empties the memory at once and puts 0x02 into its own acknowledgment. Even the move
    // under way does not finish, so X stays 0.
    QTest::newRow("stop: memory emptied at once, 0x02 in the acknowledgment")
        << withMemory(3)
        << Script{{0, three, "OK\rOK\rOK\x03\r"},
                  {100, "@S\r", "OK\x02\r"},
                  {10000, "@LX\r@X\r", "@LX0\r@X000000\r"}};
    // After a stop the memory can fill again; the move sent at 20 ends at 270 and sends 0x02.
    QTest::newRow("stop then fill again") << withMemory(1)
                                          << Script{{0, "L1\r", "OK\x03\r"},
                                                    {10, "@S\r", "OK\x02\r"},
                                                    {20, "L1\r", "OK\x03\r"},
                                                    {270, {}, "\x02\r"}};
    // Paused at 100, the move has 150 of its 250 ms left. Resumed at 9000, it ends at 9150, when Y
    // shows 8, not at 9149.
    QTest::newRow("pause freezes the move, resume finishes what was left")
        << withMemory(16)
        << Script{{0, "L1,y8\r", "OK\r"},
                  {100, "@A\r", "OK\r"},
                  {9000, "@X\r@LY\r", "@X000101\r@LY0\r"},
                  {9000, "@C\r", "OK\r"},
                  {9000, "@X\r", "@X010001\r"},
                  {9149, "@LY\r", "@LY0\r"},
                  {9150, "@LY\r", "@LY8\r"}};
    // Moves sent while paused are stored, even to a full memory. After the resume at 5000, two
    // moves of 250 ms end at 5500 with Z at 2.
    QTest::newRow("moves sent while paused wait for the resume")
        << withMemory(2)
        << Script{{0, "@A\r", "OK\r"},
                  {0, "L1,z1\rL1,z1\r", "OK\rOK\x03\r"},
                  {5000, "@LZ\r@C\r", "@LZ0\rOK\r"},
                  {5500, {}, "\x02\r"},
                  {5500, "@LZ\r", "@LZ2\r"}};
    // The absolute move ends by 300 with X at 5. The reset at 400 empties the memory filled while
    // paused (0x02 in its acknowledgment), clears the pause and zeroes the positions.
    QTest::newRow("reset: power-on state, memory emptied")
        << withMemory(2)
        << Script{{0, "L1,X5\r", "OK\r"},
                  {300, "@LX\r", "@LX5\r"},
                  {300, "@A\rL1,x1\rL1,x1\r", "OK\rOK\rOK\x03\r"},
                  {400, "@R\r", "OK\x02\r"},
                  {400, "@X\r@LX\r", "@X000000\r@LX0\r"}};
}

// Each script starts from a fresh controller with the row's memory size, unpaced.
void TestSimulator::haltStopPauseReset()
{
    QFETCH(SimulatorOptions, options);
    QFETCH(Script, script);
    SimulatedController controller(unpaced(options));
    play(controller, script);
}

// Scripts for the start-up faults: silence, a missing CR, delayed answers and a memory stuck full.
void TestSimulator::faults_data()
{
    QTest::addColumn<SimulatorOptions>("options");
    QTest::addColumn<Script>("script");

    // The commands still act while nothing is sent; faults() checks the resulting position
    // afterwards.
    SimulatorOptions silent = withMemory(1);
    silent.silent = true;
    QTest::newRow("silent: nothing at all, yet the commands act")
        << silent << Script{{0, "@X\rL1,x2\r", {}}, {1000, {}, {}}, {1000, "@LX\r", {}}};

    SimulatorOptions noCr = withMemory(1);
    noCr.withoutCr = true;
    // Every reply and the 0x02 come without their CR.
    QTest::newRow("without CR") << noCr
                                << Script{{0, "@X\r", "@X000000"},
                                          {0, "L1\x01", "OK\x03"},
                                          {250, {}, "\x02"}};

    SimulatorOptions delayed = withMemory(1);
    delayed.answerDelayMs = 500;
    // The replies to the frames at 0 are held until 500. The move ends at 250, so its 0x02 comes
    // at 250 + 500 = 750. The query at 300, after the move, answers X = 3, at 800.
    QTest::newRow("delayed answers, in order, and the 0x02 too")
        << delayed
        << Script{{0, "@LX\rL1,x3\r", {}},
                  {300, "@LX\r", {}},
                  {499, {}, {}},
                  {500, {}, "@LX0\rOK\x03\r"},
                  {749, {}, {}},
                  {750, {}, "\x02\r"},
                  {800, {}, "@LX3\r"}};

    // The memory fills and never drains: no move runs and no 0x02 comes. Stop and reset are
    // acknowledged without 0x02, and vectors after them are still refused.
    SimulatorOptions stuck = withMemory(2);
    stuck.stuckFull = true;
    QTest::newRow("stuck full: no 0x02, no move, stop and reset do not help")
        << stuck
        << Script{{0, "L1,x5\rL1,x5\r", "OK\rOK\x03\r"},
                  {100000, {}, {}},
                  {100000, "@LX\r@X\r", "@LX0\r@X000002\r"},
                  {100000, "L1\r@S\r@R\rL1\r", "ERR\x03\rOK\rOK\rERR\x03\r"},
                  {200000, {}, {}}};
}

// Script first, then, for the silent row, the position that no reply could show.
void TestSimulator::faults()
{
    QFETCH(SimulatorOptions, options);
    QFETCH(Script, script);
    SimulatedController controller(unpaced(options));
    play(controller, script);
    // The silent row sent x2 at time 0, which had run by 1000.
    if (options.silent)
        QCOMPARE(controller.position(Axis::X), int64_t{2});
}

void TestSimulator::garbageSurroundsAndReplacesAnswers()
{
    // Unpaced, so every answer and its garbage come back from the same receive() call.
    SimulatorOptions options = unpaced();
    options.garbage = true;
    SimulatedController controller(options);
    // Every fourth answer (4, 8 and 12) is replaced whole; the others follow their garbage.
    constexpr int kAnswers = 12;
    constexpr std::size_t kMinGarbage = 3;
    constexpr std::size_t kMaxGarbage = 6;
    const std::string_view answer = "@X000000\r";

    // Starts at 1 so that i % 4 picks the 4th, 8th and 12th answers.
    for (int i = 1; i <= kAnswers; ++i) {
        const std::string got = controller.receive("@X\r", 0);
        const bool replaced = i % 4 == 0;
        // For a replaced answer the whole reply is garbage; otherwise the part before the normal
        // answer is.
        std::string_view garbage = got;
        if (!replaced) {
            QVERIFY2(garbage.ends_with(answer), printableBytes(got).c_str());
            garbage.remove_suffix(answer.size());
        }
        // Three to six bytes of garbage each time.
        QVERIFY2(garbage.size() >= kMinGarbage && garbage.size() <= kMaxGarbage,
                 printableBytes(got).c_str());
        // Every run of garbage holds at least one NUL byte and one byte of 0x80 or above.
        QVERIFY(garbage.find('\0') != std::string_view::npos);
        QVERIFY(std::any_of(garbage.begin(), garbage.end(), [](char c) {
            return static_cast<unsigned char>(c) >= 0x80;
        }));
        // Garbage never ends a reply nor fakes a memory state.
        QCOMPARE(garbage.find_first_of("\r\x02\x03"), std::string_view::npos);
    }
}

// Option name and value as parseSimulatorOption takes them, whether they are accepted, and the
// full options they must produce.
void TestSimulator::options_data()
{
    QTest::addColumn<std::string>("name");
    QTest::addColumn<std::string>("value");
    QTest::addColumn<bool>("accepted");
    QTest::addColumn<SimulatorOptions>("expected");

    // Builds default options with one change applied, for the rows that set a single field.
    const auto changed = [](auto change) {
        SimulatorOptions options;
        change(options);
        return options;
    };
    QTest::newRow("memory") << "memory"s
                            << "8"s << true << withMemory(8);
    // 99 entries is the largest memory accepted.
    QTest::newRow("memory at most") << "memory"s
                                    << "99"s << true << withMemory(99);
    // Out of range on either side: refused, and the options stay at their defaults.
    QTest::newRow("memory 0") << "memory"s
                              << "0"s << false << SimulatorOptions{};
    QTest::newRow("memory 100") << "memory"s
                                << "100"s << false << SimulatorOptions{};
    QTest::newRow("memory not a number") << "memory"s
                                         << "12x"s << false << SimulatorOptions{};
    QTest::newRow("memory empty") << "memory"s
                                  << ""s << false << SimulatorOptions{};
    // The rate changes only the rate; the memory keeps its default.
    QTest::newRow("rate") << "rate"s
                          << "10"s << true << withMemory(kDefaultMemoryEntries, 10);
    QTest::newRow("rate 0") << "rate"s
                            << "0"s << false << SimulatorOptions{};
    QTest::newRow("delay") << "fault-delay"s
                           << "250"s << true
                           << changed([](SimulatorOptions &o) { o.answerDelayMs = 250; });
    QTest::newRow("delay negative") << "fault-delay"s
                                    << "-1"s << false << SimulatorOptions{};
    // Switch-like options take an empty value.
    QTest::newRow("silent") << "fault-silent"s
                            << ""s << true << changed([](SimulatorOptions &o) { o.silent = true; });
    QTest::newRow("no CR") << "fault-no-cr"s
                           << ""s << true
                           << changed([](SimulatorOptions &o) { o.withoutCr = true; });
    QTest::newRow("garbage") << "fault-garbage"s
                             << ""s << true
                             << changed([](SimulatorOptions &o) { o.garbage = true; });
    QTest::newRow("stuck full") << "fault-stuck-full"s
                                << ""s << true
                                << changed([](SimulatorOptions &o) { o.stuckFull = true; });
    // An unknown name is refused and has no entry in the option table either.
    QTest::newRow("unknown") << "fault-fire"s
                             << ""s << false << SimulatorOptions{};
}

// Each row starts from default options, so a refused value must leave them exactly as they were.
void TestSimulator::options()
{
    QFETCH(std::string, name);
    QFETCH(std::string, value);
    QFETCH(bool, accepted);
    QFETCH(SimulatorOptions, expected);

    SimulatorOptions options;
    std::string error;
    // The return value, the options and the error must all agree for each row.
    QCOMPARE(parseSimulatorOption(options, name, value, error), accepted);
    QVERIFY(options == expected);
    // An error is given exactly when the option is refused.
    QCOMPARE(error.empty(), accepted);
    // Errors fit on one line, as the program prints them.
    QVERIFY(error.find('\n') == std::string::npos);
    // Every name in the table is found except the unknown one.
    QCOMPARE(findSimulatorOption(name) != nullptr, name != "fault-fire");
}

// Lines as a running server reads them, with the switch kind and value each one must parse to.
void TestSimulator::faultSwitchLines_data()
{
    QTest::addColumn<std::string>("line");
    QTest::addColumn<bool>("accepted");
    QTest::addColumn<int>("kind");
    QTest::addColumn<int>("value");

    using Kind = FaultSwitch::Kind;
    // Refused rows leave kind and value at these defaults, which are never checked because nothing
    // parsed.
    const auto row = [](const char *line, bool accepted, Kind kind = Kind::Garble, int value = 0) {
        QTest::newRow(line) << std::string(line) << accepted << int(kind) << value;
    };
    // Leading and trailing spaces, tabs and a line end are ignored.
    row("silent 2000", true, Kind::Silent, 2000);
    row("  silent\t0 \n", true, Kind::Silent, 0);
    row("garble", true, Kind::Garble);
    row("drop 1500", true, Kind::Drop, 1500);
    // on and off become 1 and 0.
    row("refuse on", true, Kind::Refuse, 1);
    row("refuse off", true, Kind::Refuse, 0);
    row("no-cr on", true, Kind::NoCr, 1);
    row("no-cr off", true, Kind::NoCr, 0);
    row("memory 8", true, Kind::Memory, 8);
    row("rate 20", true, Kind::Rate, 20);
    row("delay 60000", true, Kind::Delay, 60000);
    row("line-rate 0", true, Kind::LineRate, 0);
    row("rewind", true, Kind::Rewind);
    // Refusals: a value where none is taken, a missing value, a negative or unit-suffixed number,
    // a wrong word, out-of-range sizes and rates, an unknown switch, and an empty line.
    row("rewind 1", false);
    row("silent", false);
    row("silent -1", false);
    row("silent 2s", false);
    row("garble 3", false);
    row("refuse yes", false);
    row("no-cr", false);
    row("memory 0", false);
    row("memory 100", false);
    row("rate 1001", false);
    row("fire", false);
    row("", false);
}

// The parser alone, then a server with default options must accept and refuse the same lines.
void TestSimulator::faultSwitchLines()
{
    QFETCH(std::string, line);
    QFETCH(bool, accepted);
    QFETCH(int, kind);
    QFETCH(int, value);

    std::string error;
    // The error is filled in only when the line is refused.
    const std::optional<FaultSwitch> parsed = parseFaultSwitch(line, error);
    QCOMPARE(parsed.has_value(), accepted);
    QCOMPARE(error.empty(), accepted);
    QVERIFY(error.find('\n') == std::string::npos);
    if (parsed) {
        QCOMPARE(int(parsed->kind), kind);
        QCOMPARE(parsed->value, value);
    }
    // The server takes and refuses the same lines, but for one that would do nothing.
    PtyServer server;
    // A switch that parses can still be refused by the server when inertSwitch gives a reason.
    // Among the accepted rows, rewind is refused by a server without a replay, as the next test
    // shows.
    const bool inert = parsed && !inertSwitch(parsed->kind, false).empty();
    QCOMPARE(server.command(line).empty(), accepted && !inert);
}

// Which switches a server refuses because they would change nothing, with and without a replay
// log.
void TestSimulator::switchesThatDoNothingAreRefused_data()
{
    QTest::addColumn<bool>("replaying");
    QTest::addColumn<std::string>("line");
    QTest::addColumn<std::string>("refusal");

    const auto row = [](bool replaying, const char *line, const char *refusal) {
        // Row names get a "replay, " prefix for the replaying case, so the two rows for a line do
        // not clash.
        QTest::addRow("%s%s", replaying ? "replay, " : "", line)
            << replaying << std::string(line) << std::string(refusal);
    };
    // The seven switches that change generated answers are refused while replaying, but accepted
    // otherwise.
    const char *fromTheLog = "does nothing with --replay: the answers come from the log";
    for (const char *line :
         {"silent 100", "garble", "refuse on", "no-cr on", "memory 2", "rate 10", "delay 100"}) {
        row(true, line, fromTheLog);
        row(false, line, "");
    }
    // Line rate and dropping act on the line itself, so they are accepted during a replay.
    for (const char *line : {"line-rate 300", "drop 10"})
        row(true, line, "");
    row(true, "rewind", "");
    // Rewind means something only with a replay log.
    row(false, "rewind", "'rewind' does nothing without --replay");
}

// A fresh server per row, with or without the two-exchange replay, never started: command()
// answers without a running line.
void TestSimulator::switchesThatDoNothingAreRefused()
{
    QFETCH(bool, replaying);
    QFETCH(std::string, line);
    QFETCH(std::string, refusal);

    SimulatorOptions options = unpaced();
    if (replaying) {
        std::string error;
        options.replay = ReplayLog::parse(kStatusTwice, error);
        QVERIFY2(options.replay, error.c_str());
    }
    PtyServer server(options);
    const std::string answer = server.command(line);
    // An empty refusal means the switch must be accepted (empty answer); otherwise the answer must
    // contain the refusal.
    QVERIFY2(refusal.empty() ? answer.empty() : answer.find(refusal) != std::string::npos,
             answer.c_str());
}

// A log is used if only its last line is damaged, and rejected if any earlier line is bad or a
// wait cannot be taken.
void TestSimulator::replayLogTakesWhatItCan_data()
{
    QTest::addColumn<std::string>("log");
    QTest::addColumn<int>("exchanges");
    // The notice for a log that is used, or the error for one that is not.
    QTest::addColumn<std::string>("said");

    // An outgoing line cut off mid-value, as a log being written might end.
    const std::string cut = R"({"direction":"out","hex":"40 58)";
    QTest::newRow("whole") << kStatusTwice << 2 << ""s;
    QTest::newRow("last line cut off")
        << kStatusTwice + cut << 2 << "line 7 is cut off; the lines before it are used"s;
    QTest::newRow("last line cut off, then blank lines") << kStatusTwice + cut + "\n\n"
                                                         << 2 << "line 7 is cut off"s;
    // A bad line before the last rejects the whole log, with no exchanges.
    QTest::newRow("bad line before the last")
        << cut + "\n" + kStatusTwice << 0 << "line 1 is not a JSON object"s;
    // A last line that is whole but is no JSON object is an error, not a cut.
    QTest::newRow("the last line whole, but no object") << kStatusTwice + "[1]\n"
                                                        << 0 << "line 7 is not a JSON object"s;
    QTest::newRow("only a cut-off line") << cut << 0 << "line 1 is not a JSON object"s;
    // A wait past what a number of milliseconds can hold.
    const std::string statusOut = R"({"direction":"out","hex":"40 58 0d"})"
                                  "\n";
    // 5.4e124 ms is far past what a 64-bit count of milliseconds holds.
    QTest::newRow("a wait without end") << statusOut + R"({"event":"exchange","wait_ms":5.4e124})"
                                        << 0 << "line 2: wait_ms is no wait"s;
    // A negative wait is refused with the same words.
    QTest::newRow("a wait before the command")
        << statusOut + R"({"event":"exchange","wait_ms":-1})" << 0 << "line 2: wait_ms is no wait"s;
}

// Either the log is used, with its count and a notice that starts as expected, or it is refused
// with an error that starts so.
void TestSimulator::replayLogTakesWhatItCan()
{
    QFETCH(std::string, log);
    QFETCH(int, exchanges);
    QFETCH(std::string, said);

    std::string error;
    const auto replay = ReplayLog::parse(log, error);
    // A row expecting zero exchanges expects the parse to fail.
    QCOMPARE(replay != nullptr, exchanges > 0);
    if (!replay) {
        // Only the start of the error is compared, so details such as a parser's reason may
        // follow.
        QVERIFY2(error.starts_with(said), error.c_str());
        return;
    }
    QCOMPARE(replay->exchanges(), std::size_t(exchanges));
    QVERIFY2(replay->notice().starts_with(said), replay->notice().c_str());
    QVERIFY(error.empty());
}

// Frames and replies at three line rates; each byte takes kBitsPerByte bit times.
void TestSimulator::linePace_data()
{
    QTest::addColumn<int>("baud");
    QTest::addColumn<std::string>("frame");
    QTest::addColumn<std::string>("reply");
    QTest::newRow("vector at 19200") << 19200 << "L1,x4000,y4000,z4000\r"s
                                     << "OK\r"s;
    QTest::newRow("status at 9600") << 9600 << "@X\r"s
                                    << "@X000000\r"s;
    QTest::newRow("version at 300") << 300 << "@V\r"s
                                    << "@V,SIM-1.0\r"s;
}

// Checked on the microsecond clock, byte by byte, and then on the millisecond clock for the whole
// exchange.
void TestSimulator::linePace()
{
    QFETCH(int, baud);
    QFETCH(std::string, frame);
    QFETCH(std::string, reply);

    SimulatorOptions options;
    options.lineRateBaud = baud;
    SimulatedController controller(options);
    // The wire time of n bytes in whole microseconds, rounded down: n × kBitsPerByte × 1,000,000 /
    // baud.
    const auto wireUs = [baud](std::size_t bytes) {
        return int64_t(bytes) * kBitsPerByte * 1000000 / baud;
    };
    // Nothing has arrived while the frame is still on the line.
    QCOMPARE(controller.receiveUs(frame, 0), ""s);
    // The frame has fully arrived only once its last byte's wire time has passed.
    const int64_t frameUs = wireUs(frame.size());
    // The controller reports when something next falls due, no later than the frame's end, so that
    // a waiting caller wakes in time.
    QVERIFY(controller.nextDueUs() && *controller.nextDueUs() <= frameUs);
    // One microsecond before the frame ends, nothing has been answered.
    QCOMPARE(controller.advanceUs(frameUs - 1), ""s);

    // Then the reply, each byte once its own wire time has passed.
    std::string seen = controller.advanceUs(frameUs);
    // At the frame's end the reply has started, but its first byte is not yet complete on the
    // line.
    QCOMPARE(seen, ""s);
    // Byte k of the reply is missing at frameUs + wireUs(k) − 1 and present at frameUs +
    // wireUs(k).
    for (std::size_t byte = 1; byte <= reply.size(); ++byte) {
        const int64_t visibleUs = frameUs + wireUs(byte);
        seen += controller.advanceUs(visibleUs - 1);
        QCOMPARE(printableBytes(seen), printableBytes(reply.substr(0, byte - 1)));
        seen += controller.advanceUs(visibleUs);
        QCOMPARE(printableBytes(seen), printableBytes(reply.substr(0, byte)));
    }
    // The same on the millisecond clock: the whole exchange is there once it has passed.
    SimulatedController stepped(options);
    // Rounded up to whole milliseconds. Example: frame and reply ending at 12500 µs give (12500 +
    // 999) / 1000 = 13 ms.
    const int64_t endMs = (frameUs + wireUs(reply.size()) + 999) / 1000;
    QCOMPARE(stepped.receive(frame, 0), ""s);
    std::string got = stepped.advance(endMs - 1);
    // A millisecond earlier, part of the reply is still on the line.
    QVERIFY(got.size() < reply.size());
    got += stepped.advance(endMs);
    QCOMPARE(printableBytes(got), printableBytes(reply));
}

void TestSimulator::heldRepliesAreBounded()
{
    // Replies held back by a delay were held without bound: a million frames took the
    // simulator from 7 to 48 MB.
    SimulatorOptions options = unpaced();
    // The longest delay allowed, so that nothing falls due while the frames arrive at time 0.
    options.answerDelayMs = kMaxAnswerDelayMs;
    SimulatedController controller(options);
    std::string lastOutcome;
    controller.setFrameLog(
        [&](std::string_view, std::size_t, std::string_view outcome) { lastOutcome = outcome; });
    // Far more frames than the cap, so replies are dropped.
    constexpr std::size_t kFrames = 3000;
    for (std::size_t i = 0; i < kFrames; ++i)
        QCOMPARE(controller.receive("@X\r", 0), ""s);
    // Held replies stop at kSimMaxHeldReplies; every frame beyond that counts as one dropped
    // reply.
    QCOMPARE(controller.repliesHeld(), kSimMaxHeldReplies);
    QCOMPARE(controller.repliesDropped(), uint64_t{kFrames - kSimMaxHeldReplies});
    // The frame log says so for the last frame, which found the queue full.
    QVERIFY2(lastOutcome.find("reply dropped") != std::string::npos, lastOutcome.c_str());

    // The replies held are all sent, in full, once due.
    QCOMPARE(controller.advance(kMaxAnswerDelayMs), repeated("@X000000\r", kSimMaxHeldReplies));
    // Sending the held replies empties the queue.
    QCOMPARE(controller.repliesHeld(), std::size_t{0});
}

// A replay answers only frames found in its log; anything else goes unanswered, then and later.
void TestSimulator::replayLeavesUnknownFramesUnanswered()
{
    std::string error;
    SimulatorOptions options = unpaced();
    // One exchange: the status query answered "@X1" with a CR.
    options.replay
        = ReplayLog::parse(R"({"direction":"out","hex":"40 58 0d","text":"@X\r"})"
                           "\n"
                           R"({"direction":"in","hex":"40 58 31 0d","text":"@X1\r"})"
                           "\n"
                           R"({"event":"exchange","command":"@X\r","reply":"@X1\r","wait_ms":0})"
                           "\n",
                           error);
    QVERIFY2(options.replay, error.c_str());
    SimulatedController controller(options);
    std::string outcome;
    controller.setFrameLog(
        [&](std::string_view, std::size_t, std::string_view said) { outcome = said; });
    // The position query is not in the log, so nothing is sent, and the frame log says why.
    QCOMPARE(controller.receive("@LZ\r", 0), ""s);
    QCOMPARE(outcome, "not in the replay log, no answer"s);
    // No late answer comes for it, even after a long wait.
    QCOMPARE(controller.advance(100000), ""s);
    // A frame the log knows is still answered after the unknown one.
    QCOMPARE(controller.receive("@X\r", 100000), "@X1\r"s);

    // Errors name the line they come from.
    QVERIFY(!ReplayLog::parse("not json\n", error));
    QVERIFY2(error.starts_with("line 1 "), error.c_str());
    // A lone outgoing line without an exchange event gives no exchange, and the log is refused.
    QVERIFY(!ReplayLog::parse(R"({"direction":"out","hex":"40"})", error));
    SimulatorOptions unread;
    // The replay option reads its file at once; a file that cannot be read is refused with the
    // option and path first.
    QVERIFY(!parseSimulatorOption(unread, "replay", "/nonexistent/log", error));
    QVERIFY2(error.starts_with("--replay: /nonexistent/log"), error.c_str());
}

// Each row switches a fault on and off on a running server, as a console on a real pseudo-terminal
// meets it.
void TestSimulator::faultSwitchesOnAndOff_data()
{
    QTest::addColumn<std::string>("on");
    QTest::addColumn<std::string>("off");
    QTest::addColumn<std::string>("frame");
    // "garbled": anything but the normal reply, still ended by a CR.
    QTest::addColumn<std::string>("replyOn");
    QTest::addColumn<std::string>("replyOff");
    // The reply comes no sooner than this while the switch is on, and sooner when it is off.
    QTest::addColumn<int>("slowMs");

    // slowMs of 0 means the row's timing is not checked.
    const auto row = [](const char *on,
                        const char *off,
                        const char *frame,
                        std::string replyOn,
                        std::string replyOff,
                        int slowMs = 0) {
        QTest::newRow(on) << std::string(on) << std::string(off) << std::string(frame) << replyOn
                          << replyOff << slowMs;
    };
    // 60 seconds of silence outlast the console's wait, so nothing is collected; "silent 0" ends
    // it.
    row("silent 60000", "silent 0", "@X", "", "@X000000\r");
    // No off line is sent for garble: the exchange after the garbled one is expected to be normal
    // again with no further switch.
    row("garble", "", "@X", "garbled", "@X000000\r");
    row("refuse on", "refuse off", "L1,x1", "ERR\r", "OK\r");
    row("no-cr on", "no-cr off", "@V", "@V,SIM-1.0", "@V,SIM-1.0\r");
    // A memory of one refuses the vector as on a full memory; sixteen entries take it again.
    row("memory 1", "memory 16", "L1,x1", "ERR\x03\r", "OK\r");
    // The reply is the same, but with the delay on it comes no sooner than 400 ms.
    row("delay 400", "delay 0", "@V", "@V,SIM-1.0\r", "@V,SIM-1.0\r", 400);
    // At 300 baud the version exchange takes at least 300 ms; at 19200 it takes less.
    row("line-rate 300", "line-rate 19200", "@V", "@V,SIM-1.0\r", "@V,SIM-1.0\r", 300);
}

void TestSimulator::faultSwitchesOnAndOff()
{
    QFETCH(std::string, on);
    QFETCH(std::string, off);
    QFETCH(std::string, frame);
    QFETCH(std::string, replyOn);
    QFETCH(std::string, replyOff);
    QFETCH(int, slowMs);

    // At the line's own pace, so that every switch is seen as the console meets it.
    PtyServer server;
    // An empty path means the server could not start; errorString says why.
    const std::string path = server.start();
    QVERIFY2(!path.empty(), server.errorString().c_str());
    // The console opens the pseudo-terminal through its real serial device layer.
    ConsoleOnPty f(path);
    // The normal reply, before any switch.
    QCOMPARE(f.exchange(frame), replyOff);

    // The switch is taken (empty answer) before the next exchange starts.
    QCOMPARE(server.command(on), ""s);
    QElapsedTimer timer;
    timer.start();
    const std::string gotOn = f.exchange(frame);
    const qint64 onMs = timer.elapsed();
    // Garbled replies vary, so only a difference from the normal reply and a final CR are
    // required.
    if (replyOn == "garbled") {
        QVERIFY2(gotOn != replyOff && gotOn.ends_with('\r'), printableBytes(gotOn).c_str());
    } else {
        QCOMPARE(printableBytes(gotOn), printableBytes(replyOn));
    }

    // No off line means nothing is switched back.
    if (!off.empty())
        QCOMPARE(server.command(off), ""s);
    timer.restart();
    QCOMPARE(printableBytes(f.exchange(frame)), printableBytes(replyOff));
    // The slow switch must slow the exchange, and switching it off must bring the time under the
    // bound again.
    if (slowMs > 0) {
        QVERIFY2(onMs >= slowMs, std::to_string(onMs).c_str());
        QVERIFY2(timer.elapsed() < slowMs, std::to_string(timer.elapsed()).c_str());
    }
}

// A console's wire log of real exchanges must serve as a replay that answers the same, at the
// recorded pace.
void TestSimulator::replayAnswersAsRecorded()
{
    // A recording: the console's wire log of a few exchanges, answers held back 150 ms.
    const std::vector<std::string> frames{"@V", "@X", "L1,x5", "@LX", "@X", "#S200"};
    std::string recording;
    std::vector<std::string> recorded;
    {
        // One move a second, so the vector is still running when the second status query comes.
        SimulatorOptions options = withMemory(16, 1);
        // Every recorded answer waits 150 ms, so the replay has a wait to reproduce.
        options.answerDelayMs = 150;
        PtyServer server(options);
        const std::string path = server.start();
        QVERIFY2(!path.empty(), server.errorString().c_str());
        ConsoleOnPty f(path);
        // Each wire-log line is appended to the recording; the second callback supplies a fixed
        // timestamp for each line.
        WireLog log([&](const std::string &line) { recording += line + '\n'; },
                    [] { return std::string("2026-12-16T00:00:00.000Z"); });
        // From here the console's traffic is written to the log; the block's end closes console
        // and server before the recording is parsed.
        log.attach(f.console);
        for (const std::string &frame : frames)
            recorded.push_back(f.exchange(frame));
    }
    // The second status differs from the first: the move is under way.
    QVERIFY(recorded[1] != recorded[4]);

    std::string error;
    SimulatorOptions options;
    options.replay = ReplayLog::parse(recording, error);
    QVERIFY2(options.replay, error.c_str());
    // One exchange per frame sent, the vector included.
    QCOMPARE(options.replay->exchanges(), frames.size());
    PtyServer server(options);
    const std::string path = server.start();
    QVERIFY2(!path.empty(), server.errorString().c_str());
    ConsoleOnPty f(path);
    // A new server on the same options plays back the recording, frame by frame.
    for (std::size_t i = 0; i < frames.size(); ++i) {
        QElapsedTimer timer;
        timer.start();
        // The same bytes as recorded, the acknowledgment of the vector included.
        QCOMPARE(printableBytes(f.exchange(frames[i])), printableBytes(recorded[i]));
        // With the recorded wait, give or take the timer's grain.
        QVERIFY2(timer.elapsed() >= 140, std::to_string(timer.elapsed()).c_str());
    }
}

void TestSimulator::replayStartsAgainForEachConnection()
{
    std::string error;
    SimulatorOptions options = unpaced();
    // The two-exchange status log: first "@X1", then "@X2".
    options.replay = ReplayLog::parse(kStatusTwice, error);
    QVERIFY2(options.replay, error.c_str());
    // Notices come from the server's thread; LogLines collects them for the later contains()
    // check.
    LogLines notices;
    PtyServer server(options);
    server.setNotices(notices.sink());
    const std::string path = server.start();
    QVERIFY2(!path.empty(), server.errorString().c_str());

    // A second run against the same simulator hears what the first heard.
    for (int connection = 0; connection < 3; ++connection) {
        // A new console per round: opening the port makes a new connection.
        ConsoleOnPty f(path);
        QCOMPARE(f.exchange("@X"), "@X1\r"s);
        QCOMPARE(f.exchange("@X"), "@X2\r"s);
        // The log has no third status answer; the second one is given again.
        QCOMPARE(f.exchange("@X"), "@X2\r"s);
        // The switch goes back to the top at once, within a connection.
        QCOMPARE(server.command("rewind"), ""s);
        QCOMPARE(f.exchange("@X"), "@X1\r"s);
    }
    // The server notices each ended connection and says the replay starts again.
    QTRY_VERIFY_WITH_TIMEOUT(notices.contains("connection ended: the replay starts again"),
                             kProcessTimeoutMs);

    // The console closes and reopens its port, as choosing the port again does.
    ConsoleOnPty f(path);
    // A second console on the same server, still in the first exchange of its replay.
    QCOMPARE(f.exchange("@X"), "@X1\r"s);
    f.console.ClosePort();
    // Closing and reopening the port restarts the replay, as a new connection does.
    f.console.OpenPort();
    QCOMPARE(f.exchange("@X"), "@X1\r"s);
}

// What the device answers to `frame`, up to its CR.
static std::string exchangeRaw(int fd, const std::string &frame)
{
    // A short write returns an empty reply, which fails the caller's comparison.
    if (::write(fd, frame.data(), frame.size()) != ssize_t(frame.size()))
        return {};
    std::string reply;
    QElapsedTimer waited;
    waited.start();
    // Reads until a CR arrives or the overall timeout passes. Each poll also waits up to the same
    // timeout, so a silent line ends the loop.
    while (reply.find('\r') == std::string::npos && waited.elapsed() < kProcessTimeoutMs) {
        pollfd ready{fd, POLLIN, 0};
        if (::poll(&ready, 1, kProcessTimeoutMs) <= 0)
            break;
        char chunk[64];
        const ssize_t count = ::read(fd, chunk, sizeof chunk);
        // End of file or a read error ends the reply where it stands.
        if (count <= 0)
            break;
        reply.append(chunk, std::size_t(count));
    }
    return reply;
}

// Opens a pseudo-terminal without making it the controlling terminal. Raw mode keeps every byte as
// sent and lets reads return without waiting for a whole line.
static int openRaw(const std::string &path)
{
    const int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY);
    if (fd >= 0) {
        // Zeroed first; tcgetattr fills it before cfmakeraw changes it.
        termios raw{};
        ::tcgetattr(fd, &raw);
        ::cfmakeraw(&raw);
        ::tcsetattr(fd, TCSANOW, &raw);
    }
    return fd;
}

// The replay must also restart when a close is followed by an open so fast that the server cannot
// see the hang-up between them.
void TestSimulator::replayStartsAgainAfterAQuickReopen()
{
    // On one processor the server's thread cannot run between a close and an open that follow
    // each other at once: the hang-up between them is never seen, as on a loaded machine.
    cpu_set_t before;
    // The current CPU set, kept so it can be restored.
    QVERIFY(::sched_getaffinity(0, sizeof before, &before) == 0);
    cpu_set_t one;
    CPU_ZERO(&one);
    // Keeps only the lowest-numbered CPU the process may use.
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
        if (CPU_ISSET(cpu, &before)) {
            CPU_SET(cpu, &one);
            break;
        }
    }
    // From here on, the test and the server's thread share one CPU.
    QVERIFY(::sched_setaffinity(0, sizeof one, &one) == 0);
    // Restores the affinity however the test ends, a failed check's return included.
    const auto restore = qScopeGuard([&] { ::sched_setaffinity(0, sizeof before, &before); });

    std::string error;
    SimulatorOptions options = unpaced();
    options.replay = ReplayLog::parse(kStatusTwice, error);
    QVERIFY2(options.replay, error.c_str());
    PtyServer server(options);
    const std::string path = server.start();
    QVERIFY2(!path.empty(), server.errorString().c_str());

    // Opened raw so that reads return the reply's bytes as soon as they arrive.
    int fd = openRaw(path);
    QVERIFY(fd >= 0);
    // Two exchanges move the replay past its first answer.
    QCOMPARE(exchangeRaw(fd, "@X\r"), "@X1\r"s);
    QCOMPARE(exchangeRaw(fd, "@X\r"), "@X2\r"s);
    ::close(fd);
    // Reopened at once after the close, before the server's thread can run on the one CPU.
    fd = openRaw(path);
    QVERIFY(fd >= 0);
    // The reply is read and the descriptor closed before the comparison, so a failing check does
    // not leave it open.
    const std::string reply = exchangeRaw(fd, "@X\r");
    ::close(fd);
    // "@X1" shows the replay started again although the hang-up was never seen.
    QCOMPARE(reply, "@X1\r"s);
}

// Frames are logged with quotes, backslashes and '<' escaped, and an overlong frame is cut with a
// count of what was left out.
void TestSimulator::logEscapesAndMarksTheCut()
{
    // Before the server, so that it outlives the server's thread, which writes to it.
    LogLines log;
    // Unpaced, so the log lines come without waiting for line time.
    PtyServer server(unpaced());
    server.setLog(log.sink());
    const std::string path = server.start();
    QVERIFY2(!path.empty(), server.errorString().c_str());
    // No raw mode is needed: only the server's log is checked, not any reply.
    const int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY);
    QVERIFY(fd >= 0);
    // 36 characters more than the frame limit.
    const std::string overlong(kSimMaxFrameChars + 36, '7');
    // The first frame holds a quote, a backslash and a '<'; the second is the overlong one.
    const std::string frames = "A\"B\\C<\r" + overlong + "\r";
    QCOMPARE(::write(fd, frames.data(), frames.size()), ssize_t(frames.size()));
    // The second frame's log line starts with " rx \"7", so both frames have been handled once it
    // appears.
    QTRY_VERIFY_WITH_TIMEOUT(log.contains(" rx \"7"), kProcessTimeoutMs);
    ::close(fd);

    // Quote and backslash get a backslash; '<' itself is logged as <3C>, so it cannot be mistaken
    // for a marker such as <CR>.
    QVERIFY2(log.contains(R"( rx "A\"B\\C<3C><CR>" refused)"), log.all().c_str());
    // Only the first kSimMaxFrameChars characters are logged, then a marker with the count of the
    // 36 left out; the refusal gives the limit as 64 characters.
    QVERIFY2(log.contains(" rx \"" + std::string(kSimMaxFrameChars, '7')
                          + "<cut: 36 more><CR>\" refused: longer than 64 characters"),
             log.all().c_str());
}

// A dropped line must come back on a new pseudo-terminal, with the server's link pointing to it,
// and the link must go when the server stops.
void TestSimulator::droppedLineComesBackUnderItsLink()
{
    QTemporaryDir directory;
    SimulatorOptions options = unpaced();
    // A link path inside the temporary directory, where the server may create it.
    options.linkPath = directory.filePath("drova").toStdString();
    // Before the server, so that it outlives the server's thread, which writes to it.
    LogLines notices;
    PtyServer server(options);
    server.setNotices(notices.sink());
    // With a link, start() returns the link's path rather than the device's.
    QCOMPARE(server.start(), options.linkPath);
    // The real pseudo-terminal, which the link points to until a drop.
    const std::string before = server.devicePath();
    QCOMPARE(QFile::symLinkTarget(QString::fromStdString(options.linkPath)).toStdString(), before);
    {
        // The console is closed before the drop so that it plays no part in it.
        ConsoleOnPty f(options.linkPath);
        QCOMPARE(f.exchange("@V"), "@V,SIM-1.0\r"s);
    }

    // Drops the line for 400 ms.
    QCOMPARE(server.command("drop 400"), ""s);
    QTRY_VERIFY_WITH_TIMEOUT(notices.contains("line dropped for 400 ms"), kProcessTimeoutMs);
    // While the line is down, the link is removed.
    QVERIFY(!QFile::exists(QString::fromStdString(options.linkPath)));
    // The notice names the new device when the line returns.
    QTRY_VERIFY_WITH_TIMEOUT(notices.contains("line back on /dev/"), kProcessTimeoutMs);
    // The link now points to the device the server serves after the drop, which may differ from
    // the one before.
    QCOMPARE(QFile::symLinkTarget(QString::fromStdString(options.linkPath)).toStdString(),
             server.devicePath());
    {
        ConsoleOnPty f(options.linkPath);
        // The console opens the new line through the same link.
        QCOMPARE(f.console.state.portOpen, 1);
        QCOMPARE(f.exchange("@V"), "@V,SIM-1.0\r"s);
    }
    // Stopping removes the link, as the next check shows.
    server.stop();
    // The link goes with the server.
    QVERIFY(!QFileInfo(QString::fromStdString(options.linkPath)).isSymLink());

    // A path that is not a link is not taken over.
    const QString taken = directory.filePath("taken");
    // A plain file where the link should go.
    QFile file(taken);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.close();
    options.linkPath = taken.toStdString();
    PtyServer refused(options);
    // The server does not take over that path: start() fails with an empty path and says why.
    QCOMPARE(refused.start(), ""s);
    QVERIFY2(refused.errorString().find("not a symbolic link") != std::string::npos,
             refused.errorString().c_str());
}

// After a drop a new pseudo-terminal serves, and the system may give the number of the old one
// to another program meanwhile: the console of --simulate follows the simulation's own link
// back to its controller, and never opens that program's terminal.
void TestSimulator::simulationReturnsOnItsOwnLine()
{
    // At most this many terminals are opened while looking for the dropped line's number.
    constexpr int kMostTerminals = 64;
    // The real serial device layer stands in for the other ports.
    QtSerialDevice hardware;
    // The simulated controller on a pseudo-terminal, as --simulate runs it where pseudo-terminals
    // exist.
    Simulation simulation(unpaced(), hardware, Simulation::Kind::PseudoTerminal);
    PortDirectory ports;
    std::string error;
    // Start puts the simulation's own path into the port directory for the first port.
    QVERIFY2(simulation.start(ports, error), error.c_str());
    RecordingWindow window;
    // Real time, because the server's thread runs on its own.
    SteadyClock clock;
    Console console(window, simulation.device(), clock);
    console.setPortDirectory(ports);
    // Opens the first port, which is the simulation's.
    console.OpenPort();
    QCOMPARE(console.state.portOpen, 1);
    // The resolved device behind the first port's path, which the system may hand out again after
    // the drop.
    const std::string served = QFileInfo(QString::fromStdString(ports.devicePath(kFirstPortNumber)))
                                   .canonicalFilePath()
                                   .toStdString();

    // Drops the line for a second; the console sees its port close.
    QCOMPARE(simulation.command("drop 1000"), ""s);
    QTRY_COMPARE_WITH_TIMEOUT(console.state.portOpen, 0, kProcessTimeoutMs);
    std::vector<std::unique_ptr<PtyPeer>> others;
    // Opens new pseudo-terminals until one is given the dropped device's path, or the limit is
    // reached.
    while (others.size() < kMostTerminals && (others.empty() || others.back()->path() != served))
        others.push_back(std::make_unique<PtyPeer>());
    // Without that reuse the test has nothing to show.
    if (others.back()->path() != served)
        QSKIP("the number of the dropped line went to a program outside the test");

    // The console reopens on its own when the line comes back, through the simulation's link.
    QTRY_COMPARE_WITH_TIMEOUT(console.state.portOpen, 1, kProcessTimeoutMs);
    console.SendCommand("@V", Terminator::Cr);
    console.CollectReply();
    // The answer comes from the simulated controller.
    QCOMPARE(std::string(console.buffers.commandBuffer.view()), "@V,SIM-1.0\r"s);
    // None of the other terminals received the command, so the console never wrote to the reused
    // device.
    for (const std::unique_ptr<PtyPeer> &other : others)
        QCOMPARE(other->drain(), ""s);
}

// The program takes switches on its standard input, and keeps serving across clients and after its
// input ends, without spinning on the processor.
void TestSimulator::programTakesSwitchesAndOutlivesItsClient()
{
    QTemporaryDir directory;
    const QString link = directory.filePath("controller");
    QProcess program;
    // DROVA_SIM_PROGRAM is the path to the program under test, defined by the build; --link asks
    // it to serve through a link at this path.
    program.start(DROVA_SIM_PROGRAM, {"--link", link});
    QVERIFY(program.waitForStarted(kProcessTimeoutMs));
    // Waits until the first full line on standard output.
    while (!program.canReadLine() && program.waitForReadyRead(kProcessTimeoutMs)) {
    }
    // That line is the link path the program serves on.
    QCOMPARE(program.readLine().trimmed(), link.toUtf8());
    // From here waitForReadyRead wakes for standard error, where switch confirmations and errors
    // appear.
    program.setReadChannel(QProcess::StandardError);
    QString errors;
    // Reads standard error until the text appears or a wait times out. A last read catches
    // anything that came with the final wake.
    const auto waitForError = [&](const QString &text) {
        while (!errors.contains(text) && program.waitForReadyRead(kProcessTimeoutMs))
            errors += QString::fromUtf8(program.readAllStandardError());
        errors += QString::fromUtf8(program.readAllStandardError());
        return errors.contains(text);
    };

    {
        ConsoleOnPty f(link.toStdString());
        QCOMPARE(f.exchange("L1,x1"), "OK\r"s);
        // A switch is one line on the program's standard input.
        program.write("refuse on\n");
        QVERIFY2(waitForError("switched: refuse on"), qPrintable(errors));
        QCOMPARE(f.exchange("L1,x1"), "ERR\r"s);
        // An unknown switch is reported on standard error, and the program keeps serving.
        program.write("fire 10\n");
        QVERIFY2(waitForError("drova-sim: unknown switch 'fire'"), qPrintable(errors));
    }

    // The client has gone: the program waits without using the processor.
    clockid_t programCpu{};
    // The clock that measures the program's processor time.
    QVERIFY(processCpuClock(static_cast<pid_t>(program.processId()), programCpu));
    // With no client left, its processor use falls below 5% of a core.
    QVERIFY(cpuUseSettles(programCpu, kMaxShareOfCore, kProcessTimeoutMs));

    {
        ConsoleOnPty f(link.toStdString());
        // A switch given with a new client attached still works.
        program.write("refuse off\n");
        QVERIFY2(waitForError("switched: refuse off"), qPrintable(errors));
        QCOMPARE(f.exchange("L1,x1"), "OK\r"s);
    }
    // Its standard input ends: once settled after the client, it wakes to the end, then goes on
    // serving without using the processor.
    QVERIFY(cpuUseSettles(programCpu, kMaxShareOfCore, kProcessTimeoutMs));
    // Taken after the program has settled, so any rise comes from the end of its input.
    const int64_t beforeEnd = cpuNanoseconds(programCpu);
    // Ends the program's standard input.
    program.closeWriteChannel();
    // It used some processor time on waking to the end of input.
    QTRY_VERIFY_WITH_TIMEOUT(cpuNanoseconds(programCpu) > beforeEnd, kProcessTimeoutMs);
    QVERIFY(cpuUseSettles(programCpu, kMaxShareOfCore, kProcessTimeoutMs));
    // It keeps serving after its input ends.
    QCOMPARE(program.state(), QProcess::Running);
    {
        ConsoleOnPty f(link.toStdString());
        QCOMPARE(f.exchange("L1,x1"), "OK\r"s);
    }

    ::kill(static_cast<pid_t>(program.processId()), SIGTERM);
    // SIGTERM ends it with exit code 0, and the link goes with it.
    QVERIFY(program.waitForFinished(kProcessTimeoutMs));
    QCOMPARE(program.exitCode(), 0);
    QVERIFY(!QFileInfo::exists(link));
}

void TestSimulator::ptyServerServesTheConsole()
{
    // One entry at ten moves a second: the vector fills the memory, and its move ends 100 ms
    // later.
    PtyServer server(withMemory(1, 10));
    std::vector<std::string> log;
    // The server writes this log from its own thread; it is read only after stop() below.
    server.setLog([&](const std::string &line) { log.push_back(line); });
    const std::string path = server.start();
    QVERIFY2(!path.empty(), server.errorString().c_str());
    // isRunning() reports the serving thread as up after a successful start.
    QVERIFY(server.isRunning());

    {
        ConsoleOnPty f(path);
        QCOMPARE(f.console.state.portOpen, 1);
        // A status query through the console's real serial device layer.
        f.console.SendCommand("@X", Terminator::Cr);
        f.console.CollectReply();
        QCOMPARE(f.reply(), "@X000000\r"s);

        // The memory-empty byte is sent by itself once the one move has run (100 ms).
        f.console.SendCommand("L1,x5", Terminator::Eof);
        // The acknowledgment carries 0x03, so the console sets its memory-full flag.
        f.console.AwaitAcknowledgment();
        QCOMPARE(f.console.state.memoryFull, 1);
        // The next await collects the controller's own 0x02 and clears the flag.
        f.console.AwaitAcknowledgment();
        QCOMPARE(f.reply(), "\x02\r"s);
        QCOMPARE(f.console.state.memoryFull, 0);
    }

    // Stopping ends the serving thread.
    server.stop();
    QVERIFY(!server.isRunning());
    // Stopping twice is harmless.
    server.stop();

    // Each log line: a UTC timestamp to the millisecond, rx or tx, the quoted bytes and an
    // optional note.
    const QRegularExpression timestamped(
        R"(^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z (rx|tx) ".*"( .*)?$)");
    // Five lines: both directions of the two exchanges, then the lone 0x02.
    QCOMPARE(log.size(), std::size_t{5});
    for (const std::string &line : log)
        QVERIFY2(timestamped.match(QString::fromStdString(line)).hasMatch(), line.c_str());
    // An incoming frame is logged with its meaning, here "status".
    QVERIFY2(log[0].ends_with(R"(rx "@X<CR>" status)"), log[0].c_str());
    QVERIFY2(log[1].ends_with(R"(tx "@X000000<CR>")"), log[1].c_str());
    // The unasked-for memory-empty byte is logged with its CR.
    QVERIFY2(log.back().ends_with(R"(tx "<02><CR>")"), log.back().c_str());
}

void TestSimulator::programServesUntilSignalled_data()
{
    // Either signal must end the program normally.
    QTest::addColumn<int>("signal");
    QTest::newRow("SIGTERM") << SIGTERM;
    QTest::newRow("SIGINT") << SIGINT;
}

void TestSimulator::programServesUntilSignalled()
{
    QFETCH(int, signal);

    QProcess program;
    // --log sends the frame log to standard error; a short answer delay is added.
    program.start(DROVA_SIM_PROGRAM, {"--log", "--fault-delay", "20"});
    QVERIFY(program.waitForStarted(kProcessTimeoutMs));
    while (!program.canReadLine() && program.waitForReadyRead(kProcessTimeoutMs)) {
    }
    // Without --link, the first line names the pseudo-terminal itself.
    const std::string path = program.readLine().trimmed().toStdString();
    QVERIFY2(path.starts_with("/dev/"), path.c_str());

    {
        ConsoleOnPty f(path);
        // One exchange, so that the log has something to show.
        f.console.SendCommand("@V", Terminator::Cr);
        f.console.CollectReply();
        QCOMPARE(f.reply(), "@V,SIM-1.0\r"s);
    }

    ::kill(static_cast<pid_t>(program.processId()), signal);
    QVERIFY(program.waitForFinished(kProcessTimeoutMs));
    // The program handles the signal and exits on its own, rather than being killed by it.
    QCOMPARE(program.exitStatus(), QProcess::NormalExit);
    QCOMPARE(program.exitCode(), 0);
    // The frame log appears on standard error after the program ends.
    const QString errors = QString::fromLatin1(program.readAllStandardError());
    QVERIFY2(errors.contains(R"(rx "@V<CR>" version)"), qPrintable(errors));
    QVERIFY2(errors.contains(R"(tx "@V,SIM-1.0<CR>")"), qPrintable(errors));
}

void TestSimulator::programServesOverTheNetwork_data()
{
    // The program serves both the RFC 2217 scheme and raw TCP.
    QTest::addColumn<QString>("scheme");
    QTest::newRow("RFC 2217") << "rfc2217";
    QTest::newRow("raw") << "tcp";
}

void TestSimulator::programServesOverTheNetwork()
{
    QFETCH(QString, scheme);

    QProcess program;
    // Port 0 lets the system pick a free port; no line rate, so no byte waits for line time.
    program.start(DROVA_SIM_PROGRAM, {"--log", "--line-rate", "0", "--listen", scheme + "://:0"});
    QVERIFY(program.waitForStarted(kProcessTimeoutMs));
    while (!program.canReadLine() && program.waitForReadyRead(kProcessTimeoutMs)) {
    }
    // No address asked for: only this machine can connect.
    const std::string url = program.readLine().trimmed().toStdString();
    // The printed URL gives the loopback address and the chosen port.
    QVERIFY2(url.starts_with(scheme.toStdString() + "://127.0.0.1:"), url.c_str());

    {
        NetworkSerialDevice device;
        std::string reason;
        // The console's network device layer opens the printed URL.
        QVERIFY2(device.open(url, reason), reason.c_str());
        // 19200 baud and 8 data bits are sent to the server before the exchange.
        LineSettings settings{19200, 8};
        device.writeLineSettings(settings);
        // The device must still be open after the settings were sent.
        QVERIFY2(device.isOpen(), device.lastError().c_str());
        std::string error;
        QVERIFY(device.write("@V\r", error));
        std::string reply;
        // Reads until the CR, or until a wait ends without bytes.
        while (!reply.ends_with('\r')
               && device.waitForBytes(kProcessTimeoutMs) == WaitResult::BytesArrived) {
            char chunk[64];
            // read() returns how many bytes it copied, and only those are appended.
            reply.append(chunk, device.read(chunk, sizeof chunk));
        }
        QCOMPARE(reply, "@V,SIM-1.0\r"s);

        // One client at a time: a second is told so and closed.
        NetworkSerialDevice second;
        // While the first client is connected, a second one is refused, and the reason quotes the
        // server's message.
        QVERIFY(!second.open(url, reason));
        QVERIFY2(reason.ends_with("(\"drova-sim: the line is in use by another client\")"),
                 reason.c_str());
    }

    ::kill(static_cast<pid_t>(program.processId()), SIGTERM);
    // SIGTERM ends the program with exit code 0, as over a pseudo-terminal.
    QVERIFY(program.waitForFinished(kProcessTimeoutMs));
    QCOMPARE(program.exitCode(), 0);
    const QString errors = QString::fromLatin1(program.readAllStandardError());
    // The log shows the exchange, then the refusal of the second client both in the frame log and
    // as a program message.
    QVERIFY2(errors.contains(R"(rx "@V<CR>" version)"), qPrintable(errors));
    QVERIFY2(errors.contains("refused: one client at a time"), qPrintable(errors));
    QVERIFY2(errors.contains("drova-sim: refused a second client"), qPrintable(errors));
}

void TestSimulator::programRejectsAWrongOption()
{
    // An unknown option, a value out of range, a missing value, a value given to a flag, an
    // unsupported scheme, a listen address without a port, --listen together with --link, and a
    // stray argument.
    for (const QStringList &arguments : {QStringList{"--fault-fire"},
                                         QStringList{"--memory", "0"},
                                         QStringList{"--fault-delay"},
                                         QStringList{"--fault-silent=1"},
                                         QStringList{"--listen", "udp://:4000"},
                                         QStringList{"--listen", "tcp://127.0.0.1"},
                                         QStringList{"--listen", "tcp://:0", "--link", "/tmp/x"},
                                         QStringList{"extra"}}) {
        QProcess program;
        program.start(DROVA_SIM_PROGRAM, arguments);
        QVERIFY(program.waitForFinished(kProcessTimeoutMs));
        // Each ends with exit code 2 and prints nothing on standard output.
        QCOMPARE(program.exitCode(), 2);
        QVERIFY(program.readAllStandardOutput().isEmpty());
        const QList<QByteArray> lines = program.readAllStandardError().split('\n');
        // The first line of standard error names the program and the problem; the usage follows on
        // the next.
        QVERIFY2(lines.size() > 2 && lines[0].startsWith("drova-sim: "), lines[0].constData());
        QVERIFY2(lines[1].startsWith("Usage: drova-sim"), lines[1].constData());
    }
}

// The help must list every fault switch and every option, each option on exactly one line.
void TestSimulator::programHelpListsEveryOption()
{
    QProcess program;
    program.start(DROVA_SIM_PROGRAM, {"--help"});
    QVERIFY(program.waitForFinished(kProcessTimeoutMs));
    QCOMPARE(program.exitCode(), 0);
    const QList<QByteArray> lines = program.readAllStandardOutput().split('\n');

    // A switch appears on a line that starts with two spaces, then its name and a space.
    for (const FaultSwitchSpec &faultSwitch : faultSwitchSpecs()) {
        const QByteArray name = "  " + QByteArray(faultSwitch.name.data(), faultSwitch.name.size());
        QVERIFY2(std::any_of(lines.begin(),
                             lines.end(),
                             [&](const QByteArray &l) { return l.startsWith(name + ' '); }),
                 name.constData());
    }

    // Options of the program itself, beside those in the simulator's option table.
    QStringList names{"log", "listen", "help", "version"};
    for (const SimulatorOptionSpec &option : simulatorOptionSpecs())
        names << QString::fromLatin1(option.name.data(),
                                     static_cast<qsizetype>(option.name.size()));
    for (const QString &name : names) {
        // The trailing space keeps one option from matching a longer name that starts the same
        // way.
        const QByteArray option = "  --" + name.toLatin1() + ' ';
        const auto count = std::count_if(
            lines.begin(), lines.end(), [&](const QByteArray &l) { return l.startsWith(option); });
        QVERIFY2(count == 1, option.constData());
    }
}

// Program messages must each fit on one line, on the right stream and in order.
void TestSimulator::programSaysInOneLine_data()
{
    QTest::addColumn<QStringList>("arguments");
    // The program serves (and is ended by the test), or exits with this code.
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QRegularExpression>("out");
    // Every line on stderr, in its order, up to the device path's.
    QTest::addColumn<QStringList>("errors");

    // Matches only empty output.
    const QRegularExpression nothing("^$");
    // --version prints one line with a three-part version number and exits with code 0.
    QTest::newRow("version") << QStringList{"--version"} << 0
                             << QRegularExpression(R"(^drova-sim \d+\.\d+\.\d+\n$)")
                             << QStringList{};
    // The system's reason for the missing file follows the path.
    QTest::newRow("replay log missing")
        << QStringList{"--replay", "missing.log"} << 2 << nothing
        << QStringList{"drova-sim: --replay: missing.log: No such file or directory"};
    QTest::newRow("replay log bad")
        << QStringList{"--replay", "bad.log"} << 2 << nothing
        << QStringList{"drova-sim: --replay: bad.log: line 1 is not a JSON object (unterminated "
                       "string)"};
    // A cut last line still serves, with a notice. The test ends the program (exit code −1 here).
    // Of the options given, only --memory and --fault-silent are named as doing nothing;
    // --fault-delay 0 and --line-rate 0 are not.
    QTest::newRow("replay log cut off, options ignored")
        << QStringList{"--replay",
                       "cut.log",
                       "--fault-silent",
                       "--memory",
                       "4",
                       "--fault-delay",
                       "0",
                       "--line-rate",
                       "0"}
        << -1 << QRegularExpression("^/dev/")
        << QStringList{"drova-sim: --replay: cut.log: line 7 is cut off; the lines before it are "
                       "used",
                       "drova-sim: --replay answers as the log shows, so these options do "
                       "nothing: --memory --fault-silent"};
}

// Runs the program in a temporary directory that holds the two logs, then compares its exit code,
// standard output and each line of standard error.
void TestSimulator::programSaysInOneLine()
{
    QFETCH(QStringList, arguments);
    QFETCH(int, exitCode);
    QFETCH(QRegularExpression, out);
    QFETCH(QStringList, errors);

    QTemporaryDir directory;
    // Writes a file into the temporary directory, which is the program's working directory, so the
    // rows' relative names find it.
    const auto write = [&](const char *name, const std::string &text) {
        QFile file(directory.filePath(QString::fromLatin1(name)));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(text.data(), qint64(text.size()));
    };
    // A cut outgoing line before a whole log.
    write("bad.log",
          R"({"direction":"out","hex":"40 58)"
          "\n" + kStatusTwice);
    write("cut.log", kStatusTwice + R"({"direction":"out","hex":"40 58)");

    QProcess program;
    program.setWorkingDirectory(directory.path());
    program.start(DROVA_SIM_PROGRAM, arguments);
    QVERIFY(program.waitForStarted(kProcessTimeoutMs));
    // A serving run: wait for its first line, then send SIGTERM.
    if (exitCode < 0) {
        while (!program.canReadLine() && program.waitForReadyRead(kProcessTimeoutMs)) {
        }
        ::kill(static_cast<pid_t>(program.processId()), SIGTERM);
    }
    QVERIFY(program.waitForFinished(kProcessTimeoutMs));
    // A signalled run is expected to exit with code 0.
    QCOMPARE(program.exitCode(), std::max(exitCode, 0));
    const QString printed = QString::fromUtf8(program.readAllStandardOutput());
    QVERIFY2(out.match(printed).hasMatch(), qPrintable(printed));
    const QString said = QString::fromUtf8(program.readAllStandardError());
    // Empty parts are skipped, so the final line end adds no empty entry.
    QCOMPARE(said.split(u'\n', Qt::SkipEmptyParts), errors);
}

// A core application without a GUI, enough for QProcess, QTemporaryDir and the timed waits.
QTEST_GUILESS_MAIN(TestSimulator)
#include "tst_simulator.moc"
