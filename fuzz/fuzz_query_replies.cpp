// SPDX-License-Identifier: GPL-3.0-or-later
// The three queries with arbitrary replies: whatever comes back, the display texts stay within
// their room, and a reply that does not answer the query leaves its panel alone.
#include "scripted_console.h"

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
    test::ScriptedConsole c;
    for (const Caption panel :
         {Caption::StatusAnswer, Caption::VersionAnswer, Caption::PositionAnswer})
        c.window.captions[panel] = kUntouched;

    // The first byte picks the query, the second splits the reply into two timed pieces.
    const std::size_t query = data[0] % kQueries;
    const std::string reply(reinterpret_cast<const char *>(data + 2), size - 2);
    const std::size_t split = std::min<std::size_t>(data[1], reply.size());
    c.device.arrive(kDelayStepMs, reply.substr(0, split));
    c.device.arrive(2 * kDelayStepMs, reply.substr(split));

    Caption panel = Caption::StatusAnswer;
    char letter = 'X';
    if (query == 0) {
        press(c.handlers, c.window, "Button1");
    } else if (query == 1) {
        panel = Caption::VersionAnswer;
        letter = 'V';
        press(c.handlers, c.window, "Button4");
    } else {
        panel = Caption::PositionAnswer;
        letter = 'L';
        press(c.handlers, c.window, "Button12");
    }

    const std::string &shown = c.window.captions[panel];
    const std::string &gathered = c.window.panels[StatusPanel::Input];
    const bool answers = gathered.size() >= 2 && gathered[0] == '@' && gathered[1] == letter;
    if (!answers && shown != kUntouched)
        std::abort();
    if (answers && query == 0 && shown.size() > kMaxStatusChars)
        std::abort();
    if (answers && query != 0
        && shown != gathered.substr(std::min<std::size_t>(3, gathered.size())))
        std::abort();
    if (c.console.state.busy != 0)
        std::abort();
    return 0;
}
