// SPDX-License-Identifier: GPL-3.0-or-later
// The operator's desk on a terminal: a script's prompt is printed on stderr after its unit's
// port, and the line typed is its answer; the prompts of several units one at a time.
#pragma once

#include "run_events.h"

#include <QList>

#include <chrono>
#include <iosfwd>
#include <memory>
#include <mutex>

class QThread;

namespace drova {

class TerminalDesk final : public OperatorDesk
{
public:
    // Reads the answers from the descriptor `input` (a terminal, standard input) on a thread of
    // its own, from the first prompt on, and writes the prompts to `output`.
    TerminalDesk(int input, std::ostream &output);
    ~TerminalDesk() override;
    TerminalDesk(const TerminalDesk &) = delete;
    TerminalDesk &operator=(const TerminalDesk &) = delete;

    // Until the input ends (Ctrl+D, a hang-up): then every prompt open and to come has an
    // undefined answer.
    bool canAnswer() const override;
    int ask(const Prompt &prompt, std::function<void(const QJsonValue &answer)> answered) override;
    void withdraw(int id) override;

private:
    class Reader;
    using Clock = std::chrono::steady_clock;

    struct Open
    {
        int id = 0;
        Prompt prompt;
        std::function<void(const QJsonValue &)> answered;
    };

    // From the reader's thread: a line that came complete at `readAt`, and the input's end.
    void takeLine(const QString &line, Clock::time_point readAt);
    void inputEnded();
    // With m_mutex held: the first open prompt is shown, the input typed before it dropped.
    void showFirst();
    void say(const Prompt &prompt, const QString &text);

    int m_input;
    std::ostream &m_output;
    mutable std::mutex m_mutex;
    QList<Open> m_open;
    int m_lastId = 0;
    bool m_ended = false;
    // When the first open prompt was shown: a line that came before is no answer to it.
    Clock::time_point m_shownAt;
    std::once_flag m_started;
    std::unique_ptr<QThread> m_thread;
    Reader *m_reader = nullptr;
};

} // namespace drova
