#pragma once

#include "window_operations.h"

#include <array>
#include <functional>
#include <string>

namespace drova {

// The window operations without a window, for the script runner: the inputs that a button's
// handler reads are set by the script command before it calls that handler, and what the
// handlers show is kept for the script to read. A message box cannot be confirmed by anyone,
// so it goes to the runner as an error.
class HeadlessWindow final : public WindowOperations
{
public:
    using MessageSink = std::function<void(
        std::string_view caption, std::string_view text, std::string_view details)>;

    // The inputs as the window shows them at start.
    HeadlessWindow();

    void setMessageSink(MessageSink sink) { m_messageSink = std::move(sink); }

    void setEditText(EditKey edit, std::string text);
    void setItemIndex(RadioGroupKey radioGroup, int index);
    void setChecked(CheckBoxKey checkBox, bool checked);

    // A caption, and the number of times any caption was set, so that a caller can tell
    // whether its command set one.
    const std::string &caption(CaptionKey control) const;
    int captionChanges() const { return m_captionChanges; }
    const std::string &statusPanelText(StatusPanel panel) const;

    void setStatusPanelText(StatusPanel panel, std::string_view text) override;
    void repaintStatusBar() override {}
    void setCaption(CaptionKey control, std::string_view text) override;
    void repaintControl(CaptionKey) override {}
    std::string editText(EditKey edit) const override;
    int itemIndex(RadioGroupKey radioGroup) const override;
    bool isChecked(CheckBoxKey checkBox) const override;
    void setTimerEnabled(TimerKey, bool) override {}
    void showMessageBox(std::string_view caption,
                        std::string_view text,
                        std::string_view details,
                        MessageIcon icon) override;

private:
    static constexpr std::size_t kStatusPanelSlots
        = static_cast<std::size_t>(StatusPanel::ContinuousTicks) + 1;

    std::array<std::string, kEditKeys.size()> m_edits;
    std::array<int, kRadioGroupKeys.size()> m_itemIndexes{};
    std::array<bool, kCheckBoxKeys.size()> m_checks{};
    std::array<std::string, kCaptionKeys.size()> m_captions;
    std::array<std::string, kStatusPanelSlots> m_panels;
    int m_captionChanges = 0;
    MessageSink m_messageSink;
};

} // namespace drova
