#include "recording_window.h"

namespace drova::test {

namespace {
constexpr int kInputPanel = 3;
}

void RecordingWindow::setStatusPanelText(int panel, std::string_view text)
{
    if (panel < 0 || panel >= kStatusPanelCount)
        return;
    panels[panel] = std::string(text);
    if (panel == kInputPanel)
        inputPanelHistory.emplace_back(text);
}

void RecordingWindow::setCaption(std::string_view control, std::string_view text)
{
    captions[std::string(control)] = std::string(text);
}

void RecordingWindow::repaintControl(std::string_view control)
{
    ++controlRepaints[std::string(control)];
}

std::string RecordingWindow::editText(std::string_view edit) const
{
    const auto found = edits.find(edit);
    return found == edits.end() ? std::string() : found->second;
}

int RecordingWindow::itemIndex(std::string_view radioGroup) const
{
    const auto found = itemIndexes.find(radioGroup);
    return found == itemIndexes.end() ? 0 : found->second;
}

bool RecordingWindow::isChecked(std::string_view checkBox) const
{
    const auto found = checks.find(checkBox);
    return found == checks.end() ? true : found->second;
}

void RecordingWindow::setTimerEnabled(std::string_view timer, bool enabled)
{
    timers[std::string(timer)] = enabled;
}

void RecordingWindow::showMessageBox(std::string_view caption,
                                     std::string_view text,
                                     MessageIcon icon)
{
    messageBoxes.push_back({std::string(caption), std::string(text), icon});
}

} // namespace drova::test
