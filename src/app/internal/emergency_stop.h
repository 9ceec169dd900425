// SPDX-License-Identifier: GPL-3.0-or-later
// Escape and F12: the operator's emergency stop, at any moment, also in the middle of a wait.
#pragma once

#include <QObject>
#include <QPointer>

#include <functional>
#include <memory>
#include <utility>
#include <vector>

class QEvent;
class QWidget;

namespace drova {

class Console;

// Watches the keys of the console's windows (the main window and its tool windows) for Escape
// and F12, which ask the console for its emergency stop. During a reply wait it lets the window
// system's events be seen every few milliseconds: the two keys act at once, while every other
// click and key press waits, and is delivered in its order once the exchange is over, as the
// console's rule has it; what waited when the stop came is dropped. Timers, the line's
// notifications and the process's signals are not looked at in a wait.
class EmergencyStopKeys : public QObject
{
    Q_OBJECT

public:
    // Makes the held event when it is delivered.
    using Held = std::function<std::unique_ptr<QEvent>()>;

    // The main window owns it, and goes after it: it sets and takes back the console's look.
    EmergencyStopKeys(QWidget &mainWindow, Console &console);
    ~EmergencyStopKeys() override;

    static bool isStopKey(const QEvent &event);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    // The console's look during a wait.
    void look();
    bool isConsoleWindow(QObject *receiver) const;
    // Delivers what waited once no exchange is in progress and no modal dialog is open.
    void deliverDeferred();
    void scheduleDelivery();

    QWidget &m_mainWindow;
    Console &m_console;
    bool m_looking = false;
    bool m_deliveryScheduled = false;
    std::vector<std::pair<QPointer<QObject>, Held>> m_deferred;
};

} // namespace drova
