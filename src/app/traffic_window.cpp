#include "traffic_window.h"

#include "qt_text.h"

#include <QApplication>
#include <QBarCategoryAxis>
#include <QBarSet>
#include <QChart>
#include <QChartView>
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
#include <QPushButton>
#include <QScrollBar>
#include <QSettings>
#include <QShortcut>
#include <QSplitter>
#include <QStackedBarSeries>
#include <QTableView>
#include <QTableWidget>
#include <QTimer>
#include <QVBoxLayout>
#include <QValueAxis>

#include <algorithm>
#include <array>
#include <cmath>

namespace drova {

namespace {

constexpr int kRefreshIntervalMs = 500;
constexpr QSize kDefaultSize(1000, 700);
// Lower edges of the histogram's bins: waits spread from a few milliseconds to the 3 s of
// silence, so equal widths would put nearly all of them in the first bin.
constexpr std::array<int64_t, 13> kBinEdgesMs
    = {0, 1, 2, 5, 10, 20, 50, 100, 200, 500, 1000, 2000, 5000};
constexpr int kUprightLabels = -90;
// The histogram reaches at least the 10 ms range, so that an empty or quick one still reads as
// a scale of waits.
constexpr int kLeastBins = 5;
// Gridlines the count axis aims for above its zero.
constexpr qreal kCountTicks = 4;

// The count axis's step: 1, 2 or 5 times a power of ten, never less than one, so that every
// label is a whole count.
qreal countStep(qreal highest)
{
    const qreal rough = std::max<qreal>(highest / kCountTicks, 1);
    const qreal power = std::pow(10.0, std::floor(std::log10(rough)));
    for (const qreal factor : {1.0, 2.0, 5.0}) {
        if (factor * power >= rough)
            return factor * power;
    }
    return 10 * power;
}
const QString kAllCommands = QStringLiteral("alle");
const QString kNoCommand = QStringLiteral("(kein Befehl)");
const char *const kGeometryKey = "Verlauf/geometry";
const char *const kSplitterKey = "Verlauf/splitter";

const std::pair<TrafficRow::Kind, const char *> kKindChoices[] = {
    {TrafficRow::Kind::Written, "gesendet"},
    {TrafficRow::Kind::Read, "empfangen"},
    {TrafficRow::Kind::Exchange, "Austausch"},
    {TrafficRow::Kind::Device, "Gerät"},
};

enum StatisticsColumn {
    KindColumn,
    CountColumn,
    AcknowledgedColumn,
    UnacknowledgedColumn,
    MedianColumn,
    P99Column,
    MaximumColumn,
    StatisticsColumnCount
};

QSettings settings()
{
    return QSettings(QLatin1String(kSettingsOrganisation), QLatin1String(kSettingsApplication));
}

QString kindLabel(const std::string &kind)
{
    return kind.empty() ? kNoCommand : QString::fromStdString(kind);
}

QTableWidgetItem *numberItem(int64_t value)
{
    auto *item = new QTableWidgetItem(QString::number(value));
    item->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
    return item;
}

int binOf(int64_t ms)
{
    const auto above = std::upper_bound(kBinEdgesMs.begin(), kBinEdgesMs.end(), ms);
    return static_cast<int>(above - kBinEdgesMs.begin()) - 1;
}

} // namespace

TrafficWindow::TrafficWindow(TrafficModel &model, ExchangeStatistics &statistics, QWidget *parent)
    : QWidget(parent, Qt::Window)
    , m_model(model)
    , m_statistics(statistics)
    , m_filter(new TrafficFilter(model, this))
    , m_list(new QTableView)
    , m_refreshTimer(new QTimer(this))
{
    setObjectName(QStringLiteral("TrafficWindow"));
    setWindowTitle(QLatin1String(kTrafficWindowTitle));
    // Closing the main window ends the program even while this one is open.
    setAttribute(Qt::WA_QuitOnClose, false);

    m_list->setObjectName(QStringLiteral("TrafficList"));
    m_list->setModel(m_filter);
    m_list->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_list->setSelectionMode(QAbstractItemView::ExtendedSelection);
    m_list->setWordWrap(false);
    m_list->verticalHeader()->hide();
    // Fixed row heights and column widths: a view that measured 100,000 rows would not keep up.
    m_list->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    m_list->verticalHeader()->setDefaultSectionSize(m_list->fontMetrics().height() + 4);
    m_list->horizontalHeader()->setStretchLastSection(true);
    const int digit = m_list->fontMetrics().horizontalAdvance(QLatin1Char('0'));
    const std::pair<int, int> widths[] = {
        {TrafficModel::Elapsed, 9},
        {TrafficModel::WallTime, 13},
        {TrafficModel::Direction, 11},
        {TrafficModel::Command, 7},
        {TrafficModel::Hex, 36},
        {TrafficModel::Text, 28},
        {TrafficModel::Outcome, 18},
    };
    for (const auto &[column, digits] : widths)
        m_list->setColumnWidth(column, digits * digit);

    connect(m_filter, &QAbstractItemModel::rowsInserted, this, &TrafficWindow::followNewRows);
    connect(m_list->verticalScrollBar(), &QScrollBar::valueChanged, this, [this](int value) {
        m_following = value == m_list->verticalScrollBar()->maximum();
    });
    auto *copy = new QShortcut(QKeySequence::Copy, m_list);
    connect(copy, &QShortcut::activated, this, &TrafficWindow::copySelectedRows);

    m_splitter = new QSplitter(Qt::Vertical);
    m_splitter->addWidget(m_list);
    m_splitter->addWidget(createTimingView());
    m_splitter->setStretchFactor(0, 3);
    m_splitter->setStretchFactor(1, 2);

    auto *layout = new QVBoxLayout(this);
    layout->addWidget(createToolBar());
    layout->addWidget(m_splitter, 1);

    m_refreshTimer->setInterval(kRefreshIntervalMs);
    connect(m_refreshTimer, &QTimer::timeout, this, &TrafficWindow::refreshStatistics);

    resize(kDefaultSize);
    restoreGeometryFromSettings();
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
        connect(box, &QCheckBox::toggled, this, [this, kind = kind](bool shown) {
            m_filter->setKindShown(kind, shown);
        });
        layout->addWidget(box);
    }
    layout->addSpacing(fontMetrics().horizontalAdvance(QLatin1Char('0')) * 2);
    layout->addWidget(new QLabel(QStringLiteral("Befehl:")));
    m_commandChoice = new QComboBox;
    m_commandChoice->setObjectName(QStringLiteral("CommandChoice"));
    m_commandChoice->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    m_commandChoice->addItem(kAllCommands, QString());
    connect(m_commandChoice, &QComboBox::currentIndexChanged, this, [this](int index) {
        m_filter->setCommand(m_commandChoice->itemData(index).toString());
    });
    layout->addWidget(m_commandChoice);
    layout->addStretch(1);

    const std::pair<const char *, void (TrafficWindow::*)()> buttons[] = {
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

QWidget *TrafficWindow::createTimingView()
{
    m_statisticsTable = new QTableWidget(0, StatisticsColumnCount);
    m_statisticsTable->setObjectName(QStringLiteral("StatisticsTable"));
    m_statisticsTable->setHorizontalHeaderLabels({QStringLiteral("Befehl"),
                                                  QStringLiteral("Anzahl"),
                                                  QStringLiteral("quittiert"),
                                                  toQString(kNoAcknowledgment),
                                                  QStringLiteral("Median ms"),
                                                  QStringLiteral("99 % ms"),
                                                  QStringLiteral("Max. ms")});
    m_statisticsTable->verticalHeader()->hide();
    m_statisticsTable->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_statisticsTable->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);

    m_memoryCycles = new QLabel;
    m_memoryCycles->setObjectName(QStringLiteral("MemoryCycles"));

    auto *tables = new QWidget;
    auto *tablesLayout = new QVBoxLayout(tables);
    tablesLayout->setContentsMargins({});
    tablesLayout->addWidget(m_statisticsTable, 1);
    tablesLayout->addWidget(m_memoryCycles);

    m_chart = new QChart;
    m_chart->setTitle(QStringLiteral("Wartezeiten je Befehl"));
    m_chart->legend()->setAlignment(Qt::AlignBottom);
    auto *chartView = new QChartView(m_chart);
    chartView->setRenderHint(QPainter::Antialiasing);

    auto *timing = new QSplitter(Qt::Horizontal);
    timing->addWidget(tables);
    timing->addWidget(chartView);
    // Left to itself the table would claim nearly all the width; the chart needs room too.
    timing->setSizes({kDefaultSize.width() * 11 / 20, kDefaultSize.width() * 9 / 20});
    return timing;
}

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

bool TrafficWindow::save(const QString &path, QString &error) const
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        error = file.errorString();
        return false;
    }
    m_model.flush();
    const std::vector<int> rows = m_filter->sourceRows();
    if (path.endsWith(QLatin1String(".csv"), Qt::CaseInsensitive))
        writeCsv(m_model, rows, file);
    else
        writeJsonLines(m_model, rows, file);
    if (!file.flush() || file.error() != QFileDevice::NoError) {
        error = file.errorString();
        return false;
    }
    return true;
}

void TrafficWindow::saveAs()
{
    const QString jsonLines = QStringLiteral("JSON Lines (*.jsonl)");
    const QString csv = QStringLiteral("CSV (*.csv)");
    QString chosenFilter;
    QString path = QFileDialog::getSaveFileName(this,
                                                QStringLiteral("Speichern unter"),
                                                QStringLiteral("verlauf.jsonl"),
                                                jsonLines + QStringLiteral(";;") + csv,
                                                &chosenFilter);
    if (path.isEmpty())
        return;
    if (chosenFilter == csv && !path.endsWith(QLatin1String(".csv"), Qt::CaseInsensitive))
        path += QLatin1String(".csv");
    QString error;
    if (!save(path, error))
        QMessageBox::warning(this, windowTitle(), path + QStringLiteral(": ") + error);
}

void TrafficWindow::copySelectedRows()
{
    std::vector<int> rows;
    for (const QModelIndex &index : m_list->selectionModel()->selectedRows())
        rows.push_back(m_filter->mapToSource(index.row()));
    std::sort(rows.begin(), rows.end());
    QApplication::clipboard()->setText(rowsAsText(m_model, rows));
}

void TrafficWindow::clear()
{
    m_model.clear();
    m_statistics.clear();
    refreshStatistics();
}

void TrafficWindow::refreshStatistics()
{
    if (m_statistics.revision() == m_shownRevision)
        return;
    m_shownRevision = m_statistics.revision();

    const auto &kinds = m_statistics.commandKinds();
    m_statisticsTable->setRowCount(static_cast<int>(kinds.size()));
    int row = 0;
    for (const auto &[kind, figures] : kinds) {
        m_statisticsTable->setItem(row, KindColumn, new QTableWidgetItem(kindLabel(kind)));
        m_statisticsTable->setItem(row, CountColumn, numberItem(figures.count));
        m_statisticsTable->setItem(
            row, AcknowledgedColumn, numberItem(figures.outcome(Outcome::Acknowledged)));
        m_statisticsTable->setItem(
            row, UnacknowledgedColumn, numberItem(figures.outcome(Outcome::NoAcknowledgment)));
        m_statisticsTable->setItem(row, MedianColumn, numberItem(figures.waits.median()));
        m_statisticsTable->setItem(
            row, P99Column, numberItem(figures.waits.percentile(WaitDistribution::kP99)));
        m_statisticsTable->setItem(row, MaximumColumn, numberItem(figures.waits.maximum()));
        ++row;
    }

    const MemoryCycles &memory = m_statistics.memoryCycles();
    QString cycles = QStringLiteral("Speicher voll/leer: %1 Zyklen; voll: Median %2 ms, "
                                    "Maximum %3 ms")
                         .arg(memory.completed)
                         .arg(memory.fullDurations.median())
                         .arg(memory.fullDurations.maximum());
    if (memory.fullNow)
        cycles += QStringLiteral(" (jetzt voll)");
    m_memoryCycles->setText(cycles);

    updateCommandChoices();
    redrawChart();
}

void TrafficWindow::updateCommandChoices()
{
    for (const auto &[kind, figures] : m_statistics.commandKinds()) {
        const QString label = QString::fromStdString(kind);
        if (!kind.empty() && m_commandChoice->findData(label) < 0)
            m_commandChoice->addItem(label, label);
    }
}

// A histogram of the waits: one stacked bar per range of milliseconds, one colour per kind.
void TrafficWindow::redrawChart()
{
    m_chart->removeAllSeries();
    // The chart gives up its ownership of a removed axis.
    for (QAbstractAxis *axis : m_chart->axes()) {
        m_chart->removeAxis(axis);
        delete axis;
    }

    int64_t maximum = 0;
    for (const auto &[kind, figures] : m_statistics.commandKinds())
        maximum = std::max(maximum, figures.waits.maximum());
    const int bins = std::max(binOf(std::max<int64_t>(maximum, 0)) + 1, kLeastBins);

    auto *series = new QStackedBarSeries;
    for (const auto &[kind, figures] : m_statistics.commandKinds()) {
        if (figures.waits.count() == 0)
            continue;
        QList<qreal> heights(bins, 0);
        for (const auto &[ms, count] : figures.waits.counts())
            heights[binOf(std::max<int64_t>(ms, 0))] += static_cast<qreal>(count);
        auto *set = new QBarSet(kindLabel(kind));
        set->append(heights);
        series->append(set);
    }
    m_chart->addSeries(series);

    QStringList categories;
    for (int bin = 0; bin < bins; ++bin)
        categories.append(QString::number(kBinEdgesMs[static_cast<std::size_t>(bin)]));
    auto *xAxis = new QBarCategoryAxis;
    xAxis->append(categories);
    xAxis->setTitleText(QStringLiteral("Wartezeit ab (ms)"));
    // Upright, the longer edges would not fit under their bars.
    xAxis->setLabelsAngle(kUprightLabels);
    auto *yAxis = new QValueAxis;
    yAxis->setLabelFormat(QStringLiteral("%d"));
    yAxis->setTitleText(QStringLiteral("Anzahl"));
    m_chart->addAxis(xAxis, Qt::AlignBottom);
    m_chart->addAxis(yAxis, Qt::AlignLeft);
    series->attachAxis(xAxis);
    series->attachAxis(yAxis);
    qreal highest = 0;
    for (int bin = 0; bin < bins; ++bin) {
        qreal stacked = 0;
        for (QBarSet *set : series->barSets())
            stacked += set->at(bin);
        highest = std::max(highest, stacked);
    }
    const qreal step = countStep(highest);
    yAxis->setTickType(QValueAxis::TicksDynamic);
    yAxis->setTickAnchor(0);
    yAxis->setTickInterval(step);
    yAxis->setRange(0, std::max<qreal>(std::ceil(highest / step), 1) * step);
}

void TrafficWindow::showEvent(QShowEvent *event)
{
    m_refreshTimer->start();
    refreshStatistics();
    QWidget::showEvent(event);
}

void TrafficWindow::closeEvent(QCloseEvent *event)
{
    m_refreshTimer->stop();
    storeGeometry();
    QWidget::closeEvent(event);
}

void TrafficWindow::storeGeometry() const
{
    QSettings stored = settings();
    stored.setValue(QLatin1String(kGeometryKey), saveGeometry());
    stored.setValue(QLatin1String(kSplitterKey), m_splitter->saveState());
}

void TrafficWindow::restoreGeometryFromSettings()
{
    const QSettings stored = settings();
    restoreGeometry(stored.value(QLatin1String(kGeometryKey)).toByteArray());
    m_splitter->restoreState(stored.value(QLatin1String(kSplitterKey)).toByteArray());
}

TrafficMonitor::TrafficMonitor(QWidget &mainWindow, Clock &clock)
    : QObject(&mainWindow)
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
    if (!m_window)
        m_window = std::make_unique<TrafficWindow>(m_model, m_statistics);
    m_window->show();
    m_window->raise();
    m_window->activateWindow();
}

} // namespace drova
