// SPDX-License-Identifier: GPL-3.0-or-later
// drova-sim: a simulated DROVA controller on a pseudo-terminal or over TCP, for trying the
// console without the hardware. Prints where to reach it, then serves until SIGINT or SIGTERM,
// and takes fault switches as lines on its standard input.
#include "exit_codes.h"
#include "fault_switches.h"
#include "network_server.h"
#include "pty_server.h"
#include "sim_command_line.h"
#include "simulator_option_table.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <variant>

#include <poll.h>
#include <pthread.h>
#include <unistd.h>

using namespace drova;

namespace {

void say(const std::string &line)
{
    const std::string text = std::string(kSimProgramName) + ": " + line + '\n';
    std::fwrite(text.data(), 1, text.size(), stderr);
}

// One line of standard input: a switch, "help", or nothing.
void takeLine(LineServer &server, std::string line)
{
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
    const std::string error = server.command(line);
    say(error.empty() ? "switched: " + line : error);
}

// Ends when it is told to by the pipe `stop`. Standard input that ends (or is not there) is
// left alone, so that the program can serve in the background.
void takeSwitches(LineServer &server, int stop)
{
    constexpr std::size_t kChunk = 512;
    // A line longer than this is no switch; it is refused without being held.
    constexpr std::size_t kLongestLine = 256;
    std::string line;
    bool inputOpen = true;
    for (;;) {
        pollfd fds[] = {{stop, POLLIN, 0}, {inputOpen ? STDIN_FILENO : -1, POLLIN, 0}};
        if (::poll(fds, std::size(fds), -1) < 0) {
            if (errno == EINTR)
                continue;
            return;
        }
        if (fds[0].revents != 0)
            return;
        if (fds[1].revents == 0)
            continue;
        char chunk[kChunk];
        const ssize_t count = ::read(STDIN_FILENO, chunk, sizeof chunk);
        if (count <= 0) {
            if (count < 0 && errno == EINTR)
                continue;
            inputOpen = false;
            continue;
        }
        for (const char byte : std::string_view(chunk, static_cast<std::size_t>(count))) {
            if (byte != '\n') {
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
    QStringList list;
    for (int i = 1; i < argc; ++i)
        list.append(QString::fromLocal8Bit(argv[i]));
    const ParsedSimCommandLine parsed = parseSimCommandLine(list);
    if (const auto *error = std::get_if<SimCommandLineError>(&parsed)) {
        std::fprintf(stderr,
                     "%s: %s\n%s",
                     kSimProgramName.data(),
                     error->message.c_str(),
                     error->usageHelps ? simUsageText().c_str() : "");
        return kExitUsage;
    }
    const SimCommandLine &commandLine = std::get<SimCommandLine>(parsed);
    if (commandLine.action == SimCommandLine::Action::Help) {
        std::fputs(simUsageText().c_str(), stdout);
        return 0;
    }
    if (commandLine.action == SimCommandLine::Action::Version) {
        std::printf("%s %s\n", kSimProgramName.data(), DROVA_VERSION);
        return 0;
    }
    for (const std::string &notice : simulatorNotices(commandLine.simulator))
        say(notice);

    // The signals are taken by sigwait below; blocked before the server's thread starts, so
    // that this thread is the one that receives them.
    sigset_t endSignals;
    sigemptyset(&endSignals);
    sigaddset(&endSignals, SIGINT);
    sigaddset(&endSignals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &endSignals, nullptr);

    std::unique_ptr<LineServer> served;
    if (commandLine.listen)
        served = std::make_unique<NetworkServer>(*commandLine.listen, commandLine.simulator);
    else
        served = std::make_unique<PtyServer>(commandLine.simulator);
    LineServer &server = *served;
    server.setNotices(say);
    if (commandLine.log) {
        server.setLog([](const std::string &line) {
            const std::string text = line + '\n';
            std::fwrite(text.data(), 1, text.size(), stderr);
        });
    }
    const std::string path = server.start();
    if (path.empty()) {
        std::fprintf(stderr, "%s: %s\n", kSimProgramName.data(), server.errorString().c_str());
        return kExitFailure;
    }
    std::printf("%s\n", path.c_str());
    std::fflush(stdout);

    int stop[2] = {-1, -1};
    if (::pipe(stop) != 0) {
        std::perror(kSimProgramName.data());
        return kExitFailure;
    }
    std::thread switches([&server, &stop] { takeSwitches(server, stop[0]); });

    int received = 0;
    while (sigwait(&endSignals, &received) != 0) {
    }
    const char byte = 1;
    while (::write(stop[1], &byte, 1) < 0 && errno == EINTR) {
    }
    switches.join();
    server.stop();
    return 0;
}
