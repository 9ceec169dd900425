// SPDX-License-Identifier: GPL-3.0-or-later
// Continuous vector mode, its pace, and the memory polling outside it.
#include "continuous_mode.h"

#include "bounded_number.h"

#include <QScopeGuard>
#include <QScopedValueRollback>

#include <algorithm>

namespace drova {

namespace {
constexpr std::string_view kModeOffCaption = "Dauerbetrieb";
constexpr std::string_view kModeOnCaption = "STOP";
constexpr std::string_view kAcknowledgmentPace = "ack";
} // namespace

std::optional<ContinuousPace> ContinuousPace::parse(std::string_view text)
{
    if (text == kAcknowledgmentPace)
        return onAcknowledgment();
    const auto interval = boundedNumber(text, 1, kMaxIntervalMs);
    if (!interval)
        return std::nullopt;
    return every(*interval);
}

ContinuousStream::ContinuousStream(Console &console,
                                   CommandHandlers &handlers,
                                   Pause pause,
                                   StopRequest stopRequested)
    : m_console(console)
    , m_handlers(handlers)
    , m_pause(std::move(pause))
    , m_stopRequested(std::move(stopRequested))
{}

ContinuousTally
ContinuousStream::run(int count, const CommandValues &axes, ContinuousPace pace, int stallLimitMs)
{
    ConsoleState &state = m_console.state;
    Clock &clock = m_console.clock();
    m_tally = {};
    m_exchanges = 0;
    // Direct: the tally is taken before the reply is shown, in the state the vector went out in.
    const QMetaObject::Connection counting = QObject::connect(
        &m_console,
        &Console::exchangeEnded,
        &m_console,
        [this](const std::string &frame, const std::string &reply, ReplyEnd end, qint64) {
            exchangeEnded(frame, reply, end);
        },
        Qt::DirectConnection);
    // The first kInputQueueBytes of what came between the vectors.
    const QMetaObject::Connection stale = QObject::connect(
        &m_console,
        &Console::staleBytes,
        &m_console,
        [this](const std::string &bytes) {
            m_tally.stale += bytes.substr(
                0, kInputQueueBytes - std::min(kInputQueueBytes, m_tally.stale.size()));
        },
        Qt::DirectConnection);
    const bool wasOn = state.continuousMode == 1;
    if (!wasOn)
        m_handlers.switchContinuousMode();
    const auto restore = qScopeGuard([&] {
        // A lost device has ended the mode already; the switch would turn it on again.
        if (!wasOn && state.continuousMode == 1)
            m_handlers.switchContinuousMode();
        m_console.setMemoryWaitDeadline(std::nullopt);
        QObject::disconnect(counting);
        QObject::disconnect(stale);
    });

    m_stallLimitMs = stallLimitMs;
    const int64_t start = clock.milliseconds();
    // When the last vector went out, or the run started.
    int64_t lastSent = start;
    int64_t nextTick = start;
    const auto stopRequested = [this] {
        if (!m_stopRequested || !m_stopRequested())
            return false;
        m_tally.stop = ContinuousTally::Stop::Interrupted;
        return true;
    };
    while (m_tally.sent < count) {
        if (stopRequested())
            break;
        if (state.portOpen != 1) {
            m_tally.stop = ContinuousTally::Stop::PortClosed;
            break;
        }
        if (!pace.isAcknowledgmentPaced()) {
            const int64_t now = clock.milliseconds();
            // Nothing goes out while the memory is full: the stall limit may come before the
            // tick, and a look at the line then says whether the run has stalled.
            const int64_t stallAt = lastSent + stallLimitMs;
            const bool stallFirst = state.memoryFull == 1 && stallAt < nextTick;
            const int64_t wakeAt = stallFirst ? stallAt : nextTick;
            if (wakeAt > now)
                m_pause(static_cast<int>(wakeAt - now));
            if (stopRequested())
                break;
            // Ticks that fell due while the last one was blocked come as one, as a timer's do.
            if (!stallFirst)
                nextTick = std::max(nextTick + pace.timerIntervalMs(), clock.milliseconds());
        }
        const int sentBefore = m_tally.sent;
        const int exchangesBefore = m_exchanges;
        const int32_t countedBefore = state.vectorCount;
        m_vector.reset();
        // The wait for the memory to empty lasts no longer than the stall limit allows; a
        // vector sent in this tick moves the limit on (exchangeEnded).
        m_tickStartMs = clock.milliseconds();
        m_console.setMemoryWaitDeadline(lastSent + stallLimitMs);
        m_handlers.continuousTick(axes);
        // A vector counts as the window counts it: one whose write failed never went out.
        if (m_vector && state.vectorCount != countedBefore)
            countVector(*m_vector);
        const int64_t now = clock.milliseconds();
        if (m_tally.sent != sentBefore) {
            lastSent = m_tickStartMs;
            continue;
        }
        if (now - lastSent >= stallLimitMs) {
            m_tally.stop = ContinuousTally::Stop::Stalled;
            break;
        }
        if (pace.isAcknowledgmentPaced()) {
            if (const int idleMs = pace.nextTickMs(m_exchanges != exchangesBefore))
                m_pause(idleMs);
        }
    }
    m_tally.elapsedMs = clock.milliseconds() - start;
    return m_tally;
}

void ContinuousStream::exchangeEnded(std::string_view frame, std::string_view reply, ReplyEnd end)
{
    ++m_exchanges;
    // The reply has not been shown yet: the state is the one the vector went out in.
    bool full = m_console.state.memoryFull == 1;
    if (!frame.empty() && end != ReplyEnd::PortClosed) {
        Vector vector;
        vector.sentWhileFull = full;
        vector.outcome = m_console.lastOutcome().outcome;
        m_vector = vector;
        m_console.setMemoryWaitDeadline(m_tickStartMs + m_stallLimitMs);
    }
    for (const char byte : reply) {
        if (byte == kMemoryFullByte) {
            full = true;
        } else if (byte == kMemoryEmptyByte) {
            if (full)
                ++m_tally.fullCycles;
            full = false;
        }
    }
}

void ContinuousStream::countVector(const Vector &vector)
{
    ++m_tally.sent;
    ++m_tally.outcomes[outcomeIndex(vector.outcome)];
    if (vector.sentWhileFull)
        ++m_tally.sentWhileFull;
    switch (vector.outcome) {
    case Outcome::Acknowledged:
        ++m_tally.acknowledged;
        break;
    case Outcome::Refused:
        ++m_tally.refused;
        break;
    case Outcome::NoCr:
        ++m_tally.noCr;
        break;
    default:
        ++m_tally.unacknowledged;
        break;
    }
}

void CommandHandlers::switchContinuousMode()
{
    ConsoleState &state = m_console.state;
    WindowOperations &window = m_console.window;
    if (state.continuousMode == 1) {
        stopContinuousMode();
        return;
    }
    // Motion starts only on a line that is there, so that nothing moves by itself when it
    // comes back; panel 7 says why the mode stays off.
    if (state.portOpen != 1) {
        m_console.showPortState();
        window.repaintStatusBar();
        return;
    }
    state.continuousMode = 1;
    state.vectorCount = 0;
    window.setCaption(Caption::VectorCount, numberText(state.vectorCount));
    window.setTimerEnabled(Timer::Continuous, true);
    window.setCaption(Caption::ModeButton, kModeOnCaption);
}

void CommandHandlers::stopContinuousMode()
{
    ConsoleState &state = m_console.state;
    if (state.continuousMode != 1)
        return;
    WindowOperations &window = m_console.window;
    window.setTimerEnabled(Timer::Continuous, false);
    state.continuousMode = 0;
    window.setCaption(Caption::ModeButton, kModeOffCaption);
}

void CommandHandlers::continuousTick(const CommandValues &axes)
{
    continuousSendingStep(axes);
    // Runs in the same tick, so that a reply reporting the memory full is followed at once by
    // the wait for the memory-empty byte.
    continuousWaitingStep();
    sendPendingStop();
}

void CommandHandlers::continuousSendingStep(const CommandValues &axes)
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
    const auto command = continuousVectorCommand(axes[0] != 0, axes[1] != 0, axes[2] != 0);
    if (!command)
        return;

    WindowOperations &window = m_console.window;
    auto &buffer = m_console.buffers.commandBuffer;
    buffer.clear();
    buffer.append(command->text);
    if (!m_console.SendCommand(buffer.view(), command->terminator))
        return;
    ++state.continuousTicks;
    window.setStatusPanelText(StatusPanel::ContinuousTicks, numberText(state.continuousTicks));
    m_console.AwaitAcknowledgment();
    ++state.vectorCount;
    window.setCaption(Caption::VectorCount, numberText(state.vectorCount));
    window.repaintCaption(Caption::VectorCount);
    const Outcome lastOutcome = m_console.lastOutcome().outcome;
    if (m_stopOnFailure && state.continuousMode == 1 && lastOutcome != Outcome::Acknowledged) {
        stopContinuousMode();
        window.setStatusPanelText(StatusPanel::PollTicks,
                                  std::string(kFailureStopPrefix)
                                      + std::string(outcomeLabel(lastOutcome)));
        window.repaintStatusBar();
        if (m_failureStopped)
            m_failureStopped(lastOutcome);
    }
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

void CommandHandlers::memoryPollTick()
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
