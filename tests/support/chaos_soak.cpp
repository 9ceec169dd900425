// SPDX-License-Identifier: GPL-3.0-or-later
// The chaos soak: the console core against the simulated controller on a pseudo-terminal under a
// seeded schedule of faults.
#include "chaos_soak.h"

#include "chaos_schedule.h"
#include "command_handlers.h"
#include "command_table.h"
#include "continuous_mode.h"
#include "exchange_statistics.h"
#include "forwarding_device.h"
#include "lean_window.h"
#include "process_figures.h"
#include "pty_server.h"
#include "qt_serial_device.h"
#include "recording_window.h"
#include "wire_log.h"

#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <fstream>
#include <mutex>
#include <random>
#include <thread>

namespace drova::test {

namespace {

using SteadyTime = std::chrono::steady_clock;

// A stream longer than this waits on no vector: it goes on as a stalled one would.
constexpr int kStallLimitMs = 4000;
constexpr int kMaxStreamVectors = 80;
// More than the largest memory that the schedule switches to holds.
constexpr int kRecoveryVectors = 48;
// While the port is closed, the return is looked for this often; now and then a command is
// tried meanwhile, which must send nothing.
constexpr int kReturnLookMs = 250;
constexpr int kTriesWhileClosedOneIn = 3;
// At the end, a line that is down is waited for this long, so that the run ends with it back.
constexpr int kEndReturnWaitMs = 6000;
// Time for the last frames to reach the simulator before it stops.
constexpr int kSettleMs = 300;
// Resident memory is first taken after this share of the run (at most a minute in), once the
// console has met every kind of fault.
constexpr int64_t kMarkDivisor = 10;
constexpr int64_t kLongestMarkMs = 60000;
constexpr int64_t kKibPerMib = 1024;
constexpr double kMaxDropCpuShare = 0.01;
constexpr double kPercent = 100.0;
constexpr double kMicrosecondsPerMillisecond = 1000.0;

const char *const kMemoryRule = "resident memory grows less than 1 MiB";
const char *const kProcessorRule = "the processor share during drops stays under 1 %";

int64_t steadyMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               SteadyTime::now().time_since_epoch())
        .count();
}

// The console's device, every write also handed to a tap: what the device was given is written
// down apart from what the console says it wrote, with the simulator's line as it was before
// the write (`line`).
class TappedDevice final : public ForwardingDevice
{
public:
    using Line = std::function<int64_t()>;
    using Tap = std::function<void(std::string_view bytes, bool written, int64_t line)>;

    TappedDevice(Line line, Tap tap)
        : ForwardingDevice(m_device)
        , m_line(std::move(line))
        , m_tap(std::move(tap))
    {
        forwardEvents(m_device);
    }

    bool write(std::string_view bytes, std::string &error) override
    {
        // Taken before: a write that goes through went to a line that has not dropped since.
        const int64_t line = m_line();
        const bool written = ForwardingDevice::write(bytes, error);
        m_tap(bytes, written, line);
        return written;
    }

protected:
    SerialDevice &deviceFor(const std::string &) override { return m_device; }

private:
    QtSerialDevice m_device;
    Line m_line;
    Tap m_tap;
};

// Feeds the statistics from the console's events as the traffic window does.
struct StatisticsFeed
{
    ExchangeStatistics &statistics;
    Clock &clock;

    void bytesWritten(std::string_view) {}
    void bytesRead(std::string_view bytes) { statistics.addBytesRead(bytes, clock.milliseconds()); }
    void exchangeEnded(std::string_view frame,
                       std::string_view reply,
                       ReplyEnd end,
                       int64_t waitedMs,
                       const ExchangeOutcome &outcome)
    {
        statistics.addExchange(frame, reply, end, waitedMs, outcome);
    }
    void deviceLost(std::string_view, std::string_view) {}
    void deviceBack(std::string_view) {}
    void overrun(qint64) {}
};

// The frame between `rx "` and its closing quote in a line of the simulator's log, as shown
// there; empty when the line is no received frame.
std::string receivedFrame(const std::string &line)
{
    constexpr std::string_view kReceived = " rx \"";
    const std::size_t start = line.find(kReceived);
    if (start == std::string::npos)
        return {};
    std::string shown;
    for (std::size_t i = start + kReceived.size(); i < line.size(); ++i) {
        if (line[i] == '"')
            break;
        if (line[i] == '\\' && i + 1 < line.size())
            shown += line[i++];
        shown += line[i];
    }
    return shown;
}

// Switches the faults of the schedule on the simulator at their times, from a thread of its
// own, so that a console blocked in a wait does not hold them back.
class FaultSwitcher
{
public:
    FaultSwitcher(PtyServer &server, std::vector<ScheduledSwitch> schedule)
        : m_server(server)
        , m_schedule(std::move(schedule))
    {}
    ~FaultSwitcher() { stop(); }

    void start()
    {
        m_started = SteadyTime::now();
        m_thread = std::thread([this] { run(); });
    }
    void stop()
    {
        {
            const std::lock_guard lock(m_mutex);
            m_stopping = true;
        }
        m_wake.notify_all();
        if (m_thread.joinable())
            m_thread.join();
    }
    // Read after stop().
    const std::map<std::string, int64_t> &switches() const { return m_switches; }
    const std::string &refused() const { return m_refused; }

private:
    void run()
    {
        std::unique_lock lock(m_mutex);
        for (const ScheduledSwitch &scheduled : m_schedule) {
            const auto due = m_started + std::chrono::milliseconds(scheduled.atMs);
            if (m_wake.wait_until(lock, due, [this] { return m_stopping; }))
                return;
            const std::string error = m_server.command(scheduled.line);
            if (!error.empty() && m_refused.empty())
                m_refused = scheduled.line + ": " + error;
            ++m_switches[switchName(scheduled.line)];
        }
    }

    PtyServer &m_server;
    const std::vector<ScheduledSwitch> m_schedule;
    std::thread m_thread;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_stopping = false;
    SteadyTime::time_point m_started;
    std::map<std::string, int64_t> m_switches;
    std::string m_refused;
};

class Soak
{
public:
    Soak(const ChaosOptions &options, const QString &directory);
    ChaosReport run();

private:
    bool open();
    void act();
    void awaitReturn();
    void lineLost();
    void lineBack();
    std::string file(const char *name) const
    {
        return QDir(m_directory).filePath(name).toStdString();
    }
    int draw(int below) { return static_cast<int>(m_engine() % static_cast<uint32_t>(below)); }

    const ChaosOptions &m_options;
    const QString m_directory;
    std::mt19937 m_engine;
    SteadyClock m_clock;
    std::ofstream m_writes;
    std::ofstream m_statisticsLedger;
    std::ofstream m_simulatorFrames;
    TappedDevice m_device;
    bench::LeanWindow m_window;
    Console m_console{m_window, m_device, m_clock};
    CommandHandlers m_handlers{m_console};
    ExchangeStatistics m_statistics;
    StatisticsFeed m_feed{m_statistics, m_clock};
    std::unique_ptr<WireLog> m_log;
    PtyServer m_server;
    int64_t m_endAtMs = 0;

    // The simulator's side, written on its thread. Its line N is the one after its Nth drop.
    std::atomic<int64_t> m_simulatorDrops{0};
    int64_t m_simulatorLinesBack = 0;
    std::atomic<bool> m_lineDown{false};
    std::atomic<int64_t> m_lineBackAtMs{0};

    int64_t m_vectorsCounted = 0;
    int64_t m_lostAtMs = 0;
    double m_lostAtCpu = 0;
    double m_dropSeconds = 0;
    double m_dropCpuSeconds = 0;
    std::vector<int64_t> m_returnMs;
};

SimulatorOptions simulatorOptions(const QString &directory)
{
    SimulatorOptions options;
    // The console finds the line again behind the link after each drop.
    options.linkPath = QDir(directory).filePath(QStringLiteral("drova")).toStdString();
    return options;
}

Soak::Soak(const ChaosOptions &options, const QString &directory)
    : m_options(options)
    , m_directory(directory)
    , m_engine(options.seed)
    , m_writes(file("writes.ledger"))
    , m_statisticsLedger(file("statistics.ledger"))
    , m_simulatorFrames(file("simulator-frames.ledger"))
    , m_device([this] { return m_simulatorDrops.load(); },
               [this](std::string_view bytes, bool written, int64_t line) {
                   const QByteArray hex
                       = QByteArray(bytes.data(), static_cast<qsizetype>(bytes.size())).toHex();
                   // The console's own report at the write: the memory bytes on the line are no
                   // guide, as the console takes them only where a command's reply, a poll or
                   // stale bytes bring them.
                   m_writes << line << (written ? " ok " : " failed ") << hex.constData()
                            << (m_console.state.memoryFull == 1 ? kWrittenWhileFull : "") << '\n';
               })
    , m_server(simulatorOptions(directory))
{
    m_server.setLog([this](const std::string &line) {
        // Taken when the frame is, on the line that last came back: a frame still on its way
        // when the line dropped is taken while it is down, before the next line comes.
        const std::string frame = receivedFrame(line);
        if (!frame.empty())
            m_simulatorFrames << m_simulatorLinesBack << '\t' << frame << '\n';
    });
    m_server.setNotices([this](const std::string &notice) {
        if (notice.starts_with("line dropped")) {
            ++m_simulatorDrops;
            m_lineDown = true;
        } else if (notice.starts_with("line back")) {
            ++m_simulatorLinesBack;
            m_lineBackAtMs = steadyMs();
            m_lineDown = false;
        }
    });
}

bool Soak::open()
{
    std::string error;
    // The log appends: a log of an earlier run in the same place would be counted in.
    const QString logPath = QDir(m_directory).filePath(QStringLiteral("wire.log"));
    QFile::remove(logPath);
    m_log = WireLog::open(logPath, error);
    if (!m_log) {
        std::fprintf(stderr, "chaos soak: %s\n", error.c_str());
        return false;
    }
    m_log->attach(m_console);
    listenToConsole(m_console, m_feed);
    // After the statistics have taken the exchange: what they hold for its kind now.
    QObject::connect(&m_console,
                     &Console::exchangeEnded,
                     &m_console,
                     [this](std::string_view frame, std::string_view, ReplyEnd, qint64) {
                         const std::string kind = ExchangeStatistics::commandKind(frame);
                         m_statisticsLedger << kind << '\t';
                         const auto found = m_statistics.commandKinds().find(kind);
                         for (std::size_t i = 0; i < kOutcomeCount; ++i) {
                             const int64_t count = found == m_statistics.commandKinds().end()
                                                       ? 0
                                                       : found->second.outcomes[i];
                             m_statisticsLedger << (i == 0 ? "" : " ") << count;
                         }
                         m_statisticsLedger << '\n';
                     });
    QObject::connect(&m_console, &Console::deviceLost, &m_console, [this] { lineLost(); });
    QObject::connect(&m_console, &Console::deviceBack, &m_console, [this] { lineBack(); });

    const std::string path = m_server.start();
    if (path.empty()) {
        std::fprintf(stderr, "chaos soak: %s\n", m_server.errorString().c_str());
        return false;
    }
    m_console.setDevicePath(kFirstPortNumber, path);
    m_console.OpenPort();
    if (m_console.state.portOpen != 1) {
        std::fprintf(stderr, "chaos soak: cannot open %s\n", path.c_str());
        return false;
    }
    m_console.PurgePort();
    return true;
}

void Soak::lineLost()
{
    m_lostAtMs = steadyMs();
    m_lostAtCpu = threadCpuSeconds();
}

void Soak::lineBack()
{
    const int64_t now = steadyMs();
    constexpr double kMillisecondsPerSecond = 1000.0;
    m_dropSeconds += static_cast<double>(now - m_lostAtMs) / kMillisecondsPerSecond;
    m_dropCpuSeconds += threadCpuSeconds() - m_lostAtCpu;
    m_returnMs.push_back(now - m_lineBackAtMs);
}

// One thing an operator or a script does: a stream of vectors paced by the acknowledgments,
// or a query, or a look at the memory as the window's polling timer takes it.
void Soak::act()
{
    // Status, version, position; the memory polling of the window's first timer.
    constexpr std::array<std::string_view, 4> kOthers{"Button1", "Button4", "Button12", "Timer1"};
    // Streams are most of the traffic.
    constexpr int kStreamWeight = 6;
    const int choice = draw(kStreamWeight + static_cast<int>(kOthers.size()));
    if (choice >= kStreamWeight) {
        press(m_handlers, m_window, kOthers[static_cast<std::size_t>(choice - kStreamWeight)]);
        return;
    }
    ContinuousStream stream(
        m_console,
        m_handlers,
        [](int ms) { QThread::msleep(static_cast<unsigned long>(ms)); },
        [this] { return m_clock.milliseconds() >= m_endAtMs; });
    const int vectors = 1 + draw(kMaxStreamVectors);
    const ContinuousTally tally = stream.run(vectors,
                                             startValues(continuousAxesInputs(), m_console.state),
                                             ContinuousPace::onAcknowledgment(),
                                             kStallLimitMs);
    m_vectorsCounted += tally.sent;
    // The memory stays reported full when its 0x02 went with a lost line. The operator sends
    // single vectors then, which the window sends whatever the memory's state, until the
    // controller reports its memory full again; its 0x02 follows once it has run empty.
    if (tally.stop != ContinuousTally::Stop::Stalled || m_console.state.memoryFull != 1)
        return;
    for (int sent = 0; sent < kRecoveryVectors && m_console.state.portOpen == 1; ++sent) {
        press(m_handlers, m_window, "Button14");
        if (m_console.buffers.commandBuffer.view().find(kMemoryFullByte) != std::string::npos)
            break;
    }
}

// While the port is closed: now and then a command, which must send nothing, and the event
// loop, which brings the port back when its device returns.
void Soak::awaitReturn()
{
    if (draw(kTriesWhileClosedOneIn) == 0)
        act();
    if (m_console.state.portOpen == 1)
        return;
    QEventLoop loop;
    QTimer::singleShot(kReturnLookMs, &loop, &QEventLoop::quit);
    const auto back = QObject::connect(&m_console, &Console::deviceBack, &loop, &QEventLoop::quit);
    loop.exec();
    QObject::disconnect(back);
}

ChaosReport Soak::run()
{
    ChaosReport report;
    report.seed = m_options.seed;
    if (!open()) {
        Invariant opened{"the console opens the simulator's line"};
        opened.breakAt(0, "it did not");
        report.invariants.push_back(opened);
        return report;
    }
    FaultSwitcher switcher(m_server, chaosSchedule(m_options.seed, m_options.durationMs));
    const int64_t startMs = m_clock.milliseconds();
    m_endAtMs = startMs + m_options.durationMs;
    const int64_t markAtMs
        = startMs + std::min(m_options.durationMs / kMarkDivisor, kLongestMarkMs);
    switcher.start();
    while (m_clock.milliseconds() < m_endAtMs) {
        QCoreApplication::processEvents();
        if (report.residentAtMarkKib == 0 && m_clock.milliseconds() >= markAtMs)
            report.residentAtMarkKib = residentKib();
        if (m_console.state.portOpen == 1)
            act();
        else
            awaitReturn();
    }
    switcher.stop();
    const int64_t endWaitUntil = m_clock.milliseconds() + kEndReturnWaitMs;
    while (m_console.state.portOpen != 1 && m_clock.milliseconds() < endWaitUntil) {
        QEventLoop loop;
        QTimer::singleShot(kReturnLookMs, &loop, &QEventLoop::quit);
        loop.exec();
    }
    report.elapsedMs = m_clock.milliseconds() - startMs;
    report.residentAtEndKib = residentKib();
    QThread::msleep(kSettleMs);
    const bool endedDuringDrop = m_lineDown;
    m_server.stop();
    m_log.reset();
    for (std::ofstream *ledger : {&m_writes, &m_statisticsLedger, &m_simulatorFrames})
        ledger->close();

    std::ifstream wireLog(file("wire.log"));
    std::ifstream writes(file("writes.ledger"));
    std::ifstream statistics(file("statistics.ledger"));
    std::ifstream simulatorFrames(file("simulator-frames.ledger"));
    const ChaosCounts counts{m_vectorsCounted, m_simulatorDrops, endedDuringDrop};
    report.invariants
        = checkBooks({wireLog, writes, statistics, simulatorFrames}, counts, report.totals);

    Invariant memory{kMemoryRule};
    const int64_t growthKib = report.residentAtEndKib - report.residentAtMarkKib;
    if (!m_options.measuresMemory)
        memory.detail = "not measured under a sanitizer";
    else if (growthKib >= kKibPerMib)
        memory.breakAt(0, std::to_string(growthKib) + " KiB");
    else
        memory.detail = std::to_string(growthKib) + " KiB";
    report.invariants.push_back(memory);

    Invariant processor{kProcessorRule};
    const double share = m_dropSeconds > 0 ? m_dropCpuSeconds / m_dropSeconds : 0;
    const std::string shareText = QString::number(share * kPercent, 'f', 2).toStdString() + " % of "
                                  + QString::number(m_dropSeconds, 'f', 1).toStdString() + " s";
    if (share >= kMaxDropCpuShare)
        processor.breakAt(0, shareText);
    else
        processor.detail = shareText;
    report.invariants.push_back(processor);

    report.switches = switcher.switches();
    report.refusedSwitch = switcher.refused();
    report.vectorsCounted = m_vectorsCounted;
    report.dropSeconds = m_dropSeconds;
    report.dropCpuSeconds = m_dropCpuSeconds;
    report.returnMs = m_returnMs;
    return report;
}

} // namespace

bool ChaosReport::allHeld() const
{
    return refusedSwitch.empty() && !invariants.empty()
           && std::ranges::all_of(invariants, &Invariant::held);
}

int64_t ChaosReport::switchCount() const
{
    int64_t count = 0;
    for (const auto &[name, times] : switches)
        count += times;
    return count;
}

ChaosReport runChaosSoak(const ChaosOptions &options)
{
    QTemporaryDir temporary;
    const QString directory = options.directory.isEmpty() ? temporary.path() : options.directory;
    if (!options.directory.isEmpty())
        QDir().mkpath(directory);
    ChaosReport report = Soak(options, directory).run();
    if (!options.directory.isEmpty())
        report.directory = directory;
    return report;
}

void printChaosReport(const ChaosReport &report, std::FILE *out)
{
    constexpr double kMillisecondsPerSecond = 1000.0;
    const auto figure = [out](const char *name, const std::string &value) {
        std::fprintf(out, "chaos_%s: %s\n", name, value.c_str());
    };
    figure("seconds",
           QString::number(static_cast<double>(report.elapsedMs) / kMillisecondsPerSecond, 'f', 1)
               .toStdString());
    figure("exchanges", std::to_string(report.totals.exchanges));
    for (const Outcome outcome : kOutcomes) {
        std::string name = "outcome " + std::string(outcomeName(outcome));
        std::ranges::replace(name, ' ', '_');
        figure(name.c_str(), std::to_string(report.totals.outcomes[outcomeIndex(outcome)]));
    }
    figure("vectors_sent", std::to_string(report.vectorsCounted));
    figure("frames_written", std::to_string(report.totals.framesWritten));
    figure("writes_failed", std::to_string(report.totals.writesFailed));
    figure("frames_received_by_simulator", std::to_string(report.totals.simulatorFrames));
    figure("frames_lost_in_drops", std::to_string(report.totals.lostInDrops));
    std::string byName;
    for (const auto &[name, times] : report.switches)
        byName += (byName.empty() ? "" : ", ") + name + ' ' + std::to_string(times);
    figure("faults_switched", std::to_string(report.switchCount()) + " (" + byName + ")");
    figure("losses", std::to_string(report.totals.losses));
    figure("returns", std::to_string(report.totals.returns));
    if (!report.returnMs.empty()) {
        std::vector<int64_t> sorted = report.returnMs;
        std::ranges::sort(sorted);
        figure("return_median_ms", std::to_string(sorted[sorted.size() / 2]));
        figure("return_worst_ms", std::to_string(sorted.back()));
    }
    figure("resident_at_mark_kib", std::to_string(report.residentAtMarkKib));
    figure("resident_at_end_kib", std::to_string(report.residentAtEndKib));
    figure("resident_growth_kib",
           std::to_string(report.residentAtEndKib - report.residentAtMarkKib));
    figure("drop_cpu_percent",
           QString::number(
               report.dropSeconds > 0 ? report.dropCpuSeconds / report.dropSeconds * kPercent : 0.0,
               'f',
               2)
               .toStdString());
    figure("drop_cpu_us",
           QString::number(
               report.dropCpuSeconds * kMicrosecondsPerMillisecond * kMillisecondsPerSecond, 'f', 0)
               .toStdString());
    if (!report.refusedSwitch.empty())
        std::fprintf(out, "switch refused by the simulator: %s\n", report.refusedSwitch.c_str());
    int held = 0;
    for (const Invariant &invariant : report.invariants) {
        if (invariant.held) {
            ++held;
            std::fprintf(out,
                         "invariant: %s: held%s%s%s\n",
                         invariant.name.c_str(),
                         invariant.detail.empty() ? "" : " (",
                         invariant.detail.c_str(),
                         invariant.detail.empty() ? "" : ")");
        } else if (invariant.firstExchange > 0) {
            std::fprintf(out,
                         "invariant: %s: BROKEN at exchange %lld, seed %u: %s\n",
                         invariant.name.c_str(),
                         static_cast<long long>(invariant.firstExchange),
                         report.seed,
                         invariant.detail.c_str());
        } else {
            std::fprintf(out,
                         "invariant: %s: BROKEN over the run, seed %u: %s\n",
                         invariant.name.c_str(),
                         report.seed,
                         invariant.detail.c_str());
        }
    }
    figure("invariants_held",
           std::to_string(held) + " of " + std::to_string(report.invariants.size()));
    if (!report.directory.isEmpty())
        figure("files", report.directory.toStdString());
}

} // namespace drova::test
