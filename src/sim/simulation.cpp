// SPDX-License-Identifier: GPL-3.0-or-later
// The simulated controller as a front end starts it with --simulate: on a pseudo-terminal, or
// in-process.
#include "simulation.h"

#include "forwarding_device.h"

#ifdef DROVA_PTY_SERVER
#include "pty_server.h"

#include <QTemporaryDir>
#endif

namespace drova {

namespace {

// The in-process controller's name in the port directory; no platform has a device by it.
constexpr char kInProcessPath[] = "simulated-controller";

} // namespace

// Hands the in-process controller's path to its device and every other path to the hardware,
// so that the console keeps one device for all four ports, whenever the simulation starts.
class Simulation::Router final : public ForwardingDevice
{
public:
    explicit Router(SerialDevice &hardware)
        : ForwardingDevice(hardware)
        , m_hardware(hardware)
    {
        forwardEvents(hardware);
    }

    void setSimulated(SimulatedDevice *simulated)
    {
        if (isCurrent(m_simulated))
            makeCurrent(m_hardware);
        m_simulated = simulated;
        if (simulated)
            forwardEvents(*simulated);
    }

protected:
    SerialDevice &deviceFor(const std::string &path) override
    {
        if (m_simulated && path == m_simulated->path())
            return *m_simulated;
        return m_hardware;
    }

private:
    SerialDevice &m_hardware;
    SimulatedDevice *m_simulated = nullptr;
};

Simulation::Kind Simulation::defaultKind()
{
#ifdef DROVA_PTY_SERVER
    return Kind::PseudoTerminal;
#else
    return Kind::InProcess;
#endif
}

Simulation::Simulation(SimulatorOptions options, SerialDevice &hardware, Kind kind)
    : m_options(options)
    , m_kind(kind)
    , m_router(std::make_unique<Router>(hardware))
{}

Simulation::~Simulation()
{
    stop();
}

bool Simulation::start(PortDirectory &ports, std::string &error)
{
    stop();
    if (m_kind == Kind::InProcess) {
        m_device = std::make_unique<SimulatedDevice>(m_options, kInProcessPath, m_clock);
        m_router->setSimulated(m_device.get());
        ports.setDevicePath(kFirstPortNumber, kInProcessPath);
        return true;
    }
#ifdef DROVA_PTY_SERVER
    // After a drop a new pseudo-terminal serves, and the system may have given the number of
    // the old one to another program meanwhile: the console would open that program's
    // terminal, or wait for ever. A link of our own, re-pointed at each return, is where the
    // console looks instead.
    SimulatorOptions served = m_options;
    if (served.linkPath.empty()) {
        m_linkDirectory = std::make_unique<QTemporaryDir>();
        if (!m_linkDirectory->isValid()) {
            error = "no directory for the simulated controller's link: "
                    + m_linkDirectory->errorString().toStdString();
            m_linkDirectory.reset();
            return false;
        }
        served.linkPath = m_linkDirectory->filePath(QStringLiteral("drova")).toStdString();
    }
    m_server = std::make_unique<PtyServer>(served);
    const std::string path = m_server->start();
    if (path.empty()) {
        error = m_server->errorString();
        m_server.reset();
        m_linkDirectory.reset();
        return false;
    }
    ports.setDevicePath(kFirstPortNumber, path);
    return true;
#else
    error = "this build has no pseudo-terminal server";
    return false;
#endif
}

void Simulation::stop()
{
#ifdef DROVA_PTY_SERVER
    m_server.reset();
    m_linkDirectory.reset();
#endif
    m_router->setSimulated(nullptr);
    m_device.reset();
}

std::string Simulation::command(const std::string &line)
{
#ifdef DROVA_PTY_SERVER
    if (m_server)
        return m_server->command(line);
#endif
    if (m_device)
        return m_device->command(line);
    return "the simulated controller is not running";
}

SerialDevice &Simulation::device()
{
    return *m_router;
}

SimulatedDevice *Simulation::simulatedDevice()
{
    return m_device.get();
}

} // namespace drova
