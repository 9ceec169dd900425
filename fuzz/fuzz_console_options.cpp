// The option table that every program shares (the port mappings, the wire log, the simulator
// and its faults) under any argument vector, the input split on NUL: a wrong one is refused
// with a message, one taken gives a simulator within its bounds.
#include "console_options.h"
#include "fuzz_input.h"

#include <QCommandLineParser>

using namespace drova;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, std::size_t size)
{
    QStringList arguments;
    for (const std::string &field : fuzz::splitOnNul(data, size)) {
        // --replay reads the file it names; the replay log has a target of its own.
        if (field.find("replay") != std::string::npos)
            return 0;
        arguments << QString::fromLocal8Bit(field.data(), static_cast<qsizetype>(field.size()));
    }
    QCommandLineParser parser;
    addConsoleOptions(parser);
    if (const auto wrong = parseOptions(parser, arguments, true)) {
        fuzz::requireMessage(*wrong);
        return 0;
    }
    ConsoleOptions options;
    std::string error;
    if (!readConsoleOptions(parser, options, error)) {
        fuzz::requireMessage(error);
        return 0;
    }
    const SimulatorOptions &simulator = options.simulator;
    if (simulator.memoryEntries < kMinMemoryEntries || simulator.memoryEntries > kMaxMemoryEntries
        || simulator.vectorsPerSecond < kMinVectorsPerSecond
        || simulator.vectorsPerSecond > kMaxVectorsPerSecond || simulator.answerDelayMs < 0
        || simulator.answerDelayMs > kMaxAnswerDelayMs || simulator.lineRateBaud < 0
        || simulator.lineRateBaud > kMaxLineRateBaud || simulator.dropMs < 0) {
        std::abort();
    }
    return 0;
}
