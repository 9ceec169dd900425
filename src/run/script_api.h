#pragma once

#include "command_handlers.h"
#include "console.h"
#include "continuous_mode.h"
#include "headless_window.h"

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
    std::string_view signature;
    std::string_view help;
    // The parameter names that the script's global function hands on to the method of the
    // same name of the API object; kRunnerFunction for the runner's own (test, expect, log).
    std::string_view forwardedParameters;

    static constexpr std::string_view kRunnerFunction = "-";
    std::string_view name() const { return signature.substr(0, signature.find('(')); }
    // The API object's method: "simulator.fault" is simulatorFault.
    std::string method() const;
    bool isRunnerFunction() const { return forwardedParameters == kRunnerFunction; }
};
std::span<const ScriptFunction> scriptFunctions();

// A message box in one line of text, as stderr and a failed test show it.
std::string messageText(std::string_view caption, std::string_view text, std::string_view details);

// What a script sees of the console: one method per console command, each setting the
// headless window's inputs and calling the handler that the window's button calls, so that
// the bytes on the line are those of the button. Each returns the exchange it caused.
class ScriptApi final : public QObject
{
    Q_OBJECT

public:
    // Sleeps without using the processor; 0 lets what is due run (the port's watch for its
    // device, a signal), as between the commands.
    using Pause = ContinuousStream::Pause;

    ScriptApi(QJSEngine &engine,
              Console &console,
              CommandHandlers &handlers,
              HeadlessWindow &window,
              Pause pause);
    ~ScriptApi() override;

    Q_INVOKABLE QJSValue send(const QJSValue &text, const QJSValue &terminator);

    Q_INVOKABLE QJSValue version();
    Q_INVOKABLE QJSValue status();
    Q_INVOKABLE QJSValue position(const QJSValue &axis);

    Q_INVOKABLE QJSValue startSpeed(const QJSValue &hz);
    Q_INVOKABLE QJSValue endSpeed(const QJSValue &hz,
                                  const QJSValue &brakeAngle,
                                  const QJSValue &runs);
    Q_INVOKABLE QJSValue brakeAngle(const QJSValue &hz,
                                    const QJSValue &brakeAngle,
                                    const QJSValue &runs);
    Q_INVOKABLE QJSValue rampLength(const QJSValue &ms);
    Q_INVOKABLE QJSValue referenceOffset(const QJSValue &steps);
    Q_INVOKABLE QJSValue referenceDirection(const QJSValue &direction);
    Q_INVOKABLE QJSValue signal(const QJSValue &on);
    Q_INVOKABLE QJSValue waitTime(const QJSValue &ms);
    Q_INVOKABLE QJSValue zAxisMode(const QJSValue &mode);
    Q_INVOKABLE QJSValue stepMode(const QJSValue &mode);
    Q_INVOKABLE QJSValue driveSignal(const QJSValue &kind);

    Q_INVOKABLE QJSValue referenceRun(const QJSValue &axes);
    Q_INVOKABLE QJSValue vector(const QJSValue &x,
                                const QJSValue &y,
                                const QJSValue &z,
                                const QJSValue &mode);
    Q_INVOKABLE QJSValue halt();
    Q_INVOKABLE QJSValue stop();
    Q_INVOKABLE QJSValue reset();
    Q_INVOKABLE QJSValue pause();
    Q_INVOKABLE QJSValue resume();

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
    struct Exchange
    {
        std::string frame;
        std::string reply;
        ReplyEnd end = ReplyEnd::Silence;
        int64_t waitedMs = 0;
        // The memory was known full when the exchange ended: silence is then no fault.
        bool memoryFull = false;
        // What was taken off the line before the frame went out.
        std::string stale;
    };

    void
    exchangeEnded(std::string_view frame, std::string_view reply, ReplyEnd end, int64_t waitedMs);
    void staleBytes(std::string_view bytes);

    // Runs a handler and returns its exchanges to the script.
    QJSValue run(void (CommandHandlers::*handler)());
    // A query also returns the text that its display panel took.
    QJSValue query(void (CommandHandlers::*handler)(), CaptionKey panel);
    QJSValue exchangeObject(const Exchange &exchange) const;
    QJSValue exchangesObject() const;

    // Argument checks: each throws a script error and returns false (or nullopt) on a wrong
    // value; `function` is the script function that the message names.
    std::optional<double>
    number(const QJSValue &value, std::string_view function, const NumberRule &rule);
    bool setEdit(EditKey edit, const QJSValue &value, std::string_view function);
    bool setChoice(RadioGroupKey radioGroup,
                   const QJSValue &value,
                   const char *what,
                   std::initializer_list<const char *> names,
                   int firstValue = 0);
    // True or false for each key, true when left out; `otherKeys` are the options that others
    // read. Any other key is refused.
    bool setChecks(const QJSValue &options,
                   std::string_view function,
                   std::initializer_list<std::pair<const char *, CheckBoxKey>> keysAndBoxes,
                   std::initializer_list<const char *> otherKeys = {});
    // Throw a TypeError, a RangeError.
    void fail(const QString &message);
    void failRange(const QString &message);
    bool failed() const;
    void pollMemory(int milliseconds, bool untilEmpty);
    // Between two commands: the port notices the loss and return of its device.
    void letEventsRun() const;

    QJSEngine &m_engine;
    Console &m_console;
    CommandHandlers &m_handlers;
    HeadlessWindow &m_window;
    Pause m_pause;
    std::vector<Exchange> m_exchanges;
    bool m_recording = true;
    // Stale bytes taken before the frame whose exchange has not ended yet.
    std::string m_stale;
    // A stream's stale bytes, all of its frames together, the first kInputQueueBytes of them.
    std::string m_streamStale;
    // A message box that a handler raised; it becomes the command's error.
    std::string m_message;
    SimulatorCommand m_simulatorCommand;
};

} // namespace drova
