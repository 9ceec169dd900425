#include "run_report.h"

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

RunReport::RunReport(const QString &scriptPath, std::ostream &diagnostics)
    : m_diagnostics(diagnostics)
    , m_tapWriter([this](const QByteArray &bytes) { writeTap(bytes); }, QString())
{
    const QFileInfo script(scriptPath);
    m_suite.name = script.completeBaseName();
    m_suite.scriptName = script.fileName();
    m_suite.started = QDateTime::currentDateTime();
    m_suite.hostname = QSysInfo::machineHostName();
    m_tapWriter
        = TapWriter([this](const QByteArray &bytes) { writeTap(bytes); }, m_suite.scriptName);
    m_clock.start();
}

RunReport::~RunReport() = default;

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
    if (!m_outputFailed)
        return true;
    endEarly(QStringLiteral("a report cannot be written"), 0, false);
    return false;
}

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

void RunReport::plan(int testCount)
{
    m_tapWriter.plan(testCount);
}

void RunReport::note(const QString &text, TestResult *test)
{
    m_tapWriter.comment(text);
    (test ? test->output : m_suite.output).append(text);
}

void RunReport::testEnded(int number, const TestResult &test)
{
    m_tapWriter.result(number, test);
    m_anyFailed = m_anyFailed || !test.passed();
    m_suite.tests.append(test);
}

void RunReport::testNotRun(const QString &name)
{
    TestResult test;
    test.name = name;
    test.skipped = true;
    m_suite.tests.append(test);
}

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

void RunReport::endEarly(const QString &reason, int signalNumber, bool carried)
{
    if (m_earlyEnd)
        return;
    m_earlyEnd = reason;
    m_signalNumber = signalNumber;
    if (!carried)
        m_suite.errors.append(TestProblem{TestProblem::Kind::Error, reason});
    bailOutOnce(reason);
}

void RunReport::bailOutOnce(const QString &reason)
{
    if (m_bailedOut)
        return;
    m_bailedOut = true;
    m_tapWriter.bailOut(reason);
}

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

int RunReport::finish()
{
    if (m_finished)
        return m_exitCode;
    m_finished = true;
    m_suite.seconds = static_cast<double>(m_clock.nsecsElapsed()) / kSuiteNanosecondsPerSecond;

    if (m_junit) {
        m_junit->write(junitReport(m_suite));
        if (!m_junit->finish())
            reportOutputFailure(*m_junit, QStringLiteral("--junit"));
    }
    if (m_tap && !m_tap->finish())
        reportOutputFailure(*m_tap, QStringLiteral("--tap"));

    if (m_outputFailed)
        m_exitCode = kExitError;
    else if (m_signalNumber != 0)
        m_exitCode = kExitSignalBase + m_signalNumber;
    else if (m_earlyEnd || !m_suite.errors.isEmpty())
        m_exitCode = kExitError;
    else
        m_exitCode = m_anyFailed ? kExitFailed : kExitPassed;
    return m_exitCode;
}

} // namespace drova
