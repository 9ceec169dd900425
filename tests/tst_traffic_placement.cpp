// SPDX-License-Identifier: GPL-3.0-or-later
// Where "Verlauf" opens beside the main window: the rules on the rectangles of every screen, and
// the window itself on a desktop's screen, maximised and at its design size.
#include "command_table.h"
#include "offscreen_screen.h"
#include "temporary_settings.h"
#include "traffic_consoles.h"
#include "traffic_placement.h"

#include <QApplication>
#include <QChart>
#include <QHeaderView>
#include <QScreen>
#include <QScrollBar>
#include <QTabWidget>
#include <QTableView>
#include <QTableWidget>
#include <QTest>
#include <QValueAxis>

using namespace drova;
using namespace drova::test;

class TestTrafficPlacement : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void placement_data();
    void placement();
    void opensBesideTheMaximisedWindow();
    void opensBelowTheWindowAtItsDesignSize();

private:
    TemporarySettings m_settings;
};

void TestTrafficPlacement::initTestCase()
{
    // Never the operator's own settings.
    QVERIFY(m_settings.isValid());
}

void TestTrafficPlacement::placement_data()
{
    QTest::addColumn<QRect>("screen");
    // The main window's client area; empty: maximised on the screen.
    QTest::addColumn<QRect>("mainWindow");
    QTest::addColumn<QString>("where");
    const QRect designSize(QPoint(1, 25), QSize(1012, 700));
    QTest::newRow("design size, 1280 x 1024: below it")
        << QRect(0, 0, 1280, 1024) << designSize << "below the main window";
    QTest::newRow("design size, 1920 x 1080: beside it")
        << QRect(0, 0, 1920, 1080) << designSize << "beside the main window";
    QTest::newRow("design size, 1280 x 1024 with a panel on top")
        << QRect(0, 30, 1280, 994) << designSize.translated(0, 30) << "below the main window";
    QTest::newRow("maximised, 1280 x 1024: over its lower right")
        << QRect(0, 0, 1280, 1024) << QRect() << "over the main window";
    QTest::newRow("maximised, 1280 x 1024 with a panel on top")
        << QRect(0, 30, 1280, 994) << QRect() << "over the main window";
    QTest::newRow("maximised, 1920 x 1080: beside the controls")
        << QRect(0, 0, 1920, 1080) << QRect() << "beside the controls";
    QTest::newRow("maximised, 2560 x 1440: beside the controls")
        << QRect(0, 0, 2560, 1440) << QRect() << "beside the controls";
}

// On the screen, never over the status bar, beside or below the main window where there is
// room, else beside its controls, else over its lower right at the wanted size.
void TestTrafficPlacement::placement()
{
    QFETCH(QRect, screen);
    QFETCH(QRect, mainWindow);
    QFETCH(QString, where);
    const QMargins frame(1, 25, 1, 1);
    const QRect client = mainWindow.isEmpty() ? screen.marginsRemoved(frame) : mainWindow;
    TrafficPlacement placement;
    placement.screen = screen;
    placement.mainWindow = client.marginsAdded(frame);
    placement.controls = QRect(client.topLeft(), QSize(1012, 674));
    placement.statusBar = QRect(client.left(), client.bottom() - 23, client.width(), 24);
    placement.frame = frame;
    // As "Verlauf" gives them offscreen.
    placement.minimum = QSize(880, 225);
    placement.wanted = QSize(910, 570);

    const QRect placed = trafficGeometry(placement);
    const QRect outer = placed.marginsAdded(frame);
    const QString shown = QDebug::toString(outer);
    QVERIFY2(screen.contains(outer), qPrintable(shown));
    QVERIFY2(!outer.intersects(placement.statusBar), qPrintable(shown));
    QVERIFY(placed.width() >= placement.minimum.width());
    QVERIFY(placed.height() >= placement.minimum.height());
    if (where == "below the main window") {
        QVERIFY2(outer.top() > placement.mainWindow.bottom(), qPrintable(shown));
    } else if (where == "beside the main window") {
        QVERIFY2(outer.left() > placement.mainWindow.right(), qPrintable(shown));
    } else if (where == "beside the controls") {
        QVERIFY2(!outer.intersects(placement.controls), qPrintable(shown));
        QVERIFY(placed.height() >= placement.wanted.height());
    } else {
        // The wanted size, at the screen's right, leaving the controls' upper left in sight.
        QCOMPARE(placed.size(), placement.wanted);
        QCOMPARE(outer.right(), screen.right());
        QVERIFY2(outer.left() > placement.controls.left() + placement.controls.width() / 4,
                 qPrintable(shown));
        QVERIFY2(outer.top() > placement.controls.top() + placement.controls.height() / 4,
                 qPrintable(shown));
    }
}

// On the desktop's screen of 1280 x 1024, "Verlauf" opened with the maximised window is its tool
// window, on the screen and clear of its status bar, and shows what the operator reads there:
// twelve rows, the statistics without scrolling sideways, the chart's labels whole.
void TestTrafficPlacement::opensBesideTheMaximisedWindow()
{
    // The first opening: no place kept from an earlier one.
    QSettings(QLatin1String(kSettingsOrganisation), QLatin1String(kSettingsApplication)).clear();
    TrafficConsoles c;
    // Every command kind and outcome in the figures, as after a day at the bench.
    for (const CommandRow &row : commandTable()) {
        for (const Command &command : row.compose(startValues(row.inputs, {}), {})) {
            const std::string frame = command.text + char(command.terminator);
            for (const ReplyEnd end : kReplyEnds)
                c.traffic->statistics().addExchange(
                    frame, "OK\r", end, 3000, exchangeOutcome(frame, "OK\r", end, false));
        }
    }
    c.window->showMaximized();
    QVERIFY(QTest::qWaitForWindowExposed(c.window.get()));
    QTRY_VERIFY(c.window->isMaximized());
    c.traffic->showWindowOnceShown();
    QTRY_VERIFY(c.traffic->window() && c.traffic->window()->isVisible());
    TrafficWindow &traffic = *c.traffic->window();
    QVERIFY(QTest::qWaitForWindowExposed(&traffic));
    traffic.refreshStatistics();
    QCoreApplication::processEvents();

    QVERIFY(traffic.windowFlags().testFlag(Qt::Tool));
    QCOMPARE(traffic.parentWidget(), c.window.get());
    const QRect statusBar(c.window->mapToGlobal(c.window->statusBarArea().topLeft()),
                          c.window->statusBarArea().size());
    const QString shown = QDebug::toString(traffic.frameGeometry());
    QVERIFY2(!traffic.frameGeometry().intersects(statusBar), qPrintable(shown));
    QVERIFY2(c.window->screen()->availableGeometry().contains(traffic.frameGeometry()),
             qPrintable(shown));
    for (const char *name : {"Button4", "Button1", "Button8"}) {
        const auto *control = c.window->findChild<QWidget *>(name);
        QVERIFY2(!traffic.frameGeometry().intersects(
                     QRect(control->mapToGlobal(QPoint()), control->size())),
                 name);
    }

    const int rowHeight = traffic.list().verticalHeader()->defaultSectionSize();
    QVERIFY2(traffic.list().viewport()->height() >= TrafficWindow::kUsableListRows * rowHeight,
             qPrintable(QString::number(traffic.list().viewport()->height())));
    QTableWidget &table = traffic.statisticsTable();
    QVERIFY(table.rowCount() > 15);
    QVERIFY(!table.horizontalScrollBar()->isVisible());

    traffic.tabs().setCurrentIndex(1);
    QCoreApplication::processEvents();
    QChart &chart = traffic.chart();
    const QRectF plot = chart.plotArea();
    QVERIFY2(plot.height() > 60, qPrintable(QDebug::toString(plot)));
    // Below the plot: the upright range labels and the axis's title, whole.
    const QFontMetrics labels(chart.axes(Qt::Horizontal).first()->labelsFont());
    const QFontMetrics title(chart.axes(Qt::Horizontal).first()->titleFont());
    const qreal below = labels.horizontalAdvance(QStringLiteral("5000")) + title.height();
    QVERIFY2(plot.bottom() + below <= chart.size().height(),
             qPrintable(QDebug::toString(plot) + QDebug::toString(chart.size())));
    QVERIFY(plot.left() >= labels.horizontalAdvance(QStringLiteral("0000")));
}

// At the main window's design size on a screen of 1024 lines: below it, on the screen, clear of
// its status bar.
void TestTrafficPlacement::opensBelowTheWindowAtItsDesignSize()
{
    QSettings(QLatin1String(kSettingsOrganisation), QLatin1String(kSettingsApplication)).clear();
    TrafficConsoles c;
    c.window->setGeometry(QRect(QPoint(0, 0), QSize(1012, 700)));
    c.window->show();
    QVERIFY(QTest::qWaitForWindowExposed(c.window.get()));
    c.traffic->showWindowOnceShown();
    QTRY_VERIFY(c.traffic->window() && c.traffic->window()->isVisible());
    TrafficWindow &traffic = *c.traffic->window();
    const QRect frame = traffic.frameGeometry();
    QVERIFY2(c.window->screen()->availableGeometry().contains(frame),
             qPrintable(QDebug::toString(frame)));
    QVERIFY2(!frame.intersects(c.window->frameGeometry()), qPrintable(QDebug::toString(frame)));

    // Kept where it was, across starts.
    traffic.close();
    TrafficConsoles again;
    again.window->setGeometry(QRect(QPoint(0, 0), QSize(1012, 700)));
    again.window->show();
    QVERIFY(QTest::qWaitForWindowExposed(again.window.get()));
    again.traffic->showWindow();
    QCOMPARE(again.traffic->window()->geometry(), traffic.geometry());
}

int main(int argc, char *argv[])
{
    useOffscreenScreen();
    QApplication application(argc, argv);
    TestTrafficPlacement test;
    return QTest::qExec(&test, argc, argv);
}
#include "tst_traffic_placement.moc"
