// SPDX-License-Identifier: GPL-3.0-or-later
// "Verlauf" beside the main window: where it opens, and the monitor that records and shows it.
#include "traffic_window.h"

#include "drova_befehle_main.h"

#include <QEvent>
#include <QScreen>
#include <QShortcut>
#include <QTimer>

#include <algorithm>

namespace drova {

namespace {

// Between the main window's controls and "Verlauf" opened beside them.
constexpr int kControlsGap = 8;

} // namespace

QRect firstTrafficGeometry(const QRect &screen,
                           const QRect &controls,
                           const QRect &statusBar,
                           const QMargins &frame,
                           const QSize &minimum)
{
    const auto bestBelow = [&](int bottom) {
        const QRect right
            = QRect(QPoint(controls.right() + 1, screen.top()), QPoint(screen.right(), bottom))
                  .marginsRemoved(frame + QMargins(kControlsGap, 0, 0, 0));
        const QRect below
            = QRect(QPoint(screen.left(), controls.bottom() + 1), QPoint(screen.right(), bottom))
                  .marginsRemoved(frame + QMargins(0, kControlsGap, 0, 0));
        const auto fits = [&minimum](const QRect &area) {
            return area.width() >= minimum.width() && area.height() >= minimum.height();
        };
        const auto size = [](const QRect &area) {
            return area.isValid() ? qint64{area.width()} * area.height() : 0;
        };
        if (fits(right) != fits(below))
            return std::pair{fits(right) ? right : below, true};
        return std::pair{size(right) >= size(below) ? right : below, fits(right)};
    };
    const bool barBelowControls = statusBar.isValid() && statusBar.top() > controls.bottom();
    const auto [aboveBar, fitsAboveBar] = bestBelow(
        barBelowControls ? std::min(screen.bottom(), statusBar.top() - 1) : screen.bottom());
    if (fitsAboveBar)
        return aboveBar;
    return bestBelow(screen.bottom()).first;
}

TrafficMonitor::TrafficMonitor(TForm1 &mainWindow, Clock &clock)
    : QObject(&mainWindow)
    , m_mainWindow(mainWindow)
    , m_recorder(m_model, m_statistics, clock)
{
    auto *shortcut = new QShortcut(QKeySequence(Qt::Key_F2), &mainWindow);
    connect(shortcut, &QShortcut::activated, this, &TrafficMonitor::showWindow);
}

TrafficMonitor::~TrafficMonitor()
{
    if (m_window && m_window->isVisible())
        m_window->close();
}

void TrafficMonitor::showWindow()
{
    if (!m_window) {
        m_window = std::make_unique<TrafficWindow>(m_model, m_statistics);
        placeBesideControls();
    }
    m_window->show();
    m_window->raise();
    m_window->activateWindow();
}

void TrafficMonitor::showWindowOnceShown()
{
    if (m_mainWindow.isVisible() && m_mainWindow.testAttribute(Qt::WA_Mapped)) {
        showWindow();
        return;
    }
    m_mainWindow.installEventFilter(this);
}

bool TrafficMonitor::eventFilter(QObject *watched, QEvent *event)
{
    // The first paint comes once the window system has placed the main window.
    if (watched == &m_mainWindow && event->type() == QEvent::Paint) {
        m_mainWindow.removeEventFilter(this);
        QTimer::singleShot(0, this, &TrafficMonitor::showWindow);
    }
    return QObject::eventFilter(watched, event);
}

// The place that the window had when it was closed last, unless that covers the controls (a
// place chosen by the window system, for one); else beside or below them.
void TrafficMonitor::placeBesideControls()
{
    const QRect controls(m_mainWindow.mapToGlobal(m_mainWindow.controlsArea().topLeft()),
                         m_mainWindow.controlsArea().size());
    if (m_window->hasStoredGeometry() && !m_window->geometry().intersects(controls))
        return;
    const QRect statusBar(m_mainWindow.mapToGlobal(m_mainWindow.statusBarArea().topLeft()),
                          m_mainWindow.statusBarArea().size());
    const QRect outer = m_mainWindow.frameGeometry();
    const QRect inner = m_mainWindow.geometry();
    const QMargins frame(inner.left() - outer.left(),
                         inner.top() - outer.top(),
                         outer.right() - inner.right(),
                         outer.bottom() - inner.bottom());
    QScreen *screen = m_mainWindow.screen();
    m_window->setGeometry(firstTrafficGeometry(
        screen->availableGeometry(), controls, statusBar, frame, m_window->minimumSizeHint()));
}

} // namespace drova
