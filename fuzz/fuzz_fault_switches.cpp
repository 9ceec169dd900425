// SPDX-License-Identifier: GPL-3.0-or-later
// The fault switches as drova-sim reads them from its standard input, a line each, and as
// simulator.fault(name, value) builds them: any line is taken or refused in one line, a switch
// taken holds a value within its bounds, and the controller takes it and goes on answering.
#include "fault_switches.h"
#include "fuzz_input.h"
#include "simulated_controller.h"
#include "simulator_options.h"

#include <string>

using namespace drova;

namespace {

constexpr int64_t kStepMs = 50;

bool withinBounds(const FaultSwitch &faultSwitch)
{
    using Kind = FaultSwitch::Kind;
    const int value = faultSwitch.value;
    switch (faultSwitch.kind) {
    case Kind::Refuse:
    case Kind::NoCr:
        return value == 0 || value == 1;
    case Kind::Memory:
        return value >= kMinMemoryEntries && value <= kMaxMemoryEntries;
    case Kind::Rate:
        return value >= kMinVectorsPerSecond && value <= kMaxVectorsPerSecond;
    case Kind::Delay:
        return value >= 0 && value <= kMaxAnswerDelayMs;
    case Kind::LineRate:
        return value >= 0 && value <= kMaxLineRateBaud;
    case Kind::Silent:
    case Kind::Drop:
    case Kind::Garble:
    case Kind::Rewind:
        return value >= 0;
    }
    return false;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, std::size_t size)
{
    SimulatedController controller{SimulatorOptions{}};
    int64_t now = 0;
    std::string line;
    const auto take = [&](const std::string &text) {
        std::string error;
        const std::optional<FaultSwitch> faultSwitch = parseFaultSwitch(text, error);
        if (!faultSwitch) {
            fuzz::requireOneLine(error);
            return;
        }
        if (!error.empty() || !withinBounds(*faultSwitch))
            std::abort();
        static_cast<void>(inertSwitch(faultSwitch->kind, true));
        static_cast<void>(inertSwitch(faultSwitch->kind, false));
        controller.apply(*faultSwitch, now);
        controller.receive("L1,x10,y10,z10\r@X\r", now);
        now += kStepMs;
        controller.advance(now);
    };
    // Lines as the standard input gives them, any byte in them; simulator.fault() gives one of
    // them, its name and its value joined with a blank.
    for (std::size_t i = 0; i <= size; ++i) {
        if (i == size || data[i] == '\n') {
            take(line);
            line.clear();
        } else {
            line += static_cast<char>(data[i]);
        }
    }
    return 0;
}
