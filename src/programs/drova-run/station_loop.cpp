// SPDX-License-Identifier: GPL-3.0-or-later
// The station's loop: the station view served, a run started by the page or the terminal, the
// next waited for.
#include "station_loop.h"

#include "ending_signals.h"
#include "exit_codes.h"
#include "output_path.h"
#include "record_store.h"
#include "run_command_line.h"
#include "run_tests.h"
#include "serial_number.h"
#include "station.h"
#include "terminal.h"

#include <QEventLoop>
#include <QJsonArray>
#include <QSocketNotifier>

#include <iostream>
#include <mutex>
#include <optional>

namespace drova {

namespace {

constexpr char kProgram[] = "drova-run";
constexpr int kSignalExitBase = 128;
// A line typed at the terminal longer than this starts nothing.
constexpr qsizetype kMaxTerminalLine = 4096;

// Why the serial numbers of a start cannot name the next run's units, in their order: each
// checked as --serial is, none twice; "" leaves a unit's to the script.
std::optional<QString> serialsProblem(const QStringList &serials, int units)
{
    if (serials.size() > units) {
        return QStringLiteral("%1 serial numbers for %2 %3")
            .arg(serials.size())
            .arg(units)
            .arg(units == 1 ? QStringLiteral("unit") : QStringLiteral("units"));
    }
    QStringList seen;
    for (const QString &serial : serials) {
        if (serial.isEmpty())
            continue;
        if (const auto problem = serialProblem(serial))
            return QStringLiteral("serial number '%1': %2").arg(serial, *problem);
        if (seen.contains(serial))
            return QStringLiteral("serial number '%1' is given twice").arg(serial);
        seen << serial;
    }
    return std::nullopt;
}

class StationLoop
{
public:
    StationLoop(const RunCommandLine &commandLine, EndingSignals &endingSignals, RunHooks hooks)
        : m_commandLine(commandLine)
        , m_endingSignals(endingSignals)
        , m_hooks(std::move(hooks))
        , m_units(std::max<int>(1, static_cast<int>(commandLine.production.units.size())))
    {
        // A station keeps its records: in its own database unless --record names where.
        if (!m_commandLine.production.record)
            m_commandLine.production.record = defaultStationRecords();
    }

    int exec()
    {
        if (!serve())
            return kExitUsage;
        // The first run is the command line's own start.
        m_station.requestStart(m_commandLine.production.serials);
        int exitCode = kExitSuccess;
        for (int run = 1;; ++run) {
            const std::optional<QStringList> serials = waitForStart();
            if (!serials)
                return m_endingSignals.received() != 0
                           ? kSignalExitBase + m_endingSignals.received()
                           : exitCode;
            exitCode = runTests(runCommandLine(run, *serials), m_endingSignals, runHooks(run));
            if (m_endingSignals.received() != 0)
                return kSignalExitBase + m_endingSignals.received();
            // What was typed during the run starts nothing: no Enter starts two runs. What is
            // typed once the operator is told that the next may start, does.
            if (m_typed)
                m_typed->drop();
            std::cerr << kProgram << ": run " << run << " ended with exit status " << exitCode
                      << "; the next starts from " << m_url
                      << (m_terminal ? " or with Enter here" : "") << std::endl;
        }
    }

private:
    // Reads the token and listens; false after saying why not.
    bool serve()
    {
        const StationOptions &options = m_commandLine.station;
        StationSetup setup;
        setup.host = QHostAddress(options.host);
        setup.port = options.port;
        QString error;
        if (!options.tokenPath.isEmpty()) {
            setup.token = readStationToken(options.tokenPath, error);
            if (setup.token.isEmpty()) {
                std::cerr << kProgram << ": --serve-token: " << options.tokenPath.toStdString()
                          << ": " << error.toStdString() << std::endl;
                return false;
            }
        }
        setup.records = [location = *m_commandLine.production.record](const QString &serial) {
            RecordsReply reply;
            if (const auto problem = serialProblem(serial)) {
                reply.badRequest = QStringLiteral("serial number '%1': %2").arg(serial, *problem);
                return reply;
            }
            QString why;
            const auto records = recordHistory(location, serial, why);
            if (!records) {
                reply.unavailable = location.text + QStringLiteral(": ") + why;
                return reply;
            }
            for (const QJsonObject &record : *records)
                reply.records.append(record);
            return reply;
        };
        setup.start = [this](const QStringList &serials) {
            return takeStart(serials);
        };
        if (!m_station.listen(setup, error)) {
            std::cerr << kProgram << ": --serve: cannot listen on " << options.host.toStdString()
                      << ':' << options.port << ": " << error.toStdString() << std::endl;
            return false;
        }
        m_url = m_station.url().toString().toStdString();
        std::cerr << kProgram << ": station view at " << m_url << std::endl;
        if (isTerminal(StandardStream::Input)) {
            m_typed = std::make_unique<TypedLines>(standardInputDescriptor(), kMaxTerminalLine);
            m_terminal
                = std::make_unique<QSocketNotifier>(m_typed->descriptor(), QSocketNotifier::Read);
            m_terminal->setEnabled(false);
            QObject::connect(
                m_terminal.get(), &QSocketNotifier::activated, [this] { readTerminal(); });
        }
        return true;
    }

    // On the station's thread: a start that the page or the terminal asks for, taken for the
    // next run.
    std::optional<QString> takeStart(const QStringList &serials)
    {
        if (auto problem = serialsProblem(serials, m_units))
            return problem;
        {
            const std::lock_guard lock(m_mutex);
            m_start = serials;
        }
        QMetaObject::invokeMethod(&m_waitLoop, &QEventLoop::quit, Qt::QueuedConnection);
        return std::nullopt;
    }

    // The serial numbers of the next run, once it is started; nullopt when the station ends.
    std::optional<QStringList> waitForStart()
    {
        if (m_terminal)
            m_terminal->setEnabled(true);
        const QMetaObject::Connection ending = QObject::connect(
            &m_endingSignals, &EndingSignals::ending, &m_waitLoop, &QEventLoop::quit);
        std::optional<QStringList> serials;
        for (;;) {
            {
                const std::lock_guard lock(m_mutex);
                serials = std::exchange(m_start, std::nullopt);
            }
            m_endingSignals.takePending();
            if (serials || m_endingSignals.received() != 0 || m_inputEnded)
                break;
            m_waitLoop.exec();
        }
        QObject::disconnect(ending);
        if (m_terminal)
            m_terminal->setEnabled(false);
        if (m_endingSignals.received() != 0)
            return std::nullopt;
        return serials;
    }

    // A line typed at the terminal: Enter starts the next run, with the serial numbers on the
    // line, separated by blanks, in the units' order.
    void readTerminal()
    {
        bool ended = false;
        const QList<QByteArray> lines = m_typed->read(ended);
        if (ended) {
            // Ctrl+D: the operator ends the station.
            m_inputEnded = true;
            m_terminal->setEnabled(false);
            m_waitLoop.quit();
            return;
        }
        if (lines.isEmpty())
            return;
        const QStringList serials
            = QString::fromUtf8(lines.first()).split(u' ', Qt::SkipEmptyParts);
        if (const auto problem = serialsProblem(serials, m_units)) {
            std::cerr << kProgram << ": not started: " << problem->toStdString() << std::endl;
            return;
        }
        if (!m_station.requestStart(serials))
            std::cerr << kProgram << ": not started: a run goes" << std::endl;
    }

    RunCommandLine runCommandLine(int run, const QStringList &serials) const
    {
        RunCommandLine next = m_commandLine;
        next.junitPath = stationRunPath(m_commandLine.junitPath, run);
        next.tapPath = stationRunPath(m_commandLine.tapPath, run);
        next.logPath
            = stationRunPath(QString::fromStdString(m_commandLine.logPath), run).toStdString();
        next.production.serials = serials;
        return next;
    }

    RunHooks runHooks(int run)
    {
        RunHooks hooks = m_hooks;
        hooks.output = &m_station.events();
        hooks.desk = &m_station.desk();
        hooks.run = run;
        return hooks;
    }

    RunCommandLine m_commandLine;
    EndingSignals &m_endingSignals;
    RunHooks m_hooks;
    const int m_units;
    std::string m_url;
    std::unique_ptr<QSocketNotifier> m_terminal;
    std::unique_ptr<TypedLines> m_typed;
    bool m_inputEnded = false;
    // What the station's thread reaches: a start taken, and the wait that it ends.
    QEventLoop m_waitLoop;
    std::mutex m_mutex;
    std::optional<QStringList> m_start;
    // Ended first, so that no request reaches the members above after them.
    Station m_station;
};

} // namespace

int runStation(const RunCommandLine &commandLine, EndingSignals &endingSignals, RunHooks hooks)
{
    StationLoop loop(commandLine, endingSignals, std::move(hooks));
    return loop.exec();
}

} // namespace drova
