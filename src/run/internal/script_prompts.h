// SPDX-License-Identifier: GPL-3.0-or-later
// The script's operator prompts: prompt(text, {input, choices, timeoutS}) asks the operator's
// desk and waits for the answer with the event loop running; message(text) shows a line without
// waiting.
#pragma once

#include <QJSValue>
#include <QString>

#include <chrono>
#include <optional>

class QJSEngine;

namespace drova {

class OperatorDesk;
class RunControl;
class UnitRecorder;
struct Prompt;

class ScriptPrompts final
{
public:
    // The longest prompt, message or choice; the most choices.
    static constexpr int kMaxTextChars = 4096;
    static constexpr int kMaxChoices = 64;

    // How a prompt ended without an answer, for its test: an error (no one can answer) or a
    // failure (no answer in time).
    struct Problem
    {
        bool error = false;
        QString message;
    };
    struct Answer
    {
        // The operator's answer: a string for text and choice, a boolean for confirm; null
        // without one, undefined after a wrong argument (the script has its error then).
        QJSValue value;
        std::optional<Problem> problem;
    };

    ScriptPrompts(QJSEngine &engine, RunControl &control, UnitRecorder &report);

    // Who answers; none: no one can.
    void setDesk(OperatorDesk *desk) { m_desk = desk; }

    // prompt(text, options): asks the desk and waits until it answers, `timeoutS` passes or the
    // script is stopped (its time limit, a signal), which withdraw the prompt.
    Answer ask(const QJSValue &text, const QJSValue &options);
    // message(text): tells the outputs (the station view's page, TAP).
    void message(const QJSValue &text);

private:
    // The prompt that the arguments ask, and its time limit; nullopt once an error is thrown.
    std::optional<Prompt> read(const QJSValue &text,
                               const QJSValue &options,
                               std::optional<std::chrono::milliseconds> &timeout);
    bool readText(const QJSValue &value, const QString &function, QString &text);
    bool readChoices(const QJSValue &value, Prompt &prompt);
    // Waits for the answer to prompt `prompt`; nullopt when it did not come.
    Answer wait(const Prompt &prompt, std::optional<std::chrono::milliseconds> timeout);

    QJSEngine &m_engine;
    RunControl &m_control;
    UnitRecorder &m_report;
    OperatorDesk *m_desk = nullptr;
};

} // namespace drova
