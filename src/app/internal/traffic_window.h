// SPDX-License-Identifier: GPL-3.0-or-later
// The second window, "Verlauf": the traffic list with its filter, the timing of the exchanges per
// command kind, and the path the axes were commanded along.
#pragma once

#include "commands.h"
#include "console_settings.h"
#include "exchange_statistics.h"
#include "traffic_model.h"
#include "traffic_recorder.h"

#include <QBrush>
#include <QColor>
#include <QPointer>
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
class QProgressBar;
class QPushButton;
class QStackedBarSeries;
class QTabWidget;
class QValueAxis;
class QSplitter;
class QTableView;
class QTableWidget;
class QTimer;

namespace drova {

class PathPlot;
class SendLine;
class TForm1;
class TrafficLogReader;

inline constexpr char kTrafficWindowTitle[] = "Verlauf";

// The second window, "Verlauf": the traffic list with its filter, the timing of the exchanges
// per command kind with a chart of the waits, and the path the axes were commanded along; of the
// session or of a wire log opened in it. Below them a line to send a frame of one's own.
class TrafficWindow : public QWidget
{
    Q_OBJECT

public:
    // The size it opens at when nothing else says.
    static constexpr QSize kDefaultSize{1000, 700};

    // `session`: the session's traffic, shown until a log is opened. Beside a main window
    // (`parent`) it is a tool window of it, above it; on its own an ordinary window.
    TrafficWindow(TrafficModel &session, ExchangeStatistics &statistics, QWidget *parent = nullptr);
    ~TrafficWindow() override;

    TrafficFilter &filter() { return *m_filter; }
    QTableView &list() { return *m_list; }
    QTableWidget &statisticsTable() { return *m_statisticsTable; }
    QChart &chart() { return *m_chart; }
    // The names of the chart's command kinds, each with its colour.
    QListWidget &legend() { return *m_legend; }
    QTabWidget &tabs() { return *m_tabs; }
    PathPlot &pathPlot() { return *m_pathPlot; }
    SendLine &sendLine() { return *m_sendLine; }
    QCheckBox &stopOnFailure() { return *m_stopOnFailure; }
    // What the window tells of the session: why the continuous mode stopped, a refused frame.
    void showNote(const QString &note);
    QString note() const;

    // Reads the wire log at `path` behind a progress bar and shows it in place of the session:
    // its rows with their times, its statistics, chart and path. False (and a message box, or
    // `error` when given) when it cannot be read; logOpened() follows once it is shown.
    bool openLog(const QString &path, QString *error = nullptr);
    // The session's traffic again.
    void showSession();
    bool showsLog() const { return m_logModel != nullptr && m_model == m_logModel.get(); }
    bool isReadingLog() const { return m_reader != nullptr; }
    // The lines of the log shown that were no wire log lines, as the window reports them.
    QString badLinesReport() const;

    // Writes the rows shown to `path`: CSV for a name ending in ".csv", JSON Lines otherwise.
    bool save(const QString &path, QString &error) const;
    void copySelectedRows();
    void clear();
    // Redraws the table and the chart if the figures changed.
    void refreshStatistics();
    // The window took the place and size it had when it was last closed.
    bool hasStoredGeometry() const { return m_storedGeometry; }
    // The size that shows kUsableListRows rows of the list, the statistics without scrolling
    // sideways and the chart with its labels whole.
    static constexpr int kUsableListRows = 12;
    QSize usableSize() const;
    // The list takes its rows of the usable size, the tabs the rest.
    void giveListItsRows();

signals:
    void logOpened();

protected:
    void closeEvent(QCloseEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    QWidget *createToolBar();
    void addTimingTabs(QTabWidget &tabs);
    QWidget *createSendRow();
    QWidget *createLogLine();
    int usableListHeight() const;
    void chooseLog();
    void readSomeOfLog();
    // Shows `model` and `statistics` in the list, the table, the chart and the path.
    void showSource(TrafficModel &model, ExchangeStatistics &statistics);
    void connectFilter();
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

    TrafficModel &m_sessionModel;
    ExchangeStatistics &m_sessionStatistics;
    // What the window shows: the session's, or the log's below.
    TrafficModel *m_model;
    ExchangeStatistics *m_statistics;
    std::unique_ptr<TrafficModel> m_logModel;
    std::unique_ptr<ExchangeStatistics> m_logStatistics;
    std::unique_ptr<TrafficLogReader> m_reader;
    QTimer *m_readTimer;
    QWidget *m_toolBar = nullptr;
    QWidget *m_sendRow = nullptr;
    QWidget *m_logLine = nullptr;
    QProgressBar *m_progress = nullptr;
    QPushButton *m_sessionButton = nullptr;
    QLabel *m_logReport = nullptr;
    QString m_badLinesReport;
    TrafficFilter *m_filter;
    QTableView *m_list;
    QTabWidget *m_tabs = nullptr;
    PathPlot *m_pathPlot = nullptr;
    SendLine *m_sendLine = nullptr;
    QCheckBox *m_stopOnFailure = nullptr;
    QLabel *m_note = nullptr;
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
    bool m_giveListRowsOnShow = false;
    // The list follows new rows unless the operator has scrolled away from the end.
    bool m_following = true;
    bool m_followPending = false;
};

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
    TrafficWindow *window() const { return m_window; }

    // Opens the window if needed and brings it to the front.
    void showWindow();
    // Opens the window as soon as the main window is on the screen, where it is placed.
    void showWindowOnceShown();
    // The same, with the wire log at `path` opened in it.
    void openLogOnceShown(const QString &path);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void createWindow();
    void showWindowWithLog();
    void placeBesideMainWindow();
    void sendTyped(const Command &command);
    void continuousStopped(Outcome outcome);

    TForm1 &m_mainWindow;
    TrafficModel m_model;
    ExchangeStatistics m_statistics;
    TrafficRecorder m_recorder;
    // A tool window of the main window, which owns it.
    QPointer<TrafficWindow> m_window;
    QString m_logOnceShown;
};

} // namespace drova
