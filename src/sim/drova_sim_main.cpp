// drova-sim: a simulated DROVA controller on a pseudo-terminal, for trying the console without
// the hardware. Prints the device path, then serves until SIGINT or SIGTERM.
#include "pty_server.h"
#include "simulator_options.h"

#include <QCommandLineParser>

#include <csignal>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>

#include <pthread.h>

using namespace drova;

namespace {

constexpr int kExitUsage = 2;
constexpr int kExitFailure = 1;
constexpr std::string_view kProgram = "drova-sim";
constexpr OptionSpec kLogOption{"log", {}, "write every frame and reply, timestamped, to stderr"};
constexpr OptionSpec kHelpOption{"help", {}, "show this help and exit"};

struct Arguments
{
    SimulatorOptions simulator;
    bool log = false;
    bool help = false;
};

std::string usage()
{
    return "Usage: " + std::string(kProgram)
           + " [options]\nServes a simulated DROVA controller on a pseudo-terminal "
             "and prints its device path.\n"
           + optionsHelp({&kLogOption, 1}) + optionsHelp(simulatorOptionSpecs())
           + optionsHelp({&kHelpOption, 1});
}

// Reads the command line; nullopt with `error` set when it is wrong.
std::optional<Arguments> parseArguments(int argc, char **argv, std::string &error)
{
    QCommandLineParser parser;
    addOptions(parser, {&kLogOption, 1});
    addSimulatorOptions(parser);
    addOptions(parser, {&kHelpOption, 1});
    QStringList list;
    for (int i = 1; i < argc; ++i)
        list.append(QString::fromLocal8Bit(argv[i]));
    if (const auto wrong = parseOptions(parser, list)) {
        error = *wrong;
        return std::nullopt;
    }

    Arguments arguments;
    arguments.log = parser.isSet(toQString(kLogOption.name));
    arguments.help = parser.isSet(toQString(kHelpOption.name));
    if (!readSimulatorOptions(parser, arguments.simulator, error))
        return std::nullopt;
    return arguments;
}

} // namespace

int main(int argc, char **argv)
{
    std::string error;
    const std::optional<Arguments> arguments = parseArguments(argc, argv, error);
    if (!arguments) {
        std::fprintf(stderr, "%s: %s\n%s", kProgram.data(), error.c_str(), usage().c_str());
        return kExitUsage;
    }
    if (arguments->help) {
        std::fputs(usage().c_str(), stdout);
        return 0;
    }

    // The signals are taken by sigwait below; blocked before the server's thread starts, so
    // that this thread is the one that receives them.
    sigset_t endSignals;
    sigemptyset(&endSignals);
    sigaddset(&endSignals, SIGINT);
    sigaddset(&endSignals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &endSignals, nullptr);

    PtyServer server(arguments->simulator);
    if (arguments->log) {
        server.setLog([](const std::string &line) {
            const std::string text = line + '\n';
            std::fwrite(text.data(), 1, text.size(), stderr);
        });
    }
    const std::string path = server.start();
    if (path.empty()) {
        std::fprintf(stderr, "%s: %s\n", kProgram.data(), server.errorString().c_str());
        return kExitFailure;
    }
    std::printf("%s\n", path.c_str());
    std::fflush(stdout);

    int received = 0;
    while (sigwait(&endSignals, &received) != 0) {
    }
    server.stop();
    return 0;
}
