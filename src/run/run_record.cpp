// SPDX-License-Identifier: GPL-3.0-or-later
// The record of one unit's run, and its file, as docs/record.md describes them.
#include "run_record.h"

#include "exchange_statistics.h"
#include "qt_text.h"
#include "record_files.h"

#include <QJsonArray>

namespace drova {

namespace {

// Stored as the record's program.name.
constexpr char kRecordedProgram[] = "drova-run";
// The record's own version: a reader tells by it which fields to expect.
constexpr int kRecordFormat = 2;

// Empty text becomes JSON null, so a reader can tell an absent serial, device, operator, script
// hash or wire log from a value.
QJsonValue textOrNull(const QString &text)
{
    return text.isEmpty() ? QJsonValue(QJsonValue::Null) : QJsonValue(text);
}

// What a record file is named after: the serial number, else the port.
QString recordUnitName(const UnitIdentity &unit)
{
    return unit.serial.isEmpty() ? unit.port : unit.serial;
}

// Times are converted to UTC first so that records from stations in different time zones compare
// directly. Milliseconds are kept.
QString timeText(const QDateTime &time)
{
    return time.toUTC().toString(Qt::ISODateWithMs);
}

// Any kind other than Error is written as "failure". Each stack is kept in its own order as
// function/line pairs.
QJsonArray problemsJson(const QList<TestProblem> &problems)
{
    QJsonArray array;
    for (const TestProblem &problem : problems) {
        QJsonArray stack;
        for (const ScriptFrame &frame : problem.stack)
            stack.append(QJsonObject{{QStringLiteral("function"), frame.function},
                                     {QStringLiteral("line"), frame.line}});
        array.append(
            QJsonObject{{QStringLiteral("kind"),
                         problem.kind == TestProblem::Kind::Error ? QStringLiteral("error")
                                                                  : QStringLiteral("failure")},
                        {QStringLiteral("message"), problem.message},
                        {QStringLiteral("line"), problem.line},
                        {QStringLiteral("stack"), stack}});
    }
    return array;
}

// The "failures" key holds every problem of the test, errors included, and measurements are
// serialised by Measurement::toJson().
QJsonObject testJson(const TestResult &test)
{
    QJsonArray measurements;
    for (const Measurement &measurement : test.measurements)
        measurements.append(measurement.toJson());
    return {{QStringLiteral("name"), test.name},
            {QStringLiteral("outcome"), testOutcomeName(test)},
            {QStringLiteral("seconds"), test.seconds},
            {QStringLiteral("failures"), problemsJson(test.problems)},
            {QStringLiteral("measurements"), measurements}};
}

// Null statistics give an empty array, so the "exchanges" key is always present. There is one
// entry per command kind. The outcome object has one key for every entry of kOutcomes, zeros
// included. Counts are cast to double because that is how QJsonValue stores numbers.
QJsonArray exchangesJson(const ExchangeStatistics *statistics)
{
    QJsonArray array;
    if (!statistics)
        return array;
    for (const auto &[kind, figures] : statistics->commandKinds()) {
        QJsonObject outcomes;
        for (const Outcome outcome : kOutcomes)
            outcomes.insert(toQString(outcomeName(outcome)),
                            static_cast<double>(figures.outcome(outcome)));
        const WaitDistribution &waits = figures.waits;
        array.append(QJsonObject{
            {QStringLiteral("command"), QString::fromLatin1(kind.data(), qsizetype(kind.size()))},
            {QStringLiteral("count"), static_cast<double>(figures.count)},
            {QStringLiteral("outcomes"), outcomes},
            {QStringLiteral("waitMs"),
             QJsonObject{{QStringLiteral("count"), static_cast<double>(waits.count())},
                         {QStringLiteral("median"), static_cast<double>(waits.median())},
                         {QStringLiteral("p99"),
                          static_cast<double>(waits.percentile(WaitDistribution::kP99))},
                         {QStringLiteral("max"), static_cast<double>(waits.maximum())}}}});
    }
    return array;
}

// The line's events as the wire log names them, each with its time.
QJsonArray eventsJson(const QList<LineEvent> &events)
{
    QJsonArray array;
    for (const LineEvent &event : events) {
        QJsonObject object{{QStringLiteral("path"), event.path},
                           {QStringLiteral("time"), timeText(event.time)}};
        // Only a lost device carries a "reason" key; a return has none.
        if (event.kind == LineEvent::Kind::DeviceLost) {
            object.insert(QStringLiteral("event"), QStringLiteral("device lost"));
            object.insert(QStringLiteral("reason"), event.reason);
        } else {
            object.insert(QStringLiteral("event"), QStringLiteral("device back"));
        }
        array.append(object);
    }
    return array;
}

} // namespace

// Names are chosen in a fixed order: skipped, then passed, then error, and only then timeout or
// fail. A test that timed out and also has an error is named "error", because hasError() is asked
// before timedOut.
QString testOutcomeName(const TestResult &test)
{
    if (test.skipped)
        return QStringLiteral("skipped");
    if (test.passed())
        return QStringLiteral("pass");
    if (test.hasError())
        return QStringLiteral("error");
    return test.timedOut ? QStringLiteral("timeout") : QStringLiteral("fail");
}

// Gives the lowercase names that records use. A value outside the enum gives an empty string.
QString runOutcomeName(RunOutcome outcome)
{
    switch (outcome) {
    case RunOutcome::Pass:
        return QStringLiteral("pass");
    case RunOutcome::Fail:
        return QStringLiteral("fail");
    case RunOutcome::Error:
        return QStringLiteral("error");
    case RunOutcome::Timeout:
        return QStringLiteral("timeout");
    case RunOutcome::Aborted:
        return QStringLiteral("aborted");
    }
    return {};
}

// The run-level figures come from two places: start, end, outcome and identity from facts, and
// name, duration, errors and tests from suite. The "record" key carries kRecordFormat so a reader
// knows which fields to expect, and the id is written without braces.
QJsonObject
runRecord(const RecordFacts &facts, const SuiteReport &suite, const ExchangeStatistics *statistics)
{
    QJsonArray tests;
    for (const TestResult &test : suite.tests)
        tests.append(testJson(test));
    QJsonObject record{
        {QStringLiteral("record"), kRecordFormat},
        {QStringLiteral("id"), facts.id.toString(QUuid::WithoutBraces)},
        {QStringLiteral("program"),
         QJsonObject{{QStringLiteral("name"), QString::fromLatin1(kRecordedProgram)},
                     {QStringLiteral("version"), facts.programVersion}}},
        {QStringLiteral("script"),
         QJsonObject{
             {QStringLiteral("name"), suite.scriptName},
             {QStringLiteral("sha256"), textOrNull(QString::fromLatin1(facts.scriptSha256))}}},
        {QStringLiteral("unit"),
         QJsonObject{{QStringLiteral("serial"), textOrNull(facts.unit.serial)},
                     {QStringLiteral("port"), facts.unit.port},
                     {QStringLiteral("device"), textOrNull(facts.unit.device)}}},
        {QStringLiteral("station"), facts.unit.station},
        {QStringLiteral("operator"), textOrNull(facts.unit.operatorName)},
        {QStringLiteral("start"), timeText(facts.started)},
        {QStringLiteral("end"), timeText(facts.ended)},
        {QStringLiteral("seconds"), suite.seconds},
        {QStringLiteral("outcome"), runOutcomeName(facts.outcome)},
        {QStringLiteral("errors"), problemsJson(suite.errors)},
        {QStringLiteral("tests"), tests},
        {QStringLiteral("exchanges"), exchangesJson(statistics)},
        {QStringLiteral("events"), eventsJson(facts.events)},
        {QStringLiteral("wireLog"), textOrNull(facts.wireLog)},
    };
    return record;
}

// Names the file after the serial, or after the port when the serial is empty, and then uses the
// general overload.
QString recordFileName(const UnitIdentity &unit, const QDateTime &started, int attempt)
{
    return recordFileName(recordUnitName(unit), started, attempt);
}

// Passes on whatever writeRecordFile returns. RunReport::writeRecord treats an empty result as a
// failure and reports the error that was filled in.
QString writeRecord(const QString &directory,
                    const RecordFacts &facts,
                    const QJsonObject &record,
                    QString &error)
{
    return writeRecordFile(directory, recordUnitName(facts.unit), facts.started, record, error);
}

} // namespace drova
