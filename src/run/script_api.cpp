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

constexpr std::array kFunctions{
    ScriptFunction{
        "test(name, fn)", "run fn as one test; a failed expect or an exception fails it", kRunner},
    ScriptFunction{"expect(condition, message)",
                   "record a failure with message when condition is false, and go on",
                   kRunner},
    ScriptFunction{"measure(name, value, {min, max, equals, oneOf, unit})",
                   "record value with its limits and verdict in the test; outside its limits the "
                   "test fails with one line; returns the verdict",
                   kRunner},
    ScriptFunction{"unit.serial, unit.port, unit.station, unit.operator",
                   "the unit under test; the script may set unit.serial (letters, digits, '-', "
                   "'_', '.', at most 64)",
                   kRunner},
    ScriptFunction{"teardown(fn)",
                   "run fn after every test and once more at the end of the run, also after a "
                   "failure, a time-out or a signal (5 s each time)",
                   kRunner},
    ScriptFunction{"log(text)",
                   "write text as a comment line into the TAP output and as output of the test "
                   "into the JUnit report",
                   kRunner},
    ScriptFunction{"console.log(...), console.warn(...), console.error(...)",
                   "write the values, separated by spaces, as log() does",
                   kRunner},
    ScriptFunction{"sleep(ms)",
                   "wait ms milliseconds without using the processor; a full memory is polled "
                   "for 0x02 meanwhile, as the window does",
                   "ms"},
    ScriptFunction{"send(text, terminator)",
                   "send text (at most 30 characters, one per byte) with \"CR\" (default) or "
                   "\"EOF\" and wait for the reply",
                   "text, terminator"},
    ScriptFunction{"version()", "@V: the version query; text is what Panel2 shows", ""},
    ScriptFunction{"status()", "@X: the status query; text is what Panel1 shows", ""},
    ScriptFunction{"position(axis)",
                   "@LX, @LY, @LZ: the position query, axis \"X\", \"Y\" or \"Z\"; text is what "
                   "Panel3 shows",
                   "axis"},
    ScriptFunction{"startSpeed(hz)", "#S: start speed", "hz"},
    ScriptFunction{"endSpeed(hz, brakeAngle, {vectorRun, referenceRun})",
                   "#E1, and #E2,: end speed and brake angle, for the runs chosen (both by "
                   "default)",
                   "hz, brakeAngle, runs"},
    ScriptFunction{"brakeAngle(hz, brakeAngle, {vectorRun, referenceRun})",
                   "the brake angle button: sends what endSpeed sends",
                   "hz, brakeAngle, runs"},
    ScriptFunction{"rampLength(ms)", "#R: ramp length", "ms"},
    ScriptFunction{
        "referenceOffset(steps)", "#OX, #OY, #OZ: the reference offset of every axis", "steps"},
    ScriptFunction{"referenceDirection(direction)",
                   "#DX, #DY, #DZ: \"negative\" or \"positive\" (or 0, 1)",
                   "direction"},
    ScriptFunction{"signal(on)", "A: the signal output, true or false (or 0, 1)", "on"},
    ScriptFunction{"waitTime(ms)", "W: wait time", "ms"},
    ScriptFunction{"zAxisMode(mode)", "Z: \"3-axis\" or \"plotter\" (or 1, 2)", "mode"},
    ScriptFunction{"stepMode(mode)", "F: \"half\" or \"full\" (or 0, 1)", "mode"},
    ScriptFunction{"driveSignal(kind)", "T: \"pbl\" or \"clock-direction\" (or 0, 1)", "kind"},
    ScriptFunction{
        "referenceRun({x, y, z})", "$H: reference run of the axes chosen (all by default)", "axes"},
    ScriptFunction{"vector(x, y, z, mode)",
                   "L1: one vector move, mode \"relative\" (default) or \"absolute\"; at most 7 "
                   "characters a value",
                   "x, y, z, mode"},
    ScriptFunction{"halt()", "@B: halt the axes", ""},
    ScriptFunction{"stop()", "@S: stop the axes at once", ""},
    ScriptFunction{"reset()", "@R: reset", ""},
    ScriptFunction{"pause()", "@A: pause the move", ""},
    ScriptFunction{"resume()", "@C: end the pause", ""},
    ScriptFunction{"stream(count, {x, y, z, pace, stallMs})",
                   "send count vectors as the continuous mode does: each moves every axis "
                   "chosen (x, y, z: true or false, all by default) 4000 steps, relative; "
                   "pace: milliseconds a vector (default 100) or \"ack\"; stops when none went "
                   "out for stallMs (default 10000); returns {sent, acknowledged, refused, noCr, "
                   "unacknowledged, fullCycles, sentWhileFull, elapsedMs, stopped, stale}",
                   "count, options"},
    ScriptFunction{"memoryFull()", "true while the controller's memory is reported full", ""},
    ScriptFunction{"waitEmpty(ms)",
                   "poll a full memory for 0x02 for at most ms milliseconds; true when empty",
                   "ms"},
    ScriptFunction{"portOpen()", "true while the port is open", ""},
    ScriptFunction{"waitPortOpen(ms)",
                   "wait at most ms milliseconds for the port to be open again after its device "
                   "was lost; true once it is",
                   "ms"},
    ScriptFunction{"simulator.fault(name, value)",
                   "with --simulate, switch a fault of the simulated controller at once: "
                   "\"silent\", ms; \"garble\"; \"drop\", ms; \"refuse\", true or false; "
                   "\"memory\", n; \"rate\", r; \"delay\", ms; \"line-rate\", baud; "
                   "\"rewind\" (with --replay)",
                   "name, value"},
};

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

// An argument as a message shows it.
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

constexpr double kLowestEditNumber = std::numeric_limits<int32_t>::min();
constexpr double kHighestEditNumber = std::numeric_limits<int32_t>::max();
constexpr double kLongestWait = std::numeric_limits<int>::max();
// The window's vector edits take at most 7 characters, a minus sign included.
constexpr double kHighestVectorValue = 9999999;
constexpr double kLowestVectorValue = -999999;

constexpr NumberRule editNumber(std::string_view name, std::string_view unit = {})
{
    return {name, kLowestEditNumber, kHighestEditNumber, true, true, unit};
}

constexpr NumberRule vectorValue(std::string_view name)
{
    return {name,
            kLowestVectorValue,
            kHighestVectorValue,
            true,
            true,
            {},
            {},
            "at most 7 characters, as the window's edit takes"};
}

// Each edit's argument; the edits hold what the window reads as a 32-bit number.
struct EditRule
{
    EditKey edit;
    NumberRule rule;
};
constexpr std::array kEditRules{
    EditRule{EditKey::Edit1, editNumber("hz", "Hz")},
    EditRule{EditKey::Edit2, editNumber("hz", "Hz")},
    EditRule{EditKey::Edit3, editNumber("brakeAngle")},
    EditRule{EditKey::Edit4, editNumber("ms", "ms")},
    EditRule{EditKey::Edit5, editNumber("steps")},
    EditRule{EditKey::Edit9, editNumber("ms", "ms")},
    EditRule{EditKey::Edit13, vectorValue("x")},
    EditRule{EditKey::Edit14, vectorValue("y")},
    EditRule{EditKey::Edit15, vectorValue("z")},
};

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

const NumberRule &editRule(EditKey edit)
{
    return std::ranges::find(kEditRules, edit, &EditRule::edit)->rule;
}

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
    return kFunctions;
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

ScriptApi::ScriptApi(QJSEngine &engine,
                     Console &console,
                     CommandHandlers &handlers,
                     HeadlessWindow &window,
                     Pause pause)
    : m_engine(engine)
    , m_console(console)
    , m_handlers(handlers)
    , m_window(window)
    , m_pause(std::move(pause))
{
    // Direct: the exchange is taken before its reply is shown, in the state it ended in.
    connect(
        &m_console, &Console::exchangeEnded, this, &ScriptApi::exchangeEnded, Qt::DirectConnection);
    connect(&m_console, &Console::staleBytes, this, &ScriptApi::staleBytes, Qt::DirectConnection);
    // Each reply belongs to its command: a late reply or a stray one is no later command's.
    m_console.setTakesStaleBytes(true);
    m_window.setMessageSink(
        [this](std::string_view caption, std::string_view text, std::string_view details) {
            m_message = messageText(caption, text, details);
        });
}

ScriptApi::~ScriptApi()
{
    m_console.setTakesStaleBytes(false);
    m_window.setMessageSink({});
}

void ScriptApi::exchangeEnded(std::string_view frame,
                              std::string_view reply,
                              ReplyEnd end,
                              int64_t waitedMs)
{
    if (m_recording) {
        m_exchanges.push_back({std::string(frame),
                               std::string(reply),
                               end,
                               waitedMs,
                               m_console.state.memoryFull == 1,
                               std::exchange(m_stale, {})});
    }
}

void ScriptApi::staleBytes(std::string_view bytes)
{
    if (m_recording) {
        m_stale += bytes;
        return;
    }
    m_streamStale
        += bytes.substr(0, kInputQueueBytes - std::min(kInputQueueBytes, m_streamStale.size()));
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
    object.setProperty("outcome",
                       latin1Text(outcomeName(exchangeOutcome(
                           exchange.frame, exchange.reply, exchange.end, exchange.memoryFull))));
    object.setProperty("endedBy", latin1Text(replyEndName(exchange.end)));
    object.setProperty("waitMs", static_cast<double>(exchange.waitedMs));
    object.setProperty("memory", latin1Text(memoryWord(exchange.reply)));
    object.setProperty("stale", latin1Text(exchange.stale));
    return object;
}

QJSValue ScriptApi::exchangesObject() const
{
    QJSValue all = m_engine.newArray(static_cast<uint>(m_exchanges.size()));
    std::string stale;
    for (std::size_t i = 0; i < m_exchanges.size(); ++i) {
        all.setProperty(static_cast<quint32>(i), exchangeObject(m_exchanges[i]));
        stale += m_exchanges[i].stale;
    }
    QJSValue last
        = m_exchanges.empty() ? exchangeObject(Exchange{}) : exchangeObject(m_exchanges.back());
    if (m_exchanges.empty()) {
        // Nothing was sent, so no wait ended.
        last.setProperty("outcome", latin1Text(kNothingSent));
        last.setProperty("endedBy", QString());
    }
    // The command's stale bytes, whichever of its frames they came before.
    last.setProperty("stale", latin1Text(stale));
    last.setProperty("exchanges", all);
    return last;
}

QJSValue ScriptApi::run(void (CommandHandlers::*handler)())
{
    letEventsRun();
    m_exchanges.clear();
    m_message.clear();
    // A script that is being stopped starts no exchange: it gets "not sent".
    if (!m_engine.isInterrupted())
        (m_handlers.*handler)();
    if (!m_message.empty()) {
        const QString message = QString::fromStdString(m_message);
        std::cerr << "drova-run: " << message.toStdString() << std::endl;
        fail(message);
        return {};
    }
    return exchangesObject();
}

QJSValue ScriptApi::query(void (CommandHandlers::*handler)(), CaptionKey panel)
{
    const int captionsBefore = m_window.captionChanges();
    QJSValue result = run(handler);
    if (result.isUndefined())
        return result;
    // A reply that does not answer the query leaves the panel as it was: no text.
    const std::string text
        = m_window.captionChanges() != captionsBefore ? m_window.caption(panel) : std::string();
    result.setProperty("text", latin1Text(text));
    const std::string_view value
        = std::string_view(text).ends_with(kCrLetters)
              ? std::string_view(text).substr(0, text.size() - kCrLetters.size())
              : std::string_view(text);
    result.setProperty("value", latin1Text(value));
    return result;
}

bool ScriptApi::setEdit(EditKey edit, const QJSValue &value, std::string_view function)
{
    const auto checked = number(value, function, editRule(edit));
    if (!checked)
        return false;
    // The edit gets the number the window would read from it, in the window's form.
    m_window.setEditText(edit, numberText(static_cast<int32_t>(*checked)));
    return true;
}

bool ScriptApi::setChoice(RadioGroupKey radioGroup,
                          const QJSValue &value,
                          const char *what,
                          std::initializer_list<const char *> names,
                          int firstValue)
{
    int index = -1;
    if (value.isBool()) {
        index = value.toBool() ? 1 : 0;
    } else if (value.isNumber()) {
        const double number = value.toNumber();
        const double item = number - firstValue;
        if (item >= 0 && item < static_cast<double>(names.size()) && item == std::floor(item))
            index = static_cast<int>(item);
    } else if (value.isString()) {
        const QString text = value.toString();
        int i = 0;
        for (const char *name : names) {
            if (text.compare(QLatin1String(name), Qt::CaseInsensitive) == 0)
                index = i;
            ++i;
        }
    }
    if (index < 0) {
        QStringList choices;
        int number = firstValue;
        for (const char *name : names)
            choices << QStringLiteral("\"%1\" (%2)").arg(QLatin1String(name)).arg(number++);
        fail(QStringLiteral("%1 must be one of %2").arg(QLatin1String(what), choices.join(", ")));
        return false;
    }
    m_window.setItemIndex(radioGroup, index);
    return true;
}

bool ScriptApi::setChecks(const QJSValue &options,
                          std::string_view function,
                          std::initializer_list<std::pair<const char *, CheckBoxKey>> keysAndBoxes,
                          std::initializer_list<const char *> otherKeys)
{
    const QString prefix = toQString(function) + QStringLiteral(": ");
    if (isMissing(options)) {
        for (const auto &[key, box] : keysAndBoxes)
            m_window.setChecked(box, true);
        return true;
    }
    if (!options.isObject() || options.isArray() || options.isCallable()) {
        fail(prefix + QStringLiteral("the options must be an object, not ") + shownValue(options));
        return false;
    }
    // A misspelt option would otherwise be left out without a word.
    QStringList known;
    for (const auto &[key, box] : keysAndBoxes)
        known << QLatin1String(key);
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
    for (const auto &[key, box] : keysAndBoxes) {
        const QJSValue chosen = options.property(QLatin1String(key));
        if (!chosen.isUndefined() && !chosen.isBool()) {
            fail(prefix
                 + QStringLiteral("%1 must be true or false, not %2")
                       .arg(QLatin1String(key), shownValue(chosen)));
            return false;
        }
    }
    for (const auto &[key, box] : keysAndBoxes) {
        const QJSValue chosen = options.property(QLatin1String(key));
        m_window.setChecked(box, chosen.isUndefined() || chosen.toBool());
    }
    return true;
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
    letEventsRun();
    m_exchanges.clear();
    if (!m_engine.isInterrupted())
        m_handlers.sendCommand(command);
    return exchangesObject();
}

QJSValue ScriptApi::version()
{
    return query(&CommandHandlers::Button4Click, CaptionKey::Panel2);
}

QJSValue ScriptApi::status()
{
    return query(&CommandHandlers::Button1Click, CaptionKey::Panel1);
}

QJSValue ScriptApi::position(const QJSValue &axis)
{
    if (!setChoice(RadioGroupKey::RadioGroup7, axis, "position: the axis", {"X", "Y", "Z"}))
        return {};
    return query(&CommandHandlers::Button12Click, CaptionKey::Panel3);
}

QJSValue ScriptApi::startSpeed(const QJSValue &hz)
{
    if (!setEdit(EditKey::Edit1, hz, "startSpeed"))
        return {};
    return run(&CommandHandlers::Button8Click);
}

QJSValue ScriptApi::endSpeed(const QJSValue &hz, const QJSValue &brakeAngle, const QJSValue &runs)
{
    if (!setEdit(EditKey::Edit2, hz, "endSpeed") || !setEdit(EditKey::Edit3, brakeAngle, "endSpeed")
        || !setChecks(
            runs,
            "endSpeed",
            {{"vectorRun", CheckBoxKey::CheckBox10}, {"referenceRun", CheckBoxKey::CheckBox11}})) {
        return {};
    }
    return run(&CommandHandlers::Button6Click);
}

QJSValue ScriptApi::brakeAngle(const QJSValue &hz, const QJSValue &brakeAngle, const QJSValue &runs)
{
    if (!setEdit(EditKey::Edit2, hz, "brakeAngle")
        || !setEdit(EditKey::Edit3, brakeAngle, "brakeAngle")
        || !setChecks(
            runs,
            "brakeAngle",
            {{"vectorRun", CheckBoxKey::CheckBox10}, {"referenceRun", CheckBoxKey::CheckBox11}})) {
        return {};
    }
    return run(&CommandHandlers::Button19Click);
}

QJSValue ScriptApi::rampLength(const QJSValue &ms)
{
    if (!setEdit(EditKey::Edit4, ms, "rampLength"))
        return {};
    return run(&CommandHandlers::Button7Click);
}

QJSValue ScriptApi::referenceOffset(const QJSValue &steps)
{
    if (!setEdit(EditKey::Edit5, steps, "referenceOffset"))
        return {};
    return run(&CommandHandlers::Button9Click);
}

QJSValue ScriptApi::referenceDirection(const QJSValue &direction)
{
    if (!setChoice(RadioGroupKey::RadioGroup1,
                   direction,
                   "referenceDirection: the direction",
                   {"negative", "positive"})) {
        return {};
    }
    return run(&CommandHandlers::Button10Click);
}

QJSValue ScriptApi::signal(const QJSValue &on)
{
    if (!setChoice(RadioGroupKey::RadioGroup2, on, "signal: the state", {"off", "on"}))
        return {};
    return run(&CommandHandlers::Button16Click);
}

QJSValue ScriptApi::waitTime(const QJSValue &ms)
{
    if (!setEdit(EditKey::Edit9, ms, "waitTime"))
        return {};
    return run(&CommandHandlers::Button17Click);
}

QJSValue ScriptApi::zAxisMode(const QJSValue &mode)
{
    if (!setChoice(
            RadioGroupKey::RadioGroup3, mode, "zAxisMode: the mode", {"3-axis", "plotter"}, 1))
        return {};
    return run(&CommandHandlers::Button13Click);
}

QJSValue ScriptApi::stepMode(const QJSValue &mode)
{
    if (!setChoice(RadioGroupKey::RadioGroup4, mode, "stepMode: the mode", {"half", "full"}))
        return {};
    return run(&CommandHandlers::Button15Click);
}

QJSValue ScriptApi::driveSignal(const QJSValue &kind)
{
    if (!setChoice(
            RadioGroupKey::RadioGroup5, kind, "driveSignal: the kind", {"pbl", "clock-direction"}))
        return {};
    return run(&CommandHandlers::Button18Click);
}

QJSValue ScriptApi::referenceRun(const QJSValue &axes)
{
    if (!setChecks(axes,
                   "referenceRun",
                   {{"x", CheckBoxKey::CheckBox1},
                    {"y", CheckBoxKey::CheckBox2},
                    {"z", CheckBoxKey::CheckBox3}}))
        return {};
    return run(&CommandHandlers::Button11Click);
}

QJSValue
ScriptApi::vector(const QJSValue &x, const QJSValue &y, const QJSValue &z, const QJSValue &mode)
{
    const std::pair<EditKey, const QJSValue *> edits[]
        = {{EditKey::Edit13, &x}, {EditKey::Edit14, &y}, {EditKey::Edit15, &z}};
    for (const auto &[edit, value] : edits) {
        if (!setEdit(edit, *value, "vector"))
            return {};
    }
    if (!setChoice(RadioGroupKey::RadioGroup6,
                   isMissing(mode) ? QJSValue(0) : mode,
                   "vector: the mode",
                   {"relative", "absolute"})) {
        return {};
    }
    return run(&CommandHandlers::Button14Click);
}

QJSValue ScriptApi::halt()
{
    return run(&CommandHandlers::Button2Click);
}

QJSValue ScriptApi::stop()
{
    return run(&CommandHandlers::Button3Click);
}

QJSValue ScriptApi::reset()
{
    return run(&CommandHandlers::Button5Click);
}

QJSValue ScriptApi::pause()
{
    return run(&CommandHandlers::Button22Click);
}

QJSValue ScriptApi::resume()
{
    return run(&CommandHandlers::Button21Click);
}

QJSValue ScriptApi::stream(const QJSValue &count, const QJSValue &options)
{
    const auto vectors = number(count, "stream", kStreamCount);
    if (!vectors
        || !setChecks(options,
                      "stream",
                      {{"x", CheckBoxKey::CheckBox7},
                       {"y", CheckBoxKey::CheckBox8},
                       {"z", CheckBoxKey::CheckBox9}},
                      {"pace", "stallMs"})) {
        return {};
    }
    if (!m_window.isChecked(CheckBoxKey::CheckBox7) && !m_window.isChecked(CheckBoxKey::CheckBox8)
        && !m_window.isChecked(CheckBoxKey::CheckBox9)) {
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
    m_streamStale.clear();
    m_recording = false;
    ContinuousStream streamer(
        m_console, m_handlers, m_pause, [this] { return m_engine.isInterrupted(); });
    const ContinuousTally tally = streamer.run(static_cast<int>(*vectors), pace, stallMs);
    m_recording = true;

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
    result.setProperty("stale", latin1Text(m_streamStale));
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
        m_handlers.Timer1Timer();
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
