// SPDX-License-Identifier: GPL-3.0-or-later
// The frame reader: a frame read back into its form and values as the controller takes it.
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

// A parameter the controller keeps: the frame that sets it is its prefix and then `numbers`
// decimals separated by ",".
struct ParameterFrame
{
    std::string_view prefix;
    std::size_t numbers;
    FrameForm form;
    // The form as the statistics name it.
    std::string_view kind;
    // What the numbers mean, as the simulator's log says.
    std::string_view meaning;
    // What the controller holds after power-on or a reset.
    std::array<int32_t, kMostFrameNumbers> powerOn{};
};

// Every parameter frame, one line each. A parameter of one number that the console sends alone
// is composed from its line (prefix, number, EOF); the simulator keeps and logs it by its line.
inline constexpr std::array kParameterFrames{
    ParameterFrame{"#S", 1, FrameForm::StartSpeed, "#S", "start speed (Hz)", {200}},
    ParameterFrame{"#E1,",
                   2,
                   FrameForm::VectorEndSpeed,
                   "#E1",
                   "end speed (Hz), brake angle (degrees) of vector moves",
                   {600, 0}},
    ParameterFrame{"#E2,",
                   2,
                   FrameForm::ReferenceEndSpeed,
                   "#E2",
                   "end speed (Hz), brake angle (degrees) of reference runs",
                   {600, 0}},
    ParameterFrame{"#R", 1, FrameForm::RampLength, "#R", "ramp length (ms)", {250}},
    ParameterFrame{"#OX,", 1, FrameForm::ReferenceOffset, "#OX", "reference offset X", {25}},
    ParameterFrame{"#OY,", 1, FrameForm::ReferenceOffset, "#OY", "reference offset Y", {25}},
    ParameterFrame{"#OZ,", 1, FrameForm::ReferenceOffset, "#OZ", "reference offset Z", {25}},
    ParameterFrame{
        "#DX,", 4, FrameForm::ReferenceDirection, "#DX", "reference direction X", {0, 2, 2, 2}},
    ParameterFrame{
        "#DY,", 4, FrameForm::ReferenceDirection, "#DY", "reference direction Y", {0, 2, 2, 2}},
    ParameterFrame{
        "#DZ,", 4, FrameForm::ReferenceDirection, "#DZ", "reference direction Z", {0, 2, 2, 2}},
    // Goes out as at least two digits and no sign.
    ParameterFrame{"A", 1, FrameForm::Signal, "A", "signal", {0}},
    ParameterFrame{"W", 1, FrameForm::WaitTime, "W", "wait time (ms)", {0}},
    ParameterFrame{"Z", 1, FrameForm::ZAxisMode, "Z", "z-axis mode", {1}},
    ParameterFrame{"F", 1, FrameForm::StepMode, "F", "step mode", {0}},
    ParameterFrame{"T", 1, FrameForm::DriveSignal, "T", "drive signal", {0}},
};

// The first line of a parameter form; nullptr for a form that is no parameter.
constexpr const ParameterFrame *parameterFrame(FrameForm form)
{
    for (const ParameterFrame &line : kParameterFrames) {
        if (line.form == form)
            return &line;
    }
    return nullptr;
}

// The prefix of a parameter form, checked when compiled.
template<FrameForm form>
constexpr std::string_view parameterPrefix()
{
    constexpr const ParameterFrame *line = parameterFrame(form);
    static_assert(line != nullptr, "the form is no parameter");
    return line->prefix;
}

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
    // A parameter's numbers, `count` of them, and its line of kParameterFrames.
    std::array<int32_t, kMostFrameNumbers> numbers{};
    std::size_t count = 0;
    const ParameterFrame *parameter = nullptr;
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
