// SPDX-License-Identifier: GPL-3.0-or-later
// The simulated controller as a front end starts it with --simulate: on a pseudo-terminal, or
// in-process.
#pragma once

#include "port_directory.h"
#include "pty_server_option.h"
#include "serial_device.h"
#include "simulated_device.h"
#include "simulator_options.h"

#include <memory>
#include <string>

class QTemporaryDir;

namespace drova {

class PtyServer;

// The simulated controller as a front end starts it ("--simulate"), the window or a headless
// runner alike: on a pseudo-terminal where the platform has them, so that the console reaches
// it exactly as it would a real device; else in-process, over a SimulatedDevice. Either way
// COM1 is mapped to it and device() is what the console opens its ports with.
class Simulation
{
public:
    enum class Kind { PseudoTerminal, InProcess };
    // PseudoTerminal where the pseudo-terminal server is built, else InProcess.
    static Kind defaultKind();

    // `hardware` serves every port but the simulated one; it must outlive the simulation.
    Simulation(SimulatorOptions options, SerialDevice &hardware, Kind kind = defaultKind());
    ~Simulation();

    Simulation(const Simulation &) = delete;
    Simulation &operator=(const Simulation &) = delete;

    // Starts the controller and maps COM1 of `ports` to it. On failure `error` says why.
    bool start(PortDirectory &ports, std::string &error);
    void stop();

    // Switches a fault of the running controller (a line of fault_switches.h) at once. Returns
    // why the line was not applied, or "" when it was.
    std::string command(const std::string &line);

    SerialDevice &device();
    // The in-process device; nullptr on a pseudo-terminal.
    SimulatedDevice *simulatedDevice();

private:
    class Router;

    SimulatorOptions m_options;
    Kind m_kind;
    SteadySimulationClock m_clock;
#ifdef DROVA_PTY_SERVER
    std::unique_ptr<PtyServer> m_server;
    // Holds the link to the pseudo-terminal when the options name none.
    std::unique_ptr<QTemporaryDir> m_linkDirectory;
#endif
    std::unique_ptr<SimulatedDevice> m_device;
    std::unique_ptr<Router> m_router;
};

} // namespace drova
