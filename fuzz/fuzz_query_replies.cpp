// The three queries with arbitrary replies: whatever comes back, the display texts stay within
// their room, and a reply that does not answer the query leaves its panel alone.
#include "command_handlers.h"
#include "console.h"
#include "recording_window.h"
#include "scripted_device.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

using namespace drova;

namespace {
constexpr std::size_t kStatusSlots = 6;
constexpr std::size_t kSeparatorChars = 3;
constexpr std::size_t kMaxStatusChars = kStatusSlots + (kStatusSlots - 1) * kSeparatorChars;
constexpr std::size_t kQueries = 3;
constexpr int64_t kDelayStepMs = 50;
const std::string kUntouched = "untouched";
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, std::size_t size)
{
    if (size < 2)
        return 0;
    test::FakeClock clock;
    test::ScriptedDevice device(clock);
    test::RecordingWindow window;
    Console console(window, device, clock);
    CommandHandlers handlers(console);
    console.setDevicePath(1, "/dev/fuzz");
    console.OpenPort();
    for (const Caption panel :
         {Caption::StatusAnswer, Caption::VersionAnswer, Caption::PositionAnswer})
        window.captions[panel] = kUntouched;

    // The first byte picks the query, the second splits the reply into two timed pieces.
    const std::size_t query = data[0] % kQueries;
    const std::string reply(reinterpret_cast<const char *>(data + 2), size - 2);
    const std::size_t split = std::min<std::size_t>(data[1], reply.size());
    device.arrive(kDelayStepMs, reply.substr(0, split));
    device.arrive(2 * kDelayStepMs, reply.substr(split));

    Caption panel = Caption::StatusAnswer;
    char letter = 'X';
    if (query == 0) {
        press(handlers, window, "Button1");
    } else if (query == 1) {
        panel = Caption::VersionAnswer;
        letter = 'V';
        press(handlers, window, "Button4");
    } else {
        panel = Caption::PositionAnswer;
        letter = 'L';
        press(handlers, window, "Button12");
    }

    const std::string &shown = window.captions[panel];
    const std::string &gathered = window.panels[StatusPanel::Input];
    const bool answers = gathered.size() >= 2 && gathered[0] == '@' && gathered[1] == letter;
    if (!answers && shown != kUntouched)
        std::abort();
    if (answers && query == 0 && shown.size() > kMaxStatusChars)
        std::abort();
    if (answers && query != 0
        && shown != gathered.substr(std::min<std::size_t>(3, gathered.size())))
        std::abort();
    if (console.state.busy != 0)
        std::abort();
    return 0;
}
