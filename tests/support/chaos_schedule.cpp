#include "chaos_schedule.h"

#include <algorithm>
#include <array>
#include <random>

namespace drova::test {

namespace {

// Between two switches.
constexpr int64_t kMinGapMs = 100;
constexpr int64_t kMaxGapMs = 500;
// A fault that stays on lasts this long before it is switched off.
constexpr int64_t kMinOnMs = 300;
constexpr int64_t kMaxOnMs = 2500;
constexpr int kMinSilenceMs = 100;
constexpr int kMaxSilenceMs = 2500;
// Answers later than the console waits for them.
constexpr int kMinLateMs = 3100;
constexpr int kMaxLateMs = 4500;
constexpr int kMinDropMs = 200;
constexpr int kMaxDropMs = 2000;
// A small memory fills often; now and then it is made large again.
constexpr int kMinMemory = 1;
constexpr int kMaxMemory = 24;
constexpr std::array kRates{2, 5, 10, 20, 50, 100, 250, 1000};

enum class Fault { Silent, Garble, NoCr, Refuse, Delay, Memory, Rate, Drop };
constexpr std::array kFaults{Fault::Silent,
                             Fault::Garble,
                             Fault::NoCr,
                             Fault::Refuse,
                             Fault::Delay,
                             Fault::Memory,
                             Fault::Rate,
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
    // When each fault that stays on is switched off; 0 while it is off.
    int64_t noCrUntil = 0;
    int64_t refuseUntil = 0;
    int64_t lateUntil = 0;
    // A fault that is on already is not switched on twice: the slot passes.
    const auto stayingOn
        = [&](int64_t &until, int64_t at, const std::string &on, const std::string &off) {
              if (until > at)
                  return;
              until = at + draw.between(kMinOnMs, kMaxOnMs);
              schedule.push_back({at, on});
              if (until < durationMs)
                  schedule.push_back({until, off});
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
            stayingOn(noCrUntil, at, "no-cr on", "no-cr off");
            break;
        case Fault::Refuse:
            stayingOn(refuseUntil, at, "refuse on", "refuse off");
            break;
        case Fault::Delay:
            stayingOn(lateUntil,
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
