#include "simulated_controller.h"

#include "frame_reader.h"
#include "protocol_bytes.h"
#include "replay_log.h"

#include <algorithm>
#include <charconv>
#include <span>

namespace drova {

namespace {

constexpr int64_t kMicrosecondsPerSecond = 1000000;
constexpr int64_t kMicrosecondsPerMillisecond = 1000;
// Garbage comes in place of every this-many-th answer; before the others.
constexpr unsigned kGarbageReplacesEvery = 4;
constexpr int kGarbageMinBytes = 3;
constexpr int kGarbageMaxBytes = 6;
constexpr int kFirstHighByte = 0x80;
constexpr int kLastByte = 0xFF;
// Fixed, so that a run with garbage can be repeated byte for byte.
constexpr unsigned kGarbageSeed = 0x5EED;

bool isTerminator(char byte)
{
    return byte == kCarriageReturn || byte == kEndOfFrame;
}

std::string joined(std::span<const int32_t> values)
{
    std::string text;
    for (const int32_t value : values) {
        if (!text.empty())
            text += ',';
        text += std::to_string(value);
    }
    return text;
}

std::string acknowledged(std::string_view memoryByte = {})
{
    return std::string(kSimAcknowledgment) + std::string(memoryByte);
}

std::string refused(std::string_view memoryByte = {})
{
    return std::string(kSimRefusal) + std::string(memoryByte);
}

std::size_t lineOf(const ParameterFrame &line)
{
    return static_cast<std::size_t>(&line - kParameterFrames.data());
}

} // namespace

SimulatedController::SimulatedController(SimulatorOptions options, int64_t startMs)
    : m_options(std::move(options))
    , m_nowUs(startMs * kMicrosecondsPerMillisecond)
    , m_random(kGarbageSeed)
{
    m_options.memoryEntries
        = std::clamp(m_options.memoryEntries, kMinMemoryEntries, kMaxMemoryEntries);
    m_options.vectorsPerSecond
        = std::clamp(m_options.vectorsPerSecond, kMinVectorsPerSecond, kMaxVectorsPerSecond);
    m_options.answerDelayMs = std::clamp(m_options.answerDelayMs, 0, kMaxAnswerDelayMs);
    m_options.lineRateBaud = std::clamp(m_options.lineRateBaud, 0, kMaxLineRateBaud);
    powerOnParameters();
}

std::string SimulatedController::receive(std::string_view bytes, int64_t nowMs)
{
    return receiveUs(bytes, nowMs * kMicrosecondsPerMillisecond);
}

std::string SimulatedController::advance(int64_t nowMs)
{
    return advanceUs(nowMs * kMicrosecondsPerMillisecond);
}

std::optional<int64_t> SimulatedController::nextDueMs() const
{
    const std::optional<int64_t> due = nextDueUs();
    if (!due)
        return std::nullopt;
    // Rounded up: at that millisecond the next thing has happened.
    return (*due + kMicrosecondsPerMillisecond - 1) / kMicrosecondsPerMillisecond;
}

std::string SimulatedController::receiveUs(std::string_view bytes, int64_t nowUs)
{
    runUntil(nowUs);
    for (const char byte : bytes)
        m_incoming.push_back({m_nowUs, m_receiveLine.take(m_nowUs, m_options.lineRateBaud), byte});
    runUntil(m_nowUs);
    return takeDue(m_nowUs);
}

std::string SimulatedController::advanceUs(int64_t nowUs)
{
    runUntil(nowUs);
    return takeDue(m_nowUs);
}

std::optional<int64_t> SimulatedController::nextDueUs() const
{
    std::optional<int64_t> due;
    const auto earliest = [&due](int64_t atUs) {
        due = std::min(due.value_or(atUs), atUs);
    };
    if (!m_outbox.empty())
        earliest(m_outbox.front().visibleUs);
    if (!m_incoming.empty())
        earliest(m_incoming.front().arrivesUs);
    if (executing())
        earliest(m_memory.front().endUs);
    return due;
}

void SimulatedController::takeByte(const Incoming &incoming)
{
    if (m_pendingFrame.empty() && m_frameCutChars == 0)
        m_frameStartUs = incoming.handedUs;
    if (isTerminator(incoming.byte)) {
        const std::string frame = m_pendingFrame + incoming.byte;
        m_pendingFrame.clear();
        handleFrame(frame, incoming.arrivesUs);
        m_frameCutChars = 0;
    } else if (m_pendingFrame.size() < kSimMaxFrameChars) {
        m_pendingFrame += incoming.byte;
    } else {
        ++m_frameCutChars;
    }
}

int64_t SimulatedController::WireLine::take(int64_t atUs, int baud, std::size_t count)
{
    if (baud <= 0)
        return atUs;
    // A new run of bytes starts when the line is idle or its rate changed; within a run each
    // byte's end is computed from the run's start, so that no rounding adds up.
    if (baud != m_baud || endUs() <= atUs) {
        m_epochUs = m_baud > 0 ? std::max(atUs, endUs()) : atUs;
        m_bytes = 0;
        m_baud = baud;
    }
    m_bytes += static_cast<int64_t>(count);
    return endUs();
}

int64_t SimulatedController::WireLine::endUs() const
{
    if (m_baud <= 0)
        return m_epochUs;
    return m_epochUs + m_bytes * kBitsPerByte * kMicrosecondsPerSecond / m_baud;
}

void SimulatedController::apply(const FaultSwitch &faultSwitch, int64_t nowMs)
{
    runUntil(nowMs * kMicrosecondsPerMillisecond);
    using Kind = FaultSwitch::Kind;
    switch (faultSwitch.kind) {
    case Kind::Silent:
        m_silentUntilUs = m_nowUs + faultSwitch.value * kMicrosecondsPerMillisecond;
        break;
    case Kind::Garble:
        m_garbleNext = true;
        break;
    case Kind::Drop:
        break;
    case Kind::Refuse:
        m_refuseMoves = faultSwitch.value != 0;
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
        m_options.lineRateBaud = faultSwitch.value;
        break;
    case Kind::Rewind:
        m_replayed.clear();
        break;
    }
}

bool SimulatedController::executing() const
{
    return !m_memory.empty() && !m_paused && !m_stuck;
}

int64_t SimulatedController::movePeriodUs() const
{
    return kMicrosecondsPerSecond / m_options.vectorsPerSecond;
}

void SimulatedController::runUntil(int64_t nowUs)
{
    nowUs = std::max(nowUs, m_nowUs);
    for (;;) {
        // What happens first: a move ends (first, at the same moment) or a byte arrives.
        const bool moveDue = executing() && m_memory.front().endUs <= nowUs;
        const bool byteDue = !m_incoming.empty() && m_incoming.front().arrivesUs <= nowUs;
        if (byteDue && (!moveDue || m_incoming.front().arrivesUs < m_memory.front().endUs)) {
            const Incoming incoming = m_incoming.front();
            m_incoming.pop_front();
            m_nowUs = std::max(m_nowUs, incoming.arrivesUs);
            takeByte(incoming);
            continue;
        }
        if (!moveDue)
            break;
        const Move done = m_memory.front();
        m_memory.pop_front();
        for (std::size_t axis = 0; axis < kAxisCount; ++axis) {
            if (!done.moves[axis])
                continue;
            m_position[axis]
                = done.absolute[axis] ? done.value[axis] : m_position[axis] + done.value[axis];
        }
        // The next entry starts where this one ended, however late we look.
        m_nowUs = std::max(m_nowUs, done.endUs);
        if (!m_memory.empty())
            m_memory.front().endUs = done.endUs + m_memory.front().remainingUs;
        else if (const std::string report = emptyReport(); !report.empty())
            send(report, done.endUs);
    }
    m_nowUs = nowUs;
}

std::string SimulatedController::takeDue(int64_t nowUs)
{
    std::string due;
    while (!m_outbox.empty() && m_outbox.front().visibleUs <= nowUs) {
        const Outgoing &sent = m_outbox.front();
        due += sent.byte;
        m_replySent += sent.byte;
        if (sent.endsReply) {
            --m_repliesHeld;
            if (m_sentLog)
                m_sentLog(m_replySent);
            m_replySent.clear();
        }
        m_outbox.pop_front();
    }
    return due;
}

void SimulatedController::handleFrame(std::string_view frame, int64_t nowUs)
{
    std::string outcome;
    bool dropped = false;
    if (m_frameCutChars > 0) {
        outcome = "refused: longer than " + std::to_string(kSimMaxFrameChars) + " characters";
        dropped = !send(refused(), nowUs);
    } else if (m_options.replay) {
        if (replay(std::string(frame), nowUs, dropped))
            outcome = "replayed";
        else
            outcome = "not in the replay log, no answer";
    } else {
        std::string reply = answer(frame.substr(0, frame.size() - 1), nowUs, outcome);
        dropped = !send(std::move(reply), nowUs);
    }
    if (dropped) {
        outcome += "; reply dropped, " + std::to_string(m_repliesHeld) + " held back already ("
                   + std::to_string(m_repliesDropped) + " dropped so far)";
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
    const int64_t wireUs = m_options.lineRateBaud > 0
                               ? int64_t(recorded.reply.size()) * kBitsPerByte
                                     * kMicrosecondsPerSecond / m_options.lineRateBaud
                               : 0;
    const int64_t startUs
        = std::max(nowUs, m_frameStartUs + recorded.waitMs * kMicrosecondsPerMillisecond - wireUs);
    dropped = !transmit(recorded.reply, startUs);
    return true;
}

std::string
SimulatedController::answer(std::string_view command, int64_t nowUs, std::string &outcome)
{
    const std::optional<ReadFrame> read = readFrame(command);
    if (!read) {
        outcome = "refused: unknown or malformed";
        return refused();
    }
    switch (read->form) {
    case FrameForm::StatusQuery:
    case FrameForm::VersionQuery:
    case FrameForm::PositionQuery:
        return query(*read, outcome);
    case FrameForm::Pause:
    case FrameForm::Resume:
    case FrameForm::Halt:
    case FrameForm::Stop:
    case FrameForm::Reset:
    case FrameForm::ReferenceRun:
    case FrameForm::Vector:
        return motion(*read, nowUs, outcome);
    default:
        return parameter(*read, outcome);
    }
}

std::string SimulatedController::query(const ReadFrame &read, std::string &outcome) const
{
    if (read.form == FrameForm::StatusQuery) {
        outcome = "status";
        return "@X" + statusText();
    }
    if (read.form == FrameForm::VersionQuery) {
        outcome = "version";
        return "@V," + std::string(kSimVersion);
    }
    outcome = "position";
    return "@L" + std::string(1, kFrameAxisLetters[read.axis])
           + std::to_string(m_position[read.axis]);
}

std::string SimulatedController::statusText() const
{
    std::string status;
    for (std::size_t axis = 0; axis < kAxisCount; ++axis)
        status += executing() && m_memory.front().moves[axis] ? '1' : '0';
    status += m_paused ? '1' : '0';
    const int inUse = memoryInUse();
    constexpr int kDecimal = 10;
    status += static_cast<char>('0' + inUse / kDecimal);
    status += static_cast<char>('0' + inUse % kDecimal);
    return status;
}

std::string SimulatedController::motion(const ReadFrame &read, int64_t nowUs, std::string &outcome)
{
    if (read.form == FrameForm::Vector || read.form == FrameForm::ReferenceRun) {
        if (!read.wellFormed)
            return store(std::nullopt, nowUs, outcome);
        // A reference run is an absolute move of its axes to 0.
        Move move;
        move.moves = read.moves;
        move.absolute = read.absolute;
        move.value = read.moveValues;
        return store(move, nowUs, outcome);
    }

    if (read.form == FrameForm::Pause) {
        if (!m_paused && executing())
            m_memory.front().remainingUs = std::max<int64_t>(m_memory.front().endUs - nowUs, 0);
        m_paused = true;
        outcome = "paused";
        return acknowledged();
    }
    if (read.form == FrameForm::Resume) {
        const bool wasPaused = m_paused;
        m_paused = false;
        if (wasPaused)
            startHead(nowUs);
        outcome = wasPaused ? "resumed" : "not paused";
        return acknowledged();
    }

    if (m_stuck) {
        outcome = "memory stuck full, left as it is";
        return acknowledged();
    }
    if (read.form == FrameForm::Halt) {
        // The move under way is finished; the entries behind it are dropped.
        if (!m_memory.empty())
            m_memory.erase(m_memory.begin() + 1, m_memory.end());
        outcome = "halt after the current move";
    } else if (read.form == FrameForm::Stop) {
        m_memory.clear();
        m_paused = false;
        outcome = "stopped, memory emptied";
    } else {
        m_memory.clear();
        m_paused = false;
        m_position = {};
        powerOnParameters();
        outcome = "reset";
    }
    return acknowledged(emptyReport());
}

std::string
SimulatedController::store(std::optional<Move> move, int64_t nowUs, std::string &outcome)
{
    if (!move) {
        outcome = "refused: malformed move";
        return refused();
    }
    if (m_refuseMoves) {
        outcome = "refused: moves are refused (switched)";
        return refused();
    }
    const auto entries = [this] {
        return std::to_string(m_memory.size()) + " of " + std::to_string(m_options.memoryEntries);
    };
    if (memoryInUse() >= m_options.memoryEntries) {
        // Reported full now, so 0x02 is owed once it has run empty: also for a memory made
        // smaller than what it held, which no acknowledgment reported full before.
        m_fullReported = true;
        outcome = "refused: memory full";
        return refused(std::string_view(&kMemoryFullByte, 1));
    }
    move->remainingUs = movePeriodUs();
    m_memory.push_back(*move);
    if (m_memory.size() == 1)
        startHead(nowUs);
    if (memoryInUse() < m_options.memoryEntries) {
        outcome = "move stored, " + entries() + " entries in use";
        return acknowledged();
    }
    m_fullReported = true;
    m_stuck = m_options.stuckFull;
    outcome = "move stored, memory full (" + entries() + ")";
    if (m_stuck)
        outcome += ", stuck";
    return acknowledged(std::string_view(&kMemoryFullByte, 1));
}

void SimulatedController::startHead(int64_t nowUs)
{
    if (executing())
        m_memory.front().endUs = nowUs + m_memory.front().remainingUs;
}

std::string SimulatedController::emptyReport()
{
    if (!m_memory.empty() || !m_fullReported)
        return {};
    m_fullReported = false;
    return std::string(1, kMemoryEmptyByte);
}

std::string SimulatedController::parameter(const ReadFrame &read, std::string &outcome)
{
    if (!read.parameter) {
        outcome = "refused: unknown or malformed";
        return refused();
    }
    const std::span<const int32_t> values = std::span(read.numbers).first(read.count);
    std::ranges::copy(values, m_parameters[lineOf(*read.parameter)].begin());
    outcome = std::string(read.parameter->meaning) + " = " + joined(values);
    return acknowledged();
}

std::optional<ParameterValues> SimulatedController::storedParameter(std::string_view kind) const
{
    const auto line = std::ranges::find(kParameterFrames, kind, &ParameterFrame::kind);
    if (line == kParameterFrames.end())
        return std::nullopt;
    return m_parameters[lineOf(*line)];
}

ControllerParameters SimulatedController::parameters() const
{
    // Every kind named here is a line of kParameterFrames.
    const auto stored = [this](std::string_view kind) {
        return *storedParameter(kind);
    };
    const auto first = [&stored](std::string_view kind) {
        return stored(kind)[0];
    };
    ControllerParameters named;
    named.startSpeed = first("#S");
    named.endSpeed = {first("#E1"), first("#E2")};
    named.brakeAngle = {stored("#E1")[1], stored("#E2")[1]};
    named.rampLength = first("#R");
    named.referenceOffset = {first("#OX"), first("#OY"), first("#OZ")};
    named.referenceDirection = {stored("#DX"), stored("#DY"), stored("#DZ")};
    named.signal = first("A");
    named.waitTime = first("W");
    named.zAxisMode = first("Z");
    named.stepMode = first("F");
    named.driveSignal = first("T");
    return named;
}

void SimulatedController::powerOnParameters()
{
    std::ranges::transform(kParameterFrames, m_parameters.begin(), &ParameterFrame::powerOn);
}

bool SimulatedController::send(std::string bytes, int64_t atUs)
{
    if (m_options.silent || atUs < m_silentUntilUs)
        return true;
    if (m_garbleNext) {
        m_garbleNext = false;
        bytes = garbageRun();
    }
    if (!m_options.withoutCr)
        bytes += kCarriageReturn;
    if (m_options.garbage) {
        ++m_answersSent;
        if (m_answersSent % kGarbageReplacesEvery == 0)
            bytes = garbageRun();
        else
            bytes = garbageRun() + bytes;
    }
    return transmit(bytes, atUs + int64_t{m_options.answerDelayMs} * kMicrosecondsPerMillisecond);
}

bool SimulatedController::transmit(const std::string &bytes, int64_t atUs)
{
    if (bytes.empty())
        return true;
    if (m_repliesHeld >= kSimMaxHeldReplies) {
        ++m_repliesDropped;
        return false;
    }
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        const int64_t visibleUs = m_sendLine.take(atUs, m_options.lineRateBaud);
        m_outbox.push_back({visibleUs, bytes[i], i + 1 == bytes.size()});
    }
    ++m_repliesHeld;
    return true;
}

std::string SimulatedController::garbageRun()
{
    // Never CR, 0x02 or 0x03: garbage ends no reply and fakes no memory state.
    const auto allowed = [](int byte) {
        return byte != kCarriageReturn && byte != kMemoryEmptyByte && byte != kMemoryFullByte;
    };
    std::uniform_int_distribution<int> length(kGarbageMinBytes, kGarbageMaxBytes);
    std::uniform_int_distribution<int> anyByte(0, kLastByte);
    std::uniform_int_distribution<int> highByte(kFirstHighByte, kLastByte);

    std::string run(static_cast<std::size_t>(length(m_random)), '\0');
    for (char &byte : run) {
        int value = anyByte(m_random);
        while (!allowed(value))
            value = anyByte(m_random);
        byte = static_cast<char>(value);
    }
    // Always a zero byte and a byte from 0x80 up, in different places.
    std::uniform_int_distribution<std::size_t> place(0, run.size() - 1);
    const std::size_t zeroAt = place(m_random);
    std::size_t highAt = place(m_random);
    if (highAt == zeroAt)
        highAt = (zeroAt + 1) % run.size();
    run[zeroAt] = '\0';
    run[highAt] = static_cast<char>(highByte(m_random));
    return run;
}

} // namespace drova
