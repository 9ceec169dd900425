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
    void setStatusPanelText(StatusPanel panel, std::string_view text) override
    {
        panels[panel].assign(text);
    }
    void repaintStatusBar() override {}
    void setCaption(CaptionKey control, std::string_view text) override
    {
        captions[control].assign(text);
    }
    void repaintControl(CaptionKey) override {}
    std::string editText(EditKey) const override { return {}; }
    int itemIndex(RadioGroupKey) const override { return 0; }
    bool isChecked(CheckBoxKey) const override { return true; }
    void setTimerEnabled(TimerKey timer, bool enabled) override { timers[timer] = enabled; }
    void showMessageBox(std::string_view, std::string_view, std::string_view, MessageIcon) override
    {}

    std::map<StatusPanel, std::string> panels;
    std::map<CaptionKey, std::string> captions;
    std::map<TimerKey, bool> timers;
};

} // namespace drova::bench
