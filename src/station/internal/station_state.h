// SPDX-License-Identifier: GPL-3.0-or-later
// What the station view shows, built from the run's events: each unit with its tests,
// measurements and log, the open prompts, and the numbered messages that tell the pages so.
#pragma once

#include "run_events.h"

#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QMap>
#include <QString>

#include <deque>

namespace drova {

// The station's state, on the server's thread only. Each event changes it and returns the
// message that the connected pages receive, numbered by `seq` without gaps; snapshot() is what
// a page that connects now receives first.
class StationState
{
public:
    // A unit keeps its last log lines, and a test its first measurements, for a page that
    // connects later; the messages carry every one.
    static constexpr int kMaxLogLines = 200;
    static constexpr int kMaxMeasurementsPerTest = 1000;

    // "idle" before the first run, "running", "done" after a run.
    QString stateName() const;
    bool running() const { return m_phase == Phase::Running; }
    int run() const { return m_run; }
    qint64 seq() const { return m_seq; }
    // The ports of the last run's units, in order.
    QStringList ports() const;

    QJsonObject snapshot() const;

    QJsonObject runStarted(int run, const QString &scriptName, const QList<UnitIdentity> &units);
    QJsonObject unitIdentified(int unit, const UnitIdentity &identity);
    QJsonObject planned(int unit, int count);
    QJsonObject testBegun(int unit, int number, const QString &name);
    QJsonObject measured(int unit, int number, const Measurement &measurement);
    QJsonObject logged(int unit, const QString &text);
    QJsonObject messaged(int unit, const QString &text);
    QJsonObject lineEvent(int unit, const LineEvent &event);
    QJsonObject testEnded(int unit, int number, const TestResult &test);
    QJsonObject stopped(int unit, const QString &reason);
    QJsonObject unitEnded(const UnitRecord &record);
    QJsonObject runStopped(const QString &reason);
    QJsonObject runEnded();
    QJsonObject promptShown(int id, const Prompt &prompt);
    // The prompt is answered (`answer`), or withdrawn (`answer` undefined).
    QJsonObject promptClosed(int id, const QJsonValue &answer);

private:
    enum class Phase { Idle, Running, Done };

    struct LogLine
    {
        QString kind;
        QString text;
    };
    struct Test
    {
        QString name;
        // "" while it runs; the record's word once it ended.
        QString outcome;
        double seconds = 0;
        QList<QJsonObject> measurements;
        int measurementsLeftOut = 0;
        QStringList failures;
    };
    struct Unit
    {
        UnitIdentity identity;
        QString outcome;
        // The tests that the script registered; 0 until it did.
        int planned = 0;
        QList<Test> tests;
        // Why the unit's run could not go on, and the errors outside its tests.
        QStringList errors;
        std::deque<LogLine> log;
    };

    Unit &unit(int index);
    Test &test(Unit &unit, int number);
    void setTest(Test &test, const TestResult &result);
    QJsonObject logLine(int unit, const QString &type, const QString &kind, const QString &text);
    QJsonObject message(const QString &type, QJsonObject fields);

    static QJsonObject unitJson(const Unit &unit);
    static QJsonObject testJson(const Test &test);
    static QJsonObject promptJson(int id, const Prompt &prompt);

    Phase m_phase = Phase::Idle;
    int m_run = 0;
    QString m_scriptName;
    // Why the run as a whole could not go on.
    QStringList m_errors;
    QList<Unit> m_units;
    QMap<int, Prompt> m_prompts;
    qint64 m_seq = 0;
};

// The word of a prompt's input in the API: "text", "confirm" or "choice".
QString promptInputName(Prompt::Input input);

} // namespace drova
