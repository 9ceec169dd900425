// SPDX-License-Identifier: GPL-3.0-or-later
// The Telnet framing that an RFC 2217 line speaks, for the console's client and the simulator's
// server.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// The Telnet framing that an RFC 2217 line speaks (RFC 854, 855, 856 and 2217): data bytes with
// every 0xFF doubled, option negotiation, and subnegotiations. Shared by the console's client and
// the simulator's server.
namespace drova::telnet {

inline constexpr uint8_t kIac = 0xFF;
inline constexpr uint8_t kDont = 0xFE;
inline constexpr uint8_t kDo = 0xFD;
inline constexpr uint8_t kWont = 0xFC;
inline constexpr uint8_t kWill = 0xFB;
inline constexpr uint8_t kSubnegotiationBegin = 0xFA;
inline constexpr uint8_t kSubnegotiationEnd = 0xF0;

inline constexpr uint8_t kBinary = 0;
inline constexpr uint8_t kSuppressGoAhead = 3;
inline constexpr uint8_t kComPortOption = 44;

// The COM-PORT-OPTION's commands from the client; the server answers each with its code plus
// kServerOffset and the value it now uses.
namespace comport {
inline constexpr uint8_t kSignature = 0;
inline constexpr uint8_t kSetBaudRate = 1;
inline constexpr uint8_t kSetDataSize = 2;
inline constexpr uint8_t kSetParity = 3;
inline constexpr uint8_t kSetStopSize = 4;
inline constexpr uint8_t kSetControl = 5;
inline constexpr uint8_t kPurgeData = 12;
inline constexpr uint8_t kServerOffset = 100;

inline constexpr uint8_t kParityNone = 1;
inline constexpr uint8_t kParityOdd = 2;
inline constexpr uint8_t kParityEven = 3;
inline constexpr uint8_t kParityMark = 4;
inline constexpr uint8_t kParitySpace = 5;
inline constexpr uint8_t kStopOne = 1;
inline constexpr uint8_t kStopTwo = 2;
inline constexpr uint8_t kStopOneAndHalf = 3;

// SET-CONTROL values; an answer carries the state in force.
inline constexpr uint8_t kNoFlowControl = 1;
inline constexpr uint8_t kXonXoffFlowControl = 2;
inline constexpr uint8_t kHardwareFlowControl = 3;
inline constexpr uint8_t kDtrOn = 8;
inline constexpr uint8_t kDtrOff = 9;
inline constexpr uint8_t kRtsOn = 11;
inline constexpr uint8_t kRtsOff = 12;

inline constexpr uint8_t kPurgeBoth = 3;

inline constexpr std::size_t kBaudRateBytes = 4;

// IAC SB COM-PORT-OPTION command value IAC SE.
std::string command(uint8_t code, std::string_view value);
// A baud rate as SET-BAUDRATE carries it: four bytes, most significant first.
std::string baudRateValue(uint32_t baudRate);
uint32_t baudRateOf(std::string_view value);
} // namespace comport

// Data bytes as they go on a Telnet stream: every 0xFF doubled.
std::string escape(std::string_view data);
// IAC verb option, for kWill, kWont, kDo and kDont.
std::string negotiation(uint8_t verb, uint8_t option);
// IAC SB option payload IAC SE, with 0xFF in the payload doubled.
std::string subnegotiation(uint8_t option, std::string_view payload);

// What the peer said besides data.
struct Command
{
    enum class Kind { Will, Wont, Do, Dont, Subnegotiation, Other };
    Kind kind = Kind::Other;
    uint8_t option = 0;
    // A subnegotiation's bytes after the option, 0xFF undoubled.
    std::string payload;

    bool operator==(const Command &) const = default;
};

// Splits a received stream into data and commands, however it is cut into chunks: a command
// cut at a chunk's end is completed by the next.
class Decoder
{
public:
    // A subnegotiation longer than this is no COM-PORT-OPTION's; it is dropped, not held.
    static constexpr std::size_t kMaxPayload = 256;

    // Appends the data bytes of `chunk` to `data` and its complete commands to `commands`.
    void feed(std::string_view chunk, std::string &data, std::vector<Command> &commands);
    void reset() { *this = Decoder(); }

private:
    enum class State { Data, Iac, Verb, SubOption, Sub, SubIac };

    State m_state = State::Data;
    uint8_t m_verb = 0;
    Command m_sub;
    bool m_subTooLong = false;
};

// The option negotiation of one side of a connection, without loops (RFC 1143's rule: answer a
// request only when it changes the option's state). Options listed as wanted are accepted and
// asked for; any other is refused.
class Negotiation
{
public:
    // `ours`: options this side does (WILL); `theirs`: options it wants the peer to do (DO).
    Negotiation(std::vector<uint8_t> ours, std::vector<uint8_t> theirs);

    // The requests that open the negotiation: WILL for ours, DO for theirs.
    std::string start();
    // Takes the peer's WILL, WONT, DO or DONT; returns what to answer (often nothing).
    std::string take(const Command &command);

    // Whether the option is agreed in effect for this side or the peer.
    bool weDo(uint8_t option) const;
    bool theyDo(uint8_t option) const;
    // Whether the peer refused an option that this side asked for.
    bool refused(uint8_t option) const;

private:
    struct Side
    {
        std::vector<uint8_t> wanted;
        std::vector<uint8_t> enabled;
        std::vector<uint8_t> asked;
        std::vector<uint8_t> refused;
    };
    static std::string answer(Side &side, uint8_t option, bool on, uint8_t yes, uint8_t no);

    Side m_ours;
    Side m_theirs;
};

} // namespace drova::telnet
