// SPDX-License-Identifier: GPL-3.0-or-later
// The Telnet framing that an RFC 2217 line speaks, for the console's client and the simulator's
// server.
#include "telnet.h"

#include <algorithm>
#include <utility>

namespace drova::telnet {

namespace {

constexpr char kIacChar = static_cast<char>(kIac);

bool contains(const std::vector<uint8_t> &set, uint8_t option)
{
    return std::find(set.begin(), set.end(), option) != set.end();
}

void add(std::vector<uint8_t> &set, uint8_t option)
{
    if (!contains(set, option))
        set.push_back(option);
}

bool erase(std::vector<uint8_t> &set, uint8_t option)
{
    const auto found = std::find(set.begin(), set.end(), option);
    if (found == set.end())
        return false;
    set.erase(found);
    return true;
}

} // namespace

std::string escape(std::string_view data)
{
    std::string out;
    out.reserve(data.size()
                + static_cast<std::size_t>(std::count(data.begin(), data.end(), kIacChar)));
    for (const char byte : data) {
        out += byte;
        if (byte == kIacChar)
            out += byte;
    }
    return out;
}

std::string negotiation(uint8_t verb, uint8_t option)
{
    return {kIacChar, static_cast<char>(verb), static_cast<char>(option)};
}

std::string subnegotiation(uint8_t option, std::string_view payload)
{
    std::string out{kIacChar, static_cast<char>(kSubnegotiationBegin), static_cast<char>(option)};
    out += escape(payload);
    out += kIacChar;
    out += static_cast<char>(kSubnegotiationEnd);
    return out;
}

namespace comport {

namespace {
constexpr int kBitsPerByte = 8;
constexpr uint32_t kByteMask = 0xFF;
} // namespace

std::string command(uint8_t code, std::string_view value)
{
    std::string payload(1, static_cast<char>(code));
    payload += value;
    return subnegotiation(kComPortOption, payload);
}

std::string baudRateValue(uint32_t baudRate)
{
    std::string bytes(kBaudRateBytes, '\0');
    for (auto byte = bytes.rbegin(); byte != bytes.rend(); ++byte) {
        *byte = static_cast<char>(baudRate & kByteMask);
        baudRate >>= kBitsPerByte;
    }
    return bytes;
}

uint32_t baudRateOf(std::string_view value)
{
    uint32_t baudRate = 0;
    for (const char byte : value)
        baudRate = (baudRate << kBitsPerByte) | static_cast<uint8_t>(byte);
    return baudRate;
}

} // namespace comport

void Decoder::feed(std::string_view chunk, std::string &data, std::vector<Command> &commands)
{
    for (const char byte : chunk) {
        const auto value = static_cast<uint8_t>(byte);
        switch (m_state) {
        case State::Data:
            if (value == kIac)
                m_state = State::Iac;
            else
                data += byte;
            break;
        case State::Iac:
            m_state = State::Data;
            if (value == kIac) {
                data += byte;
            } else if (value >= kWill && value <= kDont) {
                m_verb = value;
                m_state = State::Verb;
            } else if (value == kSubnegotiationBegin) {
                m_state = State::SubOption;
            } else {
                // NOP, go-ahead, break and the like: nothing a data line acts on.
                commands.push_back({Command::Kind::Other, value, {}});
            }
            break;
        case State::Verb: {
            static constexpr Command::Kind kKinds[] = {
                Command::Kind::Will, Command::Kind::Wont, Command::Kind::Do, Command::Kind::Dont};
            commands.push_back({kKinds[m_verb - kWill], value, {}});
            m_state = State::Data;
            break;
        }
        case State::SubOption:
            m_sub = {Command::Kind::Subnegotiation, value, {}};
            m_subTooLong = false;
            m_state = State::Sub;
            break;
        case State::Sub:
            if (value == kIac) {
                m_state = State::SubIac;
            } else if (m_sub.payload.size() < kMaxPayload) {
                m_sub.payload += byte;
            } else {
                m_subTooLong = true;
            }
            break;
        case State::SubIac:
            if (value == kIac) {
                if (m_sub.payload.size() < kMaxPayload)
                    m_sub.payload += byte;
                else
                    m_subTooLong = true;
                m_state = State::Sub;
            } else if (value == kSubnegotiationEnd) {
                if (!m_subTooLong)
                    commands.push_back(std::move(m_sub));
                m_sub = {};
                m_state = State::Data;
            } else {
                // A subnegotiation cut short by another command: it is dropped, and the byte
                // read as what follows an IAC.
                m_sub = {};
                m_state = State::Iac;
                feed(std::string_view(&byte, 1), data, commands);
            }
            break;
        }
    }
}

Negotiation::Negotiation(std::vector<uint8_t> ours, std::vector<uint8_t> theirs)
{
    m_ours.wanted = std::move(ours);
    m_theirs.wanted = std::move(theirs);
}

std::string Negotiation::start()
{
    std::string out;
    for (const uint8_t option : m_ours.wanted) {
        if (!contains(m_ours.enabled, option)) {
            add(m_ours.asked, option);
            out += negotiation(kWill, option);
        }
    }
    for (const uint8_t option : m_theirs.wanted) {
        if (!contains(m_theirs.enabled, option)) {
            add(m_theirs.asked, option);
            out += negotiation(kDo, option);
        }
    }
    return out;
}

std::string Negotiation::answer(Side &side, uint8_t option, bool on, uint8_t yes, uint8_t no)
{
    const bool wasAsked = erase(side.asked, option);
    if (on) {
        if (!contains(side.wanted, option))
            return negotiation(no, option);
        if (contains(side.enabled, option))
            return {};
        add(side.enabled, option);
        return wasAsked ? std::string() : negotiation(yes, option);
    }
    if (erase(side.enabled, option))
        return wasAsked ? std::string() : negotiation(no, option);
    if (wasAsked)
        add(side.refused, option);
    return {};
}

std::string Negotiation::take(const Command &command)
{
    switch (command.kind) {
    case Command::Kind::Do:
        return answer(m_ours, command.option, true, kWill, kWont);
    case Command::Kind::Dont:
        return answer(m_ours, command.option, false, kWill, kWont);
    case Command::Kind::Will:
        return answer(m_theirs, command.option, true, kDo, kDont);
    case Command::Kind::Wont:
        return answer(m_theirs, command.option, false, kDo, kDont);
    case Command::Kind::Subnegotiation:
    case Command::Kind::Other:
        break;
    }
    return {};
}

bool Negotiation::weDo(uint8_t option) const
{
    return contains(m_ours.enabled, option);
}

bool Negotiation::theyDo(uint8_t option) const
{
    return contains(m_theirs.enabled, option);
}

bool Negotiation::refused(uint8_t option) const
{
    return contains(m_ours.refused, option) || contains(m_theirs.refused, option);
}

} // namespace drova::telnet
