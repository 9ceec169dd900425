// SPDX-License-Identifier: GPL-3.0-or-later
// A Telnet stream from a server the console does not control, cut into arbitrary chunks: the
// decoder gives the same data and commands however it is cut and never holds more than its
// bound, and the negotiation answers any command without a loop.
#include "telnet.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

using namespace drova::telnet;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, std::size_t size)
{
    if (size == 0)
        return 0;
    // The first byte sets where the stream is cut: every that many bytes.
    const std::size_t cut = data[0] % 16 + 1;
    const std::string_view stream(reinterpret_cast<const char *>(data + 1), size - 1);

    Decoder whole;
    std::string wholeData;
    std::vector<Command> wholeCommands;
    whole.feed(stream, wholeData, wholeCommands);

    Decoder chunked;
    std::string chunkedData;
    std::vector<Command> chunkedCommands;
    for (std::size_t at = 0; at < stream.size(); at += cut)
        chunked.feed(stream.substr(at, cut), chunkedData, chunkedCommands);

    if (wholeData != chunkedData || wholeCommands != chunkedCommands)
        std::abort();
    if (wholeData.size() > stream.size())
        std::abort();

    Negotiation client({kBinary, kComPortOption, kSuppressGoAhead}, {kBinary, kSuppressGoAhead});
    client.start();
    for (const Command &command : wholeCommands) {
        if (command.payload.size() > Decoder::kMaxPayload)
            std::abort();
        // An answer is one negotiation at most; an option switched off is confirmed once.
        if (client.take(command).size() > 3)
            std::abort();
        const bool off = command.kind == Command::Kind::Wont || command.kind == Command::Kind::Dont;
        if (off && !client.take(command).empty())
            std::abort();
    }
    // Data that is escaped comes back as itself.
    std::string again;
    std::vector<Command> none;
    Decoder roundTrip;
    roundTrip.feed(escape(wholeData), again, none);
    if (again != wholeData || !none.empty())
        std::abort();
    return 0;
}
