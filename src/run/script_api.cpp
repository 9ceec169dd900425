// SPDX-License-Identifier: GPL-3.0-or-later
// What a script sees of the console: a function per command of the table, and the runner's own
// functions.
#include "script_api.h"
#include "script_arguments.h"

#include "display_text.h"
#include "qt_text.h"

#include <QJSEngine>
#include <QJSValueIterator>

#include <algorithm>
#include <cmath>
#include <iostream>
#include <limits>
#include <utility>

namespace drova {

namespace {

// The stall limit a stream uses when its options give no stallMs.
constexpr int kDefaultStallMs = 10000;
// While the port waits for its device, its own watch notices the return; this is how often a
// waiting script looks.
constexpr int kPortPollIntervalMs = 40;
// The two names send accepts as a terminator; a missing or empty one means CR.
constexpr std::string_view kCrTerminator = "CR";
constexpr std::string_view kEofTerminator = "EOF";
// The outcome shown for a command that sent no frame, such as one cut off by an interruption.
constexpr std::string_view kNothingSent = "not sent";
constexpr int kMsPerSecond = 1000;
// The only key an options object may have; any other key is a TypeError.
const QString kAllowKey = QStringLiteral("allow");

// An object that is no array, no function and not null: the options of a command.
bool isOptionsObject(const QJSValue &value)
{
    // QObjects are excluded too, so a wrapped object passed as an argument is never taken for
    // options.
    return value.isObject() && !value.isArray() && !value.isCallable() && !value.isQObject();
}

QString latin1Text(std::string_view bytes)
{
    return QString::fromLatin1(bytes.data(), static_cast<qsizetype>(bytes.size()));
}

// The last of the two marker bytes decides: the memory-full byte gives "full", the other "empty",
// and a reply with neither gives an empty string.
std::string_view memoryWord(std::string_view reply)
{
    const std::size_t last = reply.find_last_of(std::string_view{"\x02\x03", 2});
    if (last == std::string_view::npos)
        return {};
    return reply[last] == kMemoryFullByte ? "full" : "empty";
}

// The answer's own text, only from the reply that the query expects, without the memory's
// bytes: never the letters "CR" that the panel shows after it, nor what a wrong or late reply
// holds. The status's six characters are joined as the panel joins them.
std::string answerValue(const CommandRow &query, const CommandResult &result)
{
    // Only an acknowledged last exchange yields a value; a refused, late or missing reply gives an
    // empty string.
    if (result.exchanges.empty() || result.exchanges.back().outcome != Outcome::Acknowledged)
        return {};
    const std::string text = replyText(result.exchanges.back().reply);
    if (query.display != Caption::StatusAnswer)
        return std::string(answerText(text));
    // A status reply keeps its characters from kStatusFieldsStart on, with kStatusSeparator
    // between each pair: three field characters become the first, separator, second, separator,
    // third.
    std::string joined;
    for (std::size_t i = kStatusFieldsStart; i < text.size(); ++i) {
        if (i > kStatusFieldsStart)
            joined += kStatusSeparator;
        joined += text[i];
    }
    return joined;
}

QString messageLine(std::string_view bytes)
{
    // Newlines become spaces and simplified() collapses runs of whitespace and trims the ends, so
    // any message fits on one line.
    std::string text(bytes);
    std::replace(text.begin(), text.end(), '\n', ' ');
    return toDisplayString(text).simplified();
}

} // namespace

std::string messageText(std::string_view caption, std::string_view text, std::string_view details)
{
    // The result is "caption: text", followed by " (details)" only when there are details;
    // runScript uses it for a port that cannot be opened.
    QString line = messageLine(caption) + QStringLiteral(": ") + messageLine(text);
    if (!details.empty())
        line += QStringLiteral(" (") + messageLine(details) + QLatin1Char(')');
    return line.toStdString();
}

namespace {

std::string_view stopWord(ContinuousTally::Stop stop)
{
    switch (stop) {
    case ContinuousTally::Stop::Done:
        return "done";
    case ContinuousTally::Stop::Stalled:
        return "stalled";
    case ContinuousTally::Stop::PortClosed:
        return "port closed";
    case ContinuousTally::Stop::Interrupted:
        return "interrupted";
    }
    // Reached only by a value outside the four cases, which yields an empty word.
    return {};
}

} // namespace

ScriptApi::ScriptApi(QJSEngine &engine, Console &console, CommandHandlers &handlers, Pause pause)
    : m_engine(engine)
    , m_console(console)
    , m_handlers(handlers)
    , m_pause(std::move(pause))
{
    // Each reply belongs to its command: a late reply or a stray one is no later command's.
    m_console.setTakesStaleBytes(true);
}

ScriptApi::~ScriptApi()
{
    m_console.setTakesStaleBytes(false);
}

void ScriptApi::fail(const QString &message)
{
    // throwError only leaves an exception pending in the engine, so every caller returns right
    // after calling fail.
    m_engine.throwError(QJSValue::TypeError, message);
}

void ScriptApi::failRange(const QString &message)
{
    m_engine.throwError(QJSValue::RangeError, message);
}

QJSValue ScriptApi::exchangeObject(const Exchange &exchange) const
{
    QJSValue object = m_engine.newObject();
    object.setProperty("frame", latin1Text(exchange.frame));
    object.setProperty("reply", latin1Text(exchange.reply));
    object.setProperty("outcome", latin1Text(outcomeName(exchange.outcome)));
    // The earlier command that a late reply answers.
    object.setProperty("lateFor", latin1Text(exchange.lateFor));
    object.setProperty("endedBy", latin1Text(replyEndName(exchange.end)));
    object.setProperty("waitMs", static_cast<double>(exchange.waitedMs));
    object.setProperty("memory", latin1Text(memoryWord(exchange.reply)));
    object.setProperty("stale", latin1Text(exchange.stale));
    return object;
}

// The result is the last exchange's object with every exchange in an "exchanges" array beside it.
// Stale bytes are joined across all frames, so a multi-frame command reports them all on the
// result.
QJSValue ScriptApi::exchangesObject(const std::vector<Exchange> &exchanges) const
{
    QJSValue all = m_engine.newArray(static_cast<uint>(exchanges.size()));
    std::string stale;
    for (std::size_t i = 0; i < exchanges.size(); ++i) {
        all.setProperty(static_cast<quint32>(i), exchangeObject(exchanges[i]));
        stale += exchanges[i].stale;
    }
    QJSValue last = exchangeObject(exchanges.empty() ? Exchange{} : exchanges.back());
    if (exchanges.empty()) {
        // Nothing was sent, so no wait ended.
        last.setProperty("outcome", latin1Text(kNothingSent));
        last.setProperty("endedBy", QString());
    }
    // The command's stale bytes, whichever of its frames they came before.
    last.setProperty("stale", latin1Text(stale));
    last.setProperty("exchanges", all);
    return last;
}

template<typename Command>
CommandResult ScriptApi::runUnlessStopped(Command command)
{
    // Pending events run first, so an interruption that is already due is noticed before the
    // command goes out; an interrupted run yields a result with no exchanges.
    letEventsRun();
    if (m_engine.isInterrupted())
        return {};
    return command();
}

bool ScriptApi::takeOptions(QJSValue &arguments,
                            std::string_view function,
                            quint32 beyond,
                            QJSValue &options)
{
    // The last argument is looked at only when there are more arguments than `beyond`. With send
    // (beyond 1), send("X") takes no options; send("X", {allow: ...}) takes the object and leaves
    // ["X"].
    const quint32 count = arguments.property(QStringLiteral("length")).toUInt();
    if (count <= beyond)
        return true;
    const QJSValue last = arguments.property(count - 1);
    if (!isOptionsObject(last))
        return true;
    options = last;
    QJSValue rest = m_engine.newArray(count - 1);
    for (quint32 i = 0; i + 1 < count; ++i)
        rest.setProperty(i, arguments.property(i));
    arguments = rest;
    // Every own key of the options object is checked, so a misspelt key fails instead of being
    // ignored.
    QJSValueIterator key(options);
    while (key.hasNext()) {
        key.next();
        if (key.name() != kAllowKey) {
            fail(QStringLiteral("%1: unknown option '%2' (the last argument takes %3)")
                     .arg(toQString(function), key.name(), kAllowKey));
            return false;
        }
    }
    return true;
}

std::optional<ExpectedOutcomes>
ScriptApi::expectedOutcomes(const QJSValue &options, std::string_view function, bool stream)
{
    // Anything that is not an options object gives read an undefined value for "allow".
    const QJSValue allow = isOptionsObject(options) ? options.property(kAllowKey) : QJSValue();
    auto read = ExpectedOutcomes::read(allow, function, stream);
    if (const QString *error = std::get_if<QString>(&read)) {
        fail(*error);
        return std::nullopt;
    }
    return std::get<ExpectedOutcomes>(read);
}

int ScriptApi::silenceMs() const
{
    // The acknowledgement timeout is kept in seconds; an ackTimeout of 2 gives 2000 ms.
    return m_console.state.ackTimeout * kMsPerSecond;
}

void ScriptApi::expectationMet(std::string_view function,
                               const QJSValue &arguments,
                               const std::optional<QString> &failure,
                               const QJSValue &stackOf) const
{
    // Nothing happens without a failure or without a callback to report it to.
    if (!failure || !m_expectationFailed)
        return;
    // The call text uses the arguments as the script passed them, options included; the stack
    // comes from calling stackOf when it is callable.
    m_expectationFailed(callText(function, arguments) + QStringLiteral(": ") + *failure,
                        stackOf.isCallable() ? stackOf.call().toString() : QString());
}

QJSValue ScriptApi::command(int id, const QJSValue &arguments, const QJSValue &stackOf)
{
    if (id < 0 || id >= static_cast<int>(commandTable().size())) {
        fail(QStringLiteral("no command %1").arg(id));
        return {};
    }
    const CommandRow &command = commandRow(static_cast<CommandId>(id));
    // The flags come as one object after the numbers and choices; it holds the options too.
    // Otherwise an object after the arguments that the command needs is its options.
    quint32 ownArguments = 0;
    quint32 needed = 0;
    std::optional<quint32> flagsAt;
    for (const CommandInput &input : command.inputs) {
        if (input.type != InputType::Flag) {
            ++ownArguments;
            needed += input.optional ? 0 : 1;
        } else if (!flagsAt) {
            flagsAt = ownArguments++;
        }
    }
    QJSValue given = arguments;
    QJSValue options;
    if (!takeOptions(given, command.function, flagsAt ? ownArguments : needed, options))
        return {};
    const auto values = commandValues(command, given);
    if (!values)
        return {};
    // Without a separate options object, the flags object supplies "allow" as well.
    if (flagsAt && options.isUndefined())
        options = given.property(*flagsAt);
    const auto expected = expectedOutcomes(options, command.function, false);
    if (!expected)
        return {};
    const CommandResult result
        = runUnlessStopped([&] { return m_handlers.run(command.id, *values); });
    QJSValue exchanges = exchangesObject(result.exchanges);
    if (command.isQuery()) {
        // A reply that does not answer the query leaves the panel as it was: no text.
        const std::string text = result.shown.value_or(std::string());
        exchanges.setProperty("text", latin1Text(text));
        exchanges.setProperty("value", latin1Text(answerValue(command, result)));
    }
    expectationMet(command.function,
                   arguments,
                   unexpectedExchange(result.exchanges, *expected, silenceMs()),
                   stackOf);
    return exchanges;
}

QJSValue ScriptApi::send(const QJSValue &arguments, const QJSValue &stackOf)
{
    QJSValue given = arguments;
    QJSValue options;
    if (!takeOptions(given, "send", 1, options))
        return {};
    const QJSValue text = given.property(0);
    const QJSValue terminator = given.property(1);
    if (!text.isString()) {
        fail(QStringLiteral("send: the text must be a string"));
        return {};
    }
    const auto bytes = latin1Bytes(text.toString());
    // A text that is not Latin-1, is longer than kMaxCommandChars or contains a NUL byte fails
    // with one message covering all three cases.
    if (!bytes || bytes->size() > kMaxCommandChars || bytes->find('\0') != std::string::npos) {
        fail(QStringLiteral("send: the text must be at most %1 characters of code 1 to 255")
                 .arg(kMaxCommandChars));
        return {};
    }
    Command command{*bytes, Terminator::Cr};
    const QString ending = isMissing(terminator) ? QString() : terminator.toString();
    // "EOF" selects the EOF terminator; a missing value, an empty string or "CR" keeps CR, and
    // anything else is a TypeError.
    if (ending == QLatin1String(kEofTerminator.data(), kEofTerminator.size())) {
        command.terminator = Terminator::Eof;
    } else if (!ending.isEmpty()
               && ending != QLatin1String(kCrTerminator.data(), kCrTerminator.size())) {
        fail(QStringLiteral("send: the terminator must be \"CR\" or \"EOF\""));
        return {};
    }
    const auto expected = expectedOutcomes(options, "send", false);
    if (!expected)
        return {};
    const CommandResult result = runUnlessStopped([&] { return m_handlers.send(command); });
    expectationMet(
        "send", arguments, unexpectedExchange(result.exchanges, *expected, silenceMs()), stackOf);
    return exchangesObject(result.exchanges);
}

QJSValue ScriptApi::stream(const QJSValue &arguments, const QJSValue &stackOf)
{
    QJSValue given = arguments;
    QJSValue extra;
    // A third object argument holds the options; without one, the "allow" key is read from the
    // second argument, which also holds the axes.
    if (!takeOptions(given, "stream", 2, extra))
        return {};
    const QJSValue count = given.property(0);
    const QJSValue options = given.property(1);
    const auto vectors = number(count, "stream", kStreamCount);
    CommandValues axes;
    if (!vectors
        || !flags(options, "stream", continuousAxesInputs(), axes, {"pace", "stallMs", "allow"})) {
        return {};
    }
    // Options that choose no axis leave the values at their defaults and are refused.
    if (axes == CommandValues{}) {
        fail(QStringLiteral("stream: no axis chosen"));
        return {};
    }
    const QJSValue paceValue = isMissing(options) ? QJSValue() : options.property("pace");
    ContinuousPace pace = ContinuousPace::every(ContinuousPace::kDefaultIntervalMs);
    // Only the exact acknowledgment word paces on acknowledgment; a missing pace uses the default
    // interval, and any other value must pass the kStreamPace check as a number of milliseconds.
    if (paceValue.isString() && paceValue.toString() == toQString(kAcknowledgmentPace)) {
        pace = ContinuousPace::onAcknowledgment();
    } else if (!paceValue.isUndefined()) {
        const auto intervalMs = number(paceValue, "stream", kStreamPace);
        if (!intervalMs)
            return {};
        pace = ContinuousPace::every(static_cast<int>(*intervalMs));
    }
    const QJSValue stallValue = isMissing(options) ? QJSValue() : options.property("stallMs");
    int stallMs = kDefaultStallMs;
    if (!stallValue.isUndefined()) {
        const auto checked = number(stallValue, "stream", kStallMs);
        if (!checked)
            return {};
        stallMs = static_cast<int>(*checked);
    }
    const auto expected = expectedOutcomes(extra.isUndefined() ? options : extra, "stream", true);
    if (!expected)
        return {};

    // Thousands of vectors are counted, not kept.
    letEventsRun();
    ContinuousStream streamer(
        m_console, m_handlers, m_pause, [this] { return m_engine.isInterrupted(); });
    const ContinuousTally tally = streamer.run(static_cast<int>(*vectors), axes, pace, stallMs);

    QJSValue result = m_engine.newObject();
    result.setProperty("sent", tally.sent);
    result.setProperty("acknowledged", tally.acknowledged);
    result.setProperty("refused", tally.refused);
    result.setProperty("noCr", tally.noCr);
    result.setProperty("unacknowledged", tally.unacknowledged);
    result.setProperty("fullCycles", tally.fullCycles);
    result.setProperty("sentWhileFull", tally.sentWhileFull);
    result.setProperty("elapsedMs", static_cast<double>(tally.elapsedMs));
    result.setProperty("stopped", latin1Text(stopWord(tally.stop)));
    result.setProperty("stale", latin1Text(tally.stale));
    // The vectors sent by their outcome, those that ended so.
    QJSValue outcomes = m_engine.newObject();
    for (const Outcome outcome : kOutcomes) {
        // Only outcomes that occurred appear, so a clean stream lists a single key.
        if (const int sent = tally.outcomes[outcomeIndex(outcome)])
            outcomes.setProperty(latin1Text(outcomeName(outcome)), sent);
    }
    result.setProperty("outcomes", outcomes);
    // An interrupted stream was stopped with its test, which says so.
    if (tally.stop != ContinuousTally::Stop::Interrupted) {
        expectationMet("stream",
                       arguments,
                       unexpectedStream(tally, static_cast<int>(*vectors), *expected),
                       stackOf);
    }
    return result;
}

void ScriptApi::pollMemory(int milliseconds, bool untilEmpty)
{
    Clock &clock = m_console.clock();
    // A negative wait counts as 0, which gives one check and returns without a pause or tick.
    const int64_t deadline = clock.milliseconds() + std::max(0, milliseconds);
    for (;;) {
        if ((untilEmpty && m_console.state.memoryFull == 0) || m_engine.isInterrupted())
            return;
        const int64_t left = deadline - clock.milliseconds();
        if (left <= 0)
            return;
        // Each pause lasts at most kMemoryPollIntervalMs and is followed by a memory poll tick, so
        // the memory state keeps updating while the script waits.
        m_pause(static_cast<int>(std::min<int64_t>(left, kMemoryPollIntervalMs)));
        m_handlers.memoryPollTick();
    }
}

void ScriptApi::sleep(const QJSValue &ms)
{
    // A value that fails the kWaitMs check leaves the error pending and skips the wait; sleeping
    // also polls the memory.
    if (const auto checked = number(ms, "sleep", kWaitMs))
        pollMemory(static_cast<int>(*checked), false);
}

bool ScriptApi::memoryFull() const
{
    return m_console.state.memoryFull == 1;
}

bool ScriptApi::waitEmpty(const QJSValue &ms)
{
    const auto checked = number(ms, "waitEmpty", kWaitMs);
    if (!checked)
        return false;
    pollMemory(static_cast<int>(*checked), true);
    // The result is read after the wait, so a time-out or an interruption returns false while the
    // memory is still full.
    return m_console.state.memoryFull == 0;
}

void ScriptApi::simulatorFault(const QJSValue &name, const QJSValue &value)
{
    // The simulator command is set only when runScript runs with --simulate.
    if (!m_simulatorCommand) {
        fail(
            QStringLiteral("simulator.fault: there is no simulated controller without --simulate"));
        return;
    }
    QString line = name.toString();
    // A boolean adds " on" or " off", and any other value given adds itself after a space:
    // fault("drop", true) sends "drop on".
    if (value.isBool())
        line += value.toBool() ? QStringLiteral(" on") : QStringLiteral(" off");
    else if (!isMissing(value))
        line += QLatin1Char(' ') + value.toString();
    const std::string error = m_simulatorCommand(line.toStdString());
    if (!error.empty())
        fail(QStringLiteral("simulator.fault: %1").arg(QString::fromStdString(error)));
}

void ScriptApi::letEventsRun() const
{
    // A zero pause lets the event loop run once; runScript routes it to RunControl::pause.
    m_pause(0);
}

bool ScriptApi::portOpen() const
{
    // Events run first, so a port whose own watch has already reopened it counts as open.
    letEventsRun();
    return m_console.state.portOpen == 1;
}

bool ScriptApi::waitPortOpen(const QJSValue &ms)
{
    const auto checked = number(ms, "waitPortOpen", kWaitMs);
    if (!checked)
        return false;
    Clock &clock = m_console.clock();
    const int64_t deadline = clock.milliseconds() + static_cast<int64_t>(*checked);
    for (;;) {
        if (portOpen() || m_engine.isInterrupted())
            break;
        const int64_t left = deadline - clock.milliseconds();
        if (left <= 0)
            break;
        // With a 100 ms wait and no open port, the checks fall at 0, 40 and 80 ms, a final 20 ms
        // pause reaches the deadline, and the state is read once more.
        m_pause(static_cast<int>(std::min<int64_t>(left, kPortPollIntervalMs)));
    }
    return m_console.state.portOpen == 1;
}

} // namespace drova
