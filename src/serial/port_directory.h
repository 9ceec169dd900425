// SPDX-License-Identifier: GPL-3.0-or-later
// Maps the port numbers 1 to 4 to device paths.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>

namespace drova {

inline constexpr int kFirstPortNumber = 1;
inline constexpr int kLastPortNumber = 4;

// Maps the port numbers 1 to 4 to device paths. The operator always reads "COM" and the number;
// the path is what the platform calls that port, or what the operator mapped it to.
class PortDirectory
{
public:
    PortDirectory();

    static std::string defaultDevicePath(int portNumber);
    static bool isValidPortNumber(int portNumber);

    // An unknown number yields an empty path, which no device has.
    std::string devicePath(int portNumber) const;
    void setDevicePath(int portNumber, std::string path);

    // Parses "COMn=PATH" (n from 1 to 4, PATH not empty); nullopt when it is not of that form.
    struct Mapping
    {
        int portNumber;
        std::string path;
    };
    static std::optional<Mapping> parseMapping(std::string_view text);

private:
    std::array<std::string, kLastPortNumber> m_paths;
};

} // namespace drova
