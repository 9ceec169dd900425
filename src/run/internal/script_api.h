// SPDX-License-Identifier: GPL-3.0-or-later
// What a script sees of the console: a function per command of the table, and the runner's own
// functions.
#pragma once

#include "command_handlers.h"
#include "console.h"
#include "continuous_mode.h"
#include "expected_outcomes.h"
#include "script_functions.h"

#include <QJSValue>
#include <QObject>

#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

class QJSEngine;

namespace drova {

struct NumberRule;

// A message box in one line of text, as stderr and a failed test show it.
std::string messageText(std::string_view caption, std::string_view text, std::string_view details);

// What a script sees of the console: a function per command of the table, whose arguments are
// checked and become the command's values, and the runner's own functions. Each command
// returns the exchanges it caused.
class ScriptApi final : public QObject
{
    Q_OBJECT

public:
    // Sleeps without using the processor; 0 lets what is due run (the port's watch for its
    // device, a signal), as between the commands.
    using Pause = ContinuousStream::Pause;

    ScriptApi(QJSEngine &engine, Console &console, CommandHandlers &handlers, Pause pause);
    ~ScriptApi() override;

    // The commands take the script function's arguments as one array, whose last may be the
    // options with `allow`, and a function that returns the script's stack where it was called.
    // Each command whose outcomes are not all "acknowledged" or allowed calls the expectation's
    // hook with one line and that stack.
    // Runs the command of the table whose CommandId is `id`.
    Q_INVOKABLE QJSValue command(int id, const QJSValue &arguments, const QJSValue &stackOf);
    // send(text, terminator, {allow}): a frame that no row composes.
    Q_INVOKABLE QJSValue send(const QJSValue &arguments, const QJSValue &stackOf);
    // stream(count, {x, y, z, pace, stallMs, allow}).
    Q_INVOKABLE QJSValue stream(const QJSValue &arguments, const QJSValue &stackOf);

    Q_INVOKABLE void sleep(const QJSValue &ms);
    Q_INVOKABLE bool memoryFull() const;
    Q_INVOKABLE bool waitEmpty(const QJSValue &ms);
    Q_INVOKABLE bool portOpen() const;
    Q_INVOKABLE bool waitPortOpen(const QJSValue &ms);

    // simulator.fault(name, value): a fault switch of the simulated controller.
    Q_INVOKABLE void simulatorFault(const QJSValue &name, const QJSValue &value);
    // Takes one switch line and returns what is wrong with it, or nothing; unset without a
    // simulated controller.
    using SimulatorCommand = std::function<std::string(std::string_view line)>;
    void setSimulatorCommand(SimulatorCommand command) { m_simulatorCommand = std::move(command); }
    // Told "startSpeed(200): no acknowledgment after 3000 ms" and the script's stack when a
    // command's outcome was not what its script expects; unset, the result alone says so.
    using ExpectationFailed = std::function<void(const QString &line, const QString &stack)>;
    void setExpectationFailed(ExpectationFailed failed) { m_expectationFailed = std::move(failed); }

private:
    // The exchanges of a command that ran, or "not sent" when it sent nothing. A script that
    // is being stopped starts no exchange.
    QJSValue exchangesObject(const std::vector<Exchange> &exchanges) const;
    QJSValue exchangeObject(const Exchange &exchange) const;
    template<typename Command>
    CommandResult runUnlessStopped(Command command);
    // The options of a checked command: its last argument when that is an object after the
    // first `beyond` arguments, taken off `arguments`. Throws and returns false on a key other
    // than `allow`.
    bool
    takeOptions(QJSValue &arguments, std::string_view function, quint32 beyond, QJSValue &options);
    // The outcomes that `options`' allow names; throws and returns nullopt on a wrong one.
    std::optional<ExpectedOutcomes>
    expectedOutcomes(const QJSValue &options, std::string_view function, bool stream);
    // The silence that ends a reply wait.
    int silenceMs() const;
    // Tells the hook when `failure` holds why the command failed its expectation.
    void expectationMet(std::string_view function,
                        const QJSValue &arguments,
                        const std::optional<QString> &failure,
                        const QJSValue &stackOf) const;

    // Argument checks: each throws a script error and returns nullopt (or false) on a wrong
    // value; `function` is the script function that the message names.
    std::optional<double>
    number(const QJSValue &value, std::string_view function, const NumberRule &rule);
    std::optional<CommandValues> commandValues(const CommandRow &row, const QJSValue &arguments);
    // The choice's value.
    std::optional<int32_t>
    choice(const QJSValue &value, std::string_view function, const CommandInput &input);
    // True or false for each flag of `inputs`, true when left out, into `values`; `otherKeys`
    // are the options that others read. Any other key is refused.
    bool flags(const QJSValue &options,
               std::string_view function,
               std::span<const CommandInput> inputs,
               CommandValues &values,
               std::initializer_list<const char *> otherKeys = {});
    // Throw a TypeError, a RangeError.
    void fail(const QString &message);
    void failRange(const QString &message);
    void pollMemory(int milliseconds, bool untilEmpty);
    // Between two commands: the port notices the loss and return of its device.
    void letEventsRun() const;

    QJSEngine &m_engine;
    Console &m_console;
    CommandHandlers &m_handlers;
    Pause m_pause;
    SimulatorCommand m_simulatorCommand;
    ExpectationFailed m_expectationFailed;
};

} // namespace drova
