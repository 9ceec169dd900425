// drova-sim: a simulated DROVA controller on a pseudo-terminal or over TCP, for trying the
// console without the hardware. Prints where to reach it, then serves until SIGINT or SIGTERM,
// and takes fault switches as lines on its standard input.
#include "exit_codes.h"
#include "fault_switches.h"
#include "network_server.h"
#include "pty_server.h"
#include "simulator_options.h"

#include <QCommandLineParser>

#include <algorithm>
#include <array>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include <poll.h>
#include <pthread.h>
#include <unistd.h>

using namespace drova;

namespace {

constexpr std::string_view kProgram = "drova-sim";
constexpr OptionSpec kLogOption{"log", {}, "write every frame and reply, timestamped, to stderr"};
constexpr OptionSpec kListenOption{
    "listen", "URL", "serve over TCP instead (rfc2217://ADDRESS:PORT or tcp://ADDRESS:PORT)"};
constexpr OptionSpec kHelpOption{"help", {}, "show this help and exit"};
constexpr OptionSpec kVersionOption{"version", {}, "show the version and exit"};
// Help lists these options first, then the simulator's own, then kEndOptions last.
constexpr std::array kProgramOptions{kLogOption, kListenOption};
constexpr std::array kEndOptions{kHelpOption, kVersionOption};
// Where --listen binds when the URL names no address: only this machine can connect.
constexpr std::string_view kLoopbackAddress = "127.0.0.1";

// The parsed command line; `listen` is set only by --listen, and without it the pseudo-terminal
// server runs.
struct Arguments
{
    SimulatorOptions simulator;
    bool log = false;
    std::optional<NetworkAddress> listen;
    bool help = false;
    bool version = false;
};

// "SCHEME://:PORT" binds to the loopback address; any other address is taken as written.
std::optional<NetworkAddress> listenAddress(std::string text, std::string &error)
{
    constexpr std::string_view kSeparator = "://";
    const std::size_t separator = text.find(kSeparator);
    const std::size_t host = separator + kSeparator.size();
    if (separator != std::string::npos && text.compare(host, 1, ":") == 0)
        text.insert(host, kLoopbackAddress);
    auto address = NetworkAddress::parse(text, error, true);
    // The parse error is prefixed with the option, as "--listen: ...".
    if (!address)
        error = "--" + std::string(kListenOption.name) + ": " + error;
    return address;
}

std::string usage()
{
    std::string text = "Usage: " + std::string(kProgram)
                       + " [options]\nServes a simulated DROVA controller on a pseudo-terminal "
                         "and prints its device path,\nor over TCP (--listen) and prints its "
                         "URL.\n"
                       + optionsHelp(kProgramOptions) + optionsHelp(simulatorOptionSpecs())
                       + optionsHelp(kEndOptions);
    // Text appended after the generated option help explains how --listen binds.
    text += "\n--listen serves one client at a time. rfc2217://:4000 (no address) binds "
            "127.0.0.1, so that only this\nmachine connects; any other address is bound only "
            "as written, 0.0.0.0 for every interface.\nPort 0 takes a free port; the URL "
            "printed names it.\n";
    text += "\nFault switches, one a line on standard input while it serves (\"help\" lists "
            "them):\n";
    for (const FaultSwitchSpec &faultSwitch : faultSwitchSpecs()) {
        std::string head = "  " + std::string(faultSwitch.name);
        if (!faultSwitch.valueName.empty())
            head += ' ' + std::string(faultSwitch.valueName);
        // Pads the name to kHelpColumn with at least two blanks, so a long name still stays apart
        // from its description.
        head.resize(std::max(head.size() + 2, kHelpColumn), ' ');
        text += head + std::string(faultSwitch.description) + '\n';
    }
    return text;
}

// Reads the command line; nullopt with `error` set when it is wrong, and `usageHelps` when the
// usage should follow the error.
std::optional<Arguments> parseArguments(int argc, char **argv, std::string &error, bool &usageHelps)
{
    // Usage follows an error unless a simulator option fails for a reason other than a wrong
    // value.
    usageHelps = true;
    QCommandLineParser parser;
    addOptions(parser, kProgramOptions);
    addSimulatorOptions(parser);
    addOptions(parser, kEndOptions);
    QStringList list;
    // argv[0] is skipped; arguments are decoded with the local 8-bit encoding.
    for (int i = 1; i < argc; ++i)
        list.append(QString::fromLocal8Bit(argv[i]));
    if (const auto wrong = parseOptions(parser, list)) {
        error = *wrong;
        return std::nullopt;
    }

    Arguments arguments;
    arguments.log = parser.isSet(toQString(kLogOption.name));
    arguments.help = parser.isSet(toQString(kHelpOption.name));
    arguments.version = parser.isSet(toQString(kVersionOption.name));
    // --help and --version return before the simulator options are checked, so they work even
    // beside wrong values.
    if (arguments.help || arguments.version)
        return arguments;
    OptionFailure failure = OptionFailure::WrongValue;
    if (!readSimulatorOptions(parser, arguments.simulator, error, &failure)) {
        usageHelps = failure == OptionFailure::WrongValue;
        return std::nullopt;
    }
    // With --listen given more than once, the last one counts.
    const QStringList listen = occurrences(parser, kListenOption);
    if (!listen.isEmpty()) {
        arguments.listen = listenAddress(listen.back().toStdString(), error);
        if (!arguments.listen)
            return std::nullopt;
        // --link and --listen exclude each other; this is checked only once --listen is known.
        if (!arguments.simulator.linkPath.empty()) {
            error = "--link publishes a pseudo-terminal; --listen serves none";
            return std::nullopt;
        }
    }
    return arguments;
}

void say(const std::string &line)
{
    const std::string text = std::string(kProgram) + ": " + line + '\n';
    // One fwrite call per line.
    std::fwrite(text.data(), 1, text.size(), stderr);
}

// One line of standard input: a switch, "help", or nothing.
void takeLine(LineServer &server, std::string line)
{
    // Trailing CR, blanks and tabs are cut, so lines typed on a CRLF terminal match the switch
    // names.
    while (!line.empty() && (line.back() == '\r' || line.back() == ' ' || line.back() == '\t'))
        line.pop_back();
    if (line.find_first_not_of(" \t") == std::string::npos)
        return;
    if (line == "help") {
        for (const FaultSwitchSpec &faultSwitch : faultSwitchSpecs()) {
            say("switch " + std::string(faultSwitch.name) + ' ' + std::string(faultSwitch.valueName)
                + ": " + std::string(faultSwitch.description));
        }
        return;
    }
    // An empty answer from the server means the switch was taken.
    const std::string error = server.command(line);
    say(error.empty() ? "switched: " + line : error);
}

// Ends when it is told to by the pipe `stop`. Standard input that ends (or is not there) is
// left alone, so that the program can serve in the background.
void takeSwitches(LineServer &server, int stop)
{
    // Bytes are read in chunks; a line split across two reads is joined because `line` persists
    // across the loop.
    constexpr std::size_t kChunk = 512;
    // A line longer than this is no switch; it is refused without being held.
    constexpr std::size_t kLongestLine = 256;
    std::string line;
    bool inputOpen = true;
    for (;;) {
        // Once standard input has ended its descriptor becomes -1, which poll() ignores, so only
        // the stop pipe is waited on.
        pollfd fds[] = {{stop, POLLIN, 0}, {inputOpen ? STDIN_FILENO : -1, POLLIN, 0}};
        // A signal interrupting poll() retries it; any other failure ends the thread.
        if (::poll(fds, std::size(fds), -1) < 0) {
            if (errno == EINTR)
                continue;
            return;
        }
        // Any event on the stop pipe, data or hang-up, ends the loop.
        if (fds[0].revents != 0)
            return;
        if (fds[1].revents == 0)
            continue;
        char chunk[kChunk];
        const ssize_t count = ::read(STDIN_FILENO, chunk, sizeof chunk);
        // End of input or a read error only stops reading standard input; the switches thread
        // keeps waiting on the stop pipe.
        if (count <= 0) {
            if (count < 0 && errno == EINTR)
                continue;
            inputOpen = false;
            continue;
        }
        for (const char byte : std::string_view(chunk, static_cast<std::size_t>(count))) {
            if (byte != '\n') {
                // At most kLongestLine + 1 bytes are kept, enough for the overlong line to match
                // no switch, without growing with the input.
                if (line.size() <= kLongestLine)
                    line += byte;
                continue;
            }
            takeLine(server, line);
            line.clear();
        }
    }
}

} // namespace

int main(int argc, char **argv)
{
    std::string error;
    bool usageHelps = true;
    const std::optional<Arguments> arguments = parseArguments(argc, argv, error, usageHelps);
    // The usage text follows the error only when usageHelps says it helps.
    if (!arguments) {
        std::fprintf(stderr,
                     "%s: %s\n%s",
                     kProgram.data(),
                     error.c_str(),
                     usageHelps ? usage().c_str() : "");
        return kExitUsage;
    }
    if (arguments->help) {
        std::fputs(usage().c_str(), stdout);
        return 0;
    }
    if (arguments->version) {
        std::printf("%s %s\n", kProgram.data(), DROVA_VERSION);
        return 0;
    }
    for (const std::string &notice : simulatorNotices(arguments->simulator))
        say(notice);

    // The signals are taken by sigwait below; blocked before the server's thread starts, so
    // that this thread is the one that receives them.
    sigset_t endSignals;
    sigemptyset(&endSignals);
    sigaddset(&endSignals, SIGINT);
    sigaddset(&endSignals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &endSignals, nullptr);

    // TCP with --listen, otherwise a pseudo-terminal.
    std::unique_ptr<LineServer> served;
    if (arguments->listen)
        served = std::make_unique<NetworkServer>(*arguments->listen, arguments->simulator);
    else
        served = std::make_unique<PtyServer>(arguments->simulator);
    LineServer &server = *served;
    server.setNotices(say);
    if (arguments->log) {
        server.setLog([](const std::string &line) {
            const std::string text = line + '\n';
            std::fwrite(text.data(), 1, text.size(), stderr);
        });
    }
    // start() returns the device path or the URL; an empty one means the server did not start.
    const std::string path = server.start();
    if (path.empty()) {
        std::fprintf(stderr, "%s: %s\n", kProgram.data(), server.errorString().c_str());
        return kExitFailure;
    }
    // Flushed at once so that a script reading standard output learns where to connect before any
    // signal.
    std::printf("%s\n", path.c_str());
    std::fflush(stdout);

    // The pipe wakes the switches thread out of poll() when a signal ends the program.
    int stop[2] = {-1, -1};
    if (::pipe(stop) != 0) {
        std::perror(kProgram.data());
        return kExitFailure;
    }
    std::thread switches([&server, &stop] { takeSwitches(server, stop[0]); });

    int received = 0;
    // sigwait() is repeated until it reports one of the two signals.
    while (sigwait(&endSignals, &received) != 0) {
    }
    const char byte = 1;
    // One byte is written, retried on EINTR, to make the stop end readable.
    while (::write(stop[1], &byte, 1) < 0 && errno == EINTR) {
    }
    // The switches thread is joined before the server stops, so no switch reaches a stopped
    // server.
    switches.join();
    server.stop();
    return 0;
}
