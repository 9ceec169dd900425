#include "traffic_window.h"

#include "drova_befehle_main.h"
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
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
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
// Between the main window's controls and "Verlauf" opened beside them.
constexpr int kControlsGap = 8;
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

// A column per outcome, in the order of kOutcomes, between the count and the waits.
enum StatisticsColumn {
    KindColumn,
    CountColumn,
    FirstOutcomeColumn,
    MedianColumn = FirstOutcomeColumn + static_cast<int>(kOutcomeCount),
    P99Column,
    MaximumColumn,
    StatisticsColumnCount
};

// Saturated and far apart, so that neighbouring bars and their names in the legend read apart;
// the kinds get them in the order they first occur.
constexpr std::array<QRgb, 15> kKindColours = {0xe6194b,
                                               0x3cb44b,
                                               0x4363d8,
                                               0xf58231,
                                               0x911eb4,
                                               0x42d4f4,
                                               0xf032e6,
                                               0x9a6324,
                                               0x008080,
                                               0x000075,
                                               0xbfef45,
                                               0x800000,
                                               0x808000,
                                               0xffe119,
                                               0x404040};
// Beyond the list: hues a golden angle apart, full saturation, two brightnesses in turn.
constexpr double kGoldenAngleDegrees = 137.508;
constexpr int kFullCircle = 360;
constexpr int kFullSaturation = 255;
constexpr int kBrightValue = 230;
constexpr int kDarkValue = 150;
constexpr int kLegendSwatch = 12;

QColor kindColour(std::size_t index)
{
    if (index < kKindColours.size())
        return QColor::fromRgb(kKindColours[index]);
    const std::size_t beyond = index - kKindColours.size();
    const int hue
        = static_cast<int>(static_cast<double>(beyond) * kGoldenAngleDegrees) % kFullCircle;
    return QColor::fromHsv(hue, kFullSaturation, beyond % 2 == 0 ? kBrightValue : kDarkValue);
}

// A header label of two words takes two lines, so that a column is as wide as its numbers.
QString headerLabel(QString label)
{
    const qsizetype space = label.indexOf(QLatin1Char(' '));
    if (space > 0)
        label[space] = QLatin1Char('\n');
    return label;
}

QSettings settings()
{
    return QSettings(QLatin1String(kSettingsOrganisation), QLatin1String(kSettingsApplication));
}

QString kindLabel(const std::string &kind)
{
    return kind.empty() ? kNoCommand : QString::fromStdString(kind);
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
    // keepRowsInSight() counts in rows.
    m_list->setVerticalScrollMode(QAbstractItemView::ScrollPerItem);
    m_list->verticalHeader()->hide();
    // Fixed row heights and column widths: a view that measured 100,000 rows would not keep up.
    m_list->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    m_list->verticalHeader()->setDefaultSectionSize(m_list->fontMetrics().height() + 4);
    m_list->horizontalHeader()->setStretchLastSection(true);
    const int digit = m_list->fontMetrics().horizontalAdvance(QLatin1Char('0'));
    const std::pair<int, int> widths[] = {
        {TrafficModel::Elapsed, 13},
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
    connect(
        m_filter,
        &QAbstractItemModel::rowsRemoved,
        this,
        [this](const QModelIndex &, int first, int last) { keepRowsInSight(last - first + 1); });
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
    QStringList labels = {QStringLiteral("Befehl"), QStringLiteral("Anzahl")};
    for (const Outcome outcome : kOutcomes)
        labels.append(headerLabel(outcomeText(outcome)));
    labels.append({headerLabel(QStringLiteral("Median ms")),
                   headerLabel(QStringLiteral("99 % ms")),
                   headerLabel(QStringLiteral("Max. ms"))});
    m_statisticsTable->setHorizontalHeaderLabels(labels);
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
    // The chart's own legend drops the names that do not fit; this one scrolls.
    m_chart->legend()->hide();
    auto *chartView = new QChartView(m_chart);
    chartView->setRenderHint(QPainter::Antialiasing);
    m_legend = new QListWidget;
    m_legend->setObjectName(QStringLiteral("ChartLegend"));
    m_legend->setSelectionMode(QAbstractItemView::NoSelection);
    m_legend->setFocusPolicy(Qt::NoFocus);
    m_legend->setIconSize(QSize(kLegendSwatch, kLegendSwatch));
    m_legend->setSizeAdjustPolicy(QAbstractScrollArea::AdjustToContents);
    m_legend->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Expanding);
    auto *chart = new QWidget;
    auto *chartLayout = new QHBoxLayout(chart);
    chartLayout->setContentsMargins({});
    chartLayout->addWidget(chartView, 1);
    chartLayout->addWidget(m_legend);

    auto *timing = new QSplitter(Qt::Horizontal);
    timing->addWidget(tables);
    timing->addWidget(chart);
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

void TrafficWindow::keepRowsInSight(int dropped)
{
    if (m_following)
        return;
    // The list scrolls by rows: its top row's number falls by as many as fell off above it.
    QScrollBar *bar = m_list->verticalScrollBar();
    bar->setValue(std::max(bar->value() - dropped, 0));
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
    m_kindColours.clear();
    refreshStatistics();
}

QColor TrafficWindow::colourOf(const QString &kind)
{
    const auto found = m_kindColours.find(kind);
    if (found != m_kindColours.end())
        return found->second;
    const QColor colour = kindColour(m_kindColours.size());
    m_kindColours.emplace(kind, colour);
    return colour;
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
        setCell(row, KindColumn, kindLabel(kind));
        setCell(row, CountColumn, figures.sent());
        int column = FirstOutcomeColumn;
        for (const Outcome outcome : kOutcomes) {
            const int64_t count = figures.outcome(outcome);
            // Tinted as the list's rows of the same outcome, where there are any.
            setCell(row, column++, count, count > 0 ? QBrush(outcomeTint(outcome)) : QBrush());
        }
        setCell(row, MedianColumn, figures.waits.median());
        setCell(row, P99Column, figures.waits.percentile(WaitDistribution::kP99));
        setCell(row, MaximumColumn, figures.waits.maximum());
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

// A cell changes only where its figure did: every change costs the table a new layout.
void TrafficWindow::setCell(int row, int column, const QString &text, const QBrush &tint)
{
    QTableWidgetItem *item = m_statisticsTable->item(row, column);
    if (!item) {
        item = new QTableWidgetItem;
        if (column != KindColumn)
            item->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
        m_statisticsTable->setItem(row, column, item);
    }
    item->setText(text);
    item->setBackground(tint);
}

void TrafficWindow::setCell(int row, int column, int64_t number, const QBrush &tint)
{
    setCell(row, column, QString::number(number), tint);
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
    int64_t maximum = 0;
    for (const auto &[kind, figures] : m_statistics.commandKinds())
        maximum = std::max(maximum, figures.waits.maximum());
    const int bins = std::max(binOf(std::max<int64_t>(maximum, 0)) + 1, kLeastBins);

    QStringList labels;
    QList<QList<qreal>> heights;
    for (const auto &[kind, figures] : m_statistics.commandKinds()) {
        if (figures.waits.count() == 0)
            continue;
        QList<qreal> bars(bins, 0);
        for (const auto &[ms, count] : figures.waits.counts())
            bars[binOf(std::max<int64_t>(ms, 0))] += static_cast<qreal>(count);
        labels.append(kindLabel(kind));
        heights.append(bars);
    }
    qreal highest = 0;
    for (int bin = 0; bin < bins; ++bin) {
        qreal stacked = 0;
        for (const QList<qreal> &bars : heights)
            stacked += bars[bin];
        highest = std::max(highest, stacked);
    }

    // The same kinds and ranges as shown: only the bars that changed move. Building the chart
    // anew costs the console's thread many times more, twice a second while the line is busy.
    if (labels == m_chartKinds && bins == m_chartBins && m_chartSeries) {
        const QList<QBarSet *> sets = m_chartSeries->barSets();
        for (qsizetype i = 0; i < sets.size(); ++i) {
            for (int bin = 0; bin < bins; ++bin) {
                if (sets[i]->at(bin) != heights[i][bin])
                    sets[i]->replace(bin, heights[i][bin]);
            }
        }
        setCountAxis(highest);
        return;
    }

    m_chart->removeAllSeries();
    // The chart gives up its ownership of a removed axis.
    for (QAbstractAxis *axis : m_chart->axes()) {
        m_chart->removeAxis(axis);
        delete axis;
    }
    m_legend->clear();
    m_chartSeries = new QStackedBarSeries;
    for (qsizetype i = 0; i < labels.size(); ++i) {
        auto *set = new QBarSet(labels[i]);
        set->append(heights[i]);
        const QColor colour = colourOf(labels[i]);
        set->setColor(colour);
        set->setBorderColor(colour.darker());
        m_chartSeries->append(set);
        QPixmap swatch(kLegendSwatch, kLegendSwatch);
        swatch.fill(colour);
        m_legend->addItem(new QListWidgetItem(QIcon(swatch), labels[i]));
    }
    m_chart->addSeries(m_chartSeries);
    m_chartKinds = labels;
    m_chartBins = bins;

    QStringList categories;
    for (int bin = 0; bin < bins; ++bin)
        categories.append(QString::number(kBinEdgesMs[static_cast<std::size_t>(bin)]));
    auto *xAxis = new QBarCategoryAxis;
    xAxis->append(categories);
    xAxis->setTitleText(QStringLiteral("Wartezeit ab (ms)"));
    // Upright, the longer edges would not fit under their bars; and whole, as Qt would cut an
    // upright label to the width of its bar.
    xAxis->setLabelsAngle(kUprightLabels);
    xAxis->setTruncateLabels(false);
    m_countAxis = new QValueAxis;
    m_countAxis->setLabelFormat(QStringLiteral("%d"));
    m_countAxis->setTitleText(QStringLiteral("Anzahl"));
    m_countAxis->setTickType(QValueAxis::TicksDynamic);
    m_countAxis->setTickAnchor(0);
    m_chart->addAxis(xAxis, Qt::AlignBottom);
    m_chart->addAxis(m_countAxis, Qt::AlignLeft);
    m_chartSeries->attachAxis(xAxis);
    m_chartSeries->attachAxis(m_countAxis);
    setCountAxis(highest);
}

void TrafficWindow::setCountAxis(qreal highest)
{
    const qreal step = countStep(highest);
    const qreal top = std::max<qreal>(std::ceil(highest / step), 1) * step;
    if (m_countAxis->tickInterval() != step)
        m_countAxis->setTickInterval(step);
    if (m_countAxis->min() != 0 || m_countAxis->max() != top)
        m_countAxis->setRange(0, top);
}

void TrafficWindow::showEvent(QShowEvent *event)
{
    // Opened, it shows every row there is at once, not at the next batch.
    m_model.flush();
    m_refreshTimer->start();
    refreshStatistics();
    QWidget::showEvent(event);
    // Opened on a list that filled meanwhile: the newest rows, as it goes on to show them.
    if (m_following)
        followNewRows();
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

bool TrafficWindow::restoreGeometryFromSettings()
{
    const QSettings stored = settings();
    m_splitter->restoreState(stored.value(QLatin1String(kSplitterKey)).toByteArray());
    return restoreGeometry(stored.value(QLatin1String(kGeometryKey)).toByteArray());
}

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
