// SPDX-License-Identifier: GPL-3.0-or-later
// Follows the frames through the frame reader, and the status reply through the command table.
#include "axes_motion.h"

#include "command_table.h"
#include "frame_reader.h"

#include <algorithm>

namespace drova {

// Takes one finished exchange and updates m_mayMove from the frame's form and, for status queries,
// from the reply.
void AxesMotion::take(std::string_view frame, std::string_view reply, Outcome outcome)
{
    // A refused exchange or a closed port leaves the state as it was.
    if (outcome == Outcome::Refused || outcome == Outcome::PortClosed)
        return;
    const std::optional<ReadFrame> read = readFrame(withoutTerminators(frame));
    if (!read)
        return;
    switch (read->form) {
    case FrameForm::Vector:
    case FrameForm::ReferenceRun:
    case FrameForm::Resume:
        // Set for any outcome not skipped above, so an unacknowledged vector still counts as
        // possible motion.
        m_mayMove = true;
        break;
    case FrameForm::Stop:
    case FrameForm::Reset:
        // A stop or reset clears the flag only when acknowledged; any other outcome keeps it.
        if (outcome == Outcome::Acknowledged)
            m_mayMove = false;
        break;
    case FrameForm::StatusQuery:
        // Clears only when the reply parses, is acknowledged, has zero entries and no axis flagged
        // moving. For example, zero entries with one axis moving keeps the flag set.
        if (const auto status = parseStatusReply(reply);
            status && outcome == Outcome::Acknowledged && status->entries == 0
            && std::ranges::none_of(status->moving, std::identity{})) {
            m_mayMove = false;
        }
        break;
    default:
        break;
    }
}

} // namespace drova
