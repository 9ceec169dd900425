// SPDX-License-Identifier: GPL-3.0-or-later
// The serial numbers of the units of one run, so that no two units are one.
#pragma once

#include <QString>
#include <QStringList>

#include <mutex>
#include <optional>

namespace drova {

// Shared by the units' threads. Serial numbers are compared case-insensitively, as an archive
// that does not tell case compares the names of their records.
class SerialRegistry
{
public:
    // Each unit's port ("COM2"), and the serial numbers that the command line gave them ("":
    // none).
    SerialRegistry(QStringList ports, QStringList serials);

    // Gives unit `index` the serial number `serial`, unless another unit has it: then returns
    // that unit's port, and unit `index` keeps what it had.
    std::optional<QString> claim(int index, const QString &serial);

private:
    std::mutex m_mutex;
    QStringList m_ports;
    QStringList m_serials;
};

} // namespace drova
