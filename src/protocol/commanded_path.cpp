// SPDX-License-Identifier: GPL-3.0-or-later
// Reads each exchange's frame through the frame reader and its position reply through the
// command table, and moves the commanded positions as the controller would.
#include "commanded_path.h"

#include "command_table.h"
#include "commands.h"
#include "frame_reader.h"

namespace drova {

namespace {

// The character after the two that answersQuery() checks: '@' and the reply letter.
constexpr std::size_t kReplyAxisAt = 2;

// Falls back to the axis the frame asked for when the reply is too short or its character is not
// an axis letter. Because of that fallback, the result always holds a value.
std::optional<std::size_t> axisOfReply(std::string_view reply, std::size_t asked)
{
    if (reply.size() <= kReplyAxisAt)
        return asked;
    const std::size_t axis = kFrameAxisLetters.find(reply[kReplyAxisAt]);
    return axis == std::string_view::npos ? asked : axis;
}

} // namespace

bool CommandedPath::take(std::string_view frame, std::string_view reply, Outcome outcome)
{
    // An exchange with no acknowledgment still counts, since the frame went out. Only a refusal or
    // a closed port leaves the positions as they are.
    if (outcome == Outcome::Refused || outcome == Outcome::PortClosed)
        return false;
    // The terminators are stripped before the frame is read. An unreadable or malformed frame
    // changes nothing.
    const std::optional<ReadFrame> read = readFrame(withoutTerminators(frame));
    if (!read || !read->wellFormed)
        return false;
    // The snapshot makes the result report a real change. A relative move of 0 steps returns
    // false.
    const Positions before = m_positions;
    switch (read->form) {
    case FrameForm::Vector:
    case FrameForm::ReferenceRun:
        for (std::size_t axis = 0; axis < kAxes; ++axis) {
            if (!read->moves[axis])
                continue;
            if (read->absolute[axis])
                m_positions[axis] = read->moveValues[axis];
            else
                m_positions[axis] += read->moveValues[axis];
        }
        break;
    case FrameForm::Reset:
        m_positions = {};
        break;
    case FrameForm::PositionQuery:
        // Only an acknowledged reply that really answers a position query may overwrite an axis.
        if (outcome == Outcome::Acknowledged && answersQuery(reply, kPositionReplyLetter)) {
            const std::optional<int64_t> position = parsePositionReply(reply);
            const std::optional<std::size_t> axis = axisOfReply(reply, read->axis);
            if (position && axis)
                m_positions[*axis] = *position;
        }
        break;
    default:
        break;
    }
    return m_positions != before;
}

} // namespace drova
