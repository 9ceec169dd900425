#include "traffic_window.h"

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
#include <QPushButton>
#include <QScrollBar>
#include <QSettings>
#include <QShortcut>
#include <QSplitter>
#include <QTableView>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

namespace drova {

namespace {

constexpr int kRefreshIntervalMs = 500;
const QString kAllCommands = QStringLiteral("alle");
const char *const kGeometryKey = "Verlauf/geometry";
const char *const kSplitterKey = "Verlauf/splitter";

const std::pair<TrafficRow::Kind, const char *> kKindChoices[] = {
    {TrafficRow::Kind::Written, "gesendet"},
    {TrafficRow::Kind::Read, "empfangen"},
    {TrafficRow::Kind::Exchange, "Austausch"},
    {TrafficRow::Kind::Device, "Gerät"},
};
QSettings settings()
{
    return QSettings(QLatin1String(kSettingsOrganisation), QLatin1String(kSettingsApplication));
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
        {TrafficModel::Meaning, 36},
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

} // namespace drova
