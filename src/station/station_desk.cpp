// SPDX-License-Identifier: GPL-3.0-or-later
// The station's operator desk: open prompts and their answers.
#include "station_desk.h"

namespace drova {

StationDesk::StationDesk(Pages pages)
    : m_pages(std::move(pages))
{}

// Ids start after the last one given and rise by one per prompt. The pages are told outside the
// lock, and the prompt cannot be answered until markShown flags it as shown.
int StationDesk::ask(const Prompt &prompt, std::function<void(const QJsonValue &answer)> answered)
{
    int id = 0;
    {
        const std::lock_guard lock(m_mutex);
        id = ++m_lastId;
        m_open.insert(id, Open{prompt, std::move(answered), false});
    }
    m_pages.shown(id, prompt);
    return id;
}

void StationDesk::withdraw(int id)
{
    bool wasOpen = false;
    {
        const std::lock_guard lock(m_mutex);
        // Withdrawing an id that is unknown or already answered does nothing and tells no page.
        wasOpen = m_open.remove(id) > 0;
    }
    if (wasOpen)
        m_pages.withdrawn(id);
}

void StationDesk::markShown(int id)
{
    const std::lock_guard lock(m_mutex);
    const auto open = m_open.find(id);
    if (open != m_open.end())
        open->shown = true;
}

StationDesk::Taken StationDesk::answer(int id, const QJsonValue &answer, QString &error)
{
    const std::lock_guard lock(m_mutex);
    const auto open = m_open.find(id);
    // A prompt that exists but is not yet marked shown is refused the same way as an unknown id.
    if (open == m_open.end() || !open->shown) {
        error = QStringLiteral("no open prompt %1").arg(id);
        return Taken::NoSuchPrompt;
    }
    if (const auto wrong = checkAnswer(open->prompt, answer)) {
        error = wrong->message;
        return Taken::WrongAnswer;
    }
    // The callback is moved out first because erase destroys the entry that holds it.
    const auto answered = std::move(open->answered);
    m_open.erase(open);
    answered(answer);
    return Taken::Yes;
}

} // namespace drova
