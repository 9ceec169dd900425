// SPDX-License-Identifier: GPL-3.0-or-later
// The console's UTF-8 texts to and from Qt's QString.
#pragma once

#include <QString>

#include <string_view>

namespace drova {

// The console keeps its texts as UTF-8 bytes; Qt's JSON, command line and widgets take QString.
inline QString toQString(std::string_view text)
{
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

} // namespace drova
