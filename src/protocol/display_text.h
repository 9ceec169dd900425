// SPDX-License-Identifier: GPL-3.0-or-later
// Turns the console's Windows-1252 bytes into what the window draws, control bytes as visible
// pictures.
#pragma once

#include <QString>

#include <string>
#include <string_view>

namespace drova {

// Turns the console's Windows-1252 bytes into what the window draws. A control byte that
// stands in a text as itself (the 0x0D a query reply keeps, a 0x02 or 0x03, a zero byte) is
// drawn as its Unicode control picture, so that it is visible and takes room.
QString toDisplayString(std::string_view bytes);

// The bytes as Windows-1252 characters, control bytes as themselves (for the wire log).
QString fromCodePage(std::string_view bytes);

// The reverse of toDisplayString, for what the operator types: a character outside Windows-1252
// becomes 0x1A.
std::string fromDisplayString(const QString &text);

} // namespace drova
