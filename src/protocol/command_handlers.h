// SPDX-License-Identifier: GPL-3.0-or-later
// What each command does without widgets: its exchanges, the continuous mode, the memory polling
// and the emergency stop.
#pragma once

#include "command_table.h"
#include "console.h"

#include <array>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace drova {

// Status panel 8 after the operator's emergency stop.
inline constexpr std::string_view kEmergencyStopText = "NOT-HALT";
// Status panel 8 when the continuous mode stopped at a failed vector: this and the outcome's
// word, "Stopp: verweigert".
inline constexpr std::string_view kFailureStopPrefix = "Stopp: ";

// Runs the controller's commands from values, as the window's buttons and the script runner
// give them, and the continuous mode and the memory polling of the window's timers. Every
// exchange keeps the busy discipline: a command while another is in progress does nothing.
class CommandHandlers
{
public:
    explicit CommandHandlers(Console &console);
    ~CommandHandlers();

    CommandHandlers(const CommandHandlers &) = delete;
    CommandHandlers &operator=(const CommandHandlers &) = delete;

    // Keeps the inputs that the row stores in the console state, then sends the row's frames,
    // each followed by the wait for its acknowledgment; a query collects its reply and shows
    // its answer. A sequence goes on whatever the previous acknowledgment was.
    CommandResult run(CommandId id, const CommandValues &values);
    // Sends a command that no row composes (a script's own frame) as the rows send theirs.
    CommandResult send(const Command &command);

    // The continuous mode's switch: on, or off when it is on.
    void switchContinuousMode();
    // A tick of the continuous mode's timer: one vector moving the chosen axes (the values of
    // continuousAxesInputs()), or the wait for the memory to empty.
    void continuousTick(const CommandValues &axes);
    // A tick of the memory polling's timer: outside the continuous mode a full memory is read
    // for its 0x02.
    void memoryPollTick();

    // The continuous mode stops at the first vector that is not acknowledged (refused, or
    // unanswered), and says why in status panel 8 and to `stopped`.
    void setStopOnFailure(bool stops) { m_stopOnFailure = stops; }
    bool stopsOnFailure() const { return m_stopOnFailure; }
    void onFailureStop(std::function<void(Outcome outcome)> stopped)
    {
        m_failureStopped = std::move(stopped);
    }

private:
    template<typename Work>
    CommandResult whenIdle(Work work);
    // Composes the command in commandBuffer, sends it and waits for its acknowledgment.
    void sendAndAwait(const Command &command);
    // Runs inside the caller's busy span.
    void runQuery(const Command &command, const CommandRow &row, CommandResult &result);
    void showQueryReply(std::string_view reply, const CommandRow &row, CommandResult &result);
    void
    exchangeEnded(std::string_view frame, std::string_view reply, ReplyEnd end, int64_t waitedMs);
    void continuousSendingStep(const CommandValues &axes);
    void continuousWaitingStep();
    void stopContinuousMode();
    // Console::requestEmergencyStop(): the mode ends, and "@S" goes out as soon as no exchange
    // is in progress.
    void emergencyStop();
    void sendPendingStop();

    Console &m_console;
    std::array<QMetaObject::Connection, 5> m_connections;
    // The exchanges of the command in progress, and the stale bytes taken before its next frame.
    std::vector<Exchange> *m_exchanges = nullptr;
    std::string m_stale;
    bool m_stopOnFailure = false;
    std::function<void(Outcome)> m_failureStopped;
    // The emergency stop waits for the exchange in progress to unwind.
    bool m_stopPending = false;
};

} // namespace drova
