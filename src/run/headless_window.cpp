#include "headless_window.h"

#include "commands.h"
#include "console_state.h"

namespace drova {

namespace {

constexpr const char *kNumberEdits[]
    = {"Edit1", "Edit2", "Edit3", "Edit4", "Edit5", "Edit9", "Edit13", "Edit14", "Edit15"};
constexpr const char *kRadioGroups[] = {"RadioGroup1",
                                        "RadioGroup2",
                                        "RadioGroup3",
                                        "RadioGroup4",
                                        "RadioGroup5",
                                        "RadioGroup6",
                                        "RadioGroup7"};
constexpr const char *kCheckBoxes[] = {"CheckBox1",
                                       "CheckBox2",
                                       "CheckBox3",
                                       "CheckBox7",
                                       "CheckBox8",
                                       "CheckBox9",
                                       "CheckBox10",
                                       "CheckBox11"};

} // namespace

HeadlessWindow::HeadlessWindow()
{
    const ConsoleState defaults;
    const int32_t values[] = {defaults.startSpeed,
                              defaults.endSpeed,
                              defaults.brakeAngle,
                              defaults.rampLength,
                              defaults.referenceOffset,
                              defaults.waitTime,
                              defaults.vectorX,
                              defaults.vectorY,
                              defaults.vectorZ};
    static_assert(std::size(values) == std::size(kNumberEdits));
    for (std::size_t i = 0; i < std::size(kNumberEdits); ++i)
        m_edits[kNumberEdits[i]] = numberText(values[i]);
    for (const char *group : kRadioGroups)
        m_itemIndexes[group] = 0;
    for (const char *box : kCheckBoxes)
        m_checks[box] = true;
}

void HeadlessWindow::setEditText(std::string_view edit, std::string text)
{
    m_edits.insert_or_assign(std::string(edit), std::move(text));
}

void HeadlessWindow::setItemIndex(std::string_view radioGroup, int index)
{
    m_itemIndexes.insert_or_assign(std::string(radioGroup), index);
}

void HeadlessWindow::setChecked(std::string_view checkBox, bool checked)
{
    m_checks.insert_or_assign(std::string(checkBox), checked);
}

std::string HeadlessWindow::caption(std::string_view control) const
{
    const auto found = m_captions.find(control);
    return found == m_captions.end() ? std::string() : found->second;
}

const std::string &HeadlessWindow::statusPanelText(int panel) const
{
    static const std::string none;
    return panel >= 0 && panel < kStatusPanelCount ? m_panels[static_cast<std::size_t>(panel)]
                                                   : none;
}

void HeadlessWindow::setStatusPanelText(int panel, std::string_view text)
{
    if (panel >= 0 && panel < kStatusPanelCount)
        m_panels[static_cast<std::size_t>(panel)] = std::string(text);
}

void HeadlessWindow::setCaption(std::string_view control, std::string_view text)
{
    m_captions.insert_or_assign(std::string(control), std::string(text));
    ++m_captionChanges;
}

std::string HeadlessWindow::editText(std::string_view edit) const
{
    const auto found = m_edits.find(edit);
    return found == m_edits.end() ? std::string() : found->second;
}

int HeadlessWindow::itemIndex(std::string_view radioGroup) const
{
    const auto found = m_itemIndexes.find(radioGroup);
    return found == m_itemIndexes.end() ? -1 : found->second;
}

bool HeadlessWindow::isChecked(std::string_view checkBox) const
{
    const auto found = m_checks.find(checkBox);
    return found != m_checks.end() && found->second;
}

void HeadlessWindow::showMessageBox(std::string_view caption, std::string_view text, MessageIcon)
{
    if (m_messageSink)
        m_messageSink(caption, text);
}

} // namespace drova
