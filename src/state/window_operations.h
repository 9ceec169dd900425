#pragma once

#include <string>
#include <string_view>

namespace drova {

// Texts that cross this interface are bytes in Windows-1252, as the controller and the
// operator's texts are; the window decides how to draw control bytes among them.
enum class MessageIcon { Error };

// What the console's logic needs of its window. The window implements it; tests record it.
// Controls are named by their designer names ("Edit1", "RadioGroup7", "Panel9", "Timer2").
class WindowOperations
{
public:
    virtual ~WindowOperations() = default;

    virtual void setStatusPanelText(int panel, std::string_view text) = 0;
    // Repaint now: the event loop stays blocked while a reply is awaited.
    virtual void repaintStatusBar() = 0;
    virtual void setCaption(std::string_view control, std::string_view text) = 0;
    virtual void repaintControl(std::string_view control) = 0;
    virtual std::string editText(std::string_view edit) const = 0;
    // 0-based; -1 when no item is selected.
    virtual int itemIndex(std::string_view radioGroup) const = 0;
    virtual bool isChecked(std::string_view checkBox) const = 0;
    virtual void setTimerEnabled(std::string_view timer, bool enabled) = 0;
    // Modal; returns once the operator has confirmed it.
    virtual void showMessageBox(std::string_view caption, std::string_view text, MessageIcon icon)
        = 0;
};

} // namespace drova
