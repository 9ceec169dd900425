#pragma once

#include "serial_number.h"

#include <QString>

namespace drova {

// Which unit a run tests, where and by whom, as its record keeps it.
struct UnitIdentity
{
    // "--serial", or unit.serial from the script; empty while the unit has none.
    QString serial;
    // The port that the script talks to ("COM2") and the device behind it.
    QString port;
    QString device;
    // "--station" (the host name by default) and "--operator".
    QString station;
    QString operatorName;
};

} // namespace drova
