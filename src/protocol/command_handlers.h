#pragma once

#include "commands.h"
#include "console.h"

#include <array>
#include <string_view>

namespace drova {

// The logic of every handler that talks to the controller, without widgets: each reads its
// inputs through the console's window operations and keeps the busy discipline. The window's
// handlers of the same names call these.
class CommandHandlers
{
public:
    explicit CommandHandlers(Console &console);
    ~CommandHandlers();

    CommandHandlers(const CommandHandlers &) = delete;
    CommandHandlers &operator=(const CommandHandlers &) = delete;

    // Queries: status, version, position.
    void Button1Click();
    void Button4Click();
    void Button12Click();

    // Parameters.
    void Button6Click();
    void Button7Click();
    void Button8Click();
    void Button9Click();
    void Button10Click();
    void Button13Click();
    void Button15Click();
    void Button16Click();
    void Button17Click();
    void Button18Click();
    void Button19Click();

    // Motion.
    void Button2Click();
    void Button3Click();
    void Button5Click();
    void Button11Click();
    void Button14Click();
    void Button21Click();
    void Button22Click();

    // Continuous vector mode and memory polling.
    void Button20Click();
    void Timer1Timer();
    void Timer2Timer();

    // Sends a command that no button composes (a script's own frame) as the buttons send
    // theirs: refused while busy, then the send and the wait for its acknowledgment.
    void sendCommand(const Command &command) { sendFixed(command); }

private:
    enum class QueryDisplay {
        Status,
        Version,
        Position,
    };

    template<typename Work>
    void whenIdle(Work work);
    int32_t numberFromEdit(EditKey edit) const;
    // Composes the command in commandBuffer, sends it and waits for its acknowledgment.
    void sendAndAwait(const Command &command);
    // Runs inside the caller's busy span.
    void runQuery(const Command &command, char replyLetter, QueryDisplay display);
    void showQueryReply(std::string_view reply, QueryDisplay display);
    void sendEndSpeedAndBrakeAngle();
    void sendFixed(const Command &command);
    void continuousSendingStep();
    void continuousWaitingStep();
    void stopContinuousMode();

    Console &m_console;
    std::array<QMetaObject::Connection, 2> m_lossConnections;
};

} // namespace drova
