// SPDX-License-Identifier: GPL-3.0-or-later
// The statistics of "Verlauf": the figures per command kind and the histogram of the waits.
#include "traffic_window.h"

#include <QBarCategoryAxis>
#include <QBarSet>
#include <QChart>
#include <QChartView>
#include <QComboBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QListWidget>
#include <QStackedBarSeries>
#include <QTabWidget>
#include <QTableWidget>
#include <QVBoxLayout>
#include <QValueAxis>

#include <algorithm>
#include <array>
#include <cmath>

namespace drova {

namespace {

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
const QString kNoCommand = QStringLiteral("(kein Befehl)");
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

void TrafficWindow::addTimingTabs(QTabWidget &tabs)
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

    // Each takes the window's whole width: the table's columns side by side, the chart's ranges
    // with their upright labels.
    tabs.addTab(tables, QStringLiteral("Statistik"));
    tabs.addTab(chart, QStringLiteral("Wartezeiten"));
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
    if (m_statistics->revision() == m_shownRevision)
        return;
    m_shownRevision = m_statistics->revision();

    const auto &kinds = m_statistics->commandKinds();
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

    const MemoryCycles &memory = m_statistics->memoryCycles();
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
    for (const auto &[kind, figures] : m_statistics->commandKinds()) {
        const QString label = QString::fromStdString(kind);
        if (!kind.empty() && m_commandChoice->findData(label) < 0)
            m_commandChoice->addItem(label, label);
    }
}

// A histogram of the waits: one stacked bar per range of milliseconds, one colour per kind.
void TrafficWindow::redrawChart()
{
    int64_t maximum = 0;
    for (const auto &[kind, figures] : m_statistics->commandKinds())
        maximum = std::max(maximum, figures.waits.maximum());
    const int bins = std::max(binOf(std::max<int64_t>(maximum, 0)) + 1, kLeastBins);

    QStringList labels;
    QList<QList<qreal>> heights;
    for (const auto &[kind, figures] : m_statistics->commandKinds()) {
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

} // namespace drova
