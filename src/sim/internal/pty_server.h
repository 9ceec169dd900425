// SPDX-License-Identifier: GPL-3.0-or-later
// Serves a simulated controller on a pseudo-terminal, from a thread of its own.
#pragma once

#include "line_server.h"

#include <string>

namespace drova {

// Serves a simulated controller on a pseudo-terminal, from a thread of its own: the console
// opens the device path like a serial port. With SimulatorOptions::linkPath the device is
// also published under that symbolic link, which follows the device when the line drops and
// comes back. start() returns the path to open (the link when one was asked for, else the
// device); stop() closes the pseudo-terminal and removes the link.
class PtyServer final : public LineServer
{
public:
    explicit PtyServer(SimulatorOptions options = {});
    ~PtyServer() override;

    // The pseudo-terminal served now; it changes when the line comes back after a drop.
    std::string devicePath() const;

protected:
    // Opens a new pseudo-terminal and publishes it. Its device is not held open here: the
    // master's hang-up says when no console holds it.
    bool openLine() override;
    void closeLine() override;
    std::string address() const override;
    std::string servedOn() const override { return devicePath(); }
    int dataDescriptor() const override { return m_master; }
    // Whether a console holds the device open.
    bool isConnected() const override;
    int listenDescriptor() const override { return m_openWatch; }
    std::optional<std::string> acceptClient() override;
    bool clientCameBack() const override { return m_cameBack; }

private:
    bool publishLink();

    std::string m_path;
    int m_master = -1;
    // Tells when the device is opened and closed (inotify where there is one), so that a line
    // that nobody holds open is not polled; -1 elsewhere, where it is looked at now and then.
    int m_openWatch = -1;
    int m_watchedDevice = -1;
    // The last events held a close followed by an open.
    bool m_cameBack = false;
};

} // namespace drova
