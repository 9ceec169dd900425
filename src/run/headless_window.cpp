/*
 * Keeps a window's edit texts, radio choices, check states, captions and status panels in arrays,
 * each indexed by its key's enum value, with nothing on screen. The constructor writes default
 * numbers into some edits from a fresh ConsoleState and sets every check box. The other methods
 * read or write one slot, while setCaption also counts its calls and message boxes go to the sink
 * if one is set.
 */
#include "headless_window.h"

#include "commands.h"
#include "console_state.h"

namespace drova {

namespace {

// The keys of each kind count from 0, in the order of their lists.
template<typename Key>
constexpr std::size_t slot(Key key)
{
    // Holds only while each key enum counts from 0 without gaps and each array is at least as long
    // as its enum.
    return static_cast<std::size_t>(key);
}

} // namespace

HeadlessWindow::HeadlessWindow()
{
    const ConsoleState defaults;
    // Only these edits get a default, as the text numberText makes of the ConsoleState value.
    const std::pair<EditKey, int32_t> edits[] = {
        {EditKey::Edit1, defaults.startSpeed},
        {EditKey::Edit2, defaults.endSpeed},
        {EditKey::Edit3, defaults.brakeAngle},
        {EditKey::Edit4, defaults.rampLength},
        {EditKey::Edit5, defaults.referenceOffset},
        {EditKey::Edit9, defaults.waitTime},
        {EditKey::Edit13, defaults.vectorX},
        {EditKey::Edit14, defaults.vectorY},
        {EditKey::Edit15, defaults.vectorZ},
    };
    for (const auto &[edit, value] : edits)
        m_edits[slot(edit)] = numberText(value);
    // Every check box starts checked.
    m_checks.fill(true);
}

void HeadlessWindow::setEditText(EditKey edit, std::string text)
{
    m_edits[slot(edit)] = std::move(text);
}

void HeadlessWindow::setItemIndex(RadioGroupKey radioGroup, int index)
{
    m_itemIndexes[slot(radioGroup)] = index;
}

void HeadlessWindow::setChecked(CheckBoxKey checkBox, bool checked)
{
    m_checks[slot(checkBox)] = checked;
}

const std::string &HeadlessWindow::caption(CaptionKey control) const
{
    return m_captions[slot(control)];
}

const std::string &HeadlessWindow::statusPanelText(StatusPanel panel) const
{
    return m_panels[slot(panel)];
}

void HeadlessWindow::setStatusPanelText(StatusPanel panel, std::string_view text)
{
    m_panels[slot(panel)] = std::string(text);
}

void HeadlessWindow::setCaption(CaptionKey control, std::string_view text)
{
    m_captions[slot(control)] = std::string(text);
    // Counts every call, even one that sets the same text again.
    ++m_captionChanges;
}

std::string HeadlessWindow::editText(EditKey edit) const
{
    return m_edits[slot(edit)];
}

int HeadlessWindow::itemIndex(RadioGroupKey radioGroup) const
{
    return m_itemIndexes[slot(radioGroup)];
}

bool HeadlessWindow::isChecked(CheckBoxKey checkBox) const
{
    return m_checks[slot(checkBox)];
}

void HeadlessWindow::showMessageBox(std::string_view caption,
                                    std::string_view text,
                                    std::string_view details,
                                    MessageIcon)
{
    // Without a sink the message is dropped, and the icon is never used.
    if (m_messageSink)
        m_messageSink(caption, text, details);
}

} // namespace drova
