#include "simulation.h"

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
class Simulation::Router final : public SerialDevice
{
public:
    explicit Router(SerialDevice &hardware)
        : m_hardware(hardware)
        , m_current(&hardware)
    {
        forwardEvents(hardware);
    }

    void setSimulated(SimulatedDevice *simulated)
    {
        if (m_current == m_simulated)
            m_current = &m_hardware;
        m_simulated = simulated;
        if (simulated)
            forwardEvents(*simulated);
    }

    bool open(const std::string &path, std::string &reason) override
    {
        m_current->close();
        m_current = m_simulated && path == m_simulated->path() ? m_simulated : &m_hardware;
        return m_current->open(path, reason);
    }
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

private:
    // Only the device in use speaks for the router.
    void forwardEvents(SerialDevice &device)
    {
        connect(&device, &SerialDevice::failed, this, [this, &device](const std::string &reason) {
            if (&device == m_current)
                emit failed(reason);
        });
        connect(&device, &SerialDevice::overrun, this, [this, &device](qint64 dropped) {
            if (&device == m_current)
                emit overrun(dropped);
        });
    }

    SerialDevice &m_hardware;
    SimulatedDevice *m_simulated = nullptr;
    SerialDevice *m_current;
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
