// SPDX-License-Identifier: GPL-3.0-or-later
// prompt() and message(): their arguments checked, the question handed to the operator's desk,
// and the wait for its answer.
#include "script_prompts.h"

#include "run_control.h"
#include "run_events.h"
#include "script_arguments.h"
#include "unit_recorder.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QJSEngine>
#include <QJSValueIterator>
#include <QScopeGuard>

#include <cmath>
#include <limits>
#include <memory>
#include <mutex>

namespace drova {

namespace {

// The option keys that read() accepts; any other key in a prompt's options is refused by name.
const QString kPrompt = QStringLiteral("prompt");
const QString kMessage = QStringLiteral("message");
const QString kInput = QStringLiteral("input");
const QString kChoices = QStringLiteral("choices");
const QString kTimeout = QStringLiteral("timeoutS");
const QStringList kOptionKeys{kInput, kChoices, kTimeout};

struct InputName
{
    const char *name;
    Prompt::Input input;
};
// The input names are compared exactly, with case counting.
constexpr InputName kInputs[] = {
    {"confirm", Prompt::Input::Confirm},
    {"text", Prompt::Input::Text},
    {"choice", Prompt::Input::Choice},
};

// A time in whole milliseconds fits an int, as Qt's timers take it.
constexpr double kMaxTimeoutS = 2147483.0;
// Turns timeoutS into milliseconds: 1.5 gives 1500, and the largest allowed, kMaxTimeoutS, gives
// 2147483000, which still fits an int.
constexpr double kPromptMillisecondsPerSecond = 1000.0;
// A wait without a time limit looks again this often, whatever woke it.
constexpr int kLongestPauseMs = 3600 * 1000;
// How much of a prompt's text a test's problem repeats.
constexpr qsizetype kNamedTextChars = 60;

// The answer that the desk hands over from its thread.
struct Waiting
{
    std::mutex mutex;
    std::optional<QJsonValue> answer;

    // Returns a copy of the answer taken under the lock, so that the script's thread never reads
    // it while the desk's thread writes it.
    std::optional<QJsonValue> take()
    {
        const std::lock_guard lock(mutex);
        return answer;
    }
};

// The prompt as a test's problem names it: its text, cut short.
QString named(const Prompt &prompt)
{
    // simplified() joins runs of whitespace into one space, and text longer than kNamedTextChars
    // is cut to that length and followed by "...".
    const QString text = prompt.text.simplified();
    return u'"'
           + (text.size() > kNamedTextChars ? text.left(kNamedTextChars) + QStringLiteral("...")
                                            : text)
           + u'"';
}

// Confirm answers arrive as booleans, and text and choice answers as strings; anything else
// becomes null.
QJSValue scriptValue(const QJsonValue &answer)
{
    if (answer.isBool())
        return QJSValue(answer.toBool());
    if (answer.isString())
        return QJSValue(answer.toString());
    return QJSValue(QJSValue::NullValue);
}

} // namespace

ScriptPrompts::ScriptPrompts(QJSEngine &engine, RunControl &control, UnitRecorder &report)
    : m_engine(engine)
    , m_control(control)
    , m_report(report)
{}

// function names the script function in the message. A value that is not a string throws a
// TypeError, and text longer than kMaxTextChars throws a RangeError; both return false, leaving
// text untouched in the first case.
bool ScriptPrompts::readText(const QJSValue &value, const QString &function, QString &text)
{
    if (!value.isString()) {
        m_engine.throwError(
            QJSValue::TypeError,
            QStringLiteral("%1: text must be a string, not %2").arg(function, shownValue(value)));
        return false;
    }
    text = value.toString();
    if (text.size() > kMaxTextChars) {
        m_engine.throwError(QJSValue::RangeError,
                            QStringLiteral("%1: text must be at most %2 characters, not %3")
                                .arg(function)
                                .arg(kMaxTextChars)
                                .arg(text.size()));
        return false;
    }
    return true;
}

bool ScriptPrompts::readChoices(const QJSValue &value, Prompt &prompt)
{
    const QString wrong = QStringLiteral("prompt: choices must be an array of 1 to %1 different, "
                                         "non-empty strings, not %2");
    // The length is read only from an array, so a value that is not an array is a TypeError, while
    // an array of the wrong size is a RangeError.
    const quint32 count = value.isArray() ? value.property(QStringLiteral("length")).toUInt() : 0;
    if (!value.isArray() || count == 0 || count > kMaxChoices) {
        m_engine.throwError(value.isArray() ? QJSValue::RangeError : QJSValue::TypeError,
                            wrong.arg(kMaxChoices).arg(shownValue(value)));
        return false;
    }
    for (quint32 i = 0; i < count; ++i) {
        const QJSValue choice = value.property(i);
        // Each choice must be a string that is not blank, no longer than kMaxTextChars, and not
        // equal, with case counting, to an earlier choice.
        if (!choice.isString() || choice.toString().trimmed().isEmpty()
            || choice.toString().size() > kMaxTextChars
            || prompt.choices.contains(choice.toString())) {
            m_engine.throwError(choice.isString() ? QJSValue::RangeError : QJSValue::TypeError,
                                wrong.arg(kMaxChoices).arg(shownValue(choice)));
            return false;
        }
        prompt.choices.append(choice.toString());
    }
    return true;
}

// On any wrong argument, read() throws a script error and returns nullopt; timeout is set only
// when timeoutS is given.
std::optional<Prompt> ScriptPrompts::read(const QJSValue &text,
                                          const QJSValue &options,
                                          std::optional<std::chrono::milliseconds> &timeout)
{
    Prompt prompt;
    if (!readText(text, kPrompt, prompt.text))
        return std::nullopt;
    if (prompt.text.trimmed().isEmpty()) {
        m_engine.throwError(QJSValue::RangeError, QStringLiteral("prompt: text is empty"));
        return std::nullopt;
    }
    // The prompt carries the unit's index and port from the report, so that the desk can tell
    // which unit asks.
    prompt.unit = m_report.index();
    prompt.port = m_report.identity().port;
    // Without options, the prompt keeps its default input and has no time limit.
    if (options.isUndefined() || options.isNull())
        return prompt;
    if (!options.isObject() || options.isArray() || options.isCallable()) {
        m_engine.throwError(QJSValue::TypeError,
                            QStringLiteral("prompt: the options must be an object, not %1")
                                .arg(shownValue(options)));
        return std::nullopt;
    }
    // A misspelt option would otherwise be left out without a word.
    QJSValueIterator option(options);
    while (option.hasNext()) {
        option.next();
        if (!kOptionKeys.contains(option.name())) {
            m_engine.throwError(QJSValue::TypeError,
                                QStringLiteral("prompt: unknown option '%1' (it takes %2)")
                                    .arg(option.name(), kOptionKeys.join(QStringLiteral(", "))));
            return std::nullopt;
        }
    }
    const QJSValue input = options.property(kInput);
    if (!input.isUndefined()) {
        const auto known
            = std::find_if(std::begin(kInputs), std::end(kInputs), [&input](const InputName &name) {
                  return input.isString() && input.toString() == QLatin1String(name.name);
              });
        if (known == std::end(kInputs)) {
            m_engine.throwError(
                QJSValue::TypeError,
                QStringLiteral("prompt: input must be \"confirm\", \"text\" or \"choice\", not %1")
                    .arg(shownValue(input)));
            return std::nullopt;
        }
        prompt.input = known->input;
    }
    const QJSValue choices = options.property(kChoices);
    // Choices are required with input "choice" and refused with any other input.
    if (prompt.input == Prompt::Input::Choice) {
        if (!readChoices(choices, prompt))
            return std::nullopt;
    } else if (!choices.isUndefined()) {
        m_engine.throwError(QJSValue::TypeError,
                            QStringLiteral("prompt: choices go with input \"choice\""));
        return std::nullopt;
    }
    const QJSValue seconds = options.property(kTimeout);
    if (!seconds.isUndefined()) {
        if (!seconds.isNumber()) {
            m_engine.throwError(QJSValue::TypeError,
                                QStringLiteral("prompt: timeoutS must be a number, not %1")
                                    .arg(shownValue(seconds)));
            return std::nullopt;
        }
        const double value = seconds.toNumber();
        // The value is rounded to whole milliseconds, and a value that rounds to 0 is refused:
        // 0.0004 gives 0 and fails, while 0.0005 gives 1 and passes.
        const auto milliseconds = std::llround(value * kPromptMillisecondsPerSecond);
        // NaN fails every comparison.
        if (!(value > 0 && value <= kMaxTimeoutS) || milliseconds == 0) {
            m_engine.throwError(QJSValue::RangeError,
                                QStringLiteral("prompt: timeoutS must be a number of seconds from "
                                               "0.001 to %1, not %2")
                                    .arg(kMaxTimeoutS, 0, 'f', 0)
                                    .arg(shownValue(seconds)));
            return std::nullopt;
        }
        timeout = std::chrono::milliseconds(milliseconds);
    }
    return prompt;
}

// An empty Answer means that read() has already thrown a script error.
ScriptPrompts::Answer ScriptPrompts::ask(const QJSValue &text, const QJSValue &options)
{
    std::optional<std::chrono::milliseconds> timeout;
    const auto prompt = read(text, options, timeout);
    if (!prompt)
        return {};
    const QJSValue none(QJSValue::NullValue);
    // With no desk able to answer, the prompt gives null and a problem flagged true, which the
    // help text describes as an error of the test rather than a failure.
    if (!m_desk || !m_desk->canAnswer()) {
        return {none,
                Problem{true,
                        QStringLiteral("no operator to answer %1 (drova-run --serve, or a "
                                       "terminal as standard input, answers prompts)")
                            .arg(named(*prompt))}};
    }
    // A run that is stopping gets null without a problem.
    if (m_control.isStopping())
        return {none, std::nullopt};
    return wait(*prompt, timeout);
}

ScriptPrompts::Answer ScriptPrompts::wait(const Prompt &prompt,
                                          std::optional<std::chrono::milliseconds> timeout)
{
    // The answer is held in a shared object, because the desk's callback keeps its own copy of the
    // pointer, which stays valid whichever side lets go last.
    const auto waiting = std::make_shared<Waiting>();
    RunControl *control = &m_control;
    QElapsedTimer clock;
    clock.start();
    // The callback stores the answer under the lock, then calls wake on the run control. The loop
    // below checks the answer each time pause() returns.
    const int id = m_desk->ask(prompt, [waiting, control](const QJsonValue &answer) {
        {
            const std::lock_guard lock(waiting->mutex);
            waiting->answer = answer;
        }
        control->wake();
    });
    // However the wait ends, the desk calls no more after it; an answer that came before is kept.
    auto withdrawn = qScopeGuard([this, id] { m_desk->withdraw(id); });
    bool timedOut = false;
    // Without a timeout, each pause lasts at most kLongestPauseMs; with one, it lasts at most the
    // time left, so the deadline is checked after each pause.
    while (!waiting->take() && !m_control.isStopping()) {
        int pauseMs = kLongestPauseMs;
        if (timeout) {
            const qint64 left = timeout->count() - clock.elapsed();
            if (left <= 0) {
                timedOut = true;
                break;
            }
            pauseMs = static_cast<int>(std::min<qint64>(left, pauseMs));
        }
        m_control.pause(pauseMs);
    }
    // On the normal path, the withdrawal is made here, before the posted events are delivered,
    // instead of by the guard at the end of the scope.
    withdrawn.dismiss();
    m_desk->withdraw(id);
    // A wake that came with the answer ends no later pause (a sleep() after the prompt).
    QCoreApplication::sendPostedEvents(&m_control, QEvent::MetaCall);
    const QJSValue none(QJSValue::NullValue);
    if (const auto answer = waiting->take()) {
        // An undefined answer is the desk's sign that standard input ended; like having no
        // operator, it is an error of the test.
        if (answer->isUndefined()) {
            return {none,
                    Problem{true,
                            QStringLiteral("no operator to answer %1 (standard input ended)")
                                .arg(named(prompt))}};
        }
        return {scriptValue(*answer), std::nullopt};
    }
    // A timeout fails the test, flagged false, and names the limit in seconds: 1500 ms shows as
    // "1.5 s".
    if (timedOut) {
        return {none,
                Problem{false,
                        QStringLiteral("no answer to %1 within %2 s")
                            .arg(named(prompt))
                            .arg(static_cast<double>(timeout->count())
                                 / kPromptMillisecondsPerSecond)}};
    }
    return {none, std::nullopt};
}

// Unlike prompt(), message() accepts blank text; a text that is not a string or is too long throws
// a script error and reports nothing.
void ScriptPrompts::message(const QJSValue &text)
{
    QString line;
    if (readText(text, kMessage, line))
        m_report.message(line);
}

} // namespace drova
