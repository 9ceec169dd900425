#include "command_handlers.h"

#include <QScopedValueRollback>

namespace drova {

namespace {

// The status reply carries six one-character fields after "@X", shown joined by " - ".
constexpr std::size_t kStatusFields = 6;
constexpr std::size_t kStatusFieldsStart = 2;
constexpr std::string_view kStatusSeparator = " - ";
// Version and position texts start after "@V" or "@L" and one more character.
constexpr std::size_t kAnswerTextStart = 3;
constexpr std::string_view kCrLabel = "CR";

// RadioGroup3 lists the z-axis modes from 1 on.
constexpr int32_t kZAxisModeOfFirstItem = 1;
constexpr int kAbsoluteVectorItem = 1;

} // namespace

CommandHandlers::CommandHandlers(Console &console)
    : m_console(console)
{
    // Restarting motion after a loss, or on a port that could not be opened and may appear
    // later, is the operator's decision: the mode stays off.
    m_lossConnections = {
        QObject::connect(
            &console, &Console::deviceLost, &console, [this] { stopContinuousMode(); }),
        QObject::connect(
            &console, &Console::openFailed, &console, [this] { stopContinuousMode(); }),
    };
}

CommandHandlers::~CommandHandlers()
{
    for (const QMetaObject::Connection &connection : m_lossConnections)
        QObject::disconnect(connection);
}

// A click while an exchange is in progress does nothing; otherwise `busy` is held for the
// handler's work and cleared on every way out.
template<typename Work>
void CommandHandlers::whenIdle(Work work)
{
    ConsoleState &state = m_console.state;
    if (state.busy != 0)
        return;
    const QScopedValueRollback busy(state.busy, 1);
    work(state);
}

int32_t CommandHandlers::numberFromEdit(EditKey edit) const
{
    return numberFromEditText(m_console.window.editText(edit));
}

void CommandHandlers::sendAndAwait(const Command &command)
{
    auto &buffer = m_console.buffers.commandBuffer;
    buffer.clear();
    buffer.append(command.text);
    m_console.SendCommand(buffer.view(), command.terminator);
    m_console.AwaitAcknowledgment();
}

void CommandHandlers::sendFixed(const Command &command)
{
    whenIdle([&](ConsoleState &) { sendAndAwait(command); });
}

// Queries: the reply is shown as received and parsed here, not rendered as an acknowledgment.

void CommandHandlers::runQuery(const Command &command, char replyLetter, QueryDisplay display)
{
    const ConsoleState &state = m_console.state;
    auto &buffer = m_console.buffers.commandBuffer;
    buffer.clear();
    buffer.append(command.text);
    m_console.SendCommand(buffer.view(), command.terminator);
    if (state.portOpen != 1)
        return;

    m_console.CollectReply();
    WindowOperations &window = m_console.window;
    if (buffer.empty()) {
        window.setStatusPanelText(StatusPanel::Input, kNoAcknowledgment);
    } else {
        if (buffer.back() == kCarriageReturn)
            buffer.append(kCrLabel);
        const std::string_view reply = buffer.view();
        window.setStatusPanelText(StatusPanel::Input, reply);
        if (answersQuery(reply, replyLetter))
            showQueryReply(reply, display);
    }
    window.repaintStatusBar();
}

void CommandHandlers::showQueryReply(std::string_view reply, QueryDisplay display)
{
    WindowOperations &window = m_console.window;
    if (display == QueryDisplay::Status) {
        auto &status = m_console.buffers.statusText;
        status.clear();
        for (std::size_t field = 0; field < kStatusFields; ++field) {
            // A short reply leaves its missing fields empty; the separators stay.
            const std::size_t index = kStatusFieldsStart + field;
            if (index < reply.size())
                status.append(reply[index]);
            if (field + 1 < kStatusFields)
                status.append(kStatusSeparator);
        }
        window.setCaption(CaptionKey::Panel1, status.view());
        return;
    }

    auto &text = m_console.buffers.displayText;
    text.clear();
    if (reply.size() > kAnswerTextStart)
        text.append(reply.substr(kAnswerTextStart));
    window.setCaption(display == QueryDisplay::Version ? CaptionKey::Panel2 : CaptionKey::Panel3,
                      text.view());
}

void CommandHandlers::Button1Click()
{
    whenIdle([this](ConsoleState &) {
        runQuery(statusQueryCommand(), kStatusReplyLetter, QueryDisplay::Status);
    });
}

void CommandHandlers::Button4Click()
{
    whenIdle([this](ConsoleState &) {
        runQuery(versionQueryCommand(), kVersionReplyLetter, QueryDisplay::Version);
    });
}

void CommandHandlers::Button12Click()
{
    whenIdle([this](ConsoleState &) {
        const int axis = m_console.window.itemIndex(RadioGroupKey::RadioGroup7);
        // Without a chosen axis there is nothing to ask.
        if (axis < 0 || axis >= static_cast<int>(kAxisLetters.size()))
            return;
        runQuery(positionQueryCommand(kAxisLetters[static_cast<std::size_t>(axis)]),
                 kPositionReplyLetter,
                 QueryDisplay::Position);
    });
}

// Parameters: each input is stored in the console state before anything goes out, and a
// sequence goes on whatever the previous acknowledgment was.

void CommandHandlers::sendEndSpeedAndBrakeAngle()
{
    whenIdle([this](ConsoleState &state) {
        const bool vectorRun = m_console.window.isChecked(CheckBoxKey::CheckBox10);
        const bool referenceRun = m_console.window.isChecked(CheckBoxKey::CheckBox11);
        if (!vectorRun && !referenceRun)
            return;
        state.endSpeed = numberFromEdit(EditKey::Edit2);
        state.brakeAngle = numberFromEdit(EditKey::Edit3);
        for (const Command &command :
             endSpeedCommands(state.endSpeed, state.brakeAngle, vectorRun, referenceRun)) {
            sendAndAwait(command);
        }
    });
}

void CommandHandlers::Button6Click()
{
    sendEndSpeedAndBrakeAngle();
}

void CommandHandlers::Button19Click()
{
    sendEndSpeedAndBrakeAngle();
}

void CommandHandlers::Button7Click()
{
    whenIdle([this](ConsoleState &state) {
        state.rampLength = numberFromEdit(EditKey::Edit4);
        sendAndAwait(rampLengthCommand(state.rampLength));
    });
}

void CommandHandlers::Button8Click()
{
    whenIdle([this](ConsoleState &state) {
        state.startSpeed = numberFromEdit(EditKey::Edit1);
        sendAndAwait(startSpeedCommand(state.startSpeed));
    });
}

void CommandHandlers::Button9Click()
{
    whenIdle([this](ConsoleState &state) {
        state.referenceOffset = numberFromEdit(EditKey::Edit5);
        for (const char axis : kAxisLetters)
            sendAndAwait(referenceOffsetCommand(axis, state.referenceOffset));
    });
}

void CommandHandlers::Button10Click()
{
    whenIdle([this](ConsoleState &state) {
        state.referenceDirection = m_console.window.itemIndex(RadioGroupKey::RadioGroup1);
        for (const char axis : kAxisLetters) {
            sendAndAwait(
                referenceDirectionCommand(axis, state.referenceDirection, state.directionConstant));
        }
    });
}

void CommandHandlers::Button13Click()
{
    whenIdle([this](ConsoleState &state) {
        state.zAxisMode
            = m_console.window.itemIndex(RadioGroupKey::RadioGroup3) + kZAxisModeOfFirstItem;
        sendAndAwait(zAxisModeCommand(state.zAxisMode));
    });
}

void CommandHandlers::Button15Click()
{
    whenIdle([this](ConsoleState &state) {
        state.stepMode = m_console.window.itemIndex(RadioGroupKey::RadioGroup4);
        sendAndAwait(stepModeCommand(state.stepMode));
    });
}

void CommandHandlers::Button16Click()
{
    whenIdle([this](ConsoleState &state) {
        state.signalState = m_console.window.itemIndex(RadioGroupKey::RadioGroup2);
        sendAndAwait(signalCommand(state.signalState));
    });
}

void CommandHandlers::Button17Click()
{
    whenIdle([this](ConsoleState &state) {
        state.waitTime = numberFromEdit(EditKey::Edit9);
        sendAndAwait(waitTimeCommand(state.waitTime));
    });
}

void CommandHandlers::Button18Click()
{
    whenIdle([this](ConsoleState &state) {
        state.driveSignal = m_console.window.itemIndex(RadioGroupKey::RadioGroup5);
        sendAndAwait(driveSignalCommand(state.driveSignal));
    });
}

// Motion.

void CommandHandlers::Button11Click()
{
    whenIdle([this](ConsoleState &) {
        const WindowOperations &window = m_console.window;
        const auto command = referenceRunCommand(window.isChecked(CheckBoxKey::CheckBox1),
                                                 window.isChecked(CheckBoxKey::CheckBox2),
                                                 window.isChecked(CheckBoxKey::CheckBox3));
        if (command)
            sendAndAwait(*command);
    });
}

void CommandHandlers::Button14Click()
{
    whenIdle([this](ConsoleState &state) {
        state.vectorX = numberFromEdit(EditKey::Edit13);
        state.vectorY = numberFromEdit(EditKey::Edit14);
        state.vectorZ = numberFromEdit(EditKey::Edit15);
        state.vectorMode = m_console.window.itemIndex(RadioGroupKey::RadioGroup6);
        const VectorMode mode
            = state.vectorMode == kAbsoluteVectorItem ? VectorMode::Absolute : VectorMode::Relative;
        sendAndAwait(vectorCommand(state.vectorX, state.vectorY, state.vectorZ, mode));
    });
}

void CommandHandlers::Button2Click()
{
    sendFixed(haltCommand());
}

void CommandHandlers::Button3Click()
{
    sendFixed(stopCommand());
}

void CommandHandlers::Button5Click()
{
    sendFixed(resetCommand());
}

void CommandHandlers::Button21Click()
{
    sendFixed(resumeCommand());
}

void CommandHandlers::Button22Click()
{
    sendFixed(pauseCommand());
}

} // namespace drova
