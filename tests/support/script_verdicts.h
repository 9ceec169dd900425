// SPDX-License-Identifier: GPL-3.0-or-later
// A script run by drova-run against its simulated controller, and the check of its verdict: the
// exit code, the TAP lines, stderr and the JUnit report's counts.
#pragma once

#include "run_reports.h"

#include <QList>
#include <QPair>

namespace drova::test {

struct ScriptVerdict
{
    ProgramRun run;
    JunitSummary junit;
};

// Runs `script` with `program --simulate --junit FILE OPTIONS`, in a directory of its own that
// also holds `files` (name and text), which the options may name.
inline ScriptVerdict runSimulatedScript(const QString &program,
                                        const QByteArray &script,
                                        const QStringList &options,
                                        int timeoutMs,
                                        const QList<QPair<QString, QByteArray>> &files = {})
{
    QTemporaryDir dir;
    const QString path = writeFile(dir, QStringLiteral("script.js"), script);
    for (const auto &[name, text] : files)
        writeFile(dir, name, text);
    const QString junit = dir.filePath(QStringLiteral("report.xml"));
    QProcess process;
    process.setWorkingDirectory(dir.path());
    process.start(program,
                  QStringList{QStringLiteral("--simulate"), QStringLiteral("--junit"), junit}
                      + options + QStringList{path});
    ScriptVerdict verdict;
    verdict.run = finishProgram(process, timeoutMs);
    verdict.junit = readJunit(readFile(junit));
    return verdict;
}

// What is wrong with a verdict, "" when nothing: `tap` are lines of the TAP stream in this
// order, `err` a part of stderr (empty: stderr is empty), `counts` the JUnit report's tests,
// failures, errors and skipped.
inline QString verdictProblem(const ScriptVerdict &verdict,
                              int exitCode,
                              const QStringList &tap,
                              const QByteArray &err,
                              const QString &counts)
{
    const ProgramRun &run = verdict.run;
    if (run.exitCode != exitCode)
        return QStringLiteral("exit code %1, not %2:\n").arg(run.exitCode).arg(exitCode)
               + QString::fromUtf8(run.out + run.err);
    QString missing;
    if (!linesInOrder(run.out, tap, &missing))
        return missing + QStringLiteral(" is not in:\n") + QString::fromUtf8(run.out);
    if (err.isEmpty() ? !run.err.isEmpty() : !run.err.contains(err))
        return QStringLiteral("stderr: ") + QString::fromUtf8(run.err);
    if (!verdict.junit.valid)
        return QStringLiteral("JUnit: ") + verdict.junit.problem;
    if (verdict.junit.counts() != counts)
        return QStringLiteral("JUnit counts %1, not %2").arg(verdict.junit.counts(), counts);
    return {};
}

} // namespace drova::test
