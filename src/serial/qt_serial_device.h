#pragma once

#include "serial_device.h"

#include <QSerialPort>

namespace drova {

// The serial device layer on Qt Serial Port: Linux, Windows and macOS, and pseudo-terminals.
class QtSerialDevice final : public SerialDevice
{
public:
    QtSerialDevice();
    ~QtSerialDevice() override;

    bool open(const std::string &path, std::string &reason) override;
    void close() override;
    bool isOpen() const override;
    bool readLineSettings(LineSettings &settings) override;
    void writeLineSettings(const LineSettings &settings) override;
    void clearError() override;
    std::size_t bytesWaiting() override;
    std::size_t read(char *destination, std::size_t maxBytes) override;
    void write(std::string_view bytes) override;
    void purge() override;
    WaitResult waitForBytes(int timeoutMs) override;

private:
    bool deviceFailed() const;

    QSerialPort m_port;
};

} // namespace drova
