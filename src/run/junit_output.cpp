// SPDX-License-Identifier: GPL-3.0-or-later
// The run's JUnit XML report: a testsuite for the script, or one for each unit.
#include "junit_output.h"

#include "run_outputs.h"
#include "test_report.h"

#include <QFileInfo>

namespace drova {

namespace {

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

// The unit's suite, with its wire log attached where it has one.
SuiteReport unitSuite(const UnitRecord &unit)
{
    SuiteReport suite = unit.suite;
    const QString wireLog = unit.record.value(QStringLiteral("wireLog")).toString();
    if (wireLog.isEmpty())
        return suite;
    const QString attachment
        = QStringLiteral("[[ATTACHMENT|%1]]").arg(QFileInfo(wireLog).absoluteFilePath());
    suite.output.append(attachment);
    for (TestResult &test : suite.tests) {
        if (!test.skipped)
            test.output.append(attachment);
    }
    return suite;
}

} // namespace

std::unique_ptr<JUnitOutput>
JUnitOutput::open(const QString &path, const SuiteReport &run, bool several, RunOutputs &outputs)
{
    QString error;
    std::unique_ptr<ReportOutput> file = ReportOutput::open(path, placeholderReport(run), error);
    if (!file) {
        outputs.failed(
            -1, QStringLiteral("--junit"), QStringLiteral("cannot write %1: %2").arg(path, error));
        return nullptr;
    }
    return std::unique_ptr<JUnitOutput>(new JUnitOutput(std::move(file), several, outputs));
}

JUnitOutput::JUnitOutput(std::unique_ptr<ReportOutput> file, bool several, RunOutputs &outputs)
    : m_file(std::move(file))
    , m_several(several)
    , m_outputs(outputs)
{}

void JUnitOutput::runEnded(const RunResult &run)
{
    if (!m_several) {
        // One port: the unit's suite is the run's, with the errors that kept it from running.
        SuiteReport suite = run.units.isEmpty() ? run.suite : unitSuite(run.units.first());
        if (!run.units.isEmpty())
            suite.errors.append(run.suite.errors);
        m_file->write(junitReport(suite));
    } else {
        QList<SuiteReport> suites;
        for (const UnitRecord &unit : run.units)
            suites.append(unitSuite(unit));
        // An error of the run that kept the units from running.
        if (!run.suite.errors.isEmpty())
            suites.append(run.suite);
        m_file->write(junitReports(run.suite.name, suites));
    }
    m_outputs.finishReport(*m_file, QStringLiteral("--junit"));
}

} // namespace drova
