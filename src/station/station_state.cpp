// SPDX-License-Identifier: GPL-3.0-or-later
// The station's state and the messages of its events, in the API's JSON.
#include "station_state.h"

#include <QJsonArray>

namespace drova {

namespace {

// Events of a unit past this index are a fault of their sender; they are dropped rather than
// growing the list without end.
constexpr int kMaxUnits = 64;

// kLog serves as both the message type and the log kind of a plain log line.
const QString kLog = QStringLiteral("log");
const QString kMessage = QStringLiteral("message");

QJsonObject identityJson(const UnitIdentity &identity)
{
    return {{QStringLiteral("port"), identity.port}, {QStringLiteral("serial"), identity.serial}};
}

QString lineEventKind(LineEvent::Kind kind)
{
    // Every kind other than DeviceLost is reported as "deviceBack".
    return kind == LineEvent::Kind::DeviceLost ? QStringLiteral("deviceLost")
                                               : QStringLiteral("deviceBack");
}

} // namespace

QString promptInputName(Prompt::Input input)
{
    switch (input) {
    case Prompt::Input::Text:
        return QStringLiteral("text");
    case Prompt::Input::Confirm:
        return QStringLiteral("confirm");
    case Prompt::Input::Choice:
        return QStringLiteral("choice");
    }
    // An input value outside the enum gives an empty name.
    return {};
}

QString StationState::stateName() const
{
    switch (m_phase) {
    case Phase::Idle:
        return QStringLiteral("idle");
    case Phase::Running:
        return QStringLiteral("running");
    case Phase::Done:
        return QStringLiteral("done");
    }
    // A phase outside the enum gives an empty name.
    return {};
}

QStringList StationState::ports() const
{
    QStringList ports;
    for (const Unit &unit : m_units)
        ports.append(unit.identity.port);
    return ports;
}

// The snapshot reuses the seq of the last message without taking a new one, so a page can drop
// events it already has. Prompts are listed in the map's iteration order.
QJsonObject StationState::snapshot() const
{
    QJsonArray units;
    for (const Unit &unit : m_units)
        units.append(unitJson(unit));
    QJsonArray prompts;
    for (auto it = m_prompts.cbegin(); it != m_prompts.cend(); ++it)
        prompts.append(promptJson(it.key(), it.value()));
    QJsonObject snapshot{{QStringLiteral("type"), QStringLiteral("snapshot")},
                         {QStringLiteral("seq"), m_seq},
                         {QStringLiteral("state"), stateName()},
                         {QStringLiteral("run"), m_run},
                         {QStringLiteral("script"), m_scriptName},
                         {QStringLiteral("units"), units},
                         {QStringLiteral("prompts"), prompts}};
    snapshot.insert(QStringLiteral("errors"), QJsonArray::fromStringList(m_errors));
    return snapshot;
}

QJsonObject
StationState::runStarted(int run, const QString &scriptName, const QList<UnitIdentity> &units)
{
    // Errors and units start afresh, but open prompts and seq carry over from the previous run.
    m_phase = Phase::Running;
    m_run = run;
    m_scriptName = scriptName;
    m_errors.clear();
    m_units.clear();
    QJsonArray identities;
    for (const UnitIdentity &identity : units) {
        // Identities past kMaxUnits are left out of both the state and the message. For example,
        // 70 identities give 64 units.
        if (m_units.size() == kMaxUnits)
            break;
        m_units.append(Unit{});
        m_units.last().identity = identity;
        identities.append(identityJson(identity));
    }
    return message(QStringLiteral("runStarted"),
                   {{QStringLiteral("run"), run},
                    {QStringLiteral("script"), scriptName},
                    {QStringLiteral("units"), identities}});
}

QJsonObject StationState::unitIdentified(int index, const UnitIdentity &identity)
{
    // unit() clamps the index and grows the list, so an identity may arrive before runStarted
    // listed that unit.
    unit(index).identity = identity;
    QJsonObject fields = identityJson(identity);
    fields.insert(QStringLiteral("unit"), index);
    return message(QStringLiteral("unitIdentified"), fields);
}

QJsonObject StationState::planned(int index, int count)
{
    unit(index).planned = count;
    return message(QStringLiteral("planned"),
                   {{QStringLiteral("unit"), index}, {QStringLiteral("count"), count}});
}

QJsonObject StationState::testBegun(int index, int number, const QString &name)
{
    Test &begun = test(unit(index), number);
    // Beginning a test resets its slot, clearing measurements and failures from an earlier use of
    // the same number.
    begun = Test{};
    begun.name = name;
    return message(QStringLiteral("testBegun"),
                   {{QStringLiteral("unit"), index},
                    {QStringLiteral("number"), number},
                    {QStringLiteral("name"), name}});
}

QJsonObject StationState::measured(int index, int number, const Measurement &measurement)
{
    const QJsonObject json = measurement.toJson();
    Test &measuredIn = test(unit(index), number);
    // Past kMaxMeasurementsPerTest the state only counts the extra measurements, while the message
    // still carries each one to the pages.
    if (measuredIn.measurements.size() < kMaxMeasurementsPerTest)
        measuredIn.measurements.append(json);
    else
        ++measuredIn.measurementsLeftOut;
    return message(QStringLiteral("measurement"),
                   {{QStringLiteral("unit"), index},
                    {QStringLiteral("number"), number},
                    {QStringLiteral("measurement"), json}});
}

QJsonObject StationState::logged(int index, const QString &text)
{
    return logLine(index, kLog, kLog, text);
}

QJsonObject StationState::messaged(int index, const QString &text)
{
    return logLine(index, kMessage, kMessage, text);
}

QJsonObject StationState::lineEvent(int index, const LineEvent &event)
{
    // The text is the path, with ": " and the reason appended when there is one.
    const QString text
        = event.reason.isEmpty() ? event.path : event.path + QStringLiteral(": ") + event.reason;
    return logLine(index, QStringLiteral("lineEvent"), lineEventKind(event.kind), text);
}

QJsonObject StationState::testEnded(int index, int number, const TestResult &result)
{
    Test &ended = test(unit(index), number);
    // setTest replaces everything gathered live with the result's own name, outcome, measurements
    // and failures.
    setTest(ended, result);
    return message(QStringLiteral("testEnded"),
                   {{QStringLiteral("unit"), index},
                    {QStringLiteral("number"), number},
                    {QStringLiteral("test"), testJson(ended)}});
}

QJsonObject StationState::stopped(int index, const QString &reason)
{
    // The reason joins the unit's errors now. unitEnded later skips it if the record repeats it.
    unit(index).errors.append(reason);
    return message(QStringLiteral("stopped"),
                   {{QStringLiteral("unit"), index}, {QStringLiteral("reason"), reason}});
}

QJsonObject StationState::unitEnded(const UnitRecord &record)
{
    Unit &ended = unit(record.index);
    ended.identity = record.identity;
    ended.outcome = runOutcomeName(record.outcome);
    // The record's tests are the whole list, those that the end kept from running included.
    ended.tests.clear();
    for (const TestResult &result : record.suite.tests) {
        ended.tests.append(Test{});
        setTest(ended.tests.last(), result);
    }
    QStringList errors;
    for (const TestProblem &problem : record.suite.errors)
        errors.append(problem.message);
    if (record.earlyEnd)
        errors.append(*record.earlyEnd);
    // Each error is added only if not already present, which also removes duplicates within the
    // record itself.
    for (const QString &error : std::as_const(errors)) {
        if (!ended.errors.contains(error))
            ended.errors.append(error);
    }
    QJsonObject fields = unitJson(ended);
    // The log is left out of unitEnded because pages already got each line as it was logged.
    fields.remove(QStringLiteral("log"));
    fields.insert(QStringLiteral("unit"), record.index);
    return message(QStringLiteral("unitEnded"), fields);
}

QJsonObject StationState::runStopped(const QString &reason)
{
    m_errors.append(reason);
    return message(QStringLiteral("runStopped"), {{QStringLiteral("reason"), reason}});
}

QJsonObject StationState::runEnded()
{
    m_phase = Phase::Done;
    return message(QStringLiteral("runEnded"), {{QStringLiteral("run"), m_run}});
}

QJsonObject StationState::promptShown(int id, const Prompt &prompt)
{
    m_prompts.insert(id, prompt);
    return message(QStringLiteral("prompt"), {{QStringLiteral("prompt"), promptJson(id, prompt)}});
}

QJsonObject StationState::promptClosed(int id, const QJsonValue &answer)
{
    m_prompts.remove(id);
    // An undefined answer means the prompt was withdrawn, not answered.
    if (answer.isUndefined())
        return message(QStringLiteral("promptWithdrawn"), {{QStringLiteral("id"), id}});
    return message(QStringLiteral("promptAnswered"),
                   {{QStringLiteral("id"), id}, {QStringLiteral("answer"), answer}});
}

StationState::Unit &StationState::unit(int index)
{
    // Out-of-range indices are clamped, not refused. For example, -3 maps to unit 0 and 100 to
    // unit 63. Index 5 with two units grows the list to six empty units.
    const int bounded = qBound(0, index, kMaxUnits - 1);
    while (m_units.size() <= bounded)
        m_units.append(Unit{});
    return m_units[bounded];
}

StationState::Test &StationState::test(Unit &unit, int number)
{
    // Number 0 is outside the tests (a teardown's measurement): it goes with the last test.
    const int index = number > 0 ? number - 1 : qMax(0, int(unit.tests.size()) - 1);
    // Tests come in order; a number far past the list is a fault of its sender.
    const int bounded = qMin(index, int(unit.tests.size()));
    if (bounded == unit.tests.size())
        unit.tests.append(Test{});
    return unit.tests[bounded];
}

void StationState::setTest(Test &test, const TestResult &result)
{
    test.name = result.name;
    test.outcome = testOutcomeName(result);
    test.seconds = result.seconds;
    test.measurements.clear();
    test.measurementsLeftOut = 0;
    for (const Measurement &measurement : result.measurements) {
        // The same cap applies as in measured, so a reported test never holds more measurements
        // than a live one.
        if (test.measurements.size() < kMaxMeasurementsPerTest)
            test.measurements.append(measurement.toJson());
        else
            ++test.measurementsLeftOut;
    }
    test.failures.clear();
    for (const TestProblem &problem : result.problems)
        test.failures.append(problem.message);
}

QJsonObject
StationState::logLine(int index, const QString &type, const QString &kind, const QString &text)
{
    Unit &logging = unit(index);
    logging.log.push_back({kind, text});
    // Only the newest kMaxLogLines lines stay. Each line past that drops the oldest.
    if (logging.log.size() > kMaxLogLines)
        logging.log.pop_front();
    return message(type,
                   {{QStringLiteral("unit"), index},
                    {QStringLiteral("kind"), kind},
                    {QStringLiteral("text"), text}});
}

QJsonObject StationState::message(const QString &type, QJsonObject fields)
{
    fields.insert(QStringLiteral("type"), type);
    // seq rises by one with each message, so pages can order messages and compare them with a
    // snapshot's seq.
    fields.insert(QStringLiteral("seq"), ++m_seq);
    return fields;
}

QJsonObject StationState::unitJson(const Unit &unit)
{
    QJsonArray tests;
    for (const Test &test : unit.tests)
        tests.append(testJson(test));
    QJsonArray log;
    for (const LogLine &line : unit.log)
        log.append(
            QJsonObject{{QStringLiteral("kind"), line.kind}, {QStringLiteral("text"), line.text}});
    QJsonObject json = identityJson(unit.identity);
    json.insert(QStringLiteral("outcome"), unit.outcome);
    json.insert(QStringLiteral("planned"), unit.planned);
    json.insert(QStringLiteral("tests"), tests);
    json.insert(QStringLiteral("errors"), QJsonArray::fromStringList(unit.errors));
    json.insert(QStringLiteral("log"), log);
    return json;
}

QJsonObject StationState::testJson(const Test &test)
{
    QJsonArray measurements;
    for (const QJsonObject &measurement : test.measurements)
        measurements.append(measurement);
    QJsonObject json{{QStringLiteral("name"), test.name},
                     {QStringLiteral("outcome"), test.outcome},
                     {QStringLiteral("seconds"), test.seconds},
                     {QStringLiteral("measurements"), measurements},
                     {QStringLiteral("failures"), QJsonArray::fromStringList(test.failures)}};
    // measurementsLeftOut appears only when some measurements were left out.
    if (test.measurementsLeftOut > 0)
        json.insert(QStringLiteral("measurementsLeftOut"), test.measurementsLeftOut);
    return json;
}

QJsonObject StationState::promptJson(int id, const Prompt &prompt)
{
    return {{QStringLiteral("id"), id},
            {QStringLiteral("unit"), prompt.unit},
            {QStringLiteral("port"), prompt.port},
            {QStringLiteral("text"), prompt.text},
            {QStringLiteral("input"), promptInputName(prompt.input)},
            {QStringLiteral("choices"), QJsonArray::fromStringList(prompt.choices)}};
}

} // namespace drova
