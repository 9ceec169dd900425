// SPDX-License-Identifier: GPL-3.0-or-later
// A device that hands every call to the device chosen for the path opened last.
#pragma once

#include "serial_device.h"

namespace drova {

// A device that hands every call to the device chosen for the path opened last, so that a
// console keeps one device for paths of different kinds. Only the device in use speaks for it.
class ForwardingDevice : public SerialDevice
{
    Q_OBJECT

public:
    bool open(const std::string &path, std::string &reason) override;
    void beginOpen(const std::string &path) override;
    bool foundNothing() const override { return m_current->foundNothing(); }
    void close() override { m_current->close(); }
    bool isOpen() const override { return m_current->isOpen(); }
    bool readLineSettings(LineSettings &settings) override
    {
        return m_current->readLineSettings(settings);
    }
    void writeLineSettings(const LineSettings &settings) override
    {
        m_current->writeLineSettings(settings);
    }
    void clearError() override { m_current->clearError(); }
    std::size_t bytesWaiting() override { return m_current->bytesWaiting(); }
    std::size_t read(char *destination, std::size_t maxBytes) override
    {
        return m_current->read(destination, maxBytes);
    }
    bool write(std::string_view bytes, std::string &error) override
    {
        return m_current->write(bytes, error);
    }
    void purge() override { m_current->purge(); }
    WaitResult waitForBytes(int timeoutMs) override { return m_current->waitForBytes(timeoutMs); }
    std::string lastError() const override { return m_current->lastError(); }

protected:
    // `initial` is in use until the first open; it need not be constructed yet.
    explicit ForwardingDevice(SerialDevice &initial)
        : m_current(&initial)
    {}

    // The device that serves `path`.
    virtual SerialDevice &deviceFor(const std::string &path) = 0;
    // Passes on the events of `device` while it is the one in use; once per device.
    void forwardEvents(SerialDevice &device);
    bool isCurrent(const SerialDevice *device) const { return m_current == device; }
    void makeCurrent(SerialDevice &device) { m_current = &device; }

private:
    void switchTo(const std::string &path);

    SerialDevice *m_current;
};

} // namespace drova
