// SPDX-License-Identifier: GPL-3.0-or-later
// The simulated controller's behaviour without any device: frames in over its paced line, answers
// out through its faults.
#include "simulated_controller.h"

#include "protocol_bytes.h"
#include "replay_log.h"

#include <algorithm>

namespace drova {

namespace {

// Either byte ends a frame and stays part of it.
bool isTerminator(char byte)
{
    return byte == kCarriageReturn || byte == kEndOfFrame;
}

} // namespace

// Members are built in declaration order, so m_options exists before the faults, the model and the
// line take it by reference; clamping it afterwards reaches them all.
SimulatedController::SimulatedController(SimulatorOptions options, int64_t startMs)
    : m_options(std::move(options))
    , m_faults(m_options)
    , m_model(m_options, m_faults)
    , m_line(m_options)
    , m_nowUs(startMs * kSimMicrosecondsPerMillisecond)
{
    m_options.memoryEntries
        = std::clamp(m_options.memoryEntries, kMinMemoryEntries, kMaxMemoryEntries);
    m_options.vectorsPerSecond
        = std::clamp(m_options.vectorsPerSecond, kMinVectorsPerSecond, kMaxVectorsPerSecond);
    m_options.answerDelayMs = std::clamp(m_options.answerDelayMs, 0, kMaxAnswerDelayMs);
    // A rate of 0 means no pacing: PacedLine then hands back bytes at the moment they are put.
    m_options.lineRateBaud = std::clamp(m_options.lineRateBaud, 0, kMaxLineRateBaud);
}

std::string SimulatedController::receive(std::string_view bytes, int64_t nowMs)
{
    return receiveUs(bytes, nowMs * kSimMicrosecondsPerMillisecond);
}

std::string SimulatedController::advance(int64_t nowMs)
{
    return advanceUs(nowMs * kSimMicrosecondsPerMillisecond);
}

std::optional<int64_t> SimulatedController::nextDueMs() const
{
    const std::optional<int64_t> due = nextDueUs();
    if (!due)
        return std::nullopt;
    // Rounded up: at that millisecond the next thing has happened.
    return (*due + kSimMicrosecondsPerMillisecond - 1) / kSimMicrosecondsPerMillisecond;
}

std::string SimulatedController::receiveUs(std::string_view bytes, int64_t nowUs)
{
    // Whatever fell due before `nowUs` happens first, so the new bytes queue behind bytes already
    // on their way.
    runUntil(nowUs);
    m_line.put(bytes, m_nowUs);
    // Second pass so bytes that arrive at once (rate 0) are framed and answered within this call.
    runUntil(m_nowUs);
    return m_line.takeDue(m_nowUs);
}

std::string SimulatedController::advanceUs(int64_t nowUs)
{
    runUntil(nowUs);
    return m_line.takeDue(m_nowUs);
}

std::optional<int64_t> SimulatedController::nextDueUs() const
{
    std::optional<int64_t> due;
    // For example, a visible byte at 5,000, an arrival at 3,000 and no move gives 3,000.
    for (const std::optional<int64_t> atUs :
         {m_line.nextVisibleUs(), m_line.nextArrivalUs(), m_model.moveEndUs()}) {
        if (atUs)
            due = std::min(due.value_or(*atUs), *atUs);
    }
    return due;
}

void SimulatedController::takeByte(const PacedLine::Incoming &incoming)
{
    // The frame's start is the time its first byte was handed to the line; replay() measures the
    // recorded wait from it.
    if (m_pendingFrame.empty() && m_frameCutChars == 0)
        m_frameStartUs = incoming.handedUs;
    if (isTerminator(incoming.byte)) {
        const std::string frame = m_pendingFrame + incoming.byte;
        m_pendingFrame.clear();
        handleFrame(frame, incoming.arrivesUs);
        // Reset only after handleFrame, which refuses and logs a cut frame by this count. For
        // example, 70 characters and a CR give a 64-character frame with 6 cut.
        m_frameCutChars = 0;
    } else if (m_pendingFrame.size() < kSimMaxFrameChars) {
        m_pendingFrame += incoming.byte;
    } else {
        ++m_frameCutChars;
    }
}

void SimulatedController::apply(const FaultSwitch &faultSwitch, int64_t nowMs)
{
    // Time runs up to the switch first, so the switch does not act on what happened before
    // `nowMs`.
    runUntil(nowMs * kSimMicrosecondsPerMillisecond);
    using Kind = FaultSwitch::Kind;
    switch (faultSwitch.kind) {
    case Kind::Silent:
        m_faults.silenceUntil(m_nowUs + faultSwitch.value * kSimMicrosecondsPerMillisecond);
        break;
    case Kind::Garble:
        m_faults.garbleNext();
        break;
    case Kind::Drop:
        break;
    case Kind::Refuse:
        m_faults.setRefusingMoves(faultSwitch.value != 0);
        break;
    case Kind::NoCr:
        m_options.withoutCr = faultSwitch.value != 0;
        break;
    case Kind::Memory:
        m_options.memoryEntries = faultSwitch.value;
        break;
    case Kind::Rate:
        m_options.vectorsPerSecond = faultSwitch.value;
        break;
    case Kind::Delay:
        m_options.answerDelayMs = faultSwitch.value;
        break;
    case Kind::LineRate:
        // PacedLine reads the rate by reference, so the next byte put on the line takes it.
        m_options.lineRateBaud = faultSwitch.value;
        break;
    case Kind::Rewind:
        // Each replayed frame starts again from its first recorded answer.
        m_replayed.clear();
        break;
    }
}

void SimulatedController::runUntil(int64_t nowUs)
{
    // The clock never goes back; an earlier `nowUs` is treated as now.
    nowUs = std::max(nowUs, m_nowUs);
    for (;;) {
        // What happens first: a move ends (first, at the same moment) or a byte arrives.
        const std::optional<int64_t> moveEndUs = m_model.moveEndUs();
        const std::optional<int64_t> arrivalUs = m_line.nextArrivalUs();
        const bool moveDue = moveEndUs && *moveEndUs <= nowUs;
        const bool byteDue = arrivalUs && *arrivalUs <= nowUs;
        if (byteDue && (!moveDue || *arrivalUs < *moveEndUs)) {
            const PacedLine::Incoming incoming = m_line.takeArrival();
            m_nowUs = std::max(m_nowUs, incoming.arrivesUs);
            takeByte(incoming);
            continue;
        }
        if (!moveDue)
            break;
        // The report is stamped with the move's end, not with `nowUs`; an empty report sends
        // nothing.
        const std::string report = m_model.finishMove();
        m_nowUs = std::max(m_nowUs, *moveEndUs);
        if (!report.empty())
            send(report, *moveEndUs);
    }
    // With nothing left due, the clock moves on to `nowUs`.
    m_nowUs = nowUs;
}

void SimulatedController::handleFrame(std::string_view frame, int64_t nowUs)
{
    std::string outcome;
    bool dropped = false;
    // A cut frame is refused without asking the replay log or the model.
    if (m_frameCutChars > 0) {
        outcome = "refused: longer than " + std::to_string(kSimMaxFrameChars) + " characters";
        dropped = !send(ControllerModel::refusal(), nowUs);
    } else if (m_options.replay) {
        if (replay(std::string(frame), nowUs, dropped))
            outcome = "replayed";
        else
            outcome = "not in the replay log, no answer";
    } else {
        // The terminator is taken off before the model sees the frame.
        std::string reply = m_model.answer(frame.substr(0, frame.size() - 1), nowUs, outcome);
        dropped = !send(std::move(reply), nowUs);
    }
    if (dropped) {
        outcome += "; reply dropped, " + std::to_string(m_line.repliesHeld())
                   + " held back already (" + std::to_string(m_line.repliesDropped())
                   + " dropped so far)";
    }
    if (m_frameLog)
        m_frameLog(frame, m_frameCutChars, outcome);
}

bool SimulatedController::replay(const std::string &frame, int64_t nowUs, bool &dropped)
{
    const std::vector<ReplayLog::Answer> &answers = m_options.replay->answers(frame);
    if (answers.empty())
        return false;
    // The same frame gets the recorded answers in turn; the last one stays once they are used.
    std::size_t &turn = m_replayed[frame];
    const ReplayLog::Answer &recorded = answers[std::min(turn, answers.size() - 1)];
    ++turn;
    // The reply has wholly arrived the recorded wait after the frame was sent, or as soon as
    // the line allows.
    const int64_t startUs
        = std::max(nowUs,
                   m_frameStartUs + recorded.waitMs * kSimMicrosecondsPerMillisecond
                       - m_line.wireUs(recorded.reply.size()));
    dropped = !m_line.transmit(recorded.reply, startUs);
    return true;
}

bool SimulatedController::send(std::string bytes, int64_t atUs)
{
    const std::optional<FaultedReply> reply = m_faults.shape(std::move(bytes), atUs);
    // When the faults leave nothing to send, the reply counts as not dropped.
    if (!reply)
        return true;
    return m_line.transmit(reply->bytes, reply->atUs);
}

} // namespace drova
