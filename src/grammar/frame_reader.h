#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

namespace drova {

// The forms of frame that the controller takes, as the console composes them.
enum class FrameForm {
    StatusQuery,
    VersionQuery,
    PositionQuery,
    Pause,
    Resume,
    Halt,
    Stop,
    Reset,
    ReferenceRun,
    Vector,
    StartSpeed,
    VectorEndSpeed,
    ReferenceEndSpeed,
    RampLength,
    ReferenceOffset,
    ReferenceDirection,
    Signal,
    WaitTime,
    ZAxisMode,
    StepMode,
    DriveSignal,
};

inline constexpr std::size_t kFrameAxes = 3;
// The axes as the frames name them, upper case.
inline constexpr std::string_view kFrameAxisLetters = "XYZ";
inline constexpr std::size_t kMostFrameNumbers = 4;

// A frame read into its form and values.
struct ReadFrame
{
    FrameForm form = FrameForm::StatusQuery;
    // False for a move ("$H", "L1") whose axes or numbers the controller refuses.
    bool wellFormed = true;
    // The form as the statistics name it: "#S", "#E1", "#OX", "@L", "L1", "A", ...
    std::string_view kind;
    // The axis a position query, a reference offset or direction names, 0 for X.
    std::size_t axis = 0;
    // A parameter's numbers, `count` of them.
    std::array<int32_t, kMostFrameNumbers> numbers{};
    std::size_t count = 0;
    // A move: which axes move, which of them to an absolute target, and by how much.
    std::array<bool, kFrameAxes> moves{};
    std::array<bool, kFrameAxes> absolute{};
    std::array<int64_t, kFrameAxes> moveValues{};
};

// Reads a frame without its terminator as the controller does: either case of the axis letters
// of a move ("$H" any, "L1" lower for relative), the axes of "L1" in any order, the signal as
// at least two digits. Nullopt for what the controller does not take at all.
std::optional<ReadFrame> readFrame(std::string_view frame);

// The frame without the terminators at its end.
std::string_view withoutTerminators(std::string_view frame);

} // namespace drova
