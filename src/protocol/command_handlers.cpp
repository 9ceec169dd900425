// SPDX-License-Identifier: GPL-3.0-or-later
// What each command does without widgets: its exchanges, the continuous mode, the memory polling
// and the emergency stop.
#include "command_handlers.h"

#include <QScopedValueRollback>

#include <utility>

namespace drova {

namespace {

constexpr std::string_view kCrLabel = "CR";

} // namespace

CommandHandlers::CommandHandlers(Console &console)
    : m_console(console)
{
    // Restarting motion after a loss, or on a port that could not be opened and may appear
    // later, is the operator's decision: the mode stays off.
    m_connections = {
        QObject::connect(
            &console, &Console::deviceLost, &console, [this] { stopContinuousMode(); }),
        QObject::connect(
            &console, &Console::openFailed, &console, [this] { stopContinuousMode(); }),
        // Direct: the exchange is taken before its reply is shown, in the state it ended in.
        QObject::connect(
            &console,
            &Console::exchangeEnded,
            &console,
            [this](const std::string &frame, const std::string &reply, ReplyEnd end, qint64 ms) {
                exchangeEnded(frame, reply, end, ms);
            },
            Qt::DirectConnection),
        QObject::connect(
            &console,
            &Console::emergencyStopDue,
            &console,
            [this] { emergencyStop(); },
            Qt::DirectConnection),
        QObject::connect(
            &console,
            &Console::staleBytes,
            &console,
            [this](const std::string &bytes) {
                if (m_exchanges)
                    m_stale += bytes;
            },
            Qt::DirectConnection),
    };
}

CommandHandlers::~CommandHandlers()
{
    for (const QMetaObject::Connection &connection : m_connections)
        QObject::disconnect(connection);
}

void CommandHandlers::exchangeEnded(std::string_view frame,
                                    std::string_view reply,
                                    ReplyEnd end,
                                    int64_t waitedMs)
{
    if (!m_exchanges)
        return;
    const ExchangeOutcome &outcome = m_console.lastOutcome();
    m_exchanges->push_back({std::string(frame),
                            std::string(reply),
                            end,
                            waitedMs,
                            outcome.outcome,
                            outcome.lateFor,
                            std::exchange(m_stale, {})});
}

// A command while an exchange is in progress does nothing; otherwise `busy` is held for the
// work and cleared on every way out, and the exchanges of the work are its result's. An
// emergency stop asked for during the work goes out once it is over.
template<typename Work>
CommandResult CommandHandlers::whenIdle(Work work)
{
    CommandResult result;
    ConsoleState &state = m_console.state;
    if (state.busy != 0)
        return result;
    {
        const QScopedValueRollback busy(state.busy, 1);
        const QScopedValueRollback recording(m_exchanges, &result.exchanges);
        m_stale.clear();
        result.ran = true;
        work(state, result);
    }
    sendPendingStop();
    return result;
}

void CommandHandlers::emergencyStop()
{
    stopContinuousMode();
    m_stopPending = true;
    m_console.window.setStatusPanelText(StatusPanel::PollTicks, kEmergencyStopText);
    m_console.window.repaintStatusBar();
    sendPendingStop();
}

void CommandHandlers::sendPendingStop()
{
    if (!m_stopPending || m_console.state.busy != 0)
        return;
    m_stopPending = false;
    run(CommandId::Stop, {});
}

void CommandHandlers::sendAndAwait(const Command &command)
{
    auto &buffer = m_console.buffers.commandBuffer;
    buffer.clear();
    buffer.append(command.text);
    m_console.SendCommand(buffer.view(), command.terminator);
    m_console.AwaitAcknowledgment();
}

CommandResult CommandHandlers::send(const Command &command)
{
    return whenIdle([&](ConsoleState &, CommandResult &) { sendAndAwait(command); });
}

// Each input is stored in the console state before anything goes out; inputs that choose
// nothing to send (no axis, no run) leave the state as it was.
CommandResult CommandHandlers::run(CommandId id, const CommandValues &values)
{
    return whenIdle([&](ConsoleState &state, CommandResult &result) {
        const CommandRow &row = commandRow(id);
        const std::vector<Command> commands = row.compose(values, state);
        if (commands.empty())
            return;
        for (std::size_t input = 0; input < row.inputs.size(); ++input) {
            if (const auto field = row.inputs[input].stored)
                state.*field = values[input];
        }
        if (row.isQuery()) {
            runQuery(commands.front(), row, result);
            return;
        }
        for (const Command &command : commands) {
            // The rest of a sequence stays unsent after the emergency stop.
            if (m_stopPending)
                break;
            sendAndAwait(command);
        }
    });
}

// Queries: the reply is shown as received and parsed here, not rendered as an acknowledgment.

void CommandHandlers::runQuery(const Command &command, const CommandRow &row, CommandResult &result)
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
        if (answersQuery(reply, row.replyLetter))
            showQueryReply(reply, row, result);
    }
    window.repaintStatusBar();
}

void CommandHandlers::showQueryReply(std::string_view reply,
                                     const CommandRow &row,
                                     CommandResult &result)
{
    std::string_view shown;
    if (row.display == Caption::StatusAnswer) {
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
        shown = status.view();
        result.status = parseStatusReply(reply);
    } else {
        auto &text = m_console.buffers.displayText;
        text.clear();
        if (reply.size() > kAnswerTextStart)
            text.append(reply.substr(kAnswerTextStart));
        shown = text.view();
        if (row.display == Caption::VersionAnswer)
            result.version = parseVersionReply(reply);
        else
            result.position = parsePositionReply(reply);
    }
    result.shown = std::string(shown);
    m_console.window.setCaption(row.display, shown);
}

} // namespace drova
