// SPDX-License-Identifier: GPL-3.0-or-later
// The simulated controller itself: its command memory, the moves it executes, its parameters, and
// the answer to each frame.
#include "controller_model.h"

#include "paced_line.h"
#include "protocol_bytes.h"

#include <algorithm>
#include <span>

namespace drova {

namespace {

// Joins the values with commas and no trailing comma, so {1, -2, 30} gives "1,-2,30" and an empty
// span gives an empty string.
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

// The memory byte, when given, goes straight after the acknowledgment text; the default empty view
// leaves the bare acknowledgment.
std::string acknowledged(std::string_view memoryByte = {})
{
    return std::string(kSimAcknowledgment) + std::string(memoryByte);
}

std::string refused(std::string_view memoryByte = {})
{
    return std::string(kSimRefusal) + std::string(memoryByte);
}

// The index comes from pointer distance, so `line` must be a reference into kParameterFrames
// itself, not a copy of one of its elements.
std::size_t lineOf(const ParameterFrame &line)
{
    return static_cast<std::size_t>(&line - kParameterFrames.data());
}

} // namespace

// Options and faults are kept as references, so they must outlive the model, and later changes to
// them are seen on the next frame; the parameter store starts at its power-on values.
ControllerModel::ControllerModel(const SimulatorOptions &options, const SimulatorFaults &faults)
    : m_options(options)
    , m_faults(faults)
{
    powerOnParameters();
}

std::string ControllerModel::refusal()
{
    return refused();
}

// Also nullopt while paused or stuck, since executing() excludes both.
std::optional<int64_t> ControllerModel::moveEndUs() const
{
    if (!executing())
        return std::nullopt;
    return m_memory.front().endUs;
}

// Requires a non-empty memory. An absolute move sets the axis and a relative one adds to it, e.g.
// position 100 with relative -30 gives 70; axes the move leaves out keep their position.
std::string ControllerModel::finishMove()
{
    const Move done = m_memory.front();
    m_memory.pop_front();
    for (std::size_t axis = 0; axis < kAxisCount; ++axis) {
        if (!done.moves[axis])
            continue;
        m_position[axis]
            = done.absolute[axis] ? done.value[axis] : m_position[axis] + done.value[axis];
    }
    // The next entry starts where this one ended, however late we look.
    if (!m_memory.empty()) {
        // Counting from done.endUs rather than from now keeps the schedule exact: done ended at
        // 1000 and the next has 500 left, so it ends at 1500 even if this runs at 1200.
        m_memory.front().endUs = done.endUs + m_memory.front().remainingUs;
        return {};
    }
    // The last entry has run out, so a pending memory-empty byte is due now.
    return emptyReport();
}

bool ControllerModel::executing() const
{
    // A head entry exists, and neither a pause nor a stuck memory holds it.
    return !m_memory.empty() && !m_paused && !m_stuck;
}

int64_t ControllerModel::movePeriodUs() const
{
    // Read on each call, so a rate switched while serving applies to moves stored afterwards;
    // integer division drops any remainder.
    return kSimMicrosecondsPerSecond / m_options.vectorsPerSecond;
}

// Forms not listed in the switch fall through to the parameter frames.
std::string ControllerModel::answer(std::string_view command, int64_t nowUs, std::string &outcome)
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

std::string ControllerModel::query(const ReadFrame &read, std::string &outcome) const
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
    // The reply is "@L", the axis letter, then the position in decimal.
    return "@L" + std::string(1, kFrameAxisLetters[read.axis])
           + std::to_string(m_position[read.axis]);
}

// Built from one digit per axis, '1' only when the executing head moves it, then the pause flag,
// then entries in use as two decimal digits; X alone running, not paused, 5 entries gives
// "100005".
std::string ControllerModel::statusText() const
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

std::string ControllerModel::motion(const ReadFrame &read, int64_t nowUs, std::string &outcome)
{
    // A malformed vector or reference run still goes through store(), which refuses it.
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

    // Only the first pause of a running head records what is left, so a second pause does not
    // overwrite it; past the end it is clamped, e.g. end 5000 at now 5200 leaves 0.
    if (read.form == FrameForm::Pause) {
        if (!m_paused && executing())
            m_memory.front().remainingUs = std::max<int64_t>(m_memory.front().endUs - nowUs, 0);
        m_paused = true;
        outcome = "paused";
        return acknowledged();
    }
    // Resume is acknowledged even when nothing was paused; only a real resume restarts the head's
    // clock from remainingUs.
    if (read.form == FrameForm::Resume) {
        const bool wasPaused = m_paused;
        m_paused = false;
        if (wasPaused)
            startHead(nowUs);
        outcome = wasPaused ? "resumed" : "not paused";
        return acknowledged();
    }

    // Halt, stop and reset are acknowledged without effect while stuck; pause and resume above
    // still act.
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
    // After a halt the head remains, so no empty byte follows; after stop or reset one follows if
    // the memory had been reported full.
    return acknowledged(emptyReport());
}

std::string ControllerModel::store(std::optional<Move> move, int64_t nowUs, std::string &outcome)
{
    if (!move) {
        outcome = "refused: malformed move";
        return refused();
    }
    if (m_faults.refusesMoves()) {
        outcome = "refused: moves are refused (switched)";
        return refused();
    }
    const auto entries = [this] {
        return std::to_string(m_memory.size()) + " of " + std::to_string(m_options.memoryEntries);
    };
    // The refusal carries the memory-full byte.
    if (memoryInUse() >= m_options.memoryEntries) {
        // Reported full now, so 0x02 is owed once it has run empty: also for a memory made
        // smaller than what it held, which no acknowledgment reported full before.
        m_fullReported = true;
        outcome = "refused: memory full";
        return refused(std::string_view(&kMemoryFullByte, 1));
    }
    // Each move gets one period, fixed at the rate in force when it is stored.
    move->remainingUs = movePeriodUs();
    m_memory.push_back(*move);
    // A first entry starts at once, unless paused or stuck; then its end stays unset until
    // startHead() runs on resume.
    if (m_memory.size() == 1)
        startHead(nowUs);
    // With 3 entries allowed, the first two stores are plain acknowledgments and the third carries
    // the memory-full byte.
    if (memoryInUse() < m_options.memoryEntries) {
        outcome = "move stored, " + entries() + " entries in use";
        return acknowledged();
    }
    m_fullReported = true;
    // Whether a full memory sticks is read from the options at the moment it fills.
    m_stuck = m_options.stuckFull;
    outcome = "move stored, memory full (" + entries() + ")";
    if (m_stuck)
        outcome += ", stuck";
    return acknowledged(std::string_view(&kMemoryFullByte, 1));
}

void ControllerModel::startHead(int64_t nowUs)
{
    // Does nothing while paused, stuck or empty, so endUs is set only for a head that can run.
    if (executing())
        m_memory.front().endUs = nowUs + m_memory.front().remainingUs;
}

std::string ControllerModel::emptyReport()
{
    // The byte is sent once per full report: the flag is cleared here, so a later empty memory
    // stays silent until it is reported full again.
    if (!m_memory.empty() || !m_fullReported)
        return {};
    m_fullReported = false;
    return std::string(1, kMemoryEmptyByte);
}

std::string ControllerModel::parameter(const ReadFrame &read, std::string &outcome)
{
    // Only a frame that matched a line of kParameterFrames is stored; anything else is refused.
    if (!read.parameter) {
        outcome = "refused: unknown or malformed";
        return refused();
    }
    // Only the numbers the frame carried are copied; the rest of the line keeps its earlier
    // values, so "#E1" with one number leaves its brake angle as it was.
    const std::span<const int32_t> values = std::span(read.numbers).first(read.count);
    std::ranges::copy(values, m_parameters[lineOf(*read.parameter)].begin());
    outcome = std::string(read.parameter->meaning) + " = " + joined(values);
    return acknowledged();
}

std::optional<ParameterValues> ControllerModel::storedParameter(std::string_view kind) const
{
    // Linear search of kParameterFrames by kind; the index found is the same one lineOf() gives.
    const auto line = std::ranges::find(kParameterFrames, kind, &ParameterFrame::kind);
    if (line == kParameterFrames.end())
        return std::nullopt;
    return m_parameters[lineOf(*line)];
}

ControllerParameters ControllerModel::parameters() const
{
    // Every kind named here is a line of kParameterFrames.
    const auto stored = [this](std::string_view kind) {
        return *storedParameter(kind);
    };
    // `first` takes element 0 of a line; the "#E1" and "#E2" lines give the end speed at index 0
    // and the brake angle at index 1, and the direction lines are kept whole.
    const auto first = [&stored](std::string_view kind) {
        return stored(kind)[0];
    };
    return {
        .startSpeed = first("#S"),
        .endSpeed = {first("#E1"), first("#E2")},
        .brakeAngle = {stored("#E1")[1], stored("#E2")[1]},
        .rampLength = first("#R"),
        .referenceOffset = {first("#OX"), first("#OY"), first("#OZ")},
        .referenceDirection = {stored("#DX"), stored("#DY"), stored("#DZ")},
        .signal = first("A"),
        .waitTime = first("W"),
        .zAxisMode = first("Z"),
        .stepMode = first("F"),
        .driveSignal = first("T"),
    };
}

void ControllerModel::powerOnParameters()
{
    // One entry per kParameterFrames line in the same order, so m_parameters is indexed just as
    // lineOf() counts.
    std::ranges::transform(kParameterFrames, m_parameters.begin(), &ParameterFrame::powerOn);
}

} // namespace drova
