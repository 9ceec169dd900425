// SPDX-License-Identifier: GPL-3.0-or-later
// The second window, "Verlauf": its tabs, the traffic list with its filter and the line to send a
// frame of one's own.
#include "traffic_window.h"

#include "german_text.h"
#include "path_plot.h"
#include "send_line.h"
#include "traffic_log_reader.h"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QCloseEvent>
#include <QComboBox>
#include <QFile>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollBar>
#include <QSettings>
#include <QShortcut>
#include <QSplitter>
#include <QTabBar>
#include <QTabWidget>
#include <QTableView>
#include <QTableWidget>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

namespace drova {

namespace {

// While the window is shown, the statistics and the path plot are redrawn every 500 ms. The timer
// runs only from showEvent() to closeEvent().
constexpr int kRefreshIntervalMs = 500;
// The progress bar's range is 0 to this value, so its value is a percentage, which the "%p %"
// format prints.
constexpr int kProgressDone = 100;
// The least the list and the tabs keep of their heights.
constexpr int kLeastListRows = 3;
// Added to the tab bar's own height to give the tabs' minimum height.
constexpr int kLeastTabHeight = 60;
// What a tab needs beside its bar to show the chart with its upright range labels and its axes'
// titles whole.
constexpr int kUsableTabHeight = 210;
// The frames of a tab widget's page, on both sides.
constexpr int kTabPageFrames = 8;
// The command choice's first item. Its data is an empty string, and that is what it passes to the
// filter's setCommand().
const QString kAllCommands = QStringLiteral("alle");
// Both keys live in consoleSettings(). storeGeometry() writes them on each close, and the
// constructor reads them once.
const char *const kGeometryKey = "Verlauf/geometry";
const char *const kSplitterKey = "Verlauf/splitter";

// One check box per entry in the tool bar, all checked at start. Toggling one tells the filter to
// show or hide that kind of row.
const std::pair<TrafficRow::Kind, const char *> kKindChoices[] = {
    {TrafficRow::Kind::Written, "gesendet"},
    {TrafficRow::Kind::Read, "empfangen"},
    {TrafficRow::Kind::Exchange, "Austausch"},
    {TrafficRow::Kind::Device, "Gerät"},
};

} // namespace

// With a parent the window is a Qt::Tool beside it, without one a window of its own. m_model and
// m_statistics start on the session's model and statistics, and saving, copying and clearing go
// through them. The filter is built over the session model.
TrafficWindow::TrafficWindow(TrafficModel &session, ExchangeStatistics &statistics, QWidget *parent)
    : QWidget(parent, parent ? Qt::Tool : Qt::Window)
    , m_sessionModel(session)
    , m_sessionStatistics(statistics)
    , m_model(&session)
    , m_statistics(&statistics)
    , m_readTimer(new QTimer(this))
    , m_filter(new TrafficFilter(session, this))
    , m_list(new QTableView)
    , m_refreshTimer(new QTimer(this))
{
    setObjectName(QStringLiteral("TrafficWindow"));
    setWindowTitle(QLatin1String(kTrafficWindowTitle));
    // Closing the main window ends the program even while this one is open.
    setAttribute(Qt::WA_QuitOnClose, false);

    m_list->setObjectName(QStringLiteral("TrafficList"));
    // The list shows the filter's rows, so any row number taken from the view must be mapped back
    // to the model with mapToSource().
    m_list->setModel(m_filter);
    m_list->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_list->setSelectionMode(QAbstractItemView::ExtendedSelection);
    m_list->setWordWrap(false);
    // keepRowsInSight() counts in rows.
    m_list->setVerticalScrollMode(QAbstractItemView::ScrollPerItem);
    m_list->verticalHeader()->hide();
    // Fixed row heights and column widths: a view that measured 100,000 rows would not keep up.
    m_list->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    // The row height is the font's height plus 4 pixels. It is also the unit for the list's
    // minimum height and for usableListHeight().
    m_list->verticalHeader()->setDefaultSectionSize(m_list->fontMetrics().height() + 4);
    m_list->horizontalHeader()->setStretchLastSection(true);
    // Column widths are given in widths of the digit '0'. With a digit 7 pixels wide, Hex's 36
    // digits become 252 pixels.
    const int digit = m_list->fontMetrics().horizontalAdvance(QLatin1Char('0'));
    const std::pair<int, int> widths[] = {
        {TrafficModel::Elapsed, 13},
        {TrafficModel::WallTime, 13},
        {TrafficModel::Direction, 11},
        {TrafficModel::Command, 7},
        {TrafficModel::Hex, 36},
        {TrafficModel::Text, 28},
        {TrafficModel::Meaning, 36},
        {TrafficModel::Outcome, 18},
    };
    for (const auto &[column, digits] : widths)
        m_list->setColumnWidth(column, digits * digit);

    connectFilter();
    // Following is on only while the scroll bar sits at its maximum. Scrolling up stops it, and
    // scrolling back to the bottom resumes it. An empty list has value and maximum both 0, so it
    // follows.
    connect(m_list->verticalScrollBar(), &QScrollBar::valueChanged, this, [this](int value) {
        m_following = value == m_list->verticalScrollBar()->maximum();
    });
    // The platform's copy keys copy the selected rows, like the "Kopieren" button.
    auto *copy = new QShortcut(QKeySequence::Copy, m_list);
    connect(copy, &QShortcut::activated, this, &TrafficWindow::copySelectedRows);

    m_tabs = new QTabWidget;
    m_tabs->setObjectName(QStringLiteral("TrafficTabs"));
    addTimingTabs(*m_tabs);
    m_pathPlot = new PathPlot;
    m_tabs->addTab(m_pathPlot, QStringLiteral("Weg"));
    // The plot starts on the session model; clear() sets it to follow m_model again.
    m_pathPlot->follow(session);

    // Small enough to fit under a main window of its design size on a screen of 1024 lines.
    m_list->setMinimumHeight(kLeastListRows * m_list->verticalHeader()->defaultSectionSize());
    m_tabs->setMinimumHeight(m_tabs->tabBar()->sizeHint().height() + kLeastTabHeight);
    m_splitter = new QSplitter(Qt::Vertical);
    m_splitter->addWidget(m_list);
    m_splitter->addWidget(m_tabs);
    // Of any height the splitter gains, the list takes three parts in five and the tabs two.
    m_splitter->setStretchFactor(0, 3);
    m_splitter->setStretchFactor(1, 2);

    m_toolBar = createToolBar();
    m_sendRow = createSendRow();
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(m_toolBar);
    // The log line stays hidden until a log is read.
    layout->addWidget(createLogLine());
    layout->addWidget(m_splitter, 1);
    layout->addWidget(m_sendRow);

    m_refreshTimer->setInterval(kRefreshIntervalMs);
    connect(m_refreshTimer, &QTimer::timeout, this, &TrafficWindow::refreshStatistics);
    // One timer drives both the statistics and the plot. m_readTimer, connected next, reads the
    // log in slices through readSomeOfLog().
    connect(m_refreshTimer, &QTimer::timeout, m_pathPlot, &PathPlot::refresh);
    connect(m_readTimer, &QTimer::timeout, this, &TrafficWindow::readSomeOfLog);

    // Resizing first leaves the window at its default size when no geometry is stored;
    // restoreGeometry() then fails, and its result is kept in m_storedGeometry.
    resize(kDefaultSize);
    m_storedGeometry = restoreGeometryFromSettings();
    refreshStatistics();
}

TrafficWindow::~TrafficWindow() = default;

QWidget *TrafficWindow::createToolBar()
{
    auto *bar = new QWidget;
    auto *layout = new QHBoxLayout(bar);
    layout->setContentsMargins({});
    for (const auto &[kind, label] : kKindChoices) {
        auto *box = new QCheckBox(QString::fromUtf8(label));
        box->setChecked(true);
        // The kind is copied into the capture so that each box's lambda holds its own kind after
        // the loop.
        connect(box, &QCheckBox::toggled, this, [this, kind = kind](bool shown) {
            m_filter->setKindShown(kind, shown);
        });
        layout->addWidget(box);
    }
    // A gap of two digit widths between the check boxes and the command choice.
    layout->addSpacing(fontMetrics().horizontalAdvance(QLatin1Char('0')) * 2);
    layout->addWidget(new QLabel(QStringLiteral("Befehl:")));
    m_commandChoice = new QComboBox;
    m_commandChoice->setObjectName(QStringLiteral("CommandChoice"));
    m_commandChoice->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    // At first "alle" is the only item; an item's data, not its text, is what the filter receives.
    m_commandChoice->addItem(kAllCommands, QString());
    connect(m_commandChoice, &QComboBox::currentIndexChanged, this, [this](int index) {
        m_filter->setCommand(m_commandChoice->itemData(index).toString());
    });
    layout->addWidget(m_commandChoice);
    layout->addStretch(1);

    const std::pair<const char *, void (TrafficWindow::*)()> buttons[] = {
        {"Öffnen …", &TrafficWindow::chooseLog},
        {"Kopieren", &TrafficWindow::copySelectedRows},
        {"Leeren", &TrafficWindow::clear},
        {"Speichern unter ...", &TrafficWindow::saveAs},
    };
    for (const auto &[label, action] : buttons) {
        auto *button = new QPushButton(QString::fromUtf8(label));
        button->setAutoDefault(false);
        connect(button, &QPushButton::clicked, this, action);
        layout->addWidget(button);
    }
    return bar;
}

// Shown while a log is read or shown: how far the reading is, what it skipped, and the way back.
QWidget *TrafficWindow::createLogLine()
{
    m_logLine = new QWidget;
    m_logLine->setObjectName(QStringLiteral("LogLine"));
    auto *layout = new QHBoxLayout(m_logLine);
    layout->setContentsMargins({});
    m_progress = new QProgressBar;
    m_progress->setObjectName(QStringLiteral("LogProgress"));
    // A reading fills it from 0 to kProgressDone.
    m_progress->setRange(0, kProgressDone);
    m_progress->setFormat(QStringLiteral("Protokoll wird gelesen: %p %"));
    layout->addWidget(m_progress, 1);
    m_logReport = new QLabel;
    m_logReport->setObjectName(QStringLiteral("LogReport"));
    // Plain text, so that a path or a report is shown as it is and never taken as markup.
    m_logReport->setTextFormat(Qt::PlainText);
    m_logReport->setWordWrap(true);
    layout->addWidget(m_logReport, 1);
    m_sessionButton = new QPushButton(QStringLiteral("Sitzung"));
    m_sessionButton->setObjectName(QStringLiteral("SessionButton"));
    m_sessionButton->setAutoDefault(false);
    m_sessionButton->setToolTip(QStringLiteral("Zeigt wieder den Verlauf dieser Sitzung"));
    connect(m_sessionButton, &QPushButton::clicked, this, &TrafficWindow::showSession);
    layout->addWidget(m_sessionButton);
    m_logLine->hide();
    return m_logLine;
}

QWidget *TrafficWindow::createSendRow()
{
    auto *row = new QWidget;
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins({});
    m_sendLine = new SendLine;
    layout->addWidget(m_sendLine, 1);
    // The box is only shown here: nothing in this file reads it.
    m_stopOnFailure = new QCheckBox(QStringLiteral("Dauerbetrieb bei Fehler stoppen"));
    m_stopOnFailure->setObjectName(QStringLiteral("StopOnFailure"));
    m_stopOnFailure->setToolTip(QStringLiteral(
        "Der Dauerbetrieb endet beim ersten verweigerten oder unbeantworteten Vektor"));
    layout->addWidget(m_stopOnFailure);
    m_note = new QLabel;
    m_note->setObjectName(QStringLiteral("TrafficNote"));
    m_note->setTextFormat(Qt::PlainText);
    layout->addWidget(m_note);
    return row;
}

// The header, kUsableListRows rows, the horizontal scroll bar and the frame at top and bottom.
// With a header of 24, 10 rows of 20, a bar of 16 and a frame of 1, that is 24 + 200 + 16 + 2 =
// 242.
int TrafficWindow::usableListHeight() const
{
    return m_list->horizontalHeader()->sizeHint().height()
           + kUsableListRows * m_list->verticalHeader()->defaultSectionSize()
           + m_list->horizontalScrollBar()->sizeHint().height() + 2 * m_list->frameWidth();
}

// The sum leaves out the log line, so it has two spacings for the three widgets that are left. The
// tabs get their bar plus kUsableTabHeight, and the width is at least minimumSizeHint()'s.
QSize TrafficWindow::usableSize() const
{
    const QMargins margins = layout()->contentsMargins();
    const int spacing = layout()->spacing();
    const int tabsHeight = m_tabs->tabBar()->sizeHint().height() + kUsableTabHeight;
    const int height = margins.top() + m_toolBar->sizeHint().height() + spacing + usableListHeight()
                       + m_splitter->handleWidth() + tabsHeight + spacing
                       + m_sendRow->sizeHint().height() + margins.bottom();
    // The statistics' columns side by side, with the scroll bar for their rows and the frames of
    // the table and of the tab's page.
    const int table = m_statisticsTable->horizontalHeader()->length()
                      + m_statisticsTable->verticalScrollBar()->sizeHint().width()
                      + 2 * m_statisticsTable->frameWidth() + kTabPageFrames;
    const int width = std::max(minimumSizeHint().width(), margins.left() + table + margins.right());
    return {width, height};
}

// While hidden it only sets a flag that showEvent() acts on. Once shown, the list gets
// usableListHeight() and the tabs get the rest of the splitter. If the splitter is no taller than
// that, its sizes are left alone. With a total of 500 and a list of 242, the sizes become {242,
// 258}.
void TrafficWindow::giveListItsRows()
{
    // The splitter has its height once the window is shown at its size.
    if (!isVisible()) {
        m_giveListRowsOnShow = true;
        return;
    }
    m_giveListRowsOnShow = false;
    // Brings the splitter to the window's current size before its sizes are read.
    layout()->activate();
    const QList<int> sizes = m_splitter->sizes();
    // value() gives 0 for a missing index, so a splitter without sizes yields 0 and is left alone.
    const int total = sizes.value(0) + sizes.value(1);
    const int list = usableListHeight();
    if (total > list)
        m_splitter->setSizes({list, total - list});
}

void TrafficWindow::showNote(const QString &note)
{
    m_note->setText(note);
}

QString TrafficWindow::note() const
{
    return m_note->text();
}

// However often it is called in one pass, m_followPending lets through a single scrollToBottom().
// The check of m_following is repeated when the timer fires, because the user may have scrolled
// away in between.
void TrafficWindow::followNewRows()
{
    // Once per pass of the event loop: scrolling lays the whole list out.
    if (!m_following || m_followPending)
        return;
    m_followPending = true;
    QTimer::singleShot(0, this, [this] {
        m_followPending = false;
        if (m_following)
            m_list->scrollToBottom();
    });
}

// Rows dropped from the top would pull a list that is not following along with them. Moving the
// bar up by the same count keeps the same rows in view: a value of 50 with 20 dropped becomes 30,
// and with 80 dropped it is held at 0.
void TrafficWindow::keepRowsInSight(int dropped)
{
    if (m_following)
        return;
    // The list scrolls by rows: its top row's number falls by as many as fell off above it.
    QScrollBar *bar = m_list->verticalScrollBar();
    bar->setValue(std::max(bar->value() - dropped, 0));
}

// Only the rows the filter passes are written. A name ending in ".csv", in any case, is written as
// CSV, and any other name as JSON lines. Any error text comes from the file.
bool TrafficWindow::save(const QString &path, QString &error) const
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        error = file.errorString();
        return false;
    }
    // Pending rows are taken into the model first, so the filter's rows include them.
    m_model->flush();
    const std::vector<int> rows = m_filter->sourceRows();
    if (path.endsWith(QLatin1String(".csv"), Qt::CaseInsensitive))
        writeCsv(*m_model, rows, file);
    else
        writeJsonLines(*m_model, rows, file);
    // The writers report nothing, so both the flush and the file's error state are checked
    // afterwards.
    if (!file.flush() || file.error() != QFileDevice::NoError) {
        error = file.errorString();
        return false;
    }
    return true;
}

void TrafficWindow::saveAs()
{
    const QString jsonLines = QStringLiteral("JSON-Zeilen wie das Protokoll (*.jsonl)");
    const QString csv = QStringLiteral("CSV-Dateien (*.csv)");
    QString chosenFilter;
    QString path = QFileDialog::getSaveFileName(this,
                                                QStringLiteral("Speichern unter"),
                                                QStringLiteral("verlauf.jsonl"),
                                                jsonLines + QStringLiteral(";;") + csv,
                                                &chosenFilter);
    // An empty path means the dialog was cancelled.
    if (path.isEmpty())
        return;
    // With the CSV filter, "verlauf" becomes "verlauf.csv", so that save() picks CSV. With the
    // JSON filter nothing is added, since any name without ".csv" is written as JSON lines.
    if (chosenFilter == csv && !path.endsWith(QLatin1String(".csv"), Qt::CaseInsensitive))
        path += QLatin1String(".csv");
    QString error;
    if (!save(path, error))
        QMessageBox::warning(
            this,
            windowTitle(),
            QStringLiteral("„%1“ kann nicht gespeichert werden: %2").arg(path, inGerman(error)));
}

// The selection comes in the order it was made, so the mapped model rows are sorted and copied in
// the model's order. With nothing selected, rowsAsText() gets an empty list.
void TrafficWindow::copySelectedRows()
{
    std::vector<int> rows;
    for (const QModelIndex &index : m_list->selectionModel()->selectedRows())
        rows.push_back(m_filter->mapToSource(index.row()));
    std::sort(rows.begin(), rows.end());
    QApplication::clipboard()->setText(rowsAsText(*m_model, rows));
}

// Clears whichever model and statistics m_model and m_statistics point at, along with the kinds'
// colours, and sets the plot to follow m_model again.
void TrafficWindow::clear()
{
    m_model->clear();
    m_statistics->clear();
    m_kindColours.clear();
    refreshStatistics();
    m_pathPlot->follow(*m_model);
}

void TrafficWindow::showEvent(QShowEvent *event)
{
    // Opened, it shows every row there is at once, not at the next batch.
    m_model->flush();
    m_refreshTimer->start();
    refreshStatistics();
    QWidget::showEvent(event);
    // This comes after the base class's showEvent(), so the list's rows are given in a shown
    // window.
    if (m_giveListRowsOnShow)
        giveListItsRows();
    // Opened on a list that filled meanwhile: the newest rows, as it goes on to show them.
    if (m_following)
        followNewRows();
}

// Stopping the timer ends the refreshes while closed. Every close stores the geometry and the
// splitter's state.
void TrafficWindow::closeEvent(QCloseEvent *event)
{
    m_refreshTimer->stop();
    storeGeometry();
    QWidget::closeEvent(event);
}

void TrafficWindow::storeGeometry() const
{
    QSettings stored = consoleSettings();
    stored.setValue(QLatin1String(kGeometryKey), saveGeometry());
    stored.setValue(QLatin1String(kSplitterKey), m_splitter->saveState());
}

// The splitter's state is restored whatever happens. The return value tells whether a window
// geometry was stored and taken; with none stored, it is false.
bool TrafficWindow::restoreGeometryFromSettings()
{
    const QSettings stored = consoleSettings();
    m_splitter->restoreState(stored.value(QLatin1String(kSplitterKey)).toByteArray());
    return restoreGeometry(stored.value(QLatin1String(kGeometryKey)).toByteArray());
}

} // namespace drova
