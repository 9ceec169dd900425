#pragma once

#include "exchange_statistics.h"
#include "traffic_model.h"
#include "traffic_recorder.h"

#include <QBrush>
#include <QColor>
#include <QStringList>
#include <QWidget>

#include <map>
#include <memory>
#include <string>

class QChart;
class QCheckBox;
class QComboBox;
class QLabel;
class QListWidget;
class QStackedBarSeries;
class QValueAxis;
class QSplitter;
class QTableView;
class QTableWidget;
class QTimer;

namespace drova {

class TForm1;

inline constexpr char kTrafficWindowTitle[] = "Verlauf";

// Where the console keeps its settings; tests point QSettings' user scope elsewhere.
inline constexpr char kSettingsOrganisation[] = "drova";
inline constexpr char kSettingsApplication[] = "drova-befehle";

// The second window, "Verlauf": the traffic list with its filter, and the timing of the
// exchanges per command kind with a chart of the waits.
class TrafficWindow : public QWidget
{
    Q_OBJECT

public:
    // The size it opens at when nothing else says.
    static constexpr QSize kDefaultSize{1000, 700};

    TrafficWindow(TrafficModel &model, ExchangeStatistics &statistics, QWidget *parent = nullptr);
    ~TrafficWindow() override;

    TrafficFilter &filter() { return *m_filter; }
    QTableView &list() { return *m_list; }
    QTableWidget &statisticsTable() { return *m_statisticsTable; }
    QChart &chart() { return *m_chart; }
    // The names of the chart's command kinds, each with its colour.
    QListWidget &legend() { return *m_legend; }

    // Writes the rows shown to `path`: CSV for a name ending in ".csv", JSON Lines otherwise.
    bool save(const QString &path, QString &error) const;
    void copySelectedRows();
    void clear();
    // Redraws the table and the chart if the figures changed.
    void refreshStatistics();
    // The window took the place and size it had when it was last closed.
    bool hasStoredGeometry() const { return m_storedGeometry; }

protected:
    void closeEvent(QCloseEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    QWidget *createToolBar();
    QWidget *createTimingView();
    void saveAs();
    void followNewRows();
    // A view scrolled up keeps its rows in sight while older ones fall off.
    void keepRowsInSight(int dropped);
    void updateCommandChoices();
    void redrawChart();
    void setCountAxis(qreal highest);
    // A kind keeps its colour while the figures last.
    QColor colourOf(const QString &kind);
    void setCell(int row, int column, const QString &text, const QBrush &tint = {});
    void setCell(int row, int column, int64_t number, const QBrush &tint = {});
    void storeGeometry() const;
    bool restoreGeometryFromSettings();

    TrafficModel &m_model;
    ExchangeStatistics &m_statistics;
    TrafficFilter *m_filter;
    QTableView *m_list;
    QComboBox *m_commandChoice = nullptr;
    QTableWidget *m_statisticsTable = nullptr;
    QLabel *m_memoryCycles = nullptr;
    QChart *m_chart = nullptr;
    QListWidget *m_legend = nullptr;
    std::map<QString, QColor> m_kindColours;
    // What the chart shows now: its kinds in order and its ranges of waits.
    QStackedBarSeries *m_chartSeries = nullptr;
    QValueAxis *m_countAxis = nullptr;
    QStringList m_chartKinds;
    int m_chartBins = 0;
    QSplitter *m_splitter = nullptr;
    QTimer *m_refreshTimer;
    uint64_t m_shownRevision = ~uint64_t{0};
    bool m_storedGeometry = false;
    // The list follows new rows unless the operator has scrolled away from the end.
    bool m_following = true;
    bool m_followPending = false;
};

// Where "Verlauf" opens the first time, in global coordinates: in the larger part of the screen
// right of the main window's controls or below them and above its status bar, so that it covers
// neither; where neither part takes the window's `minimum` size, the status bar may be covered,
// the controls still not if there is any way. `frame`: the window system's frame of a window.
QRect firstTrafficGeometry(const QRect &screen,
                           const QRect &controls,
                           const QRect &statusBar,
                           const QMargins &frame,
                           const QSize &minimum);

// The traffic list and its statistics beside the main window: records from the start, and shows
// the window on F2 in the main window or on request.
class TrafficMonitor : public QObject
{
    Q_OBJECT

public:
    // A child of `mainWindow`, which takes the F2 key.
    TrafficMonitor(TForm1 &mainWindow, Clock &clock);
    ~TrafficMonitor() override;

    TrafficRecorder &recorder() { return m_recorder; }
    TrafficModel &model() { return m_model; }
    ExchangeStatistics &statistics() { return m_statistics; }
    // Null until first shown.
    TrafficWindow *window() const { return m_window.get(); }

    // Opens the window if needed and brings it to the front.
    void showWindow();
    // Opens the window as soon as the main window is on the screen, where it is placed.
    void showWindowOnceShown();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void placeBesideControls();

    TForm1 &m_mainWindow;
    TrafficModel m_model;
    ExchangeStatistics m_statistics;
    TrafficRecorder m_recorder;
    std::unique_ptr<TrafficWindow> m_window;
};

} // namespace drova
