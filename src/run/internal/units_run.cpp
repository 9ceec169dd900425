// SPDX-License-Identifier: GPL-3.0-or-later
// Several units run at once, a thread each, and one report of them all.
#include "units_run.h"

#include "report_outputs.h"
#include "run_command_line.h"
#include "run_control.h"
#include "run_outputs.h"
#include "run_tests.h"
#include "serial_registry.h"
#include "tap_output.h"
#include "unit_recorder.h"
#include "unit_run.h"

#include <QEventLoop>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <mutex>
#include <streambuf>
#include <vector>

namespace drova {

namespace {

constexpr unsigned long kAbandonedSleepS = 3600;
constexpr int kReaderCheckMs = 200;

// Lines for stderr from several threads: each line goes out whole, after its unit's port.
class PrefixedLines final : public std::streambuf
{
public:
    PrefixedLines(std::ostream &target, std::mutex &mutex, std::string prefix)
        : m_target(target)
        , m_mutex(mutex)
        , m_prefix(std::move(prefix))
    {}

protected:
    int_type overflow(int_type c) override
    {
        if (traits_type::eq_int_type(c, traits_type::eof()))
            return traits_type::not_eof(c);
        m_line += traits_type::to_char_type(c);
        if (traits_type::to_char_type(c) == '\n') {
            const std::lock_guard lock(m_mutex);
            m_target << m_prefix << m_line << std::flush;
            m_line.clear();
        }
        return c;
    }

private:
    std::ostream &m_target;
    std::mutex &m_mutex;
    std::string m_prefix;
    std::string m_line;
};

// The run controls of the units that run now, so that what ends the run as a whole (the TAP
// reader gone, an allocation that failed) reaches every unit, also one whose control comes
// later.
class Controls
{
public:
    // `allSetUp` is called once every unit has its engine, threads and port, or has ended
    // before.
    Controls(int units, std::function<void()> allSetUp)
        : m_waiting(units)
        , m_allSetUp(std::move(allSetUp))
    {}

    void add(RunControl *control, QThread *thread)
    {
        const std::lock_guard lock(m_mutex);
        m_controls.push_back({control, thread});
        if (m_stop != StopReason::None)
            control->stopRun(m_stop);
    }
    // Once for each unit: set up, or ended without.
    void setUp()
    {
        if (--m_waiting == 0)
            m_allSetUp();
    }
    void remove(RunControl *control)
    {
        const std::lock_guard lock(m_mutex);
        std::erase_if(m_controls,
                      [control](const Entry &entry) { return entry.control == control; });
    }
    void stopAll(StopReason reason)
    {
        const std::lock_guard lock(m_mutex);
        if (m_stop == StopReason::None)
            m_stop = reason;
        for (const Entry &entry : m_controls)
            entry.control->stopRun(reason);
    }
    // The unit of the calling thread; every unit when the call comes from none of theirs.
    void stopHere(StopReason reason)
    {
        {
            const std::lock_guard lock(m_mutex);
            for (const Entry &entry : m_controls) {
                if (entry.thread == QThread::currentThread()) {
                    entry.control->stopRun(reason);
                    return;
                }
            }
        }
        stopAll(reason);
    }

private:
    struct Entry
    {
        RunControl *control;
        QThread *thread;
    };
    std::mutex m_mutex;
    std::vector<Entry> m_controls;
    StopReason m_stop = StopReason::None;
    std::atomic<int> m_waiting;
    std::function<void()> m_allSetUp;
};

// One unit of the run: its recorder, its stderr lines, its record once it ended.
struct Unit
{
    Unit(int index,
         const QString &scriptPath,
         std::mutex &stderrMutex,
         int port,
         RunOutputs &outputs)
        : lines(std::cerr,
                stderrMutex,
                std::string("[").append(portName(port).toStdString()).append("] "))
        , diagnostics(&lines)
        , report(index, scriptPath, diagnostics, outputs, true)
    {}

    PrefixedLines lines;
    std::ostream diagnostics;
    UnitRecorder report;
    std::optional<UnitRecord> record;
    std::unique_ptr<QThread> thread;
    RunControl *control = nullptr;
    bool setUp = false;
    // The engine could not allocate: the thread keeps it, never to end.
    bool abandoned = false;
};

} // namespace

int runUnits(const RunCommandLine &commandLine, EndingSignals &endingSignals, const RunHooks &hooks)
{
    const ProductionOptions &production = commandLine.production;
    const int count = static_cast<int>(production.units.size());
    RunOutputs outputs(std::cerr);
    RunResult run;
    run.suite = runSuite(commandLine.scriptPath);
    TapOutput *tap = nullptr;
    const bool opened = addReportOutputs(outputs, commandLine, run.suite, count, tap);
    if (hooks.output)
        outputs.add(*hooks.output);
    QList<UnitIdentity> identities;
    for (int i = 0; i < count; ++i)
        identities.append(
            unitIdentity(commandLine, production.units[static_cast<std::size_t>(i)], i));
    outputs.runStarted(hooks.run, run.suite.scriptName, identities);
    if (!opened)
        return endRunEarly(outputs, run);

    // The units share the process: its memory may be the sum of theirs.
    RunCommandLine shared = commandLine;
    shared.limits.unitCount = count;
    const ScriptSource script = ScriptSource::read(commandLine.scriptPath);
    std::mutex stderrMutex;
    // The address space is capped once the units' engines, threads and their memory arenas
    // are there: so that one allocation too large for the watchdogs fails, not a unit's start.
    Controls controls(
        count, [&commandLine, count] { capAddressSpace(commandLine.limits.maxMemoryMib * count); });
    QStringList ports;
    QStringList serials;
    for (const UnitIdentity &identity : std::as_const(identities)) {
        ports << identity.port;
        serials << identity.serial;
    }
    SerialRegistry serialRegistry(ports, serials);
    std::vector<std::unique_ptr<Unit>> units;
    for (int i = 0; i < count; ++i) {
        const int port = production.units[static_cast<std::size_t>(i)];
        units.push_back(
            std::make_unique<Unit>(i, commandLine.scriptPath, stderrMutex, port, outputs));
        units.back()->report.setIdentity(identities.at(i));
        outputs.setUnitDiagnostics(i, &units.back()->diagnostics);
    }
    if (tap)
        tap->setReaderGone([&controls] { controls.stopAll(StopReason::ReaderGone); });
    hooks.setOutOfMemory([&controls] { controls.stopHere(StopReason::OutOfMemory); });

    QEventLoop loop;
    // The TAP stream is written when a unit ends: a reader that went away is looked for.
    QTimer readerCheck;
    QObject::connect(&readerCheck, &QTimer::timeout, &loop, [tap] {
        if (tap)
            tap->checkReader();
    });
    readerCheck.start(kReaderCheckMs);
    int running = count;
    const auto ended = [&](int i) {
        Unit &unit = *units[static_cast<std::size_t>(i)];
        if (!unit.abandoned)
            unit.thread->wait();
        if (--running == 0)
            loop.quit();
    };
    for (int i = 0; i < count; ++i) {
        Unit &unit = *units[static_cast<std::size_t>(i)];
        UnitPlan plan;
        plan.portNumber = production.units[static_cast<std::size_t>(i)];
        plan.simulatedPort = plan.portNumber;
        plan.portNotice = production.unitNotices[static_cast<std::size_t>(i)];
        if (!commandLine.logPath.empty())
            plan.logPath = unitLogPath(commandLine.logPath, plan.portNumber);
        plan.diagnostics = &unit.diagnostics;
        plan.desk = hooks.desk;
        UnitHooks hooks;
        hooks.control = [&controls, &unit](RunControl *control) {
            if (control)
                controls.add(control, unit.thread.get());
            else
                controls.remove(unit.control);
            unit.control = control;
            if (control && !unit.setUp) {
                unit.setUp = true;
                controls.setUp();
            }
        };
        hooks.claimSerial = [&serialRegistry, i](const QString &serial) {
            return serialRegistry.claim(i, serial);
        };
        hooks.abandon = [&loop, &unit, ended, i](const UnitRecord &record) {
            unit.record = record;
            unit.abandoned = true;
            QMetaObject::invokeMethod(
                &loop, [ended, i] { ended(i); }, Qt::QueuedConnection);
            // Its engine would not survive its own end: the process ends before it.
            for (;;)
                QThread::sleep(kAbandonedSleepS);
        };
        unit.thread.reset(QThread::create([&, plan, hooks, i] {
            unit.record = runScript(shared, script, plan, unit.report, endingSignals, hooks);
            if (!unit.setUp)
                controls.setUp();
            QMetaObject::invokeMethod(
                &loop, [ended, i] { ended(i); }, Qt::QueuedConnection);
        }));
    }
    for (auto &unit : units)
        unit->thread->start();
    loop.exec();

    hooks.setOutOfMemory({});
    for (const auto &unit : units) {
        if (unit->record)
            run.units.append(*unit->record);
    }
    const int exitCode = endRun(outputs, run);
    if (std::any_of(units.begin(), units.end(), [](const auto &unit) { return unit->abandoned; })) {
        std::cout.flush();
        std::cerr.flush();
        std::_Exit(exitCode);
    }
    return exitCode;
}

} // namespace drova
