#pragma once

#include "window_operations.h"

#include <array>
#include <map>
#include <string>
#include <vector>

namespace drova::test {

inline constexpr int kStatusPanelCount = 10;

// Records what the console does to its window and answers its reads from plain maps.
class RecordingWindow final : public WindowOperations
{
public:
    void setStatusPanelText(int panel, std::string_view text) override;
    void repaintStatusBar() override { ++statusBarRepaints; }
    void setCaption(std::string_view control, std::string_view text) override;
    void repaintControl(std::string_view control) override;
    std::string editText(std::string_view edit) const override;
    int itemIndex(std::string_view radioGroup) const override;
    bool isChecked(std::string_view checkBox) const override;
    void setTimerEnabled(std::string_view timer, bool enabled) override;
    void showMessageBox(std::string_view caption, std::string_view text, MessageIcon icon) override;

    struct MessageBox
    {
        std::string caption;
        std::string text;
        MessageIcon icon;
    };

    std::array<std::string, kStatusPanelCount> panels;
    // Every text that status panel 3 took, in order.
    std::vector<std::string> inputPanelHistory;
    std::map<std::string, std::string, std::less<>> captions;
    std::map<std::string, int, std::less<>> controlRepaints;
    std::map<std::string, std::string, std::less<>> edits;
    std::map<std::string, int, std::less<>> itemIndexes;
    std::map<std::string, bool, std::less<>> checks;
    std::map<std::string, bool, std::less<>> timers;
    std::vector<MessageBox> messageBoxes;
    int statusBarRepaints = 0;
};

} // namespace drova::test
