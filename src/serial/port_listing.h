// SPDX-License-Identifier: GPL-3.0-or-later
// Every program's --list-ports: the serial devices that the system knows, one a line.
#pragma once

#include <iosfwd>

namespace drova {

// Writes the serial devices that the system knows, one per line: the path, description,
// maker, vendor and product id, and serial number. Every program's --list-ports.
void listSerialDevices(std::ostream &out);

} // namespace drova
