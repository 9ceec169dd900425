// SPDX-License-Identifier: GPL-3.0-or-later
// The window of a console that no one looks at: a run reads the exchanges, and a message box ends
// the run.
#pragma once

#include "window_operations.h"

#include <functional>
#include <string_view>

namespace drova {

// Where the console shows what it shows when no one looks: the script runner reads the
// exchanges, not the panels. A message box cannot be confirmed by anyone, so it goes to the
// runner, which ends the run with it.
class HeadlessWindow final : public WindowOperations
{
public:
    using MessageSink = std::function<void(
        std::string_view caption, std::string_view text, std::string_view details)>;

    void setMessageSink(MessageSink sink) { m_messageSink = std::move(sink); }

    void setStatusPanelText(StatusPanel, std::string_view) override {}
    void repaintStatusBar() override {}
    void setCaption(Caption, std::string_view) override {}
    void repaintCaption(Caption) override {}
    void setTimerEnabled(Timer, bool) override {}
    void showMessageBox(std::string_view caption,
                        std::string_view text,
                        std::string_view details,
                        MessageIcon) override
    {
        if (m_messageSink)
            m_messageSink(caption, text, details);
    }

private:
    MessageSink m_messageSink;
};

} // namespace drova
