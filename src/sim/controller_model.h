// SPDX-License-Identifier: GPL-3.0-or-later
// The simulated controller itself: its command memory, the moves it executes, its parameters, and
// the answer to each frame.
#pragma once

#include "frame_reader.h"
#include "simulator_faults.h"
#include "simulator_options.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <string_view>

namespace drova {

// The simulator's acknowledgments. A memory byte (0x03, 0x02) goes right before the CR.
inline constexpr std::string_view kSimAcknowledgment = "OK";
inline constexpr std::string_view kSimRefusal = "ERR";
inline constexpr std::string_view kSimVersion = "SIM-1.0";

enum class Axis { X, Y, Z };
inline constexpr std::size_t kAxisCount = 3;

// What the parameter frames stored, one set of numbers per line of kParameterFrames.
using ParameterValues = std::array<int32_t, kMostFrameNumbers>;

// The parameters that the console's window sets, by name, as ControllerModel::parameters()
// reads them from its store, every field.
struct ControllerParameters
{
    // Index 0: "#E1," (vector moves); index 1: "#E2," (reference runs).
    static constexpr std::size_t kEndSpeedSets = 2;

    int32_t startSpeed;
    std::array<int32_t, kEndSpeedSets> endSpeed;
    std::array<int32_t, kEndSpeedSets> brakeAngle;
    int32_t rampLength;
    std::array<int32_t, kAxisCount> referenceOffset;
    std::array<ParameterValues, kAxisCount> referenceDirection;
    int32_t signal;
    int32_t waitTime;
    int32_t zAxisMode;
    int32_t stepMode;
    int32_t driveSignal;
};

// The controller itself: its command memory and the moves it executes, the positions, the
// parameters, and the answer to each frame. Times are microseconds; the memory size and the
// rate are read from `options` when they matter, moves are refused while `faults` says so.
class ControllerModel
{
public:
    ControllerModel(const SimulatorOptions &options, const SimulatorFaults &faults);

    // The answer to a frame without its terminator, without CR; `outcome` says what happened,
    // for the log.
    std::string answer(std::string_view command, int64_t nowUs, std::string &outcome);
    // The answer to a frame that is not taken at all.
    static std::string refusal();

    // When the move under way ends; nullopt while none is executing.
    std::optional<int64_t> moveEndUs() const;
    // Ends the move under way, at moveEndUs(), and starts the next. Returns the memory-empty
    // report that is due then, or nothing.
    std::string finishMove();

    // What the parameter frame of this kind ("#R", "#DX") stored last, or the power-on value;
    // nullopt for a kind that is no parameter.
    std::optional<ParameterValues> storedParameter(std::string_view kind) const;
    ControllerParameters parameters() const;
    int64_t position(Axis axis) const { return m_position[static_cast<std::size_t>(axis)]; }
    int memoryInUse() const { return static_cast<int>(m_memory.size()); }
    bool isPaused() const { return m_paused; }

private:
    // One entry of the command memory: a vector, or a reference run (absolute zeros).
    struct Move
    {
        std::array<bool, kAxisCount> moves{};
        std::array<bool, kAxisCount> absolute{};
        std::array<int64_t, kAxisCount> value{};
        // Set once the move is under way and not paused.
        int64_t endUs = 0;
        // While paused: what was left of the move.
        int64_t remainingUs = 0;
    };

    std::string query(const ReadFrame &read, std::string &outcome) const;
    std::string motion(const ReadFrame &read, int64_t nowUs, std::string &outcome);
    std::string parameter(const ReadFrame &read, std::string &outcome);
    std::string store(std::optional<Move> move, int64_t nowUs, std::string &outcome);
    std::string statusText() const;
    // The byte 0x02 when the memory that was reported full has run empty by now.
    std::string emptyReport();
    void startHead(int64_t nowUs);
    bool executing() const;
    int64_t movePeriodUs() const;
    void powerOnParameters();

    const SimulatorOptions &m_options;
    const SimulatorFaults &m_faults;
    std::array<ParameterValues, kParameterFrames.size()> m_parameters{};
    std::array<int64_t, kAxisCount> m_position{};
    std::deque<Move> m_memory;
    bool m_paused = false;
    bool m_fullReported = false;
    bool m_stuck = false;
};

} // namespace drova
