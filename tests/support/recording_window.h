#pragma once

#include "window_operations.h"

#include <map>
#include <string>
#include <vector>

namespace drova::test {

// Records what the console does to its window and answers its reads from plain maps, keyed
// on the same keys as the window.
class RecordingWindow final : public WindowOperations
{
public:
    void setStatusPanelText(StatusPanel panel, std::string_view text) override;
    void repaintStatusBar() override { ++statusBarRepaints; }
    void setCaption(CaptionKey control, std::string_view text) override;
    void repaintControl(CaptionKey control) override;
    std::string editText(EditKey edit) const override;
    int itemIndex(RadioGroupKey radioGroup) const override;
    bool isChecked(CheckBoxKey checkBox) const override;
    void setTimerEnabled(TimerKey timer, bool enabled) override;
    void showMessageBox(std::string_view caption,
                        std::string_view text,
                        std::string_view details,
                        MessageIcon icon) override;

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
    std::map<CaptionKey, std::string> captions;
    std::map<CaptionKey, int> controlRepaints;
    // Reads of an edit that was not set give "", of a radio group 0, of a check box true.
    std::map<EditKey, std::string> edits;
    std::map<RadioGroupKey, int> itemIndexes;
    std::map<CheckBoxKey, bool> checks;
    std::map<TimerKey, bool> timers;
    std::vector<MessageBox> messageBoxes;
    int statusBarRepaints = 0;
};

} // namespace drova::test
