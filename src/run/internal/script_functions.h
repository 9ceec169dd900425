// SPDX-License-Identifier: GPL-3.0-or-later
// The functions that a script can call: the runner's own, one per command of the table, and the
// API object's others, as --help and docs/scripting.md list them.
#pragma once

#include "command_table.h"

#include <optional>
#include <span>
#include <string>
#include <string_view>

class QJSEngine;

namespace drova {

class ScriptApi;

// One function that a script can call, as --help and docs/scripting.md list it.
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
    // A command whose outcomes the script expects: the API takes its arguments as one array,
    // whose last may be the options with `allow`, and the caller's stack.
    bool checked = false;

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

// The name under which the runner's own code (the prelude, the functions below) appears in a
// script's stack.
inline constexpr std::string_view kPreludeName = "drova-run:prelude";

// Makes the API object's methods the script's global functions, one each.
void installScriptApi(QJSEngine &engine, ScriptApi &api);

} // namespace drova
