// SPDX-License-Identifier: GPL-3.0-or-later
// The replay log reader under any file an operator might bring: it never crashes, a log it
// refuses says why in one line, one it takes holds an exchange, and the simulator answers from
// it whatever the console sends.
#include "fuzz_input.h"
#include "replay_log.h"
#include "simulated_controller.h"

#include <algorithm>
#include <string>

using namespace drova;

namespace {
// The frames sent to the replaying controller: the log's first bytes, whatever they are.
constexpr std::size_t kFrameBytes = 64;
constexpr int64_t kLaterMs = 5000;
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, std::size_t size)
{
    const std::string content(reinterpret_cast<const char *>(data), size);
    std::string error;
    const std::shared_ptr<const ReplayLog> log = ReplayLog::parse(content, error);
    if (!log) {
        fuzz::requireOneLine(error);
        return 0;
    }
    if (log->exchanges() == 0 || log->notice().find('\n') != std::string::npos)
        std::abort();
    static_cast<void>(log->answers(content.substr(0, std::min(content.size(), kFrameBytes))));

    SimulatorOptions options;
    options.replay = log;
    SimulatedController controller(options);
    controller.receive(std::string_view(content).substr(0, kFrameBytes), 0);
    controller.receive("@X\r", 1);
    controller.advance(kLaterMs);
    return 0;
}
