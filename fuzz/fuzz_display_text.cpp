// SPDX-License-Identifier: GPL-3.0-or-later
// Received bytes as the status bar shows them: ShowInput's rendering and the drawing of
// Windows-1252 bytes with control pictures.
#include "console.h"
#include "display_text.h"
#include "recording_window.h"
#include "scripted_device.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

using namespace drova;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, std::size_t size)
{
    const std::string_view bytes(reinterpret_cast<const char *>(data), size);

    const QString shown = toDisplayString(bytes);
    // Every byte is drawn as exactly one character.
    if (static_cast<std::size_t>(shown.size()) != size)
        std::abort();

    test::FakeClock clock;
    test::ScriptedDevice device(clock);
    test::RecordingWindow window;
    Console console(window, device, clock);
    const std::string_view chunk = bytes.substr(0, kMaxReplyBytes);
    console.ShowInput(chunk);

    // The rendering keeps every byte: 0x0D becomes two letters, every other byte one.
    std::size_t expected = 0;
    char lastMemoryByte = 0;
    for (const char byte : chunk) {
        expected += byte == kCarriageReturn ? 2 : 1;
        if (byte == kMemoryEmptyByte || byte == kMemoryFullByte)
            lastMemoryByte = byte;
    }
    if (window.panels[StatusPanel::Input].size() != expected)
        std::abort();
    if (lastMemoryByte != 0 && console.state.memoryFull != (lastMemoryByte == kMemoryFullByte))
        std::abort();
    return 0;
}
