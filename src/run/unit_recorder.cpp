// SPDX-License-Identifier: GPL-3.0-or-later
// One unit's part of a run: its record gathered, its events told to the run's outputs.
#include "unit_recorder.h"

#include "run_record.h"
#include "test_report.h"

#include <QCoreApplication>
#include <QCryptographicHash>

#include <ostream>

namespace drova {

namespace {

constexpr char kRecorderProgram[] = "drova-run";
// Dividing nsecsElapsed by this gives seconds: 1500000000 ns is 1.5 s.
constexpr double kRecorderNanosecondsPerSecond = 1e9;

} // namespace

QString unitName(const UnitIdentity &identity)
{
    // The port alone until a serial is known, then the port, a space and the serial.
    return identity.serial.isEmpty() ? identity.port : identity.port + u' ' + identity.serial;
}

QString lineEventText(const UnitIdentity &identity, const LineEvent &event)
{
    // The time is given in UTC as an ISO date with milliseconds; only a lost device adds its
    // reason in parentheses.
    const QString time = event.time.toUTC().toString(Qt::ISODateWithMs);
    if (event.kind == LineEvent::Kind::DeviceBack)
        return QStringLiteral("%1: device back at %2: %3").arg(identity.port, time, event.path);
    return QStringLiteral("%1: device lost at %2: %3 (%4)")
        .arg(identity.port, time, event.path, event.reason);
}

UnitRecorder::UnitRecorder(int index,
                           const QString &scriptPath,
                           std::ostream &diagnostics,
                           RunObserver &outputs,
                           bool several)
    : m_index(index)
    , m_diagnostics(diagnostics)
    , m_outputs(outputs)
    , m_several(several)
{
    // The host name from runSuite is also the station until setIdentity replaces the whole
    // identity. The clock starts here, so the suite's seconds run from construction to finish().
    m_suite = runSuite(scriptPath);
    m_identity.station = m_suite.hostname;
    m_clock.start();
}

void UnitRecorder::setIdentity(const UnitIdentity &identity)
{
    // Unlike setSerial and setDevice, this tells the outputs nothing.
    m_identity = identity;
}

void UnitRecorder::setSerial(const QString &serial)
{
    m_identity.serial = serial;
    m_outputs.unitIdentified(m_index, m_identity);
}

void UnitRecorder::setDevice(const QString &device)
{
    m_identity.device = device;
    m_outputs.unitIdentified(m_index, m_identity);
}

void UnitRecorder::setScript(const QByteArray &bytes)
{
    m_scriptSha256 = QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex();
}

void UnitRecorder::plan(int testCount)
{
    m_outputs.planned(m_index, testCount);
}

void UnitRecorder::testBegun(int number, const QString &name)
{
    m_outputs.testBegun(m_index, number, name);
}

void UnitRecorder::note(const QString &text, TestResult *test)
{
    (test ? test->output : m_suite.output).append(text);
    m_outputs.logged(m_index, text);
}

void UnitRecorder::message(const QString &text)
{
    m_outputs.messaged(m_index, text);
}

void UnitRecorder::measured(const Measurement &measurement, int number, TestResult &test)
{
    test.measurements.append(measurement);
    m_outputs.measured(m_index, number, measurement);
}

void UnitRecorder::testEnded(int number, const TestResult &test)
{
    // Once any ended test has failed, m_anyFailed stays true.
    m_anyFailed = m_anyFailed || !test.passed();
    m_suite.tests.append(test);
    m_outputs.testEnded(m_index, number, test);
}

void UnitRecorder::testNotRun(const QString &name)
{
    // A skipped test is added only to the suite: the outputs aren't told, and m_anyFailed stays as
    // it is.
    TestResult test;
    test.name = name;
    test.skipped = true;
    m_suite.tests.append(test);
}

void UnitRecorder::lineEvent(const LineEvent &event)
{
    m_events.append(event);
    // Every event is kept and told to the outputs, but only a lost device is also written to the
    // diagnostics stream.
    if (event.kind == LineEvent::Kind::DeviceLost)
        m_diagnostics << kRecorderProgram << ": " << lineEventText(m_identity, event).toStdString()
                      << std::endl;
    m_outputs.lineEvent(m_index, event);
}

void UnitRecorder::error(const TestProblem &problem)
{
    m_suite.errors.append(problem);
    // The stored copy becomes Kind::Error whatever kind the caller gave; an error then stops the
    // unit through stop().
    m_suite.errors.last().kind = TestProblem::Kind::Error;
    // An error of the setup (no line in the script) is said as it is.
    m_diagnostics << kRecorderProgram << ": "
                  << (problem.line > 0 ? problemLine(m_suite.scriptName, problem) : problem.message)
                         .toStdString()
                  << std::endl;
    for (const QString &frame : stackLines(m_suite.scriptName, problem))
        m_diagnostics << "  " << frame.toStdString() << std::endl;
    stop(problem.message);
}

void UnitRecorder::endEarly(const QString &reason,
                            int signalNumber,
                            bool carried,
                            RunOutcome outcome)
{
    // Only the first early end counts and later calls return at once. A nonzero signal makes the
    // outcome Aborted whatever outcome is passed, and a false carried also adds the reason as a
    // suite error.
    if (m_earlyEnd)
        return;
    m_earlyEnd = reason;
    m_signalNumber = signalNumber;
    m_earlyOutcome = signalNumber != 0 ? RunOutcome::Aborted : outcome;
    if (!carried)
        m_suite.errors.append(TestProblem{TestProblem::Kind::Error, reason});
    stop(reason);
}

void UnitRecorder::stop(const QString &reason)
{
    // The outputs hear of a stop only once, whichever of error() and endEarly() comes first.
    if (m_stopped)
        return;
    m_stopped = true;
    m_outputs.stopped(m_index, reason);
}

void UnitRecorder::outputFailed(const QString &what, const QString &reason)
{
    m_outputFailed = true;
    m_diagnostics << kRecorderProgram << ": " << what.toStdString() << ": " << reason.toStdString()
                  << std::endl;
}

const UnitRecord &UnitRecorder::finish()
{
    // Later calls return the same record without telling the outputs again.
    if (m_finished)
        return m_record;
    m_finished = true;
    m_suite.seconds = static_cast<double>(m_clock.nsecsElapsed()) / kRecorderNanosecondsPerSecond;

    RunOutcome outcome = m_anyFailed ? RunOutcome::Fail : RunOutcome::Pass;
    // An output failure comes first, then an early end, then suite errors, then the tests: a
    // failed test together with a suite error gives Error.
    if (m_outputFailed)
        outcome = RunOutcome::Error;
    else if (m_earlyEnd)
        outcome = m_earlyOutcome;
    else if (!m_suite.errors.isEmpty())
        outcome = RunOutcome::Error;

    RecordFacts facts;
    facts.unit = m_identity;
    facts.programVersion = QCoreApplication::applicationVersion();
    facts.scriptSha256 = m_scriptSha256;
    facts.started = m_suite.started;
    facts.ended = QDateTime::currentDateTime();
    facts.outcome = outcome;
    facts.wireLog = m_wireLog;
    facts.events = m_events;

    m_record.index = m_index;
    m_record.identity = m_identity;
    m_record.suite = m_suite;
    if (m_several)
        m_record.suite.name = unitName(m_identity);
    m_record.events = m_events;
    m_record.outcome = outcome;
    m_record.earlyEnd = m_earlyEnd;
    m_record.signalNumber = m_signalNumber;
    m_record.outputFailed = m_outputFailed;
    m_record.record = runRecord(facts, m_suite, m_statistics);
    m_outputs.unitEnded(m_record);
    return m_record;
}

} // namespace drova
