// SPDX-License-Identifier: GPL-3.0-or-later
// Where the console keeps what it remembers across starts.
#pragma once

#include <QSettings>

namespace drova {

// Tests point QSettings' user scope elsewhere.
inline constexpr char kSettingsOrganisation[] = "drova";
inline constexpr char kSettingsApplication[] = "drova-befehle";

inline QSettings consoleSettings()
{
    return QSettings(QLatin1String(kSettingsOrganisation), QLatin1String(kSettingsApplication));
}

} // namespace drova
