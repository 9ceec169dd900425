// SPDX-License-Identifier: GPL-3.0-or-later
// The command table: one row per controller command, with its button, inputs, stored fields, frames
// and reply.
#pragma once

#include "commands.h"
#include "console_state.h"
#include "expected_reply.h"
#include "outcome.h"
#include "query_answers.h"
#include "window_operations.h"

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace drova {

// The controller's commands, one per row of the table, in the order the script functions are
// listed. The end speed and the brake angle are two buttons that send the same.
enum class CommandId {
    VersionQuery,
    StatusQuery,
    PositionQuery,
    StartSpeed,
    EndSpeed,
    BrakeAngle,
    RampLength,
    ReferenceOffset,
    ReferenceDirection,
    Signal,
    WaitTime,
    ZAxisMode,
    StepMode,
    DriveSignal,
    ReferenceRun,
    Vector,
    Halt,
    Stop,
    Reset,
    Pause,
    Resume,
};

// A number is typed into an edit, a choice made in a radio group, a flag set in a check box.
enum class InputType { Number, Choice, Flag };

// One input of a command.
struct CommandInput
{
    InputType type = InputType::Number;
    // As a script names it: "hz", "axis", "vectorRun".
    std::string_view name;
    // The control of the window that shows it.
    std::string_view control;
    // The field of the console state it is kept in before anything goes out; none for an input
    // that only chooses what is sent.
    int32_t ConsoleState::*stored = nullptr;

    // Numbers: what a script may give, and the unit it may write after a number in a text. The
    // window's edits take any text and read a 32-bit number from it.
    int32_t low = 0;
    int32_t high = 0;
    std::string_view unit;
    // Why the range is narrower than the edit's numbers.
    std::string_view note;

    // Choices: the items as scripts name them, the value of the first (each next one more),
    // and what a message calls the choice ("the axis"). The window starts with the first item.
    std::span<const std::string_view> items;
    int32_t firstValue = 0;
    std::string_view label;
    // A script may leave the choice out: the first item is meant.
    bool optional = false;
};

// The values of a command's inputs, in the order of its row: a number as read, a choice as
// its value, a flag as 0 or 1.
struct CommandValues
{
    static constexpr std::size_t kMaxInputs = 4;
    std::array<int32_t, kMaxInputs> values{};

    int32_t operator[](std::size_t input) const { return values[input]; }
    int32_t &operator[](std::size_t input) { return values[input]; }
    bool operator==(const CommandValues &) const = default;
};

// One row of the table: everything the console, the window and the runner know of a command.
struct CommandRow
{
    CommandId id;
    // The button that sends it.
    std::string_view button;
    // The script function, and what its help says.
    std::string_view function;
    std::string_view help;
    // The name of the script's argument that carries the flags, an object of them.
    std::string_view flagsArgument;
    std::span<const CommandInput> inputs;
    // The frames it sends, in order; none when the inputs choose nothing to send.
    std::vector<Command> (*compose)(const CommandValues &values, const ConsoleState &state);
    // A query collects its reply and parses it into the caption beside its button when it
    // begins with '@' and this letter; any other command waits for an acknowledgment.
    char replyLetter = '\0';
    Caption display = Caption::StatusAnswer;
    // The reply that proves that the command worked, which decides its outcome.
    ExpectedReply expected = ExpectedReply::Acknowledgment;

    bool isQuery() const { return replyLetter != '\0'; }
};

std::span<const CommandRow> commandTable();
const CommandRow &commandRow(CommandId id);

// The axes of the continuous mode's vectors.
std::span<const CommandInput> continuousAxesInputs();

// The values a front end starts with: a number's field in `state`, a choice's first item, a
// flag set.
int32_t startValue(const CommandInput &input, const ConsoleState &state);
CommandValues startValues(std::span<const CommandInput> inputs, const ConsoleState &state);

// The inputs as the window's controls hold them, by the controls' names.
class InputControls
{
public:
    virtual ~InputControls() = default;
    virtual std::string editText(std::string_view edit) const = 0;
    // 0-based; -1 when no item is selected.
    virtual int itemIndex(std::string_view radioGroup) const = 0;
    virtual bool isChecked(std::string_view checkBox) const = 0;
};

// Reads each input from its control: an edit's text as numberFromEditText() reads it, a radio
// group's item as its value, a check box as 0 or 1.
CommandValues readInputs(std::span<const CommandInput> inputs, const InputControls &controls);

// One exchange of a command, as it ended.
struct Exchange
{
    std::string frame;
    std::string reply;
    ReplyEnd end = ReplyEnd::Silence;
    int64_t waitedMs = 0;
    // What it came to, as the console judged it when the wait ended.
    Outcome outcome = Outcome::NoAcknowledgment;
    // For a late reply, the frame of the earlier command that the reply answers.
    std::string lateFor;
    // What was taken off the line before the frame went out.
    std::string stale;
};

// What a command did.
struct CommandResult
{
    // False when it was refused because another exchange was in progress.
    bool ran = false;
    std::vector<Exchange> exchanges;
    // A query's accepted answer: the text its display took, and what it says.
    std::optional<std::string> shown;
    std::optional<StatusReply> status;
    std::optional<int64_t> position;
    std::optional<std::string> version;
};

} // namespace drova
