// SPDX-License-Identifier: GPL-3.0-or-later
// Every program's --list-ports: the serial devices that the system knows, one a line.
#include "port_listing.h"

#include <QSerialPortInfo>

#include <ostream>
#include <string>

namespace drova {

namespace {

// Absent text becomes "-", so each field always has a value and the line keeps its shape.
std::string orDash(const QString &text)
{
    return text.isEmpty() ? std::string("-") : text.toStdString();
}

// Four lower-case hex digits, zero-padded: a vendor id of 0x403 reads "0403".
std::string hex4(quint16 id)
{
    return QStringLiteral("%1").arg(id, 4, 16, QLatin1Char('0')).toStdString();
}

} // namespace

void listSerialDevices(std::ostream &out)
{
    const QList<QSerialPortInfo> ports = QSerialPortInfo::availablePorts();
    // With no ports the output is this single line and nothing else.
    if (ports.isEmpty()) {
        out << "No serial devices found.\n";
        return;
    }
    for (const QSerialPortInfo &port : ports) {
        // The id pair is shown only when both halves are known; with either missing the whole
        // field is "-".
        const std::string id
            = port.hasVendorIdentifier() && port.hasProductIdentifier()
                  ? hex4(port.vendorIdentifier()) + ":" + hex4(port.productIdentifier())
                  : std::string("-");
        out << port.systemLocation().toStdString()
            << "  description: " << orDash(port.description())
            << "  manufacturer: " << orDash(port.manufacturer()) << "  vendor:product: " << id
            << "  serial number: " << orDash(port.serialNumber()) << '\n';
    }
}

} // namespace drova
