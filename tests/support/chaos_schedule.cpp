// SPDX-License-Identifier: GPL-3.0-or-later
// The chaos soak's seeded schedule of fault switches.
#include "chaos_schedule.h"

#include <algorithm>
#include <array>
#include <random>

namespace drova::test {

namespace {

// Between two switches.
constexpr int64_t kMinGapMs = 100;
constexpr int64_t kMaxGapMs = 500;
// A fault that stays on lasts this long before it is switched off, and is not switched on again
// for a while after.
constexpr int64_t kMinOnMs = 300;
constexpr int64_t kMaxOnMs = 2000;
constexpr int64_t kMinOffMs = 2000;
constexpr int64_t kMaxOffMs = 8000;
constexpr int kMinSilenceMs = 100;
constexpr int kMaxSilenceMs = 1500;
// Answers later than the console waits for them.
constexpr int kMinLateMs = 3100;
constexpr int kMaxLateMs = 4500;
constexpr int kMinDropMs = 200;
constexpr int kMaxDropMs = 1500;
// A small memory fills often; now and then it is made large again.
constexpr int kMinMemory = 1;
constexpr int kMaxMemory = 24;
constexpr std::array kRates{2, 5, 10, 20, 50, 100, 250, 1000};

enum class Fault { Silent, Garble, NoCr, Refuse, Delay, Memory, Rate, Drop };
// Drawn from this list, so that a fault listed more often comes more often: the cheap ones
// often, the slow ones (a wait of 3 s each time, a line down) now and then, so that the line
// carries traffic most of the time.
constexpr std::array kFaults{Fault::Garble,
                             Fault::Garble,
                             Fault::Garble,
                             Fault::Memory,
                             Fault::Memory,
                             Fault::Memory,
                             Fault::Rate,
                             Fault::Rate,
                             Fault::Rate,
                             Fault::Refuse,
                             Fault::Refuse,
                             Fault::Silent,
                             Fault::Silent,
                             Fault::NoCr,
                             Fault::Delay,
                             Fault::Drop};

class Draw
{
public:
    explicit Draw(uint32_t seed)
        : m_engine(seed)
    {}
    // From `low` to `high`, both included: plain arithmetic on the engine's output, which the
    // standard fixes, so that every library draws the same.
    int64_t between(int64_t low, int64_t high)
    {
        return low + static_cast<int64_t>(m_engine() % static_cast<uint64_t>(high - low + 1));
    }
    template<typename Array>
    auto pick(const Array &values)
    {
        return values[static_cast<std::size_t>(between(0, std::ssize(values) - 1))];
    }

private:
    std::mt19937 m_engine;
};

} // namespace

std::string switchName(const std::string &line)
{
    return line.substr(0, line.find(' '));
}

std::vector<ScheduledSwitch> chaosSchedule(uint32_t seed, int64_t durationMs)
{
    Draw draw(seed);
    std::vector<ScheduledSwitch> schedule;
    // When each fault that stays on may be switched on again.
    int64_t noCrFrom = 0;
    int64_t refuseFrom = 0;
    int64_t lateFrom = 0;
    // A fault that is on, or was on a short while ago, is not switched on: the slot passes.
    const auto stayingOn
        = [&](int64_t &from, int64_t at, const std::string &on, const std::string &off) {
              if (from > at)
                  return;
              const int64_t offAt = at + draw.between(kMinOnMs, kMaxOnMs);
              from = offAt + draw.between(kMinOffMs, kMaxOffMs);
              schedule.push_back({at, on});
              if (offAt < durationMs)
                  schedule.push_back({offAt, off});
          };

    for (int64_t at = draw.between(kMinGapMs, kMaxGapMs); at < durationMs;
         at += draw.between(kMinGapMs, kMaxGapMs)) {
        switch (draw.pick(kFaults)) {
        case Fault::Silent:
            schedule.push_back(
                {at, "silent " + std::to_string(draw.between(kMinSilenceMs, kMaxSilenceMs))});
            break;
        case Fault::Garble:
            schedule.push_back({at, "garble"});
            break;
        case Fault::NoCr:
            stayingOn(noCrFrom, at, "no-cr on", "no-cr off");
            break;
        case Fault::Refuse:
            stayingOn(refuseFrom, at, "refuse on", "refuse off");
            break;
        case Fault::Delay:
            stayingOn(lateFrom,
                      at,
                      "delay " + std::to_string(draw.between(kMinLateMs, kMaxLateMs)),
                      "delay 0");
            break;
        case Fault::Memory:
            schedule.push_back(
                {at, "memory " + std::to_string(draw.between(kMinMemory, kMaxMemory))});
            break;
        case Fault::Rate:
            schedule.push_back({at, "rate " + std::to_string(draw.pick(kRates))});
            break;
        case Fault::Drop:
            schedule.push_back(
                {at, "drop " + std::to_string(draw.between(kMinDropMs, kMaxDropMs))});
            break;
        }
    }
    std::stable_sort(schedule.begin(), schedule.end(), [](const auto &a, const auto &b) {
        return a.atMs < b.atMs;
    });
    return schedule;
}

} // namespace drova::test
