// SPDX-License-Identifier: GPL-3.0-or-later
// The serial numbers of the units of one run, each unit's own.
#include "serial_registry.h"

namespace drova {

SerialRegistry::SerialRegistry(QStringList ports, QStringList serials)
    : m_ports(std::move(ports))
    , m_serials(std::move(serials))
{
    while (m_serials.size() < m_ports.size())
        m_serials.append(QString());
}

std::optional<QString> SerialRegistry::claim(int index, const QString &serial)
{
    const std::lock_guard lock(m_mutex);
    for (qsizetype other = 0; other < m_serials.size(); ++other) {
        if (other != index && !serial.isEmpty()
            && m_serials.at(other).compare(serial, Qt::CaseInsensitive) == 0) {
            return m_ports.at(other);
        }
    }
    m_serials[index] = serial;
    return std::nullopt;
}

} // namespace drova
