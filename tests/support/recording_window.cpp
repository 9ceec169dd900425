// SPDX-License-Identifier: GPL-3.0-or-later
// Records what the console does to its window and answers the reads of its inputs from plain maps.
#include "recording_window.h"

#include <algorithm>
#include <stdexcept>

namespace drova::test {

void RecordingWindow::setStatusPanelText(StatusPanel panel, std::string_view text)
{
    // panels keeps only the latest text of each panel; the full history is kept for the Input
    // panel alone.
    panels[panel] = std::string(text);
    if (panel == StatusPanel::Input)
        inputPanelHistory.emplace_back(text);
}

void RecordingWindow::setCaption(Caption caption, std::string_view text)
{
    captions[caption] = std::string(text);
}

void RecordingWindow::repaintCaption(Caption caption)
{
    // A caption not repainted before starts at 0, so this counts its first repaint as 1.
    ++controlRepaints[caption];
}

std::string RecordingWindow::editText(std::string_view edit) const
{
    const auto found = edits.find(edit);
    // An edit the test never set reads as "", as a real empty edit would.
    return found == edits.end() ? std::string() : found->second;
}

int RecordingWindow::itemIndex(std::string_view radioGroup) const
{
    const auto found = itemIndexes.find(radioGroup);
    // A radio group the test never set reads as its first item, 0.
    return found == itemIndexes.end() ? 0 : found->second;
}

bool RecordingWindow::isChecked(std::string_view checkBox) const
{
    const auto found = checks.find(checkBox);
    // A check box the test never set reads as checked.
    return found == checks.end() ? true : found->second;
}

void RecordingWindow::setTimerEnabled(Timer timer, bool enabled)
{
    timers[timer] = enabled;
}

void RecordingWindow::showMessageBox(std::string_view caption,
                                     std::string_view text,
                                     std::string_view details,
                                     MessageIcon icon)
{
    messageBoxes.push_back({std::string(caption), std::string(text), std::string(details), icon});
}

CommandResult
press(CommandHandlers &handlers, const InputControls &controls, std::string_view control)
{
    // These three controls have no row in the command table, so they are handled before the
    // lookup.
    if (control == "Button20") {
        handlers.switchContinuousMode();
        return {};
    }
    if (control == "Timer1") {
        handlers.memoryPollTick();
        return {};
    }
    if (control == "Timer2") {
        // The continuous tick reads only the inputs of the continuous axes from `controls`.
        handlers.continuousTick(readInputs(continuousAxesInputs(), controls));
        return {};
    }
    const auto table = commandTable();
    // A row is found by its button's name, and the inputs it reads come from `controls`.
    const auto row = std::ranges::find(table, control, &CommandRow::button);
    if (row == table.end())
        throw std::invalid_argument("no control " + std::string(control));
    return handlers.run(row->id, readInputs(row->inputs, controls));
}

} // namespace drova::test
