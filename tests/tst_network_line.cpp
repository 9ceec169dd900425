// SPDX-License-Identifier: GPL-3.0-or-later
// Controllers on the network: the console on RFC 2217 and raw TCP lines, through the real ser2net
// in front of a pseudo-terminal and through the simulator's own listener, all on the loopback:
// every command's bytes, the line settings, 0xFF both ways, refusals, loss and return.
#include "com_port_peer.h"
#include "command_handlers.h"
#include "hardware_device.h"
#include "log_lines.h"
#include "network_server.h"
#include "process_figures.h"
#include "pty_peer.h"
#include "pty_server.h"
#include "reason_text.h"
#include "recording_window.h"
#include "replay_log.h"
#include "ser2net.h"
#include "telnet.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>

#include <chrono>
#include <memory>

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

using namespace drova;
using namespace drova::test;
using namespace std::string_literals;

namespace {

// How long a direct peer is given to deliver or take bytes, and how long stty is given to finish;
// also the wait for the ComPortPeer to see a frame.
constexpr int kPeerTimeoutMs = 2000;
// Generous: the machine may be busy with other builds.
constexpr int kNoticeTimeoutMs = 5000;
// The line is tried again at most every 5 s, and a try takes its connection and negotiation.
constexpr int kReturnTimeoutMs = 15000;
// The length of the watch for a wandering console's CPU use, and the margin added to
// kControlAnswerWaitMs before a test decides that no note is coming.
constexpr int kIdleWatchMs = 1000;
// A console that tries again without pause takes a whole core; a waiting one nearly none.
constexpr double kMaxShareOfCore = 0.2;
// Passed to the simulator's drop command as the length of the drop. It is longer than
// kIdleWatchMs, so the CPU watch in lossAndReturn can run while the line is still down.
constexpr int kDropMs = 1500;
// All values a byte can take. It also sizes the read chunk in readFrom, so one read takes at most
// 256 bytes.
constexpr int kAllByteValues = 256;

// Wrapped in do/while(false) so that the macro is one statement and can sit unbraced after an if,
// as the tests use it.
#define SKIP_WITHOUT_SER2NET() \
    do { \
        if (Ser2net::program().isEmpty()) \
            QSKIP("ser2net is not installed"); \
    } while (false)

// Which server stands between the console and the simulated controller. The two ser2net kinds need
// the ser2net program; the two simulator kinds need nothing outside the test.
enum class Server { Ser2netRfc2217, Ser2netRaw, SimulatorRfc2217, SimulatorRaw };
// How the server goes away: as a service is stopped, killed without a word, or (the
// simulator) its line dropped for a while.
enum class Going { Stopped, Killed, Dropped };

// True for the rows that need ser2net, a PtyServer and a Ser2net process.
bool throughSer2net(Server server)
{
    return server == Server::Ser2netRfc2217 || server == Server::Ser2netRaw;
}

// True for the rows whose console URL is RFC 2217; the others are raw TCP.
bool speaksRfc2217(Server server)
{
    return server == Server::Ser2netRfc2217 || server == Server::SimulatorRfc2217;
}

// Every simulator in this file, the replaying one included, starts from these options with
// lineRateBaud set to 0.
SimulatorOptions unpaced()
{
    SimulatorOptions options;
    options.lineRateBaud = 0;
    return options;
}

// The URL scheme follows from the protocol chosen here. Port 0 comes from
// NetworkedSimulator::start, and the port a server then reports is read back from its URL.
NetworkAddress loopback(bool rfc2217, uint16_t port)
{
    NetworkAddress address;
    address.protocol = rfc2217 ? NetworkAddress::Protocol::Rfc2217 : NetworkAddress::Protocol::Raw;
    address.host = QStringLiteral("127.0.0.1");
    address.port = port;
    return address;
}

// The simulated controller on the network: on a pseudo-terminal behind ser2net, or served on
// the network by the simulator itself. It can go away and come back on the same port.
class NetworkedSimulator
{
public:
    // Nothing starts here; start() must be called before url(), command(), goAway() or comeBack().
    explicit NetworkedSimulator(Server server, SimulatorOptions options = unpaced())
        : m_server(server)
        , m_options(std::move(options))
    {}

    // Before the servers, so that it outlives their threads, which write to it.
    LogLines log;
    // The reason the last start failed, taken from whichever server failed. listen() also copies
    // the network server's text on success.
    std::string error;

    // The ser2net route builds two pieces in order: the PtyServer gives a device path, and ser2net
    // is pointed at that path. The URL the console uses is then ser2net's, not the
    // pseudo-terminal's. The simulator route listens on its own.
    bool start()
    {
        if (throughSer2net(m_server)) {
            m_pty = std::make_unique<PtyServer>(m_options);
            m_pty->setLog(log.sink());
            // An empty path is how the PtyServer reports a failed start.
            const std::string path = m_pty->start();
            if (path.empty()) {
                error = m_pty->errorString();
                return false;
            }
            m_ser2net = std::make_unique<Ser2net>(
                path,
                m_server == Server::Ser2netRfc2217 ? Ser2net::Kind::Rfc2217 : Ser2net::Kind::Raw);
            if (!m_ser2net->start()) {
                error = m_ser2net->error();
                return false;
            }
            m_url = m_ser2net->url();
            return true;
        }
        // The listener is opened on port 0 and the chosen port is known only from the URL it
        // returns. comeBack parses that URL to listen on the same port again.
        return listen(0);
    }

    const std::string &url() const { return m_url; }
    // Sends a control line to whichever simulator runs, the pseudo-terminal one or the network
    // one.
    std::string command(std::string_view line)
    {
        return m_pty ? m_pty->command(line) : m_network->command(line);
    }

    // With ser2net, only Killed kills the process; Stopped and Dropped both stop it. The simulator
    // drops its line only for Dropped and stops its listener for Stopped or Killed. The
    // pseudo-terminal server stays up throughout, so the controller's state survives a ser2net
    // restart.
    void goAway(Going how)
    {
        if (m_ser2net) {
            if (how == Going::Killed)
                m_ser2net->kill();
            else
                m_ser2net->stop();
        } else if (how == Going::Dropped) {
            m_network->command("drop " + std::to_string(kDropMs));
        } else {
            m_network->stop();
        }
    }

    // ser2net is restarted on the same pseudo-terminal. A dropped simulator line needs nothing
    // here, since the drop was given a length. A stopped simulator is replaced by a new listener
    // on the port of the old URL, so the console's COM1 mapping reaches it again.
    bool comeBack(Going how)
    {
        if (m_ser2net)
            return m_ser2net->start();
        if (how == Going::Dropped)
            return true;
        std::string why;
        return listen(NetworkAddress::parse(m_url, why)->port);
    }

private:
    // Replaces any earlier NetworkServer, which is destroyed here. A new server gets the same
    // options and log, so the log spans the whole test across restarts.
    bool listen(uint16_t port)
    {
        m_network
            = std::make_unique<NetworkServer>(loopback(speaksRfc2217(m_server), port), m_options);
        m_network->setLog(log.sink());
        m_url = m_network->start();
        error = m_network->errorString();
        return !m_url.empty();
    }

    Server m_server;
    SimulatorOptions m_options;
    std::unique_ptr<PtyServer> m_pty;
    std::unique_ptr<Ser2net> m_ser2net;
    std::unique_ptr<NetworkServer> m_network;
    std::string m_url;
};

// The console as the programs build it, on COM1 mapped to `url`, with its notes and its wire
// log kept.
struct NetworkConsole
{
    // Every note the HardwareDevice reports, in order. The tests count them and read the first.
    std::vector<std::string> notes;
    SteadyClock clock;
    // The callback captures this, so notes land in this object's vector.
    HardwareDevice device{[this](const std::string &note) {
        notes.push_back(note);
    }};
    RecordingWindow window;
    // Members are built in declaration order, and the console takes the window, device and clock
    // declared above it. The spies below need the console already built.
    Console console{window, device, clock};
    CommandHandlers handlers{console};
    KeptWireLog wire;
    // One count per emission of each console signal. openFailure reads the arguments of the last
    // open failure.
    QSignalSpy lost{&console, &Console::deviceLost};
    QSignalSpy back{&console, &Console::deviceBack};
    QSignalSpy failedOpens{&console, &Console::openFailed};

    // The wire log is attached before the port opens, so the open is in it. The open runs inside
    // the constructor, and the tests read portOpen right after construction.
    explicit NetworkConsole(const std::string &path)
    {
        wire.log.attach(console);
        console.setDevicePath(kFirstPortNumber, path);
        console.OpenPort();
    }

    ConsoleState &state() { return console.state; }
    // The reason as stderr has it; the message box gives it in German.
    std::string openFailure() const
    {
        // Empty when no open failed, or when no box was shown for it.
        if (window.messageBoxes.empty() || failedOpens.isEmpty())
            return {};
        // The first argument of the last openFailed emission is the reason as text.
        const std::string reason = failedOpens.last().at(0).value<std::string>();
        // A box that shows something other than the German form of the reason makes the result
        // differ from the bare reason, so an exact QCOMPARE on the reason fails and shows it.
        return window.messageBoxes.back().details == germanReason(reason)
                   ? reason
                   : "not in German: " + reason;
    }
    // One command with a CR terminator, then the reply as left in the command buffer. This is
    // empty when nothing came back, as in telnetCommandsNeverReachTheReply.
    std::string exchange(std::string_view frame)
    {
        console.SendCommand(frame, Terminator::Cr);
        console.CollectReply();
        return std::string(console.buffers.commandBuffer.view());
    }
};

// Everything the device has for the test within `timeoutMs`, once `expected` bytes came.
std::string readFrom(SerialDevice &device, std::size_t expected, int timeoutMs)
{
    // Loops until `expected` bytes are in, the time is up, or a wait ends without bytes. A final
    // chunk of up to 256 bytes can carry it past `expected`, and the extra bytes are kept.
    std::string got;
    QElapsedTimer waited;
    waited.start();
    while (got.size() < expected && waited.elapsed() < timeoutMs) {
        // Each wait gets only what is left of the whole budget. A wait for 2000 ms with 1500 ms
        // already spent asks for 500.
        if (device.waitForBytes(timeoutMs - int(waited.elapsed())) != WaitResult::BytesArrived)
            break;
        char chunk[kAllByteValues];
        got.append(chunk, device.read(chunk, sizeof chunk));
    }
    return got;
}

// 256 bytes, 0x00 to 0xFF in order, so the last byte is 0xFF.
std::string everyByteValue()
{
    std::string bytes;
    for (int value = 0; value < kAllByteValues; ++value)
        bytes += static_cast<char>(value);
    return bytes;
}

// What the console showed and the controller received for every command of the window, one
// line a step; the simulator's frames without their times.
std::vector<std::string>
transcriptOfEveryCommand(CommandHandlers &handlers, RecordingWindow &window, const LogLines &log)
{
    // The buttons and timer the window has, pressed in this order. Going by the check in
    // everyCommandGoesOutAsOnAPseudoTerminal, the Button20 steps around the two Timer2 ticks are
    // the only ones allowed to send no frame.
    const char *const steps[] = {
        "Button1",  "Button4",  "Button12", "Button6",  "Button7",  "Button8",  "Button9",
        "Button10", "Button13", "Button15", "Button16", "Button17", "Button18", "Button19",
        "Button2",  "Button3",  "Button5",  "Button11", "Button14", "Button21", "Button22",
        "Button20", "Timer2",   "Timer2",   "Button20",
    };
    // Both edits are set once before any press, so every run of the transcript reads the same
    // values.
    window.edits["Edit13"] = "400";
    window.edits["Edit14"] = "-25";
    std::vector<std::string> transcript;
    // The index of the first log line not yet used, so each step gets only the frames logged since
    // the previous step.
    std::size_t seen = 0;
    for (const char *name : steps) {
        press(handlers, window, name);
        std::string line = std::string(name) + ": out " + window.panels[StatusPanel::Output]
                           + ", in " + window.panels[StatusPanel::Input] + ", received";
        const std::vector<std::string> lines = log.lines();
        for (; seen < lines.size(); ++seen) {
            const std::string &logged = lines[seen];
            // Only received frames count. Each is cut from its first space on, so a logged time
            // before that space drops out and the two runs can compare equal.
            if (logged.find(" rx ") != std::string::npos)
                line += logged.substr(logged.find(' '));
        }
        transcript.push_back(line);
    }
    return transcript;
}

// Reads one integer socket option of `fd`. The return value of getsockopt is not checked.
int socketOption(int fd, int level, int name)
{
    int value = -1;
    socklen_t size = sizeof value;
    ::getsockopt(fd, level, name, &value, &size);
    return value;
}

// The settings of a terminal as stty shows them, word by word.
QStringList stty(const std::string &path)
{
    // Passing -a prints every setting, and -F names the terminal. Splitting on spaces and
    // semicolons turns "speed 19200 baud;" into "speed", "19200" and "baud", and leaves flags such
    // as "-cstopb" as single words.
    QProcess process;
    process.start(QStringLiteral("stty"),
                  {QStringLiteral("-a"), QStringLiteral("-F"), QString::fromStdString(path)});
    process.waitForFinished(kPeerTimeoutMs);
    return QString::fromLocal8Bit(process.readAllStandardOutput())
        .split(QRegularExpression(QStringLiteral("[\\s;]+")), Qt::SkipEmptyParts);
}

} // namespace

// QFETCH and addColumn need these types registered with Qt's meta-type system.
Q_DECLARE_METATYPE(Server)
Q_DECLARE_METATYPE(Going)
Q_DECLARE_METATYPE(std::string)
Q_DECLARE_METATYPE(std::vector<std::string>)
Q_DECLARE_METATYPE(drova::test::ComPortPeer::Script)

class TestNetworkLine : public QObject
{
    Q_OBJECT

private slots:
    // QTest runs each test once for every row its _data function adds; tests without one run once.
    void everyCommandGoesOutAsOnAPseudoTerminal_data();
    void everyCommandGoesOutAsOnAPseudoTerminal();
    void everyByteValuePassesBothWays_data();
    void everyByteValuePassesBothWays();
    void simulatorDoubles0xFFBothWays();
    void telnetCommandsNeverReachTheReply();
    void ser2netAppliesTheLineSettings_data();
    void ser2netAppliesTheLineSettings();
    void refusedSettingsFailTheOpen_data();
    void refusedSettingsFailTheOpen();
    void unansweredModemLinesAreOneNote();
    void lossAndReturn_data();
    void lossAndReturn();
    void refusedAtTheOpenIsWatched_data();
    void refusedAtTheOpenIsWatched();
    void aSecondClientIsRefused_data();
    void aSecondClientIsRefused();
    void aNameThatDoesNotResolveFailsTheOpen();
    void framesGoOutAtOnceAndSilenceIsProbed();
};

namespace {

// One row per Server kind. The ser2net rows skip themselves where ser2net is missing.
void addServerRows()
{
    QTest::addColumn<Server>("server");
    QTest::newRow("ser2net, RFC 2217") << Server::Ser2netRfc2217;
    QTest::newRow("ser2net, raw") << Server::Ser2netRaw;
    QTest::newRow("simulator, RFC 2217") << Server::SimulatorRfc2217;
    QTest::newRow("simulator, raw") << Server::SimulatorRaw;
}

} // namespace

void TestNetworkLine::everyCommandGoesOutAsOnAPseudoTerminal_data()
{
    addServerRows();
}

// A reference transcript comes from the simulator on a bare pseudo-terminal. The same commands
// then go out through the networked server, and both runs must match step by step.
void TestNetworkLine::everyCommandGoesOutAsOnAPseudoTerminal()
{
    QFETCH(Server, server);
    if (throughSer2net(server))
        SKIP_WITHOUT_SER2NET();

    std::vector<std::string> direct;
    {
        LogLines log;
        PtyServer pty(unpaced());
        pty.setLog(log.sink());
        NetworkConsole f(pty.start());
        QCOMPARE(f.state().portOpen, 1);
        direct = transcriptOfEveryCommand(f.handlers, f.window, log);
    }

    NetworkedSimulator simulator(server);
    QVERIFY2(simulator.start(), simulator.error.c_str());
    NetworkConsole f(simulator.url());
    QCOMPARE(f.state().portOpen, 1);
    const std::vector<std::string> networked
        = transcriptOfEveryCommand(f.handlers, f.window, simulator.log);
    // Sizes first, so that a short transcript fails plainly instead of in the loop.
    QCOMPARE(networked.size(), direct.size());
    for (std::size_t step = 0; step < direct.size(); ++step)
        QCOMPARE(networked[step], direct[step]);
    // Every step but the switch of the continuous mode sent a frame that the controller took.
    for (const std::string &line : direct) {
        // Without this, two runs that both sent nothing would still compare equal.
        QVERIFY2(line.starts_with("Button20:") || line.find(" rx \"") != std::string::npos,
                 line.c_str());
    }
}

void TestNetworkLine::everyByteValuePassesBothWays_data()
{
    QTest::addColumn<Ser2net::Kind>("kind");
    QTest::newRow("RFC 2217") << Ser2net::Kind::Rfc2217;
    QTest::newRow("raw") << Ser2net::Kind::Raw;
}

// The bytes go both ways through ser2net to a bare pseudo-terminal peer. For RFC 2217, 0xFF is
// doubled on the wire and undoubled on arrival; for raw, the bytes pass unchanged. The peer must
// see exactly the console's bytes, and the console exactly the peer's.
void TestNetworkLine::everyByteValuePassesBothWays()
{
    SKIP_WITHOUT_SER2NET();
    QFETCH(Ser2net::Kind, kind);
    PtyPeer peer;
    Ser2net ser2net(peer.path(), kind);
    QVERIFY2(ser2net.start(), ser2net.error().c_str());
    NetworkConsole f(ser2net.url());
    QCOMPARE(f.state().portOpen, 1);

    // Twice, so that 0xFF also meets 0xFF.
    const std::string bytes = everyByteValue() + "\xFF\xFF"s + everyByteValue();
    std::string error;
    QVERIFY2(f.device.write(bytes, error), error.c_str());
    QCOMPARE(peer.receive(bytes.size(), kPeerTimeoutMs), bytes);
    peer.send(bytes);
    QCOMPARE(readFrom(f.device, bytes.size(), kPeerTimeoutMs), bytes);
}

// The replay records the frame "@V" plus one 0xFF as going out and a reply with two 0xFF bytes as
// coming in. The console must get both reply bytes undoubled, and the simulator must log the
// outgoing 0xFF once.
void TestNetworkLine::simulatorDoubles0xFFBothWays()
{
    // A recorded answer with 0xFF in it, so that the simulator sends one.
    const std::string recording = R"({"direction":"out","hex":"40 56 ff 0d"})"
                                  "\n"
                                  R"({"direction":"in","hex":"40 56 2c ff ff 0d"})"
                                  "\n"
                                  R"({"event":"exchange","wait_ms":0})"
                                  "\n";
    SimulatorOptions options = unpaced();
    std::string error;
    options.replay = ReplayLog::parse(recording, error);
    QVERIFY2(options.replay, error.c_str());
    // Only the RFC 2217 simulator is used, since the raw line does no doubling.
    NetworkedSimulator simulator(Server::SimulatorRfc2217, options);
    QVERIFY2(simulator.start(), simulator.error.c_str());
    NetworkConsole f(simulator.url());
    QCOMPARE(f.state().portOpen, 1);
    // The two 0xFF bytes of the reply went out as four on the wire and must arrive as two.
    QCOMPARE(f.exchange("@V\xFF"), "@V,\xFF\xFF\r"s);
    // The simulator logs the frame with a single <FF>, so its side undid the console's doubling.
    QVERIFY2(simulator.log.contains(R"( rx "@V<FF><CR>")"), simulator.log.all().c_str());
}

void TestNetworkLine::telnetCommandsNeverReachTheReply()
{
    // A default script answers every negotiation as asked, so the open succeeds.
    ComPortPeer peer({});
    QVERIFY(peer.isValid());
    NetworkConsole f(peer.url());
    QCOMPARE(f.state().portOpen, 1);
    using namespace telnet;
    // A reply with a NOP, a modem state notification, a request for an option and a doubled
    // 0xFF in it, cut where the commands are.
    peer.sendRaw("O" + std::string{'\xFF', '\xF1'} + "K");
    // The lone 0xFF at the end of this send is half of a doubled 0xFF. The console must hold it
    // until the next send completes it.
    peer.sendRaw(subnegotiation(kComPortOption, "\x6B\x30"s) + negotiation(kDo, 24) + "\xFF");
    peer.sendRaw("\xFF\r"s);
    // Only "OK", one 0xFF and CR reach the reader; every telnet command was taken out along the
    // way.
    QCOMPARE(readFrom(f.device, 4, kPeerTimeoutMs), "OK\xFF\r"s);
    // The peer sends no reply to "@B", and none of the telnet bytes that came earlier surface in
    // the reply buffer.
    QCOMPARE(f.exchange("@B"), ""s);
    // The peer's received text is compared to the frame alone.
    QTRY_COMPARE_WITH_TIMEOUT(peer.received(), "@B\r"s, kPeerTimeoutMs);
}

void TestNetworkLine::ser2netAppliesTheLineSettings_data()
{
    QTest::addColumn<Ser2net::Kind>("kind");
    QTest::addColumn<std::string>("configured");
    QTest::addColumn<std::vector<std::string>>("expected");
    // How many notes the console must give; 0 means none within the watch.
    QTest::addColumn<int>("notes");

    // The console's own, set over RFC 2217 whatever the server was configured with; DTR and RTS
    // cannot be set on a pseudo-terminal, which is one note. (A pseudo-terminal keeps 8 data
    // bits and no parity whatever it is asked, so speed and stop bits show what was set.)
    QTest::newRow("RFC 2217") << Ser2net::Kind::Rfc2217 << "9600n82"s
                              << std::vector<std::string>{"19200",
                                                          "cs8",
                                                          "-parenb",
                                                          "-cstopb",
                                                          "-crtscts",
                                                          "-ixon",
                                                          "-ixoff"}
                              << 1;
    // The server's, on a raw line: the console sends nothing to set them.
    QTest::newRow("raw") << Ser2net::Kind::Raw << "4800n82"s
                         << std::vector<std::string>{"4800", "cstopb"} << 0;
}

void TestNetworkLine::ser2netAppliesTheLineSettings()
{
    SKIP_WITHOUT_SER2NET();
    QFETCH(Ser2net::Kind, kind);
    QFETCH(std::string, configured);
    QFETCH(std::vector<std::string>, expected);
    QFETCH(int, notes);

    PtyPeer peer;
    // ser2net is configured with the row's settings, in the form ser2net takes them.
    Ser2net ser2net(peer.path(), kind, {configured});
    QVERIFY2(ser2net.start(), ser2net.error().c_str());
    NetworkConsole f(ser2net.url());
    QCOMPARE(f.state().portOpen, 1);
    // Read from the peer's side of the pseudo-terminal, which is the device ser2net set.
    const QStringList settings = stty(peer.path());
    for (const std::string &setting : expected) {
        QVERIFY2(settings.contains(QString::fromStdString(setting)),
                 qPrintable(QString::fromStdString(setting) + " in " + settings.join(' ')));
    }

    // A note is waited for when one is due. Otherwise the test waits out the control-answer window
    // plus a margin, so that a late note would be seen.
    if (notes > 0) {
        QTRY_COMPARE_WITH_TIMEOUT(int(f.notes.size()), notes, kNoticeTimeoutMs);
        QVERIFY2(f.notes.front().starts_with(ser2net.url() + ": "), f.notes.front().c_str());
        QVERIFY2(f.notes.front().find("DTR off, RTS off") != std::string::npos,
                 f.notes.front().c_str());
    } else {
        // kControlAnswerWaitMs is how long the console waits for answers to its control requests;
        // only after that could a note appear.
        QTest::qWait(kControlAnswerWaitMs + kIdleWatchMs);
        QVERIFY(f.notes.empty());
    }
}

// Each script lets the peer answer one setting with something other than what the console asked.
// The reason quotes the answered value or code.
void TestNetworkLine::refusedSettingsFailTheOpen_data()
{
    QTest::addColumn<ComPortPeer::Script>("script");
    QTest::addColumn<std::string>("reason");

    ComPortPeer::Script speed;
    speed.baudRate = 9600;
    QTest::newRow("speed") << speed << "the server refuses 19200 baud (it answers 9600)"s;
    ComPortPeer::Script dataBits;
    dataBits.dataSize = 7;
    QTest::newRow("data bits") << dataBits << "the server refuses 8 data bits (it answers 7)"s;
    ComPortPeer::Script parity;
    parity.parity = telnet::comport::kParityEven;
    QTest::newRow("parity") << parity << "the server refuses the parity (it answers code 3)"s;
    ComPortPeer::Script stopBits;
    stopBits.stopSize = telnet::comport::kStopTwo;
    QTest::newRow("stop bits") << stopBits
                               << "the server refuses the stop bits (it answers code 2)"s;
    ComPortPeer::Script noComPort;
    noComPort.offerComPort = false;
    QTest::newRow("no COM-PORT-OPTION")
        << noComPort << "the server does not offer RFC 2217 (a raw line is tcp://)"s;
}

// A refused setting fails the open outright. There is one message box, the reason is prefixed with
// the URL, and no frame is sent.
void TestNetworkLine::refusedSettingsFailTheOpen()
{
    QFETCH(ComPortPeer::Script, script);
    QFETCH(std::string, reason);

    ComPortPeer peer(script);
    QVERIFY(peer.isValid());
    NetworkConsole f(peer.url());
    QCOMPARE(f.state().portOpen, 0);
    QCOMPARE(f.window.messageBoxes.size(), std::size_t{1});
    QCOMPARE(f.openFailure(), peer.url() + ": " + reason);
    // A server that answers is there: nothing to wait for.
    QVERIFY(!f.console.isAwaitingDevice());
    // Nothing of the console's commands reached the peer before the open was given up.
    QCOMPARE(peer.received(), ""s);
}

// With answerControls off, the peer leaves the requests for no flow control, DTR and RTS
// unanswered. The console must carry on and tell of it once, as a note, after the wait.
void TestNetworkLine::unansweredModemLinesAreOneNote()
{
    ComPortPeer::Script script;
    script.answerControls = false;
    ComPortPeer peer(script);
    QVERIFY(peer.isValid());
    NetworkConsole f(peer.url());
    QCOMPARE(f.state().portOpen, 1);
    // The note comes only after the wait, not during the open.
    QVERIFY(f.notes.empty());
    QTRY_COMPARE_WITH_TIMEOUT(f.notes.size(), std::size_t{1}, kNoticeTimeoutMs);
    QCOMPARE(f.notes.front(),
             peer.url()
                 + ": the server has not acknowledged no flow control, DTR off, RTS off within "
                   "1000 ms (a pseudo-terminal behind it has no modem lines); the line is used "
                   "as it is");
    // Opened again, the same line is not told of again.
    f.console.OpenPort();
    QCOMPARE(f.state().portOpen, 1);
    QTest::qWait(kControlAnswerWaitMs + kIdleWatchMs);
    QCOMPARE(f.notes.size(), std::size_t{1});

    // A server that answers them gives no note.
    ComPortPeer answering({});
    NetworkConsole g(answering.url());
    QCOMPARE(g.state().portOpen, 1);
    QTest::qWait(kControlAnswerWaitMs + kIdleWatchMs);
    QVERIFY(g.notes.empty());
}

// Each Server kind appears once, and each way of going at least once.
void TestNetworkLine::lossAndReturn_data()
{
    QTest::addColumn<Server>("server");
    QTest::addColumn<Going>("how");
    QTest::newRow("ser2net, RFC 2217, stopped") << Server::Ser2netRfc2217 << Going::Stopped;
    QTest::newRow("ser2net, raw, killed") << Server::Ser2netRaw << Going::Killed;
    QTest::newRow("simulator, RFC 2217, line dropped")
        << Server::SimulatorRfc2217 << Going::Dropped;
    QTest::newRow("simulator, raw, stopped") << Server::SimulatorRaw << Going::Stopped;
}

// Loss must be noticed without a command being sent, the retries must stay idle, and the return
// must happen by itself. Exactly one lost and one back signal are allowed, and the line's first
// exchange after the return must still work.
void TestNetworkLine::lossAndReturn()
{
    QFETCH(Server, server);
    QFETCH(Going, how);
    if (throughSer2net(server))
        SKIP_WITHOUT_SER2NET();

    NetworkedSimulator simulator(server);
    QVERIFY2(simulator.start(), simulator.error.c_str());
    NetworkConsole f(simulator.url());
    QCOMPARE(f.state().portOpen, 1);
    QCOMPARE(f.exchange("@V"), "@V,SIM-1.0\r"s);

    simulator.goAway(how);
    // Noticed by the event loop, with nobody asking.
    QTRY_COMPARE_WITH_TIMEOUT(f.state().portOpen, 0, kNoticeTimeoutMs);
    QCOMPARE(f.lost.count(), 1);
    QCOMPARE(f.wire.count("device lost"), 1);
    QCOMPARE(f.window.panels[StatusPanel::Port], "COM 1 getrennt"s);
    QVERIFY(f.console.isAwaitingDevice());
    QVERIFY(f.window.messageBoxes.empty());

    // Gone: the console tries again now and then, without spinning.
    const double cpuBefore = processCpuSeconds();
    QElapsedTimer wall;
    wall.start();
    QTest::qWait(kIdleWatchMs);
    const double cpu = processCpuSeconds() - cpuBefore;
    QVERIFY2(cpu < kMaxShareOfCore * double(wall.elapsed()) / 1000.0,
             qPrintable(QStringLiteral("cpu %1 s over %2 ms").arg(cpu).arg(wall.elapsed())));
    // Still closed after the watch, so the drop or stop outlasted it.
    QCOMPARE(f.state().portOpen, 0);

    // Counted before the return, so any frame sent by the reopen would raise the count.
    const int framesBefore = simulator.log.count(" rx ");
    // For a drop this returns at once, and the line comes back when the drop's 1500 ms are over.
    QVERIFY2(simulator.comeBack(how), simulator.error.c_str());
    QTRY_COMPARE_WITH_TIMEOUT(f.state().portOpen, 1, kReturnTimeoutMs);
    QCOMPARE(f.back.count(), 1);
    QCOMPARE(f.lost.count(), 1);
    QCOMPARE(f.wire.count("device back"), 1);
    QCOMPARE(f.window.panels[StatusPanel::Port], "COM 1"s);
    QVERIFY(!f.console.isAwaitingDevice());
    // Nothing was sent on the reopen.
    QTest::qWait(100);
    QCOMPARE(simulator.log.count(" rx "), framesBefore);
    QCOMPARE(f.exchange("@V"), "@V,SIM-1.0\r"s);
}

void TestNetworkLine::refusedAtTheOpenIsWatched_data()
{
    QTest::addColumn<bool>("rfc2217");
    QTest::newRow("RFC 2217") << true;
    QTest::newRow("raw") << false;
}

// A free loopback port with nobody on it makes the open fail with connection refused. The console
// must then keep trying as for a lost line, and connect once a server listens there.
void TestNetworkLine::refusedAtTheOpenIsWatched()
{
    QFETCH(bool, rfc2217);
    const NetworkAddress address = loopback(rfc2217, freeLoopbackPort());
    NetworkConsole f(address.url());
    QCOMPARE(f.state().portOpen, 0);
    // The failed open is told as always, and the line is waited for as a lost one is.
    QCOMPARE(f.window.messageBoxes.size(), std::size_t{1});
    QCOMPARE(f.openFailure(),
             address.url() + ": connection refused (is the server running, and the port right?)");
    QCOMPARE(f.window.panels[StatusPanel::Port], "COM 1 getrennt"s);
    QVERIFY(f.console.isAwaitingDevice());
    // The line was never open, so it was never lost: the deviceLost count stays 0 even though the
    // console waits.
    QCOMPARE(f.lost.count(), 0);

    LogLines log;
    NetworkServer server(address, unpaced());
    server.setLog(log.sink());
    // The server gets the very port the console keeps trying.
    QCOMPARE(server.start(), address.url());
    QTRY_COMPARE_WITH_TIMEOUT(f.state().portOpen, 1, kReturnTimeoutMs);
    QCOMPARE(f.window.panels[StatusPanel::Port], "COM 1"s);
    QCOMPARE(f.back.count(), 1);
    // Still the one box from the failed open; the return shows none.
    QCOMPARE(f.window.messageBoxes.size(), std::size_t{1});
    QTest::qWait(100);
    QCOMPARE(log.count(" rx "), 0);
    QCOMPARE(f.exchange("@V"), "@V,SIM-1.0\r"s);
}

void TestNetworkLine::aSecondClientIsRefused_data()
{
    addServerRows();
}

// The first console holds the line. A second one to the same URL must be turned away with the
// server's words, must not wait for the line, and must leave the first one working.
void TestNetworkLine::aSecondClientIsRefused()
{
    QFETCH(Server, server);
    if (throughSer2net(server))
        SKIP_WITHOUT_SER2NET();

    NetworkedSimulator simulator(server);
    QVERIFY2(simulator.start(), simulator.error.c_str());
    NetworkConsole first(simulator.url());
    QCOMPARE(first.state().portOpen, 1);

    NetworkConsole second(simulator.url());
    QCOMPARE(second.state().portOpen, 0);
    // ser2net and the simulator word the refusal differently. The console passes it on in
    // parentheses after its own reason.
    const std::string words = throughSer2net(server) ? "(\"Port already in use\")"
                                                     : "(\"drova-sim: the line is in use by "
                                                       "another client\")";
    QVERIFY2(
        second.openFailure().starts_with(simulator.url() + ": the server closed the connection"),
        second.openFailure().c_str());
    QVERIFY2(second.openFailure().ends_with(words), second.openFailure().c_str());
    // Held by another client, the line is not taken when it comes free.
    QVERIFY(!second.console.isAwaitingDevice());
    // Only the simulator's log is in this process; ser2net runs as its own program.
    if (!throughSer2net(server))
        QTRY_VERIFY_WITH_TIMEOUT(simulator.log.contains("refused: one client at a time"),
                                 kNoticeTimeoutMs);

    QCOMPARE(first.exchange("@V"), "@V,SIM-1.0\r"s);
    // The refused second client did not disturb the first, which was never lost.
    QCOMPARE(first.lost.count(), 0);
}

void TestNetworkLine::aNameThatDoesNotResolveFailsTheOpen()
{
    // The .invalid domain is reserved and never resolves. The failure is told, and the port panel
    // reads "aus" rather than "getrennt" because nothing is waited for.
    NetworkConsole f("tcp://no-such-host.invalid:4000");
    QCOMPARE(f.state().portOpen, 0);
    QCOMPARE(f.openFailure(),
             "tcp://no-such-host.invalid:4000: no such host (no-such-host.invalid does not "
             "resolve)"s);
    QVERIFY(!f.console.isAwaitingDevice());
    QCOMPARE(f.window.panels[StatusPanel::Port], "COM 1 aus"s);
}

// The console's socket must send small frames at once, with Nagle's delay off, and must probe a
// silent peer with keepalives. The idle time and the user timeout must match the console's
// constants, the latter in milliseconds.
void TestNetworkLine::framesGoOutAtOnceAndSilenceIsProbed()
{
    NetworkedSimulator simulator(Server::SimulatorRaw);
    QVERIFY2(simulator.start(), simulator.error.c_str());
    NetworkConsole f(simulator.url());
    QCOMPARE(f.state().portOpen, 1);
    // getsockopt takes a plain int descriptor.
    const auto fd = static_cast<int>(f.device.network().socketDescriptor());
    QCOMPARE(socketOption(fd, IPPROTO_TCP, TCP_NODELAY), 1);
    QCOMPARE(socketOption(fd, SOL_SOCKET, SO_KEEPALIVE), 1);
    QCOMPARE(socketOption(fd, IPPROTO_TCP, TCP_KEEPIDLE), kKeepAliveIdleSeconds);
    QCOMPARE(socketOption(fd, IPPROTO_TCP, TCP_USER_TIMEOUT), kKeepAliveLimitSeconds * 1000);
}

// Runs the tests with a QCoreApplication and no GUI. The moc file is included because the Q_OBJECT
// class is declared in this .cpp.
QTEST_GUILESS_MAIN(TestNetworkLine)
#include "tst_network_line.moc"
