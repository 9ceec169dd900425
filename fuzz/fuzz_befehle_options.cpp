// SPDX-License-Identifier: GPL-3.0-or-later
// drova-befehle's command line under any argument vector, the input split on NUL: a wrong one
// is refused with a message, one taken is within the console's bounds.
#include "befehle_command_line.h"
#include "fuzz_program_options.h"

using namespace drova;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, std::size_t size)
{
    const std::optional<CommandLine> taken = fuzz::takenCommandLine(data, size, parseCommandLine);
    if (!taken)
        return 0;
    const CommandLine &commandLine = *taken;
    fuzz::requireConsoleOptionsBounded(commandLine);
    const ContinuousPace &pace = commandLine.continuousPace;
    if (!pace.isAcknowledgmentPaced()
        && (pace.timerIntervalMs() < 1
            || pace.timerIntervalMs() > ContinuousPace::kMaxIntervalMs)) {
        std::abort();
    }
    return 0;
}
