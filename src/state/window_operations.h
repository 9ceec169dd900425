// SPDX-License-Identifier: GPL-3.0-or-later
// What the logic shows in its window (status panels, captions, timers, message boxes), keyed by
// what they are.
#pragma once

#include <array>
#include <string_view>

namespace drova {

// Texts that cross this interface are bytes in Windows-1252, as the controller and the
// operator's texts are; the window decides how to draw control bytes among them.
enum class MessageIcon { Error };

// The captions that the console's logic sets: the answers of the three queries, the count of
// the continuous mode's vectors and the caption of the button that switches the mode. Any of
// them can be repainted at once.
enum class Caption { StatusAnswer, VersionAnswer, PositionAnswer, VectorCount, ModeButton };
// The timers of the memory polling and of the continuous mode's vectors.
enum class Timer { MemoryPoll, Continuous };

// The panels of the status bar that the logic writes, by their index from the left; the others
// hold the fixed labels.
enum class StatusPanel {
    Output = 1,
    Input = 3,
    Memory = 5,
    Port = 7,
    PollTicks = 8,
    ContinuousTicks = 9,
};

inline constexpr std::array kCaptions = {Caption::StatusAnswer,
                                         Caption::VersionAnswer,
                                         Caption::PositionAnswer,
                                         Caption::VectorCount,
                                         Caption::ModeButton};
inline constexpr std::array kTimers = {Timer::MemoryPoll, Timer::Continuous};
inline constexpr std::array kStatusPanels = {StatusPanel::Output,
                                             StatusPanel::Input,
                                             StatusPanel::Memory,
                                             StatusPanel::Port,
                                             StatusPanel::PollTicks,
                                             StatusPanel::ContinuousTicks};

constexpr int panelIndex(StatusPanel panel)
{
    return static_cast<int>(panel);
}

// What the console's logic shows in its window. The window implements it; tests record it.
class WindowOperations
{
public:
    virtual ~WindowOperations() = default;

    virtual void setStatusPanelText(StatusPanel panel, std::string_view text) = 0;
    // Repaint now: the event loop stays blocked while a reply is awaited.
    virtual void repaintStatusBar() = 0;
    virtual void setCaption(Caption caption, std::string_view text) = 0;
    virtual void repaintCaption(Caption caption) = 0;
    virtual void setTimerEnabled(Timer timer, bool enabled) = 0;
    // Modal; returns once the operator has confirmed it. `details` (empty: none) is offered
    // beneath the text, for the reason behind a fixed message.
    virtual void showMessageBox(std::string_view caption,
                                std::string_view text,
                                std::string_view details,
                                MessageIcon icon)
        = 0;
};

} // namespace drova
