// SPDX-License-Identifier: GPL-3.0-or-later
// Records what the console does to its window and answers the reads of its inputs from plain maps.
#pragma once

#include "command_handlers.h"
#include "command_table.h"
#include "window_operations.h"

#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace drova::test {

// Records what the console does to its window and answers the reads of the inputs from plain
// maps, keyed on the controls' names as the command table names them.
class RecordingWindow final : public WindowOperations, public InputControls
{
public:
    void setStatusPanelText(StatusPanel panel, std::string_view text) override;
    void repaintStatusBar() override { ++statusBarRepaints; }
    void setCaption(Caption caption, std::string_view text) override;
    void repaintCaption(Caption caption) override;
    void setTimerEnabled(Timer timer, bool enabled) override;
    void showMessageBox(std::string_view caption,
                        std::string_view text,
                        std::string_view details,
                        MessageIcon icon) override;

    std::string editText(std::string_view edit) const override;
    int itemIndex(std::string_view radioGroup) const override;
    bool isChecked(std::string_view checkBox) const override;

    struct MessageBox
    {
        std::string caption;
        std::string text;
        std::string details;
        MessageIcon icon;
    };

    // Only the panels written so far.
    std::map<StatusPanel, std::string> panels;
    // Every text that status panel 3 took, in order.
    std::vector<std::string> inputPanelHistory;
    std::map<Caption, std::string> captions;
    std::map<Caption, int> controlRepaints;
    // Reads of an edit that was not set give "", of a radio group 0, of a check box true.
    std::map<std::string, std::string, std::less<>> edits;
    std::map<std::string, int, std::less<>> itemIndexes;
    std::map<std::string, bool, std::less<>> checks;
    std::map<Timer, bool> timers;
    std::vector<MessageBox> messageBoxes;
    int statusBarRepaints = 0;
};

// What the window does when the control of that name fires: a button of the command table runs
// its row with the inputs read from `controls`, "Button20" switches the continuous mode,
// "Timer1" and "Timer2" tick.
CommandResult
press(CommandHandlers &handlers, const InputControls &controls, std::string_view control);

} // namespace drova::test
