// SPDX-License-Identifier: GPL-3.0-or-later
// The table of the script's functions: the runner's own before and after one per command row, and
// their install into a script engine as its global functions.
#include "script_functions.h"

#include "script_api.h"

#include <QJSEngine>

#include <array>
#include <cctype>
#include <vector>

namespace drova {

namespace {

// Marks a function that the runner defines itself, which forwardingFunctions skips.
constexpr std::string_view kRunner = ScriptFunction::kRunnerFunction;

// A function that the runner or the API object defines itself.
struct OwnFunction
{
    std::string_view signature;
    std::string_view help;
    std::string_view parameters;
    // A checked function's forwarder passes the whole arguments array and stackOf instead of its
    // named parameters.
    bool checked = false;
};

// The order of these two arrays around the command rows is the order in which scriptFunctions()
// lists them.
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
    OwnFunction{"send(text, terminator, {allow})",
                "send text (at most 30 characters, one per byte) with \"CR\" (default) or "
                "\"EOF\" and wait for the reply",
                "text, terminator",
                true},
};

constexpr std::array kFunctionsAfterCommands{
    OwnFunction{"stream(count, {x, y, z, pace, stallMs, allow})",
                "send count vectors as the continuous mode does: each moves every axis "
                "chosen (x, y, z: true or false, all by default) 4000 steps, relative; "
                "pace: milliseconds a vector (default 100) or \"ack\"; stops when none went "
                "out for stallMs (default 10000); returns {sent, acknowledged, refused, noCr, "
                "unacknowledged, fullCycles, sentWhileFull, elapsedMs, stopped, stale}",
                "count, options",
                true},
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

// A function of the runner or of the API object has no command id, hence the nullopt.
ScriptFunction ownFunction(const OwnFunction &function)
{
    return {std::string(function.signature),
            function.help,
            std::string(function.parameters),
            std::nullopt,
            function.checked};
}

// "endSpeed(hz, brakeAngle, {vectorRun, referenceRun})": the numbers and choices in order, the
// flags as one object.
ScriptFunction commandFunction(const CommandRow &row)
{
    // Splits the row's inputs into numbers and choices in order, and flags. With inputs hz,
    // brakeAngle, vectorRun and referenceRun, the signature becomes "endSpeed(hz, brakeAngle,
    // {vectorRun, referenceRun})", while the forwarder's parameters end with the row's
    // flagsArgument in place of the braces.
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
    return {std::string(row.function) + "(" + arguments + ")", row.help, parameters, row.id, true};
}

// Before-commands, then one per command row, then after-commands; this order is the listing's
// order.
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

// Builds the source of one JavaScript function that takes the global object and the API object and
// defines one global forwarder per function that is not the runner's own. For
// "simulator.fault(name, value)" it writes "global.simulator.fault = function (name, value) {
// return api.simulatorFault(name, value); };", which is why global.simulator must exist before the
// first such line.
QString forwardingFunctions()
{
    // The object of the functions named "simulator.name" comes first. A command that checks its
    // outcomes gets the function's arguments as they came, and a way to the caller's stack,
    // which it takes only when it has a failure to report.
    QString code = QStringLiteral("(function (global, api) {\nglobal.simulator = {};\n"
                                  "var slice = Array.prototype.slice;\n"
                                  "function stackOf() { return new Error().stack; }\n");
    for (const ScriptFunction &function : scriptFunctions()) {
        if (function.isRunnerFunction())
            continue;
        const QString name = QString::fromLatin1(function.name().data(),
                                                 static_cast<qsizetype>(function.name().size()));
        const QString parameters = QString::fromStdString(function.parameters);
        const QString method = QString::fromStdString(function.method());
        QString call = QStringLiteral("%1(%2)").arg(method, parameters);
        // A command row's forwarder calls api.command with the row id instead of a method of its
        // own name, so every row goes through one entry point.
        if (function.command) {
            call = QStringLiteral("command(%1, slice.call(arguments), stackOf)")
                       .arg(static_cast<int>(*function.command));
        } else if (function.checked) {
            call = QStringLiteral("%1(slice.call(arguments), stackOf)").arg(method);
        }
        code += QStringLiteral("global.%1 = function (%2) { return api.%3; };\n")
                    .arg(name, parameters, call);
    }
    return code + QStringLiteral("})");
}

} // namespace

// Built once, on the first call, and shared by every later caller.
std::span<const ScriptFunction> scriptFunctions()
{
    static const std::vector<ScriptFunction> functions = allFunctions();
    return functions;
}

// Removes the first dot and capitalizes the letter after it: "simulator.fault" becomes
// "simulatorFault". A name without a dot, or one ending in its dot, is returned unchanged.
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

// The engine must not delete the API object when it collects its wrapper, since the caller owns
// it. Evaluating the source yields the function expression, which is then called at once with the
// global object and the wrapped API object. kPreludeName serves as the source's file name in the
// engine's messages.
void installScriptApi(QJSEngine &engine, ScriptApi &api)
{
    QJSEngine::setObjectOwnership(&api, QJSEngine::CppOwnership);
    engine
        .evaluate(forwardingFunctions(),
                  QString::fromLatin1(kPreludeName.data(), kPreludeName.size()))
        .call({engine.globalObject(), engine.newQObject(&api)});
}

} // namespace drova
