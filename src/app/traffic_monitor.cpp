// SPDX-License-Identifier: GPL-3.0-or-later
// "Verlauf" beside the main window: where it opens, and the monitor that records and shows it.
#include "traffic_window.h"

#include "main_window.h"
#include "send_line.h"
#include "traffic_placement.h"

#include <QCheckBox>
#include <QEvent>
#include <QScreen>
#include <QShortcut>
#include <QTimer>

#include <algorithm>
#include <utility>

namespace drova {

TrafficMonitor::TrafficMonitor(TForm1 &mainWindow, Clock &clock)
    : QObject(&mainWindow)
    , m_mainWindow(mainWindow)
    , m_recorder(m_model, m_statistics, clock)
{
    auto *shortcut = new QShortcut(QKeySequence(Qt::Key_F2), &mainWindow);
    connect(shortcut, &QShortcut::activated, this, &TrafficMonitor::showWindow);
    // Ctrl+L, as in a browser's address line: in the main window and in "Verlauf", its tool
    // window, whose shortcuts the main window's are. "Verlauf" comes up with the line ready.
    auto *sendLine = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_L), &mainWindow);
    connect(sendLine, &QShortcut::activated, this, [this] {
        showWindow();
        m_window->sendLine().focusLine();
    });
    // The handlers may outlive the monitor, which goes with the main window's children.
    m_mainWindow.handlers().onFailureStop(
        [monitor = QPointer<TrafficMonitor>(this)](Outcome outcome) {
            if (monitor)
                monitor->continuousStopped(outcome);
        });
}

TrafficMonitor::~TrafficMonitor()
{
    // Before the list and the figures it shows go.
    if (m_window && m_window->isVisible())
        m_window->close();
    delete m_window;
}

void TrafficMonitor::createWindow()
{
    m_window = new TrafficWindow(m_model, m_statistics, &m_mainWindow);
    CommandHandlers &handlers = m_mainWindow.handlers();
    m_window->stopOnFailure().setChecked(handlers.stopsOnFailure());
    connect(&m_window->stopOnFailure(), &QCheckBox::toggled, this, [&handlers](bool stops) {
        handlers.setStopOnFailure(stops);
    });
    connect(&m_window->sendLine(), &SendLine::sendRequested, this, &TrafficMonitor::sendTyped);
    placeBesideMainWindow();
}

void TrafficMonitor::showWindow()
{
    if (!m_window)
        createWindow();
    m_window->show();
    m_window->raise();
    m_window->activateWindow();
}

// The same exchange as a button's: the busy rule, the wait, the outcome.
void TrafficMonitor::sendTyped(const Command &command)
{
    SendLine &line = m_window->sendLine();
    const CommandResult result = m_mainWindow.handlers().send(command);
    if (!result.ran || result.exchanges.empty()) {
        line.showMessage(QStringLiteral("Nicht gesendet: ein Austausch läuft noch"));
        return;
    }
    const Exchange &exchange = result.exchanges.back();
    const Outcome outcome = exchange.outcome;
    QString said = outcomeText(outcome);
    if (outcome != Outcome::PortClosed)
        said += QStringLiteral(" nach %1 ms").arg(exchange.waitedMs);
    line.showMessage(said);
}

void TrafficMonitor::continuousStopped(Outcome outcome)
{
    if (m_window) {
        m_window->showNote(
            QStringLiteral("Dauerbetrieb gestoppt: Vektor %1").arg(outcomeText(outcome)));
    }
}

void TrafficMonitor::openLogOnceShown(const QString &path)
{
    m_logOnceShown = path;
    showWindowOnceShown();
}

void TrafficMonitor::showWindowOnceShown()
{
    if (m_mainWindow.isVisible() && m_mainWindow.testAttribute(Qt::WA_Mapped)) {
        showWindowWithLog();
        return;
    }
    m_mainWindow.installEventFilter(this);
}

void TrafficMonitor::showWindowWithLog()
{
    showWindow();
    if (!m_logOnceShown.isEmpty())
        m_window->openLog(std::exchange(m_logOnceShown, {}));
}

bool TrafficMonitor::eventFilter(QObject *watched, QEvent *event)
{
    // The first paint comes once the window system has placed the main window.
    if (watched == &m_mainWindow && event->type() == QEvent::Paint) {
        m_mainWindow.removeEventFilter(this);
        QTimer::singleShot(0, this, &TrafficMonitor::showWindowWithLog);
    }
    return QObject::eventFilter(watched, event);
}

// The place that the window had when it was closed last, where that is on the screen and leaves
// the main window's status bar in sight; else beside or below the main window as
// trafficGeometry() finds.
void TrafficMonitor::placeBesideMainWindow()
{
    const auto global = [this](const QRect &area) {
        return QRect(m_mainWindow.mapToGlobal(area.topLeft()), area.size());
    };
    const QRect statusBar = global(m_mainWindow.statusBarArea());
    const QRect screen = m_mainWindow.screen()->availableGeometry();
    const QRect outer = m_mainWindow.frameGeometry();
    const QRect inner = m_mainWindow.geometry();
    const QMargins frame(inner.left() - outer.left(),
                         inner.top() - outer.top(),
                         outer.right() - inner.right(),
                         outer.bottom() - inner.bottom());
    const QRect stored = m_window->geometry().marginsAdded(frame);
    if (m_window->hasStoredGeometry() && screen.contains(stored) && !stored.intersects(statusBar))
        return;
    TrafficPlacement placement;
    placement.screen = screen;
    placement.mainWindow = outer;
    placement.controls = global(m_mainWindow.controlsArea());
    placement.statusBar = statusBar;
    placement.frame = frame;
    placement.minimum = m_window->minimumSizeHint();
    placement.wanted = m_window->usableSize();
    m_window->setGeometry(trafficGeometry(placement));
    m_window->giveListItsRows();
}

} // namespace drova
