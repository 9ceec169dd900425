// drova-run's command line under any argument vector, the input split on NUL (the program's
// name first): a wrong one is refused with a message; one taken is within its bounds, each
// serial number it takes can name a file, and each unit is a port of the table.
#include "fuzz_program_options.h"
#include "run_command_line.h"
#include "serial_number.h"

using namespace drova;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, std::size_t size)
{
    const std::optional<RunCommandLine> taken
        = fuzz::takenCommandLine(data, size, [](const std::vector<std::string> &fields) {
              return parseRunCommandLine(QStringList{QStringLiteral("drova-run")}
                                         + fuzz::argumentList(fields));
          });
    if (!taken)
        return 0;
    const RunCommandLine &commandLine = *taken;
    fuzz::requireConsoleOptionsBounded(commandLine);
    if (commandLine.portNumber < kFirstPortNumber || commandLine.portNumber > kLastPortNumber
        || commandLine.limits.testTimeout.count() < 0 || commandLine.limits.runTimeout.count() < 0
        || commandLine.limits.maxMemoryMib < 0) {
        std::abort();
    }
    for (const int unit : commandLine.production.units) {
        if (unit < kFirstPortNumber || unit > kLastPortNumber)
            std::abort();
    }
    for (const QString &serial : commandLine.production.serials) {
        if (serialProblem(serial))
            std::abort();
    }
    return 0;
}
