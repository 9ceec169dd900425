// SPDX-License-Identifier: GPL-3.0-or-later
// The command table: one row per controller command, with its button, inputs, stored fields, frames
// and reply.
#include "command_table.h"

#include "frame_reader.h"

#include <algorithm>
#include <limits>

namespace drova {

namespace {

// Plain numbers may take any 32-bit value, so a script's number is held to exactly what the
// window's edit can read, with no tighter bound.
constexpr int32_t kLowestNumber = std::numeric_limits<int32_t>::min();
constexpr int32_t kHighestNumber = std::numeric_limits<int32_t>::max();
// The window's vector edits take at most 7 characters, a minus sign included.
constexpr int32_t kLowestVectorValue = -999999;
// Both bounds fill the edit's 7 characters: -999999 is a minus sign and six digits, and 9999999 is
// seven digits.
constexpr int32_t kHighestVectorValue = 9999999;
constexpr std::string_view kVectorNote = "at most 7 characters, as the window's edit takes";

// Sets only the fields that every input type shares. The range, unit, items and note stay at their
// defaults until number(), vectorValue() or choice() fills them in.
constexpr CommandInput input(InputType type,
                             std::string_view name,
                             std::string_view control,
                             int32_t ConsoleState::*stored = nullptr)
{
    CommandInput made;
    made.type = type;
    made.name = name;
    made.control = control;
    made.stored = stored;
    return made;
}

// Gives the input the full int32_t range. The unit is empty unless the caller names one, such as
// "Hz" or "ms".
constexpr CommandInput number(std::string_view name,
                              std::string_view control,
                              int32_t ConsoleState::*stored,
                              std::string_view unit = {})
{
    CommandInput number = input(InputType::Number, name, control, stored);
    number.low = kLowestNumber;
    number.high = kHighestNumber;
    number.unit = unit;
    return number;
}

// Builds a number first and then narrows its range to the edit's 7 characters. The note is kept so
// a script's error can say why a value such as 12345678 is refused.
constexpr CommandInput
vectorValue(std::string_view name, std::string_view control, int32_t ConsoleState::*stored)
{
    CommandInput value = number(name, control, stored);
    value.low = kLowestVectorValue;
    value.high = kHighestVectorValue;
    value.note = kVectorNote;
    return value;
}

// The value of an item is firstValue plus its index. readInputs() adds firstValue to the radio
// group's index, so "plotter" at index 1 with firstValue 1 becomes 2, which matches the help's
// "(or 1, 2)".
constexpr CommandInput choice(std::string_view name,
                              std::string_view label,
                              std::string_view control,
                              int32_t ConsoleState::*stored,
                              std::span<const std::string_view> items,
                              int32_t firstValue = 0)
{
    CommandInput choice = input(InputType::Choice, name, control, stored);
    choice.label = label;
    choice.items = items;
    choice.firstValue = firstValue;
    return choice;
}

// Flags are never stored in the console state. They only choose what the row's compose function
// sends, and startValue() starts each one as set.
constexpr CommandInput flag(std::string_view name, std::string_view control)
{
    return input(InputType::Flag, name, control);
}

// The order of each list fixes the items' values: index 0 is the choice's firstValue. For example,
// "absolute" is 1 in kVectorModeItems.
constexpr std::array<std::string_view, 3> kAxisItems{"X", "Y", "Z"};
constexpr std::array<std::string_view, 2> kDirectionItems{"negative", "positive"};
constexpr std::array<std::string_view, 2> kSignalItems{"off", "on"};
constexpr std::array<std::string_view, 2> kZAxisItems{"3-axis", "plotter"};
constexpr std::array<std::string_view, 2> kStepItems{"half", "full"};
constexpr std::array<std::string_view, 2> kDriveItems{"pbl", "clock-direction"};
constexpr std::array<std::string_view, 2> kVectorModeItems{"relative", "absolute"};
// RadioGroup3 lists the z-axis modes from 1 on.
constexpr int32_t kFirstZAxisMode = 1;

// The axis is not stored (nullptr), so a position query leaves the console state as it is.
constexpr std::array kPositionInputs{
    choice("axis", "the axis", "RadioGroup7", nullptr, kAxisItems),
};
constexpr std::array kStartSpeedInputs{
    number("hz", "Edit1", &ConsoleState::startSpeed, "Hz"),
};
// EndSpeed and BrakeAngle share these inputs and endSpeed(), which is why both buttons send the
// same frames. endSpeed() reads them in this order: hz, brakeAngle, vectorRun, referenceRun.
constexpr std::array kEndSpeedInputs{
    number("hz", "Edit2", &ConsoleState::endSpeed, "Hz"),
    number("brakeAngle", "Edit3", &ConsoleState::brakeAngle),
    flag("vectorRun", "CheckBox10"),
    flag("referenceRun", "CheckBox11"),
};
constexpr std::array kRampInputs{
    number("ms", "Edit4", &ConsoleState::rampLength, "ms"),
};
constexpr std::array kOffsetInputs{
    number("steps", "Edit5", &ConsoleState::referenceOffset),
};
constexpr std::array kDirectionInputs{
    choice("direction",
           "the direction",
           "RadioGroup1",
           &ConsoleState::referenceDirection,
           kDirectionItems),
};
constexpr std::array kSignalInputs{
    choice("on", "the state", "RadioGroup2", &ConsoleState::signalState, kSignalItems),
};
constexpr std::array kWaitInputs{
    number("ms", "Edit9", &ConsoleState::waitTime, "ms"),
};
constexpr std::array kZAxisInputs{
    choice(
        "mode", "the mode", "RadioGroup3", &ConsoleState::zAxisMode, kZAxisItems, kFirstZAxisMode),
};
constexpr std::array kStepInputs{
    choice("mode", "the mode", "RadioGroup4", &ConsoleState::stepMode, kStepItems),
};
constexpr std::array kDriveInputs{
    choice("kind", "the kind", "RadioGroup5", &ConsoleState::driveSignal, kDriveItems),
};
constexpr std::array kReferenceRunInputs{
    flag("x", "CheckBox1"),
    flag("y", "CheckBox2"),
    flag("z", "CheckBox3"),
};
// Marks the choice optional. A script that leaves it out gets the first item, "relative", whose
// value is 0.
constexpr CommandInput vectorMode()
{
    CommandInput mode
        = choice("mode", "the mode", "RadioGroup6", &ConsoleState::vectorMode, kVectorModeItems);
    mode.optional = true;
    return mode;
}
// Four inputs fill CommandValues::kMaxInputs, the most that any row of the table has.
constexpr std::array kVectorInputs{
    vectorValue("x", "Edit13", &ConsoleState::vectorX),
    vectorValue("y", "Edit14", &ConsoleState::vectorY),
    vectorValue("z", "Edit15", &ConsoleState::vectorZ),
    vectorMode(),
};
// No row of the table uses these. They are handed out only through continuousAxesInputs(), for the
// continuous mode's vectors.
constexpr std::array kContinuousAxesInputs{
    flag("x", "CheckBox7"),
    flag("y", "CheckBox8"),
    flag("z", "CheckBox9"),
};

// The index of "absolute" in kVectorModeItems, whose firstValue is 0.
constexpr int kAbsoluteVectorMode = 1;

// Any nonzero value counts as set, so a script's 2 works like 1.
bool isSet(int32_t flagValue)
{
    return flagValue != 0;
}

std::vector<Command> positionQuery(const CommandValues &values, const ConsoleState &)
{
    // Without a chosen axis there is nothing to ask.
    const int32_t axis = values[0];
    // readInputs() gives -1 when no radio item is selected. That value and any index beyond
    // kAxisLetters make the row send no frame.
    if (axis < 0 || axis >= static_cast<int32_t>(kAxisLetters.size()))
        return {};
    return {positionQueryCommand(kAxisLetters[static_cast<std::size_t>(axis)])};
}

std::vector<Command> endSpeed(const CommandValues &values, const ConsoleState &)
{
    // The two flags are passed through isSet(), so values[2] and values[3] become the vector-run
    // and reference-run choices.
    return endSpeedCommands(values[0], values[1], isSet(values[2]), isSet(values[3]));
}

std::vector<Command> referenceOffsets(const CommandValues &values, const ConsoleState &)
{
    std::vector<Command> commands;
    // Sends one frame per letter of kAxisLetters, each with the same offset. An offset of 500 goes
    // to every axis.
    for (const char axis : kAxisLetters)
        commands.push_back(referenceOffsetCommand(axis, values[0]));
    return commands;
}

std::vector<Command> referenceDirections(const CommandValues &values, const ConsoleState &state)
{
    std::vector<Command> commands;
    // The direction constant comes from the console state, not from an input, so every axis gets
    // the same chosen direction combined with that constant.
    for (const char axis : kAxisLetters)
        commands.push_back(referenceDirectionCommand(axis, values[0], state.directionConstant));
    return commands;
}

std::vector<Command> referenceRun(const CommandValues &values, const ConsoleState &)
{
    // referenceRunCommand() may give no command. The row then sends nothing, the "none" case that
    // CommandRow::compose allows.
    const auto command = referenceRunCommand(isSet(values[0]), isSet(values[1]), isSet(values[2]));
    return command ? std::vector<Command>{*command} : std::vector<Command>{};
}

std::vector<Command> vector(const CommandValues &values, const ConsoleState &)
{
    // Only the value 1 selects absolute. Any other value, including the 0 of an omitted mode,
    // makes the vector relative.
    const VectorMode mode
        = values[3] == kAbsoluteVectorMode ? VectorMode::Absolute : VectorMode::Relative;
    return {vectorCommand(values[0], values[1], values[2], mode)};
}

// A command of one frame whose only input is the number it carries, or none.
template<Command (*compose)(int32_t)>
std::vector<Command> withValue(const CommandValues &values, const ConsoleState &)
{
    // Takes the row's first value, or 0 when the row has no inputs, because CommandValues
    // zero-initialises its array.
    return {compose(values[0])};
}

// A parameter of one number that its frame sets alone, composed from the frame's line.
template<FrameForm form>
std::vector<Command> parameter(const CommandValues &values, const ConsoleState &)
{
    // The check runs at compile time, so a frame form with more or fewer numbers than one fails to
    // build instead of dropping values.
    static_assert(parameterFrame(form)->numbers == 1, "one number");
    return {parameterCommand(parameterPrefix<form>(), values[0])};
}

// Ignores both the values and the state. The row's frame is always the same.
template<Command (*compose)()>
std::vector<Command> fixed(const CommandValues &, const ConsoleState &)
{
    return {compose()};
}

// Builds a query row. flagsArgument stays empty, and replyLetter, display and expected are filled
// in. Rows built as plain CommandRow keep replyLetter '\0', so isQuery() is false for them and
// they wait for an acknowledgment.
constexpr CommandRow query(CommandId id,
                           std::string_view button,
                           std::string_view function,
                           std::string_view help,
                           char replyLetter,
                           Caption display,
                           ExpectedReply expected,
                           std::span<const CommandInput> inputs,
                           std::vector<Command> (*compose)(const CommandValues &,
                                                           const ConsoleState &))
{
    return {id, button, function, help, {}, inputs, compose, replyLetter, display, expected};
}

// Rows are looked up by id through commandRow(), not by position. The order here is the order
// commandTable() hands to its callers.
constexpr std::array kTable{
    query(CommandId::VersionQuery,
          "Button4",
          "version",
          "@V: the version query; text is what Panel2 shows",
          kVersionReplyLetter,
          Caption::VersionAnswer,
          ExpectedReply::Version,
          {},
          fixed<versionQueryCommand>),
    query(CommandId::StatusQuery,
          "Button1",
          "status",
          "@X: the status query; text is what Panel1 shows",
          kStatusReplyLetter,
          Caption::StatusAnswer,
          ExpectedReply::Status,
          {},
          fixed<statusQueryCommand>),
    query(CommandId::PositionQuery,
          "Button12",
          "position",
          "@LX, @LY, @LZ: the position query, axis \"X\", \"Y\" or \"Z\"; text is what Panel3 "
          "shows",
          kPositionReplyLetter,
          Caption::PositionAnswer,
          ExpectedReply::Position,
          kPositionInputs,
          positionQuery),
    CommandRow{CommandId::StartSpeed,
               "Button8",
               "startSpeed",
               "#S: start speed",
               {},
               kStartSpeedInputs,
               parameter<FrameForm::StartSpeed>},
    CommandRow{CommandId::EndSpeed,
               "Button6",
               "endSpeed",
               "#E1, and #E2,: end speed and brake angle, for the runs chosen (both by default)",
               "runs",
               kEndSpeedInputs,
               endSpeed},
    CommandRow{CommandId::BrakeAngle,
               "Button19",
               "brakeAngle",
               "the brake angle button: sends what endSpeed sends",
               "runs",
               kEndSpeedInputs,
               endSpeed},
    CommandRow{CommandId::RampLength,
               "Button7",
               "rampLength",
               "#R: ramp length",
               {},
               kRampInputs,
               parameter<FrameForm::RampLength>},
    CommandRow{CommandId::ReferenceOffset,
               "Button9",
               "referenceOffset",
               "#OX, #OY, #OZ: the reference offset of every axis",
               {},
               kOffsetInputs,
               referenceOffsets},
    CommandRow{CommandId::ReferenceDirection,
               "Button10",
               "referenceDirection",
               "#DX, #DY, #DZ: \"negative\" or \"positive\" (or 0, 1)",
               {},
               kDirectionInputs,
               referenceDirections},
    CommandRow{CommandId::Signal,
               "Button16",
               "signal",
               "A: the signal output, true or false (or 0, 1)",
               {},
               kSignalInputs,
               withValue<signalCommand>},
    CommandRow{CommandId::WaitTime,
               "Button17",
               "waitTime",
               "W: wait time",
               {},
               kWaitInputs,
               parameter<FrameForm::WaitTime>},
    CommandRow{CommandId::ZAxisMode,
               "Button13",
               "zAxisMode",
               "Z: \"3-axis\" or \"plotter\" (or 1, 2)",
               {},
               kZAxisInputs,
               parameter<FrameForm::ZAxisMode>},
    CommandRow{CommandId::StepMode,
               "Button15",
               "stepMode",
               "F: \"half\" or \"full\" (or 0, 1)",
               {},
               kStepInputs,
               parameter<FrameForm::StepMode>},
    CommandRow{CommandId::DriveSignal,
               "Button18",
               "driveSignal",
               "T: \"pbl\" or \"clock-direction\" (or 0, 1)",
               {},
               kDriveInputs,
               parameter<FrameForm::DriveSignal>},
    CommandRow{CommandId::ReferenceRun,
               "Button11",
               "referenceRun",
               "$H: reference run of the axes chosen (all by default)",
               "axes",
               kReferenceRunInputs,
               referenceRun},
    CommandRow{CommandId::Vector,
               "Button14",
               "vector",
               "L1: one vector move, mode \"relative\" (default) or \"absolute\"; at most 7 "
               "characters a value",
               {},
               kVectorInputs,
               vector},
    CommandRow{CommandId::Halt, "Button2", "halt", "@B: halt the axes", {}, {}, fixed<haltCommand>},
    CommandRow{CommandId::Stop,
               "Button3",
               "stop",
               "@S: stop the axes at once",
               {},
               {},
               fixed<stopCommand>},
    CommandRow{CommandId::Reset, "Button5", "reset", "@R: reset", {}, {}, fixed<resetCommand>},
    CommandRow{
        CommandId::Pause, "Button22", "pause", "@A: pause the move", {}, {}, fixed<pauseCommand>},
    CommandRow{
        CommandId::Resume, "Button21", "resume", "@C: end the pause", {}, {}, fixed<resumeCommand>},
};

} // namespace

std::span<const CommandRow> commandTable()
{
    return kTable;
}

const CommandRow &commandRow(CommandId id)
{
    // A linear search that projects each row onto its id and returns the first match.
    return *std::ranges::find(kTable, id, &CommandRow::id);
}

std::span<const CommandInput> continuousAxesInputs()
{
    return kContinuousAxesInputs;
}

// Every number input in the table has a stored field, and that field is read here. A choice starts
// at its first item's value, and a flag starts as set.
int32_t startValue(const CommandInput &input, const ConsoleState &state)
{
    switch (input.type) {
    case InputType::Number:
        return state.*input.stored;
    case InputType::Choice:
        return input.firstValue;
    case InputType::Flag:
        return 1;
    }
    // Reached only by an InputType value outside the three listed above.
    return 0;
}

CommandValues startValues(std::span<const CommandInput> inputs, const ConsoleState &state)
{
    // Slots past the row's inputs stay 0 because of the array's value initialisation.
    CommandValues values;
    for (std::size_t i = 0; i < inputs.size(); ++i)
        values[i] = startValue(inputs[i], state);
    return values;
}

CommandValues readInputs(std::span<const CommandInput> inputs, const InputControls &controls)
{
    CommandValues values;
    for (std::size_t i = 0; i < inputs.size(); ++i) {
        const CommandInput &input = inputs[i];
        switch (input.type) {
        case InputType::Number:
            // numberFromEditText() turns the edit's free text into the value. Range checks belong
            // to scripts only, not to the window.
            values[i] = numberFromEditText(controls.editText(input.control));
            break;
        case InputType::Choice:
            // With nothing selected, the -1 index becomes firstValue - 1. That is 0 for the z-axis
            // mode and -1 for the other choices.
            values[i] = controls.itemIndex(input.control) + input.firstValue;
            break;
        case InputType::Flag:
            values[i] = controls.isChecked(input.control) ? 1 : 0;
            break;
        }
    }
    return values;
}

} // namespace drova
