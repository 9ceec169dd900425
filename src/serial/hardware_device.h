// SPDX-License-Identifier: GPL-3.0-or-later
// Every device an operator can name: a local serial port by its path, or a line on the network by
// its URL.
#pragma once

#include "forwarding_device.h"
#include "network_serial_device.h"
#include "qt_serial_device.h"

namespace drova {

// Every device an operator can name: a local serial port by its path, or a line on the network
// by its URL ("rfc2217://HOST:PORT", "tcp://HOST:PORT"). What the console does on one it does
// on the other.
class HardwareDevice final : public ForwardingDevice
{
    Q_OBJECT

public:
    // `notes` receives what the operator should know of a network line that is no failure.
    explicit HardwareDevice(NetworkSerialDevice::NoteSink notes = {});

    QtSerialDevice &local() { return m_local; }
    NetworkSerialDevice &network() { return m_network; }

protected:
    SerialDevice &deviceFor(const std::string &path) override;

private:
    QtSerialDevice m_local;
    NetworkSerialDevice m_network;
};

} // namespace drova
