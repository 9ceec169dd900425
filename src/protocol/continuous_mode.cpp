// Continuous vector mode and the memory polling outside it.
#include "command_handlers.h"

#include <QScopedValueRollback>

namespace drova {

namespace {
constexpr std::string_view kModeOffCaption = "Dauerbetrieb";
constexpr std::string_view kModeOnCaption = "STOP";
} // namespace

void CommandHandlers::Button20Click()
{
    ConsoleState &state = m_console.state;
    WindowOperations &window = m_console.window;
    if (state.continuousMode == 1) {
        stopContinuousMode();
        return;
    }
    state.continuousMode = 1;
    state.vectorCount = 0;
    window.setCaption(CaptionKey::Panel9, numberText(state.vectorCount));
    window.setTimerEnabled(TimerKey::Timer2, true);
    window.setCaption(CaptionKey::Button20, kModeOnCaption);
}

void CommandHandlers::stopContinuousMode()
{
    ConsoleState &state = m_console.state;
    if (state.continuousMode != 1)
        return;
    WindowOperations &window = m_console.window;
    window.setTimerEnabled(TimerKey::Timer2, false);
    state.continuousMode = 0;
    window.setCaption(CaptionKey::Button20, kModeOffCaption);
}

void CommandHandlers::Timer2Timer()
{
    continuousSendingStep();
    // Runs in the same tick, so that a reply reporting the memory full is followed at once by
    // the wait for the memory-empty byte.
    continuousWaitingStep();
}

void CommandHandlers::continuousSendingStep()
{
    ConsoleState &state = m_console.state;
    if (state.continuousGuard != 0 || state.continuousMode != 1 || state.memoryFull != 0
        || state.busy != 0) {
        return;
    }
    const QScopedValueRollback guard(state.continuousGuard, 1);
    const QScopedValueRollback busy(state.busy, 1);

    // Only vectors that go out are counted: with the port closed or the device lost nothing is
    // sent, and a count would report vectors that the controller never received.
    if (state.portOpen != 1)
        return;
    WindowOperations &window = m_console.window;
    const auto command = continuousVectorCommand(window.isChecked(CheckBoxKey::CheckBox7),
                                                 window.isChecked(CheckBoxKey::CheckBox8),
                                                 window.isChecked(CheckBoxKey::CheckBox9));
    if (!command)
        return;

    auto &buffer = m_console.buffers.commandBuffer;
    buffer.clear();
    buffer.append(command->text);
    if (!m_console.SendCommand(buffer.view(), command->terminator))
        return;
    ++state.continuousTicks;
    window.setStatusPanelText(StatusPanel::ContinuousTicks, numberText(state.continuousTicks));
    m_console.AwaitAcknowledgment();
    ++state.vectorCount;
    window.setCaption(CaptionKey::Panel9, numberText(state.vectorCount));
    window.repaintControl(CaptionKey::Panel9);
}

void CommandHandlers::continuousWaitingStep()
{
    ConsoleState &state = m_console.state;
    if (state.continuousMode != 1 || state.memoryFull != 1 || state.busy != 0)
        return;
    const QScopedValueRollback guard(state.continuousGuard, 1);
    const QScopedValueRollback busy(state.busy, 1);
    m_console.AwaitAcknowledgment();
}

void CommandHandlers::Timer1Timer()
{
    ConsoleState &state = m_console.state;
    if (state.pollGuard != 0 || state.continuousMode != 0 || state.busy != 0
        || state.memoryFull != 1) {
        return;
    }
    const QScopedValueRollback guard(state.pollGuard, 1);
    const QScopedValueRollback busy(state.busy, 1);
    if (state.portOpen != 1)
        return;

    ++state.pollTicks;
    m_console.window.setStatusPanelText(StatusPanel::PollTicks, numberText(state.pollTicks));
    auto &rx = m_console.buffers.rxBuffer;
    rx.clear();
    m_console.ReadRxBuffer();
    if (!rx.empty())
        m_console.ShowInput(rx.view());
}

} // namespace drova
