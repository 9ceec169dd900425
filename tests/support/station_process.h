// SPDX-License-Identifier: GPL-3.0-or-later
// drova-run as a station in a test: a process of its own in a directory of its own, the address
// that it says, its end by a signal; the two units' script of the station's tests.
#pragma once

#include "run_reports.h"
#include "station_page.h"

#include <QJsonArray>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>

namespace drova::test {

// Two units: COM2's X travel fails; the lid is asked about, and the teardown says so.
const QByteArray kLidScript = R"(teardown(function () { log("teardown " + unit.port); });
test("identify", function () {
    message("Teil einlegen");
    measure("X travel", unit.port === "COM2" ? 395 : 400, {min: 398, max: 402, unit: "steps"});
});
test("lid", function () {
    expect(prompt("Deckel geschlossen?") === true, "the lid is open");
});
)";
QString stateOf(StationPage &page)
{
    return page.getJson(QStringLiteral("/api/state"))
        .object()
        .value(QStringLiteral("state"))
        .toString();
}

QJsonObject snapshot(StationPage &page)
{
    return page.getJson(QStringLiteral("/api/state")).object();
}

// drova-run as a station: its own directory, where it is started and where the station's
// records and spool go, and the address that it says on stderr.
class StationProcess
{
public:
    static constexpr int kStartMs = 20000;
    static constexpr int kRunMs = 30000;

    // drova-run at `program`.
    explicit StationProcess(const QString &program)
        : m_program(program)
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("XDG_DATA_HOME"), dir.filePath(QStringLiteral("data")));
        environment.insert(QStringLiteral("XDG_STATE_HOME"), dir.filePath(QStringLiteral("state")));
        process.setProcessEnvironment(environment);
        process.setWorkingDirectory(dir.path());
    }
    ~StationProcess()
    {
        if (process.state() != QProcess::NotRunning) {
            process.kill();
            process.waitForFinished();
        }
    }

    QString path(const QString &name) const { return dir.filePath(name); }
    QString script(const QByteArray &text) const
    {
        return writeFile(dir, QStringLiteral("eol.js"), text);
    }
    // Starts drova-run as a station with `arguments` and reads the station's address from stderr.
    bool start(const QStringList &arguments)
    {
        process.start(m_program, arguments);
        const QByteArray said = "drova-run: station view at ";
        return QTest::qWaitFor(
                   [&] {
                       process.waitForReadyRead(50);
                       err += process.readAllStandardError();
                       const qsizetype at = err.indexOf(said);
                       const qsizetype end = err.indexOf('\n', at);
                       if (at < 0 || end < 0)
                           return process.state() == QProcess::NotRunning;
                       url = QUrl(
                           QString::fromUtf8(err.mid(at + said.size(), end - at - said.size())));
                       return true;
                   },
                   kStartMs)
               && url.isValid();
    }
    // Ends it with `signal` and returns its exit code.
    ProgramRun end(int signal)
    {
        ::kill(static_cast<pid_t>(process.processId()), signal);
        ProgramRun run = finishProgram(process, kRunMs);
        run.err.prepend(err);
        return run;
    }

    QTemporaryDir dir;
    QProcess process;
    QByteArray err;
    QUrl url;

private:
    QString m_program;
};

} // namespace drova::test
