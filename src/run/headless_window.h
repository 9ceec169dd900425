#pragma once

#include "window_operations.h"

#include <array>
#include <functional>
#include <map>
#include <string>

namespace drova {

// The window operations without a window, for the script runner: the inputs that a button's
// handler reads are set by the script command before it calls that handler, and what the
// handlers show is kept for the script to read. A message box cannot be confirmed by anyone,
// so it goes to the runner as an error.
class HeadlessWindow final : public WindowOperations
{
public:
    static constexpr int kStatusPanelCount = 10;

    using MessageSink = std::function<void(std::string_view caption, std::string_view text)>;

    // The inputs as the window shows them at start.
    HeadlessWindow();

    void setMessageSink(MessageSink sink) { m_messageSink = std::move(sink); }

    void setEditText(std::string_view edit, std::string text);
    void setItemIndex(std::string_view radioGroup, int index);
    void setChecked(std::string_view checkBox, bool checked);

    // A caption and the number of times any caption was set, so that a caller can tell
    // whether its command set one.
    std::string caption(std::string_view control) const;
    int captionChanges() const { return m_captionChanges; }
    const std::string &statusPanelText(int panel) const;

    void setStatusPanelText(int panel, std::string_view text) override;
    void repaintStatusBar() override {}
    void setCaption(std::string_view control, std::string_view text) override;
    void repaintControl(std::string_view) override {}
    std::string editText(std::string_view edit) const override;
    int itemIndex(std::string_view radioGroup) const override;
    bool isChecked(std::string_view checkBox) const override;
    void setTimerEnabled(std::string_view, bool) override {}
    void showMessageBox(std::string_view caption, std::string_view text, MessageIcon icon) override;

private:
    std::map<std::string, std::string, std::less<>> m_edits;
    std::map<std::string, int, std::less<>> m_itemIndexes;
    std::map<std::string, bool, std::less<>> m_checks;
    std::map<std::string, std::string, std::less<>> m_captions;
    std::array<std::string, kStatusPanelCount> m_panels;
    int m_captionChanges = 0;
    MessageSink m_messageSink;
};

} // namespace drova
