// SPDX-License-Identifier: GPL-3.0-or-later
// The emergency stop's keys, and the look at the window system's events during a reply wait
// that lets them act while every other input keeps its turn.
#include "emergency_stop.h"

#include "console.h"

#include <QApplication>
#include <QDialog>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QScopedValueRollback>
#include <QWheelEvent>
#include <QWidget>
#include <QWindow>

#include <algorithm>

namespace drova {

namespace {

// The operator's input, which a wait holds back; the window's close box among it.
bool isHeldInput(QEvent::Type type)
{
    switch (type) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseMove:
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::Wheel:
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TouchEnd:
    case QEvent::TouchCancel:
    case QEvent::TabletPress:
    case QEvent::TabletMove:
    case QEvent::TabletRelease:
    case QEvent::Close:
        return true;
    default:
        return false;
    }
}

// The input to deliver later. A mouse or wheel event shares its point with the pointing device,
// which the events after it move on: it is made anew when delivered, from its own values.
EmergencyStopKeys::Held heldCopy(const QEvent &event)
{
    switch (event.type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseMove: {
        const auto &mouse = static_cast<const QMouseEvent &>(event);
        return [type = mouse.type(),
                position = mouse.position(),
                scene = mouse.scenePosition(),
                global = mouse.globalPosition(),
                button = mouse.button(),
                buttons = mouse.buttons(),
                modifiers = mouse.modifiers(),
                device = mouse.pointingDevice(),
                timestamp = mouse.timestamp()] {
            auto made = std::make_unique<QMouseEvent>(
                type, position, scene, global, button, buttons, modifiers, device);
            made->setTimestamp(timestamp);
            return std::unique_ptr<QEvent>(std::move(made));
        };
    }
    case QEvent::Wheel: {
        const auto &wheel = static_cast<const QWheelEvent &>(event);
        return [position = wheel.position(),
                global = wheel.globalPosition(),
                pixels = wheel.pixelDelta(),
                angle = wheel.angleDelta(),
                buttons = wheel.buttons(),
                modifiers = wheel.modifiers(),
                phase = wheel.phase(),
                inverted = wheel.inverted(),
                source = wheel.source(),
                device = wheel.pointingDevice()] {
            return std::unique_ptr<QEvent>(std::make_unique<QWheelEvent>(position,
                                                                         global,
                                                                         pixels,
                                                                         angle,
                                                                         buttons,
                                                                         modifiers,
                                                                         phase,
                                                                         inverted,
                                                                         source,
                                                                         device));
        };
    }
    default:
        return [copy = std::shared_ptr<QEvent>(event.clone())] {
            return std::unique_ptr<QEvent>(copy->clone());
        };
    }
}

} // namespace

EmergencyStopKeys::EmergencyStopKeys(QWidget &mainWindow, Console &console)
    : m_mainWindow(mainWindow)
    , m_console(console)
{
    qApp->installEventFilter(this);
    m_console.setWaitLook([this] { look(); });
}

EmergencyStopKeys::~EmergencyStopKeys()
{
    m_console.setWaitLook({});
}

bool EmergencyStopKeys::isStopKey(const QEvent &event)
{
    if (event.type() != QEvent::KeyPress)
        return false;
    const int key = static_cast<const QKeyEvent &>(event).key();
    return key == Qt::Key_Escape || key == Qt::Key_F12;
}

// The main window and its tool windows; a dialog keeps Escape for itself.
bool EmergencyStopKeys::isConsoleWindow(QObject *receiver) const
{
    QWidget *top = nullptr;
    if (auto *widget = qobject_cast<QWidget *>(receiver)) {
        top = widget->window();
    } else if (auto *window = qobject_cast<QWindow *>(receiver)) {
        const QWidgetList widgets = QApplication::topLevelWidgets();
        const auto found = std::find_if(widgets.begin(), widgets.end(), [window](QWidget *w) {
            return w->windowHandle() == window;
        });
        top = found == widgets.end() ? nullptr : *found;
    }
    if (!top || qobject_cast<QDialog *>(top))
        return false;
    for (QWidget *up = top; up; up = up->parentWidget()) {
        if (up == &m_mainWindow)
            return true;
    }
    return false;
}

bool EmergencyStopKeys::eventFilter(QObject *watched, QEvent *event)
{
    // Qt's GLib event loop runs the socket notifiers whatever processEvents() is told: a signal
    // of the process or the line's own notifications wait until the exchange is over, as they
    // would without the look. They are level-triggered, so nothing is lost.
    if (m_looking && event->type() == QEvent::SockAct)
        return true;
    if (!isHeldInput(event->type()))
        return false;
    // The window system delivers a key to a window first, which hands it to a widget.
    if (isStopKey(*event) && isConsoleWindow(watched)) {
        // What the operator did before the stop in the same wait would undo it: a click on
        // "Vektor fahren" held until the wait ends must not move the axes after "@S".
        m_deferred.clear();
        m_console.requestEmergencyStop();
        return true;
    }
    if (!m_looking || !watched->isWindowType())
        return false;
    m_deferred.emplace_back(watched, heldCopy(*event));
    return true;
}

void EmergencyStopKeys::look()
{
    {
        const QScopedValueRollback looking(m_looking, true);
        QCoreApplication::processEvents(QEventLoop::X11ExcludeTimers
                                        | QEventLoop::ExcludeSocketNotifiers);
    }
    if (!m_deferred.empty())
        scheduleDelivery();
}

void EmergencyStopKeys::scheduleDelivery()
{
    if (m_deliveryScheduled)
        return;
    m_deliveryScheduled = true;
    // Posted, not timed: the window's ticks look at posted events before they work.
    QMetaObject::invokeMethod(
        this,
        [this] {
            m_deliveryScheduled = false;
            deliverDeferred();
        },
        Qt::QueuedConnection);
}

void EmergencyStopKeys::deliverDeferred()
{
    if (m_deferred.empty())
        return;
    // Still inside the exchange, or a dialog open that holds the windows behind it: later.
    if (m_looking || m_console.state.busy != 0 || QApplication::activeModalWidget()) {
        scheduleDelivery();
        return;
    }
    auto deferred = std::exchange(m_deferred, {});
    for (auto &[receiver, event] : deferred) {
        if (receiver)
            QCoreApplication::sendEvent(receiver, event().get());
    }
}

} // namespace drova
