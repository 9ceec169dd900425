#include "recording_window.h"

namespace drova::test {

void RecordingWindow::setStatusPanelText(StatusPanel panel, std::string_view text)
{
    panels[panel] = std::string(text);
    if (panel == StatusPanel::Input)
        inputPanelHistory.emplace_back(text);
}

void RecordingWindow::setCaption(CaptionKey control, std::string_view text)
{
    captions[control] = std::string(text);
}

void RecordingWindow::repaintControl(CaptionKey control)
{
    ++controlRepaints[control];
}

std::string RecordingWindow::editText(EditKey edit) const
{
    const auto found = edits.find(edit);
    return found == edits.end() ? std::string() : found->second;
}

int RecordingWindow::itemIndex(RadioGroupKey radioGroup) const
{
    const auto found = itemIndexes.find(radioGroup);
    return found == itemIndexes.end() ? 0 : found->second;
}

bool RecordingWindow::isChecked(CheckBoxKey checkBox) const
{
    const auto found = checks.find(checkBox);
    return found == checks.end() ? true : found->second;
}

void RecordingWindow::setTimerEnabled(TimerKey timer, bool enabled)
{
    timers[timer] = enabled;
}

void RecordingWindow::showMessageBox(std::string_view caption,
                                     std::string_view text,
                                     std::string_view details,
                                     MessageIcon icon)
{
    messageBoxes.push_back({std::string(caption), std::string(text), std::string(details), icon});
}

} // namespace drova::test
