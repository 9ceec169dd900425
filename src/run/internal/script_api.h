#pragma once

#include "command_handlers.h"
#include "console.h"
#include "continuous_mode.h"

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

// One function that a script can call, as --help and the README list it.
struct ScriptFunction
{
    std::string signature;
    std::string_view help;
    // The parameter names that the script's global function hands on to the API object;
    // kRunnerFunction for the runner's own (test, expect, log).
    std::string parameters;
    // The command of the table that it runs, with the parameters as its arguments; none for
    // a function that the API object has a method of the same name for.
    std::optional<CommandId> command;

    static constexpr std::string_view kRunnerFunction = "-";
    std::string_view name() const
    {
        return std::string_view(signature).substr(0, signature.find('('));
    }
    // The API object's method: "simulator.fault" is simulatorFault.
    std::string method() const;
    bool isRunnerFunction() const { return parameters == kRunnerFunction; }
};
std::span<const ScriptFunction> scriptFunctions();

// An argument as an error message shows it: a string quoted and cut short, "an object", ...
QString shownValue(const QJSValue &value);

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

    // Runs the command of the table whose CommandId is `id` with the function's arguments, an
    // array.
    Q_INVOKABLE QJSValue command(int id, const QJSValue &arguments);
    Q_INVOKABLE QJSValue send(const QJSValue &text, const QJSValue &terminator);
    Q_INVOKABLE QJSValue stream(const QJSValue &count, const QJSValue &options);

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

private:
    // The exchanges of a command that ran, or "not sent" when it sent nothing. A script that
    // is being stopped starts no exchange.
    QJSValue exchangesObject(const std::vector<Exchange> &exchanges) const;
    QJSValue exchangeObject(const Exchange &exchange) const;
    template<typename Command>
    CommandResult runUnlessStopped(Command command);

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
};

} // namespace drova
