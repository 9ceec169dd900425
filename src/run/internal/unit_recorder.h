// SPDX-License-Identifier: GPL-3.0-or-later
// One unit's part of a run: gathers what its script did into the unit's record, tells the run's
// outputs as it happens, and says on stderr what went wrong.
#pragma once

#include "run_events.h"

#include <QElapsedTimer>
#include <QString>

#include <iosfwd>
#include <optional>

namespace drova {

class ExchangeStatistics;

class UnitRecorder final
{
public:
    // Unit `index` of the run; `several`: one of several units, whose suite is named after its
    // port and serial number when it ends.
    UnitRecorder(int index,
                 const QString &scriptPath,
                 std::ostream &diagnostics,
                 RunObserver &outputs,
                 bool several);

    int index() const { return m_index; }
    const QString &scriptName() const { return m_suite.scriptName; }

    // The unit, the station and the operator.
    const UnitIdentity &identity() const { return m_identity; }
    void setIdentity(const UnitIdentity &identity);
    // unit.serial may change while the script runs; the device is known once the port is.
    void setSerial(const QString &serial);
    void setDevice(const QString &device);
    // The script's bytes as they are run, for the record's SHA-256.
    void setScript(const QByteArray &bytes);
    // The exchanges of the run, read when it ends; null once they are gone.
    void setStatistics(const ExchangeStatistics *statistics) { m_statistics = statistics; }
    void setWireLog(const QString &path) { m_wireLog = path; }

    void plan(int testCount);
    void testBegun(int number, const QString &name);
    // A line of log() or console output: the output of `test` (of the run when there is none).
    void note(const QString &text, TestResult *test);
    // A line that the script shows the operator: message(text).
    void message(const QString &text);
    // A value that test `number` measured.
    void measured(const Measurement &measurement, int number, TestResult &test);
    void testEnded(int number, const TestResult &test);
    // A test that the run ended before: skipped.
    void testNotRun(const QString &name);
    void lineEvent(const LineEvent &event);

    // An error outside the tests: on stderr at once; the unit's run stops; its outcome is an
    // error.
    void error(const TestProblem &problem);
    void error(const QString &message) { error(TestProblem{TestProblem::Kind::Error, message}); }
    // The run ends before its end; `signalNumber` (0: none) is the signal that ended it. Unless a
    // test that it cut short `carried` the reason, it is an error of the run. `outcome` is the
    // record's.
    void endEarly(const QString &reason,
                  int signalNumber,
                  bool carried,
                  RunOutcome outcome = RunOutcome::Error);
    // Another output of the unit (its wire log) could not be written: one line on stderr.
    void outputFailed(const QString &what, const QString &reason);

    // The unit's record, complete: told to the outputs once; the same record again after.
    const UnitRecord &finish();
    bool finished() const { return m_finished; }

private:
    void stop(const QString &reason);

    int m_index;
    std::ostream &m_diagnostics;
    RunObserver &m_outputs;
    bool m_several;
    SuiteReport m_suite;
    QElapsedTimer m_clock;
    UnitIdentity m_identity;
    QList<LineEvent> m_events;
    bool m_anyFailed = false;
    bool m_stopped = false;
    std::optional<QString> m_earlyEnd;
    int m_signalNumber = 0;
    RunOutcome m_earlyOutcome = RunOutcome::Error;
    bool m_outputFailed = false;
    bool m_finished = false;
    QByteArray m_scriptSha256;
    const ExchangeStatistics *m_statistics = nullptr;
    QString m_wireLog;
    UnitRecord m_record;
};

// "COM2 4711", or "COM2" while the unit has no serial number.
QString unitName(const UnitIdentity &identity);
// "COM2: device lost at 2026-12-18T10:15:02.123Z: /dev/ttyUSB1 (no such device)".
QString lineEventText(const UnitIdentity &identity, const LineEvent &event);

} // namespace drova
