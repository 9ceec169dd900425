// SPDX-License-Identifier: GPL-3.0-or-later
// Every device an operator can name: a local serial port by its path, or a line on the network by
// its URL.
#include "hardware_device.h"

#include "network_address.h"

namespace drova {

HardwareDevice::HardwareDevice(NetworkSerialDevice::NoteSink notes)
    : ForwardingDevice(m_local)
    , m_network(std::move(notes))
{
    forwardEvents(m_local);
    forwardEvents(m_network);
}

SerialDevice &HardwareDevice::deviceFor(const std::string &path)
{
    if (NetworkAddress::isNetworkPath(path))
        return m_network;
    return m_local;
}

} // namespace drova
