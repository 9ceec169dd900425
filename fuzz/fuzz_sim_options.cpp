// SPDX-License-Identifier: GPL-3.0-or-later
// drova-sim's command line under any argument vector, the input split on NUL: a wrong one is
// refused with a message; one taken gives a simulator within its bounds, and a server that
// listens on a well-formed address or publishes a link, never both.
#include "fuzz_program_options.h"
#include "sim_command_line.h"

using namespace drova;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, std::size_t size)
{
    const std::optional<SimCommandLine> taken
        = fuzz::takenCommandLine(data, size, [](const std::vector<std::string> &fields) {
              return parseSimCommandLine(fuzz::argumentList(fields));
          });
    if (!taken)
        return 0;
    const SimCommandLine &commandLine = *taken;
    if (commandLine.action != SimCommandLine::Action::Serve)
        return 0;
    fuzz::requireSimulatorBounded(commandLine.simulator);
    if (commandLine.listen) {
        std::string error;
        if (!commandLine.simulator.linkPath.empty()
            || !NetworkAddress::parse(commandLine.listen->url(), error, true)) {
            std::abort();
        }
    }
    return 0;
}
