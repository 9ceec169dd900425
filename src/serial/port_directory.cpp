// SPDX-License-Identifier: GPL-3.0-or-later
// Maps the port numbers 1 to 4 to device paths.
#include "port_directory.h"

#include <utility>

namespace drova {

// Each slot starts as the platform's name for its port; port 1 is slot 0.
PortDirectory::PortDirectory()
{
    for (int number = kFirstPortNumber; number <= kLastPortNumber; ++number)
        m_paths[number - kFirstPortNumber] = defaultDevicePath(number);
}

// Windows keeps the number, so port 3 is "COM3"; elsewhere it shifts down by one, so port 3 is
// "/dev/ttyS2".
std::string PortDirectory::defaultDevicePath(int portNumber)
{
#ifdef _WIN32
    return "COM" + std::to_string(portNumber);
#else
    // COM1 to COM4 are the first four built-in UARTs.
    return "/dev/ttyS" + std::to_string(portNumber - kFirstPortNumber);
#endif
}

bool PortDirectory::isValidPortNumber(int portNumber)
{
    return portNumber >= kFirstPortNumber && portNumber <= kLastPortNumber;
}

std::string PortDirectory::devicePath(int portNumber) const
{
    if (!isValidPortNumber(portNumber))
        return {};
    return m_paths[portNumber - kFirstPortNumber];
}

// Numbers outside the range change nothing.
void PortDirectory::setDevicePath(int portNumber, std::string path)
{
    if (isValidPortNumber(portNumber))
        m_paths[portNumber - kFirstPortNumber] = std::move(path);
}

std::optional<PortDirectory::Mapping> PortDirectory::parseMapping(std::string_view text)
{
    constexpr std::string_view prefix = "COM";
    const std::size_t equals = text.find('=');
    if (equals == std::string_view::npos || !text.starts_with(prefix))
        return std::nullopt;
    // For "COM2=/dev/ttyUSB0" the number is "2" and the path "/dev/ttyUSB0"; any later '=' stays
    // in the path.
    const std::string_view number = text.substr(prefix.size(), equals - prefix.size());
    const std::string_view path = text.substr(equals + 1);
    // A number of two digits, as in "COM12=x", or none, as in "COM=x", is refused here.
    if (number.size() != 1 || path.empty())
        return std::nullopt;
    // The single character is read as a digit; "COMx=..." or "COM5=..." falls outside the range
    // and is refused.
    const int portNumber = number.front() - '0';
    if (!isValidPortNumber(portNumber))
        return std::nullopt;
    return Mapping{portNumber, std::string(path)};
}

} // namespace drova
