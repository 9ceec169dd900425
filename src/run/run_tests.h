// SPDX-License-Identifier: GPL-3.0-or-later
// What drova-run does below its command line: runs a script's tests against one port or several
// units, through the outputs that the command line asks for.
#pragma once

#include "command_line_options.h"

#include <QCoreApplication>

#include <functional>
#include <vector>

namespace drova {

class EndingSignals;
class OperatorDesk;
class RunObserver;
struct RunCommandLine;

// drova-run's application object: near the memory limit an allocation may fail anywhere, also
// in a promise job that the event loop runs; the run then ends in order instead of the program.
class RunApplication final : public QCoreApplication
{
public:
    RunApplication(int &argc, char **argv);

    // Called when an allocation failed while an event was delivered.
    std::function<void()> outOfMemory;

    bool notify(QObject *receiver, QEvent *event) override;
};

// What the program gives a run besides its command line.
struct RunHooks
{
    // Hands the program the function that its event loop calls when an allocation failed; an
    // empty one once the run no longer needs it.
    std::function<void(std::function<void()>)> setOutOfMemory = [](std::function<void()>) {};
    // An output beside those that the command line asks for (the station view), fed the same
    // events after them; it outlives the run.
    RunObserver *output = nullptr;
    // The number of the run, for a station that runs one after another.
    int run = 1;
    // Who answers the script's prompts: the station view's page, or the terminal; none: a prompt
    // is an error of its test ("no operator to answer"). It outlives the run.
    OperatorDesk *desk = nullptr;
};

// Runs the script of `commandLine` against its port, or against each of its units at once, and
// writes the reports and records that it asks for. A signal ends the run in order. Returns the
// exit code.
int runTests(const RunCommandLine &commandLine,
             EndingSignals &endingSignals,
             const RunHooks &hooks);

// The script's functions, each its signature and help, as --help lists them.
std::vector<HelpLine> scriptFunctionHelp();

} // namespace drova
