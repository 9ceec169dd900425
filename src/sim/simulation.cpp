#include "simulation.h"

#include "forwarding_device.h"

#ifdef DROVA_PTY_SERVER
#include "pty_server.h"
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
    m_server = std::make_unique<PtyServer>(m_options);
    const std::string path = m_server->start();
    if (path.empty()) {
        error = m_server->errorString();
        m_server.reset();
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
