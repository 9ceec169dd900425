#pragma once

#include <array>
#include <string>
#include <string_view>

namespace drova {

// Texts that cross this interface are bytes in Windows-1252, as the controller and the
// operator's texts are; the window decides how to draw control bytes among them.
enum class MessageIcon { Error };

// The controls that the console's logic reads or writes. Each entry is named as its control in
// the form, and designerName() gives that name, so that a control that the form does not have
// cannot be named at all.
enum class EditKey { Edit1, Edit2, Edit3, Edit4, Edit5, Edit9, Edit13, Edit14, Edit15 };
enum class CheckBoxKey {
    CheckBox1,
    CheckBox2,
    CheckBox3,
    CheckBox7,
    CheckBox8,
    CheckBox9,
    CheckBox10,
    CheckBox11,
};
// RadioGroup8, the port choice, is the window's own business.
enum class RadioGroupKey {
    RadioGroup1,
    RadioGroup2,
    RadioGroup3,
    RadioGroup4,
    RadioGroup5,
    RadioGroup6,
    RadioGroup7,
};
// The controls whose caption the logic sets; any of them can be repainted at once.
enum class CaptionKey { Panel1, Panel2, Panel3, Panel9, Button20 };
enum class TimerKey { Timer1, Timer2 };

// The panels of StatusBar1 that the logic writes, by their index from the left; the others
// hold the fixed labels.
enum class StatusPanel {
    Output = 1,
    Input = 3,
    Memory = 5,
    Port = 7,
    PollTicks = 8,
    ContinuousTicks = 9,
};

inline constexpr std::array kEditKeys = {EditKey::Edit1,
                                         EditKey::Edit2,
                                         EditKey::Edit3,
                                         EditKey::Edit4,
                                         EditKey::Edit5,
                                         EditKey::Edit9,
                                         EditKey::Edit13,
                                         EditKey::Edit14,
                                         EditKey::Edit15};
inline constexpr std::array kCheckBoxKeys = {CheckBoxKey::CheckBox1,
                                             CheckBoxKey::CheckBox2,
                                             CheckBoxKey::CheckBox3,
                                             CheckBoxKey::CheckBox7,
                                             CheckBoxKey::CheckBox8,
                                             CheckBoxKey::CheckBox9,
                                             CheckBoxKey::CheckBox10,
                                             CheckBoxKey::CheckBox11};
inline constexpr std::array kRadioGroupKeys = {RadioGroupKey::RadioGroup1,
                                               RadioGroupKey::RadioGroup2,
                                               RadioGroupKey::RadioGroup3,
                                               RadioGroupKey::RadioGroup4,
                                               RadioGroupKey::RadioGroup5,
                                               RadioGroupKey::RadioGroup6,
                                               RadioGroupKey::RadioGroup7};
inline constexpr std::array kCaptionKeys = {CaptionKey::Panel1,
                                            CaptionKey::Panel2,
                                            CaptionKey::Panel3,
                                            CaptionKey::Panel9,
                                            CaptionKey::Button20};
inline constexpr std::array kTimerKeys = {TimerKey::Timer1, TimerKey::Timer2};
inline constexpr std::array kStatusPanels = {StatusPanel::Output,
                                             StatusPanel::Input,
                                             StatusPanel::Memory,
                                             StatusPanel::Port,
                                             StatusPanel::PollTicks,
                                             StatusPanel::ContinuousTicks};

constexpr std::string_view designerName(EditKey key)
{
    switch (key) {
    case EditKey::Edit1:
        return "Edit1";
    case EditKey::Edit2:
        return "Edit2";
    case EditKey::Edit3:
        return "Edit3";
    case EditKey::Edit4:
        return "Edit4";
    case EditKey::Edit5:
        return "Edit5";
    case EditKey::Edit9:
        return "Edit9";
    case EditKey::Edit13:
        return "Edit13";
    case EditKey::Edit14:
        return "Edit14";
    case EditKey::Edit15:
        return "Edit15";
    }
    return {};
}

constexpr std::string_view designerName(CheckBoxKey key)
{
    switch (key) {
    case CheckBoxKey::CheckBox1:
        return "CheckBox1";
    case CheckBoxKey::CheckBox2:
        return "CheckBox2";
    case CheckBoxKey::CheckBox3:
        return "CheckBox3";
    case CheckBoxKey::CheckBox7:
        return "CheckBox7";
    case CheckBoxKey::CheckBox8:
        return "CheckBox8";
    case CheckBoxKey::CheckBox9:
        return "CheckBox9";
    case CheckBoxKey::CheckBox10:
        return "CheckBox10";
    case CheckBoxKey::CheckBox11:
        return "CheckBox11";
    }
    return {};
}

constexpr std::string_view designerName(RadioGroupKey key)
{
    switch (key) {
    case RadioGroupKey::RadioGroup1:
        return "RadioGroup1";
    case RadioGroupKey::RadioGroup2:
        return "RadioGroup2";
    case RadioGroupKey::RadioGroup3:
        return "RadioGroup3";
    case RadioGroupKey::RadioGroup4:
        return "RadioGroup4";
    case RadioGroupKey::RadioGroup5:
        return "RadioGroup5";
    case RadioGroupKey::RadioGroup6:
        return "RadioGroup6";
    case RadioGroupKey::RadioGroup7:
        return "RadioGroup7";
    }
    return {};
}

constexpr std::string_view designerName(CaptionKey key)
{
    switch (key) {
    case CaptionKey::Panel1:
        return "Panel1";
    case CaptionKey::Panel2:
        return "Panel2";
    case CaptionKey::Panel3:
        return "Panel3";
    case CaptionKey::Panel9:
        return "Panel9";
    case CaptionKey::Button20:
        return "Button20";
    }
    return {};
}

constexpr std::string_view designerName(TimerKey key)
{
    switch (key) {
    case TimerKey::Timer1:
        return "Timer1";
    case TimerKey::Timer2:
        return "Timer2";
    }
    return {};
}

constexpr int panelIndex(StatusPanel panel)
{
    return static_cast<int>(panel);
}

// What the console's logic needs of its window. The window implements it; tests record it.
class WindowOperations
{
public:
    virtual ~WindowOperations() = default;

    virtual void setStatusPanelText(StatusPanel panel, std::string_view text) = 0;
    // Repaint now: the event loop stays blocked while a reply is awaited.
    virtual void repaintStatusBar() = 0;
    virtual void setCaption(CaptionKey control, std::string_view text) = 0;
    virtual void repaintControl(CaptionKey control) = 0;
    virtual std::string editText(EditKey edit) const = 0;
    // 0-based; -1 when no item is selected.
    virtual int itemIndex(RadioGroupKey radioGroup) const = 0;
    virtual bool isChecked(CheckBoxKey checkBox) const = 0;
    virtual void setTimerEnabled(TimerKey timer, bool enabled) = 0;
    // Modal; returns once the operator has confirmed it. `details` (empty: none) is offered
    // beneath the text, for the reason behind a fixed message.
    virtual void showMessageBox(std::string_view caption,
                                std::string_view text,
                                std::string_view details,
                                MessageIcon icon)
        = 0;
};

} // namespace drova
