// SPDX-License-Identifier: GPL-3.0-or-later
// The operator's desk of the station view: a script's prompt is shown on the pages, and the
// answer that a page posts goes back to the waiting script.
#pragma once

#include "api_bodies.h"
#include "run_events.h"

#include <QJsonValue>
#include <QMap>

#include <functional>
#include <mutex>

namespace drova {

class StationDesk final : public OperatorDesk
{
public:
    // Where the desk tells the pages that a prompt came or went: called on the script's thread,
    // in the order of the prompts' coming and going.
    struct Pages
    {
        std::function<void(int id, const Prompt &prompt)> shown;
        std::function<void(int id)> withdrawn;
    };

    enum class Taken { Yes, NoSuchPrompt, WrongAnswer };

    explicit StationDesk(Pages pages);

    bool canAnswer() const override { return true; }
    int ask(const Prompt &prompt, std::function<void(const QJsonValue &answer)> answered) override;
    void withdraw(int id) override;

    // On the server's thread, once the pages were shown prompt `id`: from then on it may be
    // answered.
    void markShown(int id);
    // An answer from a page; `error` says why it is no answer to that prompt.
    Taken answer(int id, const QJsonValue &answer, QString &error);

private:
    struct Open
    {
        Prompt prompt;
        std::function<void(const QJsonValue &)> answered;
        bool shown = false;
    };

    Pages m_pages;
    // Held while an answer is handed over, so that withdraw() returns only after it.
    std::mutex m_mutex;
    QMap<int, Open> m_open;
    int m_lastId = 0;
};

} // namespace drova
