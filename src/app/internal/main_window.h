// SPDX-License-Identifier: GPL-3.0-or-later
// The main window, TForm1: the form with one button per controller command, its status bar and
// timers, as the console's WindowOperations.
#pragma once

#include "clock.h"
#include "command_handlers.h"
#include "command_table.h"
#include "console.h"
#include "continuous_mode.h"
#include "hardware_device.h"
#include "port_directory.h"
#include "window_operations.h"

#include <QString>
#include <QWidget>

#include <array>
#include <functional>
#include <memory>
#include <string>

class QTimer;

namespace drova {

namespace Ui {
class TForm1;
}
class EmergencyStopKeys;
class RadioGroup;

// A wire log that cannot be written is reported here, once, besides stderr; the panel is one
// that shows nothing else while no memory is polled. The window's caption carries the failure
// until the console ends, as the polling count takes the panel back.
inline constexpr StatusPanel kLogFailurePanel = StatusPanel::PollTicks;
inline constexpr char kLogFailureText[] = "Log aus";
inline constexpr char kLogFailureCaption[] = " - Log aus";

// Shows a modal message box and returns once the operator has confirmed it.
using MessageBoxPresenter = std::function<void(
    const QString &caption, const QString &text, const QString &details, MessageIcon icon)>;

// What the window runs on; the defaults are the real program's.
struct WindowEnvironment
{
    PortDirectory ports;
    // nullptr: the window's own device, a local port or a line on the network by its path.
    SerialDevice *device = nullptr;
    // nullptr: the steady clock.
    Clock *clock = nullptr;
    // Empty: a modal message box.
    MessageBoxPresenter presentMessageBox;
    // Receives the system's reason when a port cannot be opened; empty: one line on stderr.
    std::function<void(const std::string &reason)> reportOpenFailure;
    // One vector per tick of Timer2, or the next one as soon as the last was acknowledged.
    ContinuousPace continuousPace = ContinuousPace::every(ContinuousPace::kDefaultIntervalMs);
    // Which reply acknowledges a command (--ack).
    ReplyRules replyRules;
    // The continuous mode stops at the first vector that is not acknowledged.
    bool continuousStopOnFailure = false;
};

// The console's one window. It owns the console and the command handlers. Each button of a
// command runs it with the inputs that the command's row of the table reads from the controls it
// names; the other handlers keep the designer's names.
class TForm1 : public QWidget, public WindowOperations, public InputControls
{
    Q_OBJECT

public:
    // Creates every control, starts both timers, then runs FormCreate, which opens the port.
    explicit TForm1(WindowEnvironment environment = {}, QWidget *parent = nullptr);
    ~TForm1() override;

    Console &console() { return m_console; }
    CommandHandlers &handlers() { return m_handlers; }
    // Where the operator works, in the window's coordinates: the controls, which keep their
    // places at any size of the window, and the status bar along its bottom.
    QRect controlsArea() const;
    QRect statusBarArea() const;

    void setStatusPanelText(StatusPanel panel, std::string_view text) override;
    void repaintStatusBar() override;
    void setCaption(Caption caption, std::string_view text) override;
    void repaintCaption(Caption caption) override;
    void setTimerEnabled(Timer timer, bool enabled) override;
    void showMessageBox(std::string_view caption,
                        std::string_view text,
                        std::string_view details,
                        MessageIcon icon) override;

    std::string editText(std::string_view edit) const override;
    int itemIndex(std::string_view radioGroup) const override;
    bool isChecked(std::string_view checkBox) const override;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private slots:
    void RadioGroup8OnClick();
    void Button20Click();
    void Timer1Timer();
    void Timer2Timer();

private:
    void FormCreate();
    void FormClose();
    void connectHandlers();
    void applyDesignFonts();
    void applySystemColours();
    void handlePendingInput();
    void runCommand(CommandId id);
    void showStartValues(std::span<const CommandInput> inputs);
    template<typename Control>
    Control *control(std::string_view name) const;

    std::unique_ptr<Ui::TForm1> ui;
    HardwareDevice m_serialDevice;
    SteadyClock m_steadyClock;
    Console m_console;
    CommandHandlers m_handlers;
    MessageBoxPresenter m_presentMessageBox;
    QTimer *m_timer1;
    QTimer *m_timer2;
    // The widget of each caption and timer of the window interface, in the order of their
    // enums.
    std::array<QWidget *, kCaptions.size()> m_captions{};
    std::array<QTimer *, kTimers.size()> m_timers{};
    ContinuousPace m_continuousPace;
    // Exchanges ended so far, so that a tick can tell whether it exchanged anything.
    int64_t m_exchanges = 0;
    // Escape and F12; goes before the console it looks into.
    std::unique_ptr<EmergencyStopKeys> m_stopKeys;
};

// The program's one window; set while it exists.
extern TForm1 *Form1;

} // namespace drova
