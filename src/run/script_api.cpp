#include "script_api.h"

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

constexpr std::string_view kRunner = ScriptFunction::kRunnerFunction;

// A function that the runner or the API object defines itself.
struct OwnFunction
{
    std::string_view signature;
    std::string_view help;
    std::string_view parameters;
};

constexpr std::array kFunctionsBeforeCommands{
    OwnFunction{
        "test(name, fn)", "run fn as one test; a failed expect or an exception fails it", kRunner},
    OwnFunction{"expect(condition, message)",
                "record a failure with message when condition is false, and go on",
                kRunner},
    OwnFunction{"measure(name, value, {min, max, equals, oneOf, unit})",
                "record value with its limits and verdict in the test; outside its limits the "
                "test fails with one line; returns the verdict",
                kRunner},
    OwnFunction{"unit.serial, unit.port, unit.station, unit.operator",
                "the unit under test; the script may set unit.serial (letters, digits, '-', "
                "'_', '.', at most 64)",
                kRunner},
    OwnFunction{"teardown(fn)",
                "run fn after every test and once more at the end of the run, also after a "
                "failure, a time-out or a signal (5 s each time)",
                kRunner},
    OwnFunction{"log(text)",
                "write text as a comment line into the TAP output and as output of the test "
                "into the JUnit report",
                kRunner},
    OwnFunction{"console.log(...), console.warn(...), console.error(...)",
                "write the values, separated by spaces, as log() does",
                kRunner},
    OwnFunction{"prompt(text, {input, choices, timeoutS})",
                "ask the operator (on the station view's page with --serve, else on a terminal "
                "as standard input) and return the answer: input \"confirm\" (default; true or "
                "false), \"text\" (a string) or \"choice\" (one of choices); no answer within "
                "timeoutS seconds fails the test and returns null; with no operator to answer "
                "the test has an error",
                kRunner},
    OwnFunction{"message(text)",
                "show text to the operator on the station view's page without waiting; a "
                "comment line in the TAP output",
                kRunner},
    OwnFunction{"sleep(ms)",
                "wait ms milliseconds without using the processor; a full memory is polled "
                "for 0x02 meanwhile, as the window does",
                "ms"},
    OwnFunction{"send(text, terminator)",
                "send text (at most 30 characters, one per byte) with \"CR\" (default) or "
                "\"EOF\" and wait for the reply",
                "text, terminator"},
};

constexpr std::array kFunctionsAfterCommands{
    OwnFunction{"stream(count, {x, y, z, pace, stallMs})",
                "send count vectors as the continuous mode does: each moves every axis "
                "chosen (x, y, z: true or false, all by default) 4000 steps, relative; "
                "pace: milliseconds a vector (default 100) or \"ack\"; stops when none went "
                "out for stallMs (default 10000); returns {sent, acknowledged, refused, noCr, "
                "unacknowledged, fullCycles, sentWhileFull, elapsedMs, stopped, stale}",
                "count, options"},
    OwnFunction{"memoryFull()", "true while the controller's memory is reported full", ""},
    OwnFunction{"waitEmpty(ms)",
                "poll a full memory for 0x02 for at most ms milliseconds; true when empty",
                "ms"},
    OwnFunction{"portOpen()", "true while the port is open", ""},
    OwnFunction{"waitPortOpen(ms)",
                "wait at most ms milliseconds for the port to be open again after its device "
                "was lost; true once it is",
                "ms"},
    OwnFunction{"simulator.fault(name, value)",
                "with --simulate, switch a fault of the simulated controller at once: "
                "\"silent\", ms; \"garble\"; \"drop\", ms; \"refuse\", true or false; "
                "\"no-cr\", true or false; \"memory\", n; \"rate\", r; \"delay\", ms; "
                "\"line-rate\", baud; \"rewind\" (with --replay)",
                "name, value"},
};

ScriptFunction ownFunction(const OwnFunction &function)
{
    return {std::string(function.signature),
            function.help,
            std::string(function.parameters),
            std::nullopt};
}

// "endSpeed(hz, brakeAngle, {vectorRun, referenceRun})": the numbers and choices in order, the
// flags as one object.
ScriptFunction commandFunction(const CommandRow &row)
{
    std::string positional;
    std::string flags;
    for (const CommandInput &input : row.inputs) {
        std::string &list = input.type == InputType::Flag ? flags : positional;
        if (!list.empty())
            list += ", ";
        list += input.name;
    }
    std::string parameters = positional;
    std::string arguments = positional;
    if (!flags.empty()) {
        const std::string separator = positional.empty() ? "" : ", ";
        parameters += separator + std::string(row.flagsArgument);
        arguments += separator + "{" + flags + "}";
    }
    return {std::string(row.function) + "(" + arguments + ")", row.help, parameters, row.id};
}

std::vector<ScriptFunction> allFunctions()
{
    std::vector<ScriptFunction> functions;
    for (const OwnFunction &function : kFunctionsBeforeCommands)
        functions.push_back(ownFunction(function));
    for (const CommandRow &row : commandTable())
        functions.push_back(commandFunction(row));
    for (const OwnFunction &function : kFunctionsAfterCommands)
        functions.push_back(ownFunction(function));
    return functions;
}

constexpr int kDefaultStallMs = 10000;
// While the port waits for its device, its own watch notices the return; this is how often a
// waiting script looks.
constexpr int kPortPollIntervalMs = 40;
constexpr int kMaxStreamCount = 100000000;
// A message shows at most this much of a wrong string argument.
constexpr qsizetype kShownChars = 24;
constexpr std::string_view kCrTerminator = "CR";
constexpr std::string_view kEofTerminator = "EOF";
constexpr std::string_view kNothingSent = "not sent";
constexpr std::string_view kCrLetters = "\rCR";
constexpr char kLastLatin1 = char(0xFF);

bool isMissing(const QJSValue &value)
{
    return value.isUndefined() || value.isNull();
}

// The whole decimal number that `text` holds, with blanks around it and `unit` after it if
// any; nullopt for anything else, which the window would read as 0 or cut short.
std::optional<double> numberInText(QString text, std::string_view unit)
{
    constexpr double kDecimalBase = 10;
    text = text.trimmed();
    const QString unitText = toQString(unit);
    if (!unit.empty() && text.endsWith(unitText, Qt::CaseInsensitive))
        text = text.chopped(unitText.size()).trimmed();
    const bool negative = text.startsWith(u'-');
    const qsizetype first = negative || text.startsWith(u'+') ? 1 : 0;
    if (first == text.size())
        return std::nullopt;
    double number = 0;
    for (qsizetype i = first; i < text.size(); ++i) {
        const char16_t digit = text.at(i).unicode();
        if (digit < u'0' || digit > u'9')
            return std::nullopt;
        number = number * kDecimalBase + (digit - u'0');
    }
    return negative ? -number : number;
}

} // namespace

QString shownValue(const QJSValue &value)
{
    if (value.isString()) {
        QString text = value.toString().left(kShownChars);
        for (QChar &c : text) {
            if (c.unicode() < u' ')
                c = u'?';
        }
        return u'"' + text + u'"';
    }
    if (value.isCallable())
        return QStringLiteral("a function");
    if (value.isObject())
        return QStringLiteral("an object");
    return value.toString();
}

namespace {

// Characters of code 0 to 255, one byte each; nullopt when another character stands in it.
std::optional<std::string> latin1Bytes(const QString &text)
{
    std::string bytes;
    bytes.reserve(static_cast<std::size_t>(text.size()));
    for (const QChar c : text) {
        if (c.unicode() > static_cast<unsigned char>(kLastLatin1))
            return std::nullopt;
        bytes += static_cast<char>(c.unicode());
    }
    return bytes;
}

QString latin1Text(std::string_view bytes)
{
    return QString::fromLatin1(bytes.data(), static_cast<qsizetype>(bytes.size()));
}

std::string_view memoryWord(std::string_view reply)
{
    const std::size_t last = reply.find_last_of(std::string_view{"\x02\x03", 2});
    if (last == std::string_view::npos)
        return {};
    return reply[last] == kMemoryFullByte ? "full" : "empty";
}

QString messageLine(std::string_view bytes)
{
    std::string text(bytes);
    std::replace(text.begin(), text.end(), '\n', ' ');
    return toDisplayString(text).simplified();
}

} // namespace

// How a number argument is checked. Every number a script gives is checked by one of these
// rows before anything is sent, so that no value is converted without a word.
struct NumberRule
{
    // As a message names the argument.
    std::string_view name;
    double low;
    double high;
    bool whole = true;
    // The window's edits take text: such an argument may also be a string that holds just the
    // number (" -15"), and its unit after it if it has one (" -15 Hz").
    bool takesText = false;
    std::string_view unit = {};
    // What the argument must be, when more than a number: "\"ack\" or ...".
    std::string_view expected = {};
    // Why the range is what it is.
    std::string_view note = {};
};

namespace {

constexpr double kLongestWait = std::numeric_limits<int>::max();

// A number of the table: the window's edits take text, so a string of it is taken too.
NumberRule numberRule(const CommandInput &input)
{
    return {
        input.name, double(input.low), double(input.high), true, true, input.unit, {}, input.note};
}

constexpr NumberRule kStreamCount{"the count", 0, kMaxStreamCount};
constexpr NumberRule kStreamPace{"the pace",
                                 1,
                                 ContinuousPace::kMaxIntervalMs,
                                 true,
                                 true,
                                 {},
                                 "\"ack\" or a number of milliseconds"};
constexpr NumberRule kStallMs{"stallMs", 0, kLongestWait};
constexpr NumberRule kWaitMs{"ms", 0, kLongestWait, false};
constexpr std::string_view kAcknowledgmentPace = "ack";

} // namespace

std::string messageText(std::string_view caption, std::string_view text, std::string_view details)
{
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
    return {};
}

} // namespace

std::span<const ScriptFunction> scriptFunctions()
{
    static const std::vector<ScriptFunction> functions = allFunctions();
    return functions;
}

std::string ScriptFunction::method() const
{
    std::string method(name());
    const std::size_t dot = method.find('.');
    if (dot != std::string::npos && dot + 1 < method.size()) {
        method[dot + 1]
            = static_cast<char>(std::toupper(static_cast<unsigned char>(method[dot + 1])));
        method.erase(dot, 1);
    }
    return method;
}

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
    m_engine.throwError(QJSValue::TypeError, message);
}

void ScriptApi::failRange(const QString &message)
{
    m_engine.throwError(QJSValue::RangeError, message);
}

std::optional<double>
ScriptApi::number(const QJSValue &value, std::string_view function, const NumberRule &rule)
{
    const QString named = toQString(function) + QStringLiteral(": ") + toQString(rule.name);
    std::optional<double> number;
    if (value.isNumber())
        number = value.toNumber();
    else if (value.isString() && rule.takesText)
        number = numberInText(value.toString(), rule.unit);
    if (!number) {
        const QString expected = !rule.expected.empty() ? toQString(rule.expected)
                                 : rule.takesText ? QStringLiteral("a number, or a string of one")
                                                  : QStringLiteral("a number");
        fail(QStringLiteral("%1 must be %2, not %3").arg(named, expected, shownValue(value)));
        return std::nullopt;
    }
    // NaN fails every comparison.
    if (!(*number >= rule.low && *number <= rule.high)
        || (rule.whole && *number != std::floor(*number))) {
        QString range
            = QStringLiteral("%1 from %2 to %3")
                  .arg(rule.whole ? QStringLiteral("a whole number") : QStringLiteral("a number"))
                  .arg(rule.low, 0, 'f', 0)
                  .arg(rule.high, 0, 'f', 0);
        if (!rule.note.empty())
            range += QStringLiteral(" (") + toQString(rule.note) + u')';
        failRange(QStringLiteral("%1 must be %2, not %3").arg(named, range, shownValue(value)));
        return std::nullopt;
    }
    return number;
}

QJSValue ScriptApi::exchangeObject(const Exchange &exchange) const
{
    QJSValue object = m_engine.newObject();
    object.setProperty("frame", latin1Text(exchange.frame));
    object.setProperty("reply", latin1Text(exchange.reply));
    object.setProperty("outcome", latin1Text(outcomeName(exchange.outcome())));
    object.setProperty("endedBy", latin1Text(replyEndName(exchange.end)));
    object.setProperty("waitMs", static_cast<double>(exchange.waitedMs));
    object.setProperty("memory", latin1Text(memoryWord(exchange.reply)));
    object.setProperty("stale", latin1Text(exchange.stale));
    return object;
}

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
    letEventsRun();
    if (m_engine.isInterrupted())
        return {};
    return command();
}

std::optional<int32_t>
ScriptApi::choice(const QJSValue &value, std::string_view function, const CommandInput &input)
{
    const std::span<const std::string_view> items = input.items;
    int index = -1;
    if (input.optional && isMissing(value)) {
        index = 0;
    } else if (value.isBool()) {
        index = value.toBool() ? 1 : 0;
    } else if (value.isNumber()) {
        const double item = value.toNumber() - input.firstValue;
        if (item >= 0 && item < static_cast<double>(items.size()) && item == std::floor(item))
            index = static_cast<int>(item);
    } else if (value.isString()) {
        const QString text = value.toString();
        for (std::size_t i = 0; i < items.size(); ++i) {
            if (text.compare(toQString(items[i]), Qt::CaseInsensitive) == 0)
                index = static_cast<int>(i);
        }
    }
    if (index < 0) {
        QStringList choices;
        int32_t number = input.firstValue;
        for (const std::string_view item : items)
            choices << QStringLiteral("\"%1\" (%2)").arg(toQString(item)).arg(number++);
        fail(QStringLiteral("%1: %2 must be one of %3")
                 .arg(toQString(function), toQString(input.label), choices.join(", ")));
        return std::nullopt;
    }
    return index + input.firstValue;
}

bool ScriptApi::flags(const QJSValue &options,
                      std::string_view function,
                      std::span<const CommandInput> inputs,
                      CommandValues &values,
                      std::initializer_list<const char *> otherKeys)
{
    const QString prefix = toQString(function) + QStringLiteral(": ");
    const auto eachFlag = [&inputs](auto act) {
        for (std::size_t i = 0; i < inputs.size(); ++i) {
            if (inputs[i].type == InputType::Flag)
                act(i, toQString(inputs[i].name));
        }
    };
    if (isMissing(options)) {
        eachFlag([&values](std::size_t i, const QString &) { values[i] = 1; });
        return true;
    }
    if (!options.isObject() || options.isArray() || options.isCallable()) {
        fail(prefix + QStringLiteral("the options must be an object, not ") + shownValue(options));
        return false;
    }
    // A misspelt option would otherwise be left out without a word.
    QStringList known;
    eachFlag([&known](std::size_t, const QString &key) { known << key; });
    for (const char *key : otherKeys)
        known << QLatin1String(key);
    QJSValueIterator option(options);
    while (option.hasNext()) {
        option.next();
        if (!known.contains(option.name())) {
            fail(prefix
                 + QStringLiteral("unknown option '%1' (it takes %2)")
                       .arg(option.name(), known.join(QStringLiteral(", "))));
            return false;
        }
    }
    // Nothing of the script runs once an error is thrown: the first wrong flag ends the check.
    for (const CommandInput &input : inputs) {
        if (input.type != InputType::Flag)
            continue;
        const QString key = toQString(input.name);
        const QJSValue chosen = options.property(key);
        if (!chosen.isUndefined() && !chosen.isBool()) {
            fail(prefix
                 + QStringLiteral("%1 must be true or false, not %2").arg(key, shownValue(chosen)));
            return false;
        }
    }
    eachFlag([&](std::size_t i, const QString &key) {
        const QJSValue chosen = options.property(key);
        values[i] = chosen.isUndefined() || chosen.toBool() ? 1 : 0;
    });
    return true;
}

// The numbers and choices in the order of the row, then the flags as one object.
std::optional<CommandValues> ScriptApi::commandValues(const CommandRow &row,
                                                      const QJSValue &arguments)
{
    CommandValues values;
    quint32 argument = 0;
    bool flagsTaken = false;
    for (std::size_t i = 0; i < row.inputs.size(); ++i) {
        const CommandInput &input = row.inputs[i];
        if (input.type == InputType::Flag) {
            if (!flagsTaken
                && !flags(arguments.property(argument++), row.function, row.inputs, values)) {
                return std::nullopt;
            }
            flagsTaken = true;
            continue;
        }
        const QJSValue value = arguments.property(argument++);
        if (input.type == InputType::Choice) {
            const auto chosen = choice(value, row.function, input);
            if (!chosen)
                return std::nullopt;
            values[i] = *chosen;
            continue;
        }
        // The number the window would read from its edit, in the window's form.
        const auto checked = number(value, row.function, numberRule(input));
        if (!checked)
            return std::nullopt;
        values[i] = static_cast<int32_t>(*checked);
    }
    return values;
}

QJSValue ScriptApi::command(int id, const QJSValue &arguments)
{
    if (id < 0 || id >= static_cast<int>(commandTable().size())) {
        fail(QStringLiteral("no command %1").arg(id));
        return {};
    }
    const CommandRow &command = commandRow(static_cast<CommandId>(id));
    const auto values = commandValues(command, arguments);
    if (!values)
        return {};
    const CommandResult result
        = runUnlessStopped([&] { return m_handlers.run(command.id, *values); });
    QJSValue exchanges = exchangesObject(result.exchanges);
    if (command.isQuery()) {
        // A reply that does not answer the query leaves the panel as it was: no text.
        const std::string text = result.shown.value_or(std::string());
        exchanges.setProperty("text", latin1Text(text));
        const std::string_view value
            = std::string_view(text).ends_with(kCrLetters)
                  ? std::string_view(text).substr(0, text.size() - kCrLetters.size())
                  : std::string_view(text);
        exchanges.setProperty("value", latin1Text(value));
    }
    return exchanges;
}

QJSValue ScriptApi::send(const QJSValue &text, const QJSValue &terminator)
{
    if (!text.isString()) {
        fail(QStringLiteral("send: the text must be a string"));
        return {};
    }
    const auto bytes = latin1Bytes(text.toString());
    if (!bytes || bytes->size() > kMaxCommandChars || bytes->find('\0') != std::string::npos) {
        fail(QStringLiteral("send: the text must be at most %1 characters of code 1 to 255")
                 .arg(kMaxCommandChars));
        return {};
    }
    Command command{*bytes, Terminator::Cr};
    const QString ending = isMissing(terminator) ? QString() : terminator.toString();
    if (ending == QLatin1String(kEofTerminator.data(), kEofTerminator.size())) {
        command.terminator = Terminator::Eof;
    } else if (!ending.isEmpty()
               && ending != QLatin1String(kCrTerminator.data(), kCrTerminator.size())) {
        fail(QStringLiteral("send: the terminator must be \"CR\" or \"EOF\""));
        return {};
    }
    return exchangesObject(runUnlessStopped([&] { return m_handlers.send(command); }).exchanges);
}

QJSValue ScriptApi::stream(const QJSValue &count, const QJSValue &options)
{
    const auto vectors = number(count, "stream", kStreamCount);
    CommandValues axes;
    if (!vectors || !flags(options, "stream", continuousAxesInputs(), axes, {"pace", "stallMs"})) {
        return {};
    }
    if (axes == CommandValues{}) {
        fail(QStringLiteral("stream: no axis chosen"));
        return {};
    }
    const QJSValue paceValue = isMissing(options) ? QJSValue() : options.property("pace");
    ContinuousPace pace = ContinuousPace::every(ContinuousPace::kDefaultIntervalMs);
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
    return result;
}

void ScriptApi::pollMemory(int milliseconds, bool untilEmpty)
{
    Clock &clock = m_console.clock();
    const int64_t deadline = clock.milliseconds() + std::max(0, milliseconds);
    for (;;) {
        if ((untilEmpty && m_console.state.memoryFull == 0) || m_engine.isInterrupted())
            return;
        const int64_t left = deadline - clock.milliseconds();
        if (left <= 0)
            return;
        m_pause(static_cast<int>(std::min<int64_t>(left, kMemoryPollIntervalMs)));
        m_handlers.memoryPollTick();
    }
}

void ScriptApi::sleep(const QJSValue &ms)
{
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
    return m_console.state.memoryFull == 0;
}

void ScriptApi::simulatorFault(const QJSValue &name, const QJSValue &value)
{
    if (!m_simulatorCommand) {
        fail(
            QStringLiteral("simulator.fault: there is no simulated controller without --simulate"));
        return;
    }
    QString line = name.toString();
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
    m_pause(0);
}

bool ScriptApi::portOpen() const
{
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
        m_pause(static_cast<int>(std::min<int64_t>(left, kPortPollIntervalMs)));
    }
    return m_console.state.portOpen == 1;
}

} // namespace drova
