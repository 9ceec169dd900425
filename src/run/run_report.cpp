/*
 * Collects one run's tests, errors and measurements into a SuiteReport and turns it into TAP,
 * JUnit and a per-unit record. A report made with only a script path writes TAP to its own --tap
 * file and bails out when it stops. A report made with a sink is one unit's part: its TAP goes to
 * the sink and its stops become comments. A multi-unit report is sized by setUnitCount() and then
 * receives each finished unit through unitEnded(), nesting their TAP as subtests in index order.
 * open() and openRecord() come before results, and finish() settles the outcome, writes the
 * record, then JUnit and TAP, and returns the exit code.
 */
#include "run_report.h"

#include "record_files.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QFileInfo>
#include <QSysInfo>

#include <ostream>

namespace drova {

namespace {

constexpr char kProgram[] = "drova-run";
constexpr double kSuiteNanosecondsPerSecond = 1e9;

// What a regular file holds while the run goes on, and after a run that was killed before it
// could write its report: an error, never the passing report of an earlier run.
QByteArray placeholderReport(const SuiteReport &suite)
{
    SuiteReport unfinished = suite;
    unfinished.errors = {TestProblem{TestProblem::Kind::Error,
                                     QStringLiteral("the run did not complete its report (it is "
                                                    "still running, or it was killed)")}};
    return junitReport(unfinished);
}

} // namespace

// The delegated constructor sets m_unitPart to true, so it is reset here. This report's TAP goes
// to its own writeTap().
RunReport::RunReport(const QString &scriptPath, std::ostream &diagnostics)
    : RunReport(scriptPath, diagnostics, [this](const QByteArray &bytes) { writeTap(bytes); })
{
    m_unitPart = false;
}

// The run's start time and clock begin here at construction, and the station is the host name.
RunReport::RunReport(const QString &scriptPath, std::ostream &diagnostics, TapWriter::Sink unitTap)
    : m_diagnostics(diagnostics)
    , m_tapWriter(std::move(unitTap), QFileInfo(scriptPath).fileName())
    , m_unitPart(true)
{
    const QFileInfo script(scriptPath);
    m_suite.name = script.completeBaseName();
    m_suite.scriptName = script.fileName();
    m_suite.started = QDateTime::currentDateTime();
    m_suite.hostname = QSysInfo::machineHostName();
    m_identity.station = m_suite.hostname;
    m_clock.start();
}

RunReport::~RunReport() = default;

// Must come before open() and openRecord(), which test whether m_units is empty, and before
// unitEnded(), which indexes the three parallel vectors without a check.
void RunReport::setUnitCount(int count)
{
    m_units.resize(static_cast<std::size_t>(count));
    m_unitTap.resize(m_units.size());
    m_unitNames.resize(m_units.size());
}

// The exit code copied from the unit is the one its finish() computed. After storing the unit,
// every consecutive finished unit is written.
void RunReport::unitEnded(int index,
                          const QString &name,
                          const QByteArray &tap,
                          const RunReport &unit)
{
    const auto slot = static_cast<std::size_t>(index);
    SuiteReport suite = unit.suite();
    suite.name = name;
    m_units[slot]
        = UnitPart{suite, unit.m_exitCode, unit.outcome(), unit.earlyEnd(), unit.signalNumber()};
    m_unitTap[slot] = tap;
    m_unitNames[slot] = name;
    writeEndedUnits();
}

// Units may end in any order, but TAP is written in --unit order. With three units, if slot 1 ends
// first nothing is written. When slot 0 ends, points 1 and 2 are written, and slot 2 waits. Each
// written TAP buffer is cleared to free its memory.
void RunReport::writeEndedUnits()
{
    while (m_nextUnitToWrite < m_units.size() && m_units[m_nextUnitToWrite]) {
        const std::size_t slot = m_nextUnitToWrite++;
        m_tapWriter.subtest(m_unitNames[slot], m_unitTap[slot]);
        m_tapWriter.point(
            static_cast<int>(slot) + 1, m_units[slot]->exitCode == kExitPassed, m_unitNames[slot]);
        m_unitTap[slot].clear();
    }
}

// Units that never ended are skipped. The first unit signal becomes the run's signal. The first
// Aborted or Timeout unit that has a reason becomes the run's early end and bails the TAP out
// once.
void RunReport::endUnits()
{
    for (const std::optional<UnitPart> &unit : m_units) {
        if (!unit)
            continue;
        if (unit->signalNumber != 0 && m_signalNumber == 0)
            m_signalNumber = unit->signalNumber;
        // A signal, a reader gone or the run's time limit ended every unit: the run as a whole
        // bails out, once all are written.
        const bool wholeRun
            = unit->outcome == RunOutcome::Aborted || unit->outcome == RunOutcome::Timeout;
        if (wholeRun && unit->earlyEnd && !m_earlyEnd) {
            m_earlyEnd = unit->earlyEnd;
            bailOutOnce(*unit->earlyEnd);
        }
    }
}

// A slot that never received its unit counts as an error, and the codes combine as in
// runExitCode().
int RunReport::unitsExitCode() const
{
    int exitCode = kExitPassed;
    for (const std::optional<UnitPart> &unit : m_units) {
        const int code = unit ? unit->exitCode : kExitError;
        if (code == kExitFailed && exitCode == kExitPassed)
            exitCode = kExitFailed;
        else if (code != kExitPassed && code != kExitFailed)
            exitCode = kExitError;
    }
    return exitCode;
}

// Each placeholder stays in its file until finish() replaces it, so a killed run leaves an error
// and not an earlier run's pass. Both reports are attempted even when the first fails. The TAP
// version and plan of units are written only for a multi-unit report.
bool RunReport::open(const QString &tapPath, const QString &junitPath)
{
    // Each report that opens tells of the other that does not.
    QString error;
    if (!junitPath.isEmpty()) {
        m_junit = ReportOutput::open(junitPath, placeholderReport(m_suite), error);
        if (!m_junit) {
            outputFailed(QStringLiteral("--junit"),
                         QStringLiteral("cannot write %1: %2").arg(junitPath, error));
        }
    }
    if (!tapPath.isEmpty()) {
        m_tap = ReportOutput::open(
            tapPath, QByteArrayLiteral("Bail out! the run did not end\n"), error);
        if (!m_tap) {
            outputFailed(QStringLiteral("--tap"),
                         QStringLiteral("cannot write %1: %2").arg(tapPath, error));
        }
    }
    if (!m_units.empty()) {
        m_tapWriter.version();
        m_tapWriter.plan(static_cast<int>(m_units.size()));
    }
    if (!m_outputFailed)
        return true;
    endEarly(QStringLiteral("a report cannot be written"), 0, false);
    return false;
}

// A failure here is not carried, so it is added to the run's errors and makes the outcome Error.
bool RunReport::openRecord(const QString &directory)
{
    QString error;
    if (recordDirectoryUsable(directory, error)) {
        // The report of several units only checks: each unit writes its own record.
        if (m_units.empty())
            m_recordDirectory = directory;
        return true;
    }
    outputFailed(QStringLiteral("--record"),
                 QStringLiteral("cannot write records into %1: %2").arg(directory, error));
    endEarly(QStringLiteral("a report cannot be written"), 0, false);
    return false;
}

// Stored as a hex SHA-256 of the script's bytes and written into the record.
void RunReport::setScript(const QByteArray &bytes)
{
    m_scriptSha256 = QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex();
}

// Returns false when there is no TAP file, when it has already failed, or when a write fails. The
// reader-gone callback runs only when the write failed because the reader left.
bool RunReport::writeTap(const QByteArray &bytes)
{
    if (!m_tap || m_tap->failed())
        return false;
    if (m_tap->write(bytes))
        return true;
    if (m_tap->readerGone() && m_readerGone)
        m_readerGone();
    return false;
}

// If the reader has already gone, the callback runs at once, so a loss that happened before
// registration is not missed.
void RunReport::setReaderGone(std::function<void()> readerGone)
{
    m_readerGone = std::move(readerGone);
    if (m_tap && m_tap->readerGone() && m_readerGone)
        m_readerGone();
}

// Checks the reader without writing, and only while the TAP file is open and has not failed.
void RunReport::checkReader()
{
    if (m_tap && !m_tap->failed() && !m_tap->checkReader() && m_readerGone)
        m_readerGone();
}

void RunReport::plan(int testCount)
{
    m_tapWriter.plan(testCount);
}

// The note goes both to TAP as a comment and to the test's output, or to the suite's output when
// there is no test.
void RunReport::note(const QString &text, TestResult *test)
{
    m_tapWriter.comment(text);
    (test ? test->output : m_suite.output).append(text);
}

void RunReport::measured(const Measurement &measurement, TestResult &test)
{
    m_tapWriter.comment(
        QStringLiteral("measured %1: %2")
            .arg(measurement.line(),
                 measurement.passed ? QStringLiteral("pass") : QStringLiteral("fail")));
    test.measurements.append(measurement);
}

// m_anyFailed only ever turns on, so one failed test makes the run Fail unless something of higher
// precedence applies.
void RunReport::testEnded(int number, const TestResult &test)
{
    m_tapWriter.result(number, test);
    m_anyFailed = m_anyFailed || !test.passed();
    m_suite.tests.append(test);
}

// The test is kept as skipped for JUnit and the record, but no TAP line is written for it.
void RunReport::testNotRun(const QString &name)
{
    TestResult test;
    test.name = name;
    test.skipped = true;
    m_suite.tests.append(test);
}

// The stored copy is forced to Error whatever kind it came with. A problem with no script line is
// printed as its bare message.
void RunReport::error(const TestProblem &problem)
{
    m_suite.errors.append(problem);
    m_suite.errors.last().kind = TestProblem::Kind::Error;
    // An error of the setup (no line in the script) is said as it is.
    m_diagnostics << kProgram << ": "
                  << (problem.line > 0 ? problemLine(m_suite.scriptName, problem) : problem.message)
                         .toStdString()
                  << std::endl;
    for (const QString &frame : stackLines(m_suite.scriptName, problem))
        m_diagnostics << "  " << frame.toStdString() << std::endl;
    bailOutOnce(problem.message);
}

// Only the first reason counts. A signal forces Aborted whatever outcome is passed. A carried
// reason is one already in the errors, so it is not added again.
void RunReport::endEarly(const QString &reason, int signalNumber, bool carried, RunOutcome outcome)
{
    if (m_earlyEnd)
        return;
    m_earlyEnd = reason;
    m_signalNumber = signalNumber;
    m_earlyOutcome = signalNumber != 0 ? RunOutcome::Aborted : outcome;
    if (!carried)
        m_suite.errors.append(TestProblem{TestProblem::Kind::Error, reason});
    bailOutOnce(reason);
}

// A unit part writes a comment, so the parent's TAP stays readable and only the top-level report
// bails out.
void RunReport::bailOutOnce(const QString &reason)
{
    if (m_bailedOut)
        return;
    m_bailedOut = true;
    if (m_unitPart)
        m_tapWriter.comment(QStringLiteral("stopped: ") + reason);
    else
        m_tapWriter.bailOut(reason);
}

// Setting the flag forces the Error outcome and kExitError in finish().
void RunReport::outputFailed(const QString &what, const QString &reason)
{
    m_outputFailed = true;
    m_diagnostics << kProgram << ": " << what.toStdString() << ": " << reason.toStdString()
                  << std::endl;
}

void RunReport::reportOutputFailure(const ReportOutput &output, const QString &option)
{
    if (output.kind() == ReportOutput::Kind::StandardOutput) {
        outputFailed(QStringLiteral("standard output"), output.errorString());
        return;
    }
    outputFailed(option,
                 QStringLiteral("cannot write %1: %2").arg(output.path(), output.errorString()));
}

// Only a single-unit report keeps a directory, so multi-unit reports return here. An empty path
// from drova::writeRecord means the write failed.
void RunReport::writeRecord()
{
    if (!m_recordDirectory)
        return;
    RecordFacts facts;
    facts.unit = m_identity;
    facts.programVersion = QCoreApplication::applicationVersion();
    facts.scriptSha256 = m_scriptSha256;
    facts.started = m_suite.started;
    facts.ended = QDateTime::currentDateTime();
    facts.outcome = m_outcome;
    facts.wireLog = m_wireLog;
    QString error;
    if (drova::writeRecord(
            *m_recordDirectory, facts, runRecord(facts, m_suite, m_statistics), error)
            .isEmpty()) {
        outputFailed(
            QStringLiteral("--record"),
            QStringLiteral("cannot write a record into %1: %2").arg(*m_recordDirectory, error));
    }
}

// Later calls return the first result. Outcome precedence runs output failure, then early end,
// then errors, then fail or pass. For example, a run ended by a signal that also had failed tests
// is Aborted.
int RunReport::finish()
{
    if (m_finished)
        return m_exitCode;
    m_finished = true;
    m_suite.seconds = static_cast<double>(m_clock.nsecsElapsed()) / kSuiteNanosecondsPerSecond;

    if (m_outputFailed)
        m_outcome = RunOutcome::Error;
    else if (m_earlyEnd)
        m_outcome = m_earlyOutcome;
    else if (!m_suite.errors.isEmpty())
        m_outcome = RunOutcome::Error;
    else
        m_outcome = m_anyFailed ? RunOutcome::Fail : RunOutcome::Pass;
    // First, so that the reports that follow cannot keep it from being written.
    writeRecord();
    // The run's own suite is added to the JUnit only when it has errors, because those are what
    // kept the units from running.
    QList<SuiteReport> unitSuites;
    if (!m_units.empty()) {
        endUnits();
        for (const std::optional<UnitPart> &unit : m_units) {
            if (unit)
                unitSuites.append(unit->suite);
        }
        // An error of the run that kept the units from running.
        if (!m_suite.errors.isEmpty())
            unitSuites.append(m_suite);
    }
    if (m_junit) {
        m_junit->write(m_units.empty() ? junitReport(m_suite)
                                       : junitReports(m_suite.name, unitSuites));
        if (!m_junit->finish())
            reportOutputFailure(*m_junit, QStringLiteral("--junit"));
    }
    if (m_tap && !m_tap->finish())
        reportOutputFailure(*m_tap, QStringLiteral("--tap"));

    // The checks run in order: output failure, then signal, then (for several units) run errors or
    // the units' combined code, then early end or errors, then failed tests.
    if (m_outputFailed)
        m_exitCode = kExitError;
    else if (m_signalNumber != 0)
        m_exitCode = kExitSignalBase + m_signalNumber;
    else if (!m_units.empty())
        m_exitCode = m_suite.errors.isEmpty() ? unitsExitCode() : kExitError;
    else if (m_earlyEnd || !m_suite.errors.isEmpty())
        m_exitCode = kExitError;
    else
        m_exitCode = m_anyFailed ? kExitFailed : kExitPassed;
    return m_exitCode;
}

} // namespace drova
