// SPDX-License-Identifier: GPL-3.0-or-later
// A ser2net of the test's own on the loopback, configured as docs/network.md configures it.
#include "ser2net.h"

#include <QElapsedTimer>
#include <QFile>
#include <QStandardPaths>
#include <QTcpServer>
#include <QThread>

#include <fstream>
#include <sstream>

namespace drova::test {

namespace {

constexpr int kStartTimeoutMs = 5000;
constexpr int kStopTimeoutMs = 5000;
constexpr int kListenPollMs = 10;
// A port taken by someone else between the choice and ser2net's bind is chosen again.
constexpr int kStartAttempts = 3;
// This is compared with the state column of /proc/net/tcp.
constexpr char kListenState[] = "0A";
// This is compared with the address part of the local address column in /proc/net/tcp.
constexpr char kLoopbackHex[] = "0100007F";

} // namespace

// Given these directories, findExecutable looks only in them and not in PATH.
QString Ser2net::program()
{
    return QStandardPaths::findExecutable(QStringLiteral("ser2net"),
                                          {QStringLiteral("/usr/sbin"),
                                           QStringLiteral("/usr/bin"),
                                           QStringLiteral("/sbin"),
                                           QStringLiteral("/bin")});
}

bool isListening(uint16_t port)
{
    // If the table cannot be opened, nothing is read and the result is false.
    std::ifstream table("/proc/net/tcp");
    std::string line;
    // The first line is the table's column heading.
    std::getline(table, line);
    std::ostringstream wanted;
    // The wanted local address is the loopback hex, a colon and the port as four upper-case hex
    // digits; port 8080 gives "...:1F90" and port 80 gives "...:0050".
    wanted << kLoopbackHex << ':' << std::uppercase << std::hex;
    wanted.width(4);
    wanted.fill('0');
    wanted << port;
    while (std::getline(table, line)) {
        std::istringstream fields(line);
        std::string slot;
        std::string local;
        std::string remote;
        std::string state;
        // Only the first four columns are read: slot, local address, remote address and state.
        fields >> slot >> local >> remote >> state;
        if (local == wanted.str() && state == kListenState)
            return true;
    }
    return false;
}

uint16_t freeLoopbackPort()
{
    // Port 0 lets the system pick any free port. The probe closes on return, so the port is free
    // but not held, and ser2net may lose it to another process.
    QTcpServer probe;
    if (!probe.listen(QHostAddress::LocalHost, 0))
        return 0;
    return probe.serverPort();
}

Ser2net::Ser2net(std::string devicePath, Kind kind, Settings settings)
    : m_devicePath(std::move(devicePath))
    , m_kind(kind)
    , m_settings(std::move(settings))
{
    // The channels are merged so that readAll() in startOnce also returns what ser2net wrote on
    // stderr.
    m_process.setProcessChannelMode(QProcess::MergedChannels);
}

Ser2net::~Ser2net()
{
    stop();
}

std::string Ser2net::url() const
{
    return std::string(m_kind == Kind::Rfc2217 ? "rfc2217" : "tcp")
           + "://127.0.0.1:" + std::to_string(m_port);
}

bool Ser2net::start()
{
    // A port set by an earlier start is kept and tried once, so a restarted ser2net serves the
    // same URL. A first start draws a new free port on each of up to three attempts.
    const bool portChosen = m_port != 0;
    for (int attempt = 0; attempt < kStartAttempts; ++attempt) {
        if (!portChosen)
            m_port = freeLoopbackPort();
        if (startOnce())
            return true;
        if (portChosen)
            break;
    }
    return false;
}

bool Ser2net::startOnce()
{
    // The configuration is rewritten on each attempt because the port may have changed.
    const QString config = m_dir.filePath(QStringLiteral("ser2net.yaml"));
    QFile file(config);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        m_error = "cannot write " + config.toStdString();
        return false;
    }
    // As docs/network.md gives it: one client at a time, a second refused, no wait before sending.
    const std::string tcp = m_settings.noDelay ? "tcp(nodelay)" : "tcp";
    // For example, Rfc2217 with noDelay gives "telnet(rfc2217),tcp(nodelay)", and Raw without it
    // gives "tcp".
    const std::string accepter = m_kind == Kind::Rfc2217 ? "telnet(rfc2217)," + tcp : tcp;
    // The connector reads "serialdev,DEVICE,19200n81,local" with the default settings.
    const std::string yaml = "connection: &line\n"
                             "  accepter: "
                             + accepter + ",127.0.0.1," + std::to_string(m_port)
                             + "\n"
                               "  connector: serialdev,"
                             + m_devicePath + "," + m_settings.line
                             + ",local\n"
                               "  options:\n"
                               "    kickolduser: false\n"
                               "    max-connections: 1\n"
                               "    chardelay: "
                             + (m_settings.charDelay ? "true" : "false") + "\n";
    file.write(yaml.data(), static_cast<qint64>(yaml.size()));
    file.close();

    m_process.start(program(),
                    {QStringLiteral("-n"),
                     QStringLiteral("-u"),
                     QStringLiteral("-c"),
                     config,
                     QStringLiteral("-P"),
                     m_dir.filePath(QStringLiteral("ser2net.pid"))});
    if (!m_process.waitForStarted(kStartTimeoutMs)) {
        m_error = "ser2net does not start: " + m_process.errorString().toStdString();
        return false;
    }
    QElapsedTimer waited;
    waited.start();
    // The table is polled every 10 ms. The wait gives up once ser2net has exited or 5 s have
    // passed, and ser2net's output so far goes into the error.
    while (!isListening(m_port)) {
        if (m_process.state() != QProcess::Running || waited.elapsed() > kStartTimeoutMs) {
            m_error = "ser2net does not listen on port " + std::to_string(m_port) + ": "
                      + m_process.readAll().toStdString();
            // A failed attempt is stopped so that no ser2net is left running before the next port
            // is tried.
            stop();
            return false;
        }
        QThread::msleep(kListenPollMs);
    }
    return true;
}

void Ser2net::stop()
{
    if (m_process.state() == QProcess::NotRunning)
        return;
    // ser2net gets up to 5 s to end after SIGTERM before it is killed.
    m_process.terminate();
    if (!m_process.waitForFinished(kStopTimeoutMs))
        kill();
}

void Ser2net::kill()
{
    if (m_process.state() == QProcess::NotRunning)
        return;
    m_process.kill();
    // The wait lets the killed process be reaped, so state() reads NotRunning afterwards.
    m_process.waitForFinished(kStopTimeoutMs);
}

} // namespace drova::test
