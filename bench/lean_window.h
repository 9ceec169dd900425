#pragma once

#include "window_operations.h"

#include <map>
#include <string>

namespace drova::bench {

// A window that keeps only the latest captions, panel texts and timer states, so that a long
// run measures the console's own cost and memory, not a record of its history.
class LeanWindow final : public WindowOperations
{
public:
    void setStatusPanelText(int panel, std::string_view text) override
    {
        panels[panel].assign(text);
    }
    void repaintStatusBar() override {}
    void setCaption(std::string_view control, std::string_view text) override
    {
        captions[std::string(control)].assign(text);
    }
    void repaintControl(std::string_view) override {}
    std::string editText(std::string_view) const override { return {}; }
    int itemIndex(std::string_view) const override { return 0; }
    bool isChecked(std::string_view) const override { return true; }
    void setTimerEnabled(std::string_view timer, bool enabled) override
    {
        timers[std::string(timer)] = enabled;
    }
    void showMessageBox(std::string_view, std::string_view, MessageIcon) override {}

    std::map<int, std::string> panels;
    std::map<std::string, std::string> captions;
    std::map<std::string, bool> timers;
};

} // namespace drova::bench
