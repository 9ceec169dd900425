// SPDX-License-Identifier: GPL-3.0-or-later
// The system's and the serial layer's words, which stay English on stderr, in the window's German.
#pragma once

#include "display_text.h"
#include "reason_text.h"

#include <QString>

namespace drova {

inline QString inGerman(const QString &english)
{
    return fromCodePage(germanReason(english.toStdString()));
}

} // namespace drova
