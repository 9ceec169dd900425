// SPDX-License-Identifier: GPL-3.0-or-later
// The console's exchange with the simulated controller in-process, on one fake clock: what
// --simulate runs on where there are no pseudo-terminals, checked on every platform.
#include "console.h"
#include "recording_window.h"
#include "replay_log.h"
#include "scripted_device.h"
#include "simulated_device.h"
#include "simulation.h"
#include "stepped_simulation.h"

#include <QTest>

using namespace drova;
using namespace drova::test;
using namespace std::string_literals;

namespace {

// The wait, on the fake clock, that the console's CollectReply is expected to spend before it
// gives up on a reply that no CR ends. The rows ending in ReplyEnd::Silence expect exactly this
// many milliseconds, whether the device said nothing or left off the CR.
constexpr int64_t kSilenceMs = 3000;

// Adds exchange helpers to SteppedSimulation. The tests use its console, clock and device members
// directly: the console talks to the simulated controller in-process, and every wait is a whole
// number of fake milliseconds.
struct Fixture : SteppedSimulation
{
    // Hands the options unchanged to the simulated controller, so each test row picks its own
    // memory size, delay or fault.
    explicit Fixture(SimulatorOptions options)
        : SteppedSimulation(options)
    {}

    // Sends a command, waits for its reply and says how long the wait took.
    int64_t exchange(std::string_view command, Terminator terminator)
    {
        // The command goes out before the clock is read, so the measured wait covers only the
        // collection of the reply.
        console.SendCommand(command, terminator);
        // Example: with answerDelayMs = 250 the reply is due 250 ms after the send, so
        // CollectReply advances the fake clock by 250 and this returns 250. An immediate answer
        // returns 0.
        const int64_t started = clock.now;
        console.CollectReply();
        return clock.now - started;
    }
    // Whatever the last CollectReply or acknowledgment left in the command buffer, copied so that
    // it can be compared after the next exchange.
    std::string reply() const { return std::string(console.buffers.commandBuffer.view()); }
};

// Default options except for the number of vectors the controller's memory holds.
SimulatorOptions withMemory(int entries)
{
    // Starts from the defaults, so the rate and faults stay at their power-on settings.
    SimulatorOptions options;
    options.memoryEntries = entries;
    return options;
}

} // namespace

// QFETCH and the data columns need these types known to Qt's meta-type system.
Q_DECLARE_METATYPE(SimulatorOptions)
Q_DECLARE_METATYPE(std::string)
Q_DECLARE_METATYPE(Terminator)
Q_DECLARE_METATYPE(ReplyEnd)

class TestSimulatedDevice : public QObject
{
    Q_OBJECT

private slots:
    // Table of single exchanges: one command with its terminator, the exact reply, how the console
    // saw the reply end, and the fake milliseconds it waited.
    void exchange_data();
    void exchange();
    // A vector refused on a full memory, then a reply the console never asked for: the 0x02 the
    // controller sends once its one stored move has run.
    void memoryRunsEmptyDuringAWait();
    // Only port 1 is taken over by the simulator. Port 2 stays on the hardware device, and
    // switching between the two must not disturb either one.
    void simulationKeepsTheOtherPortsOnTheHardware();
    // Fault switches given to the in-process device and to the Simulation that wraps it, including
    // those that cannot work without a real line.
    void faultSwitchesActInProcess();
    // A replay log must start again from its first exchange each time the port is closed and
    // reopened, and also on a rewind switch.
    void replayStartsAgainForEachConnection();
};

// Every row is run by exchange() on a fresh Fixture, so rows share no controller state.
void TestSimulatedDevice::exchange_data()
{
    QTest::addColumn<SimulatorOptions>("options");
    QTest::addColumn<std::string>("command");
    QTest::addColumn<Terminator>("terminator");
    QTest::addColumn<std::string>("reply");
    QTest::addColumn<ReplyEnd>("end");
    QTest::addColumn<int64_t>("waitedMs");

    // One option set per fault; the other rows use the defaults, or withMemory for the one that
    // fills the memory.
    SimulatorOptions late;
    late.answerDelayMs = 250;
    SimulatorOptions silent;
    silent.silent = true;
    SimulatorOptions withoutCr;
    withoutCr.withoutCr = true;

    // The default controller answers a status query at once, with a CR, so the wait is 0 ms.
    QTest::newRow("status") << SimulatorOptions{} << "@X"s << Terminator::Cr << "@X000000\r"s
                            << ReplyEnd::CarriageReturn << int64_t{0};
    QTest::newRow("vector") << SimulatorOptions{} << "L1,x400,y400,z400"s << Terminator::Eof
                            << "OK\r"s << ReplyEnd::CarriageReturn << int64_t{0};
    // With a one-entry memory, the first vector fills it, so its acknowledgment carries 0x03
    // before the CR. The reply still ends normally, after 0 ms.
    QTest::newRow("the vector that fills the memory")
        << withMemory(1) << "L1,x4"s << Terminator::Eof << "OK\x03\r"s << ReplyEnd::CarriageReturn
        << int64_t{0};
    // Anything the controller does not know is answered with ERR, still at once.
    QTest::newRow("unknown command") << SimulatorOptions{} << "?"s << Terminator::Cr << "ERR\r"s
                                     << ReplyEnd::CarriageReturn << int64_t{0};
    // The reply is right but held back by the 250 ms answer delay, so the wait reads 250.
    QTest::newRow("late answer") << late << "@V"s << Terminator::Cr << "@V,SIM-1.0\r"s
                                 << ReplyEnd::CarriageReturn << int64_t{250};
    // Nothing comes back, so the reply buffer stays empty and the console waits the full
    // kSilenceMs.
    QTest::newRow("silent") << silent << "@V"s << Terminator::Cr << ""s << ReplyEnd::Silence
                            << kSilenceMs;
    // The reply text arrives but no CR follows it, so only silence ends the collection: a full
    // kSilenceMs, with the text kept.
    QTest::newRow("without CR") << withoutCr << "@V"s << Terminator::Cr << "@V,SIM-1.0"s
                                << ReplyEnd::Silence << kSilenceMs;
}

// Checks the port is open, then compares the wait, the reply bytes and the way the reply ended, in
// that order.
void TestSimulatedDevice::exchange()
{
    QFETCH(SimulatorOptions, options);
    QFETCH(std::string, command);
    QFETCH(Terminator, terminator);
    QFETCH(std::string, reply);
    QFETCH(ReplyEnd, end);
    QFETCH(int64_t, waitedMs);

    Fixture f(options);
    // portOpen is an int flag here; 1 means the console opened the simulated port during fixture
    // setup.
    QCOMPARE(f.console.state.portOpen, 1);
    QCOMPARE(f.exchange(command, terminator), waitedMs);
    QCOMPARE(f.reply(), reply);
    QCOMPARE(f.console.lastReplyEnd(), end);
}

void TestSimulatedDevice::memoryRunsEmptyDuringAWait()
{
    // Four moves a second: the one entry is done, and reported empty, 250 ms later.
    Fixture f(withMemory(1));
    // The first vector fills the one-entry memory (OK with 0x03), as in the table above.
    f.exchange("L1,x4", Terminator::Eof);
    QCOMPARE(f.reply(), "OK\x03\r"s);
    // Refused at once on the full memory: ERR, with 0x03 still reporting the state, and no wait.
    QCOMPARE(f.exchange("L1,x4", Terminator::Eof), int64_t{0});
    QCOMPARE(f.reply(), "ERR\x03\r"s);

    // Nothing is sent before this collection; it picks up the controller's own 0x02 when the
    // stored move ends.
    const int64_t started = f.clock.now;
    f.console.CollectReply();
    QCOMPARE(f.reply(), "\x02\r"s);
    // The wait is the move's time from the start, 250 ms, because the refused vector took no time.
    QCOMPARE(f.clock.now - started, int64_t{250});
    // Only the accepted x4 moved the axis; the refused one added nothing, so X is 4 and not 8.
    QCOMPARE(f.device.controller().position(Axis::X), int64_t{4});
}

void TestSimulatedDevice::simulationKeepsTheOtherPortsOnTheHardware()
{
    FakeClock clock;
    ScriptedDevice hardware(clock);
    Simulation simulation(SimulatorOptions{}, hardware, Simulation::Kind::InProcess);
    RecordingWindow window;
    Console console(window, simulation.device(), clock);
    PortDirectory ports;
    // Set before start(), so that the simulation's own entry for the first port is added beside it
    // and not over it.
    ports.setDevicePath(2, "/dev/fake2");
    std::string error;
    // The error string explains a failed start in the test output.
    QVERIFY2(simulation.start(ports, error), error.c_str());
    console.setPortDirectory(ports);
    QVERIFY(simulation.simulatedDevice());

    // With no port number set, the console opens the simulated port. The version reply comes from
    // the simulator and nothing is written to the hardware.
    console.OpenPort();
    QCOMPARE(console.state.portOpen, 1);
    console.SendCommand("@V", Terminator::Cr);
    console.CollectReply();
    QCOMPARE(std::string(console.buffers.commandBuffer.view()), "@V,SIM-1.0\r"s);
    QVERIFY(hardware.written.empty());

    // Port 2 opens the hardware device at the path set above, and the command bytes go there, CR
    // included.
    console.state.portNumber = 2;
    console.OpenPort();
    QCOMPARE(console.state.portOpen, 1);
    QCOMPARE(hardware.openPath, "/dev/fake2"s);
    console.SendCommand("@V", Terminator::Cr);
    QCOMPARE(hardware.written, "@V\r"s);

    // Back on port 1: the hardware device is closed again and no message box reported any trouble.
    console.state.portNumber = 1;
    console.OpenPort();
    QCOMPARE(console.state.portOpen, 1);
    QVERIFY(!hardware.isOpen());
    QVERIFY(window.messageBoxes.empty());
}

void TestSimulatedDevice::faultSwitchesActInProcess()
{
    // Default options; each switch below is given through the device's command() and takes effect
    // on the next exchange.
    Fixture f{SimulatorOptions{}};
    // An empty answer means the switch was taken.
    QCOMPARE(f.device.command("refuse on"), ""s);
    // With refuse on, a valid vector is answered ERR without any memory byte.
    f.exchange("L1,x4", Terminator::Eof);
    QCOMPARE(f.reply(), "ERR\r"s);
    // 5000 ms of silence outlasts the console's 3000 ms wait, so the exchange times out after
    // exactly kSilenceMs with nothing collected.
    QCOMPARE(f.device.command("silent 5000"), ""s);
    QCOMPARE(f.exchange("@V", Terminator::Cr), kSilenceMs);
    QCOMPARE(f.reply(), ""s);
    // Only a real line can drop; a wrong line is refused with the switch's own reason.
    QCOMPARE(f.device.command("drop 100"), "drop: not supported in-process"s);
    // An unknown switch word is refused with some reason; its text is not checked.
    QVERIFY(!f.device.command("louder").empty());

    // The simulation hands a switch to its running controller, and says when none runs.
    FakeClock clock;
    ScriptedDevice hardware(clock);
    Simulation simulation(SimulatorOptions{}, hardware, Simulation::Kind::InProcess);
    // Before start() there is no controller to hand the switch to, so even a valid switch is
    // refused.
    QVERIFY(!simulation.command("garble").empty());
    PortDirectory ports;
    std::string error;
    // An empty port directory is enough for an in-process start.
    QVERIFY2(simulation.start(ports, error), error.c_str());
    QCOMPARE(simulation.command("garble"), ""s);
    // The Simulation passes on the device's own refusal word for word.
    QCOMPARE(simulation.command("drop 100"), "drop: not supported in-process"s);
}

void TestSimulatedDevice::replayStartsAgainForEachConnection()
{
    std::string error;
    SimulatorOptions options;
    // A replay of two exchanges of the same command, answered first 1 and then 2, each with a CR.
    options.replay = ReplayLog::parse(R"({"direction":"out","hex":"40 56 0d"})"
                                      "\n"
                                      R"({"direction":"in","hex":"31 0d"})"
                                      "\n"
                                      R"({"event":"exchange","wait_ms":0})"
                                      "\n"
                                      R"({"direction":"out","hex":"40 56 0d"})"
                                      "\n"
                                      R"({"direction":"in","hex":"32 0d"})"
                                      "\n"
                                      R"({"event":"exchange","wait_ms":0})"
                                      "\n",
                                      error);
    // A null log means the parse failed; error says why.
    QVERIFY2(options.replay, error.c_str());
    Fixture f{options};
    // Two rounds prove that a close and reopen starts the log again, not just the first open.
    for (int connection = 0; connection < 2; ++connection) {
        f.exchange("@V", Terminator::Cr);
        QCOMPARE(f.reply(), "1\r"s);
        f.exchange("@V", Terminator::Cr);
        QCOMPARE(f.reply(), "2\r"s);
        // The rewind switch restarts the log within a connection, so the next reply is the first
        // one again.
        QCOMPARE(f.device.command("rewind"), ""s);
        f.exchange("@V", Terminator::Cr);
        QCOMPARE(f.reply(), "1\r"s);
        // Closing and opening the port counts as a new connection, so the next round starts from
        // the top of the log.
        f.console.ClosePort();
        f.console.OpenPort();
    }
}

// No application object is created: the whole exchange runs on the fake clock with no event loop.
QTEST_APPLESS_MAIN(TestSimulatedDevice)
#include "tst_simulated_device.moc"
