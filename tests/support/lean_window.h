// SPDX-License-Identifier: GPL-3.0-or-later
// A window that keeps only the latest captions, panel texts and timer states.
#pragma once

#include "command_table.h"
#include "window_operations.h"

#include <map>
#include <string>

namespace drova::bench {

// A window that keeps only the latest captions, panel texts and timer states, so that a long
// run measures the console's own cost and memory, not a record of its history. Its inputs are
// empty edits, first items and checked boxes.
class LeanWindow final : public WindowOperations, public InputControls
{
public:
    void setStatusPanelText(StatusPanel panel, std::string_view text) override
    {
        panels[panel].assign(text);
    }
    void repaintStatusBar() override {}
    void setCaption(Caption caption, std::string_view text) override
    {
        captions[caption].assign(text);
    }
    void repaintCaption(Caption) override {}
    std::string editText(std::string_view) const override { return {}; }
    int itemIndex(std::string_view) const override { return 0; }
    bool isChecked(std::string_view) const override { return true; }
    void setTimerEnabled(Timer timer, bool enabled) override { timers[timer] = enabled; }
    void showMessageBox(std::string_view, std::string_view, std::string_view, MessageIcon) override
    {}

    std::map<StatusPanel, std::string> panels;
    std::map<Caption, std::string> captions;
    std::map<Timer, bool> timers;
};

} // namespace drova::bench
