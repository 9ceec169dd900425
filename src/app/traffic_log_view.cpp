// SPDX-License-Identifier: GPL-3.0-or-later
// "Verlauf" on a wire log: choosing it, reading it behind a progress bar, and showing it or the
// session in the list, the statistics and the path.
#include "traffic_window.h"

#include "path_plot.h"
#include "traffic_log_reader.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QTableView>
#include <QTimer>

namespace drova {

namespace {

// A slice of reading between two passes of the event loop.
constexpr int kReadSliceMs = 40;
// The bad lines named in the window's line; the tooltip names all that were kept.
constexpr int kBadLinesNamed = 3;

// Two dialog entries separated by ";;": log files by extension, and all files.
QString logFilters()
{
    return QStringLiteral("Protokolle (*.jsonl *.log *.json);;Alle Dateien (*)");
}

} // namespace

// Must run for each new filter, because the previous filter's connections go with it when it is
// deleted. The number of removed rows is passed on so the list can keep its place.
void TrafficWindow::connectFilter()
{
    connect(m_filter, &QAbstractItemModel::rowsInserted, this, &TrafficWindow::followNewRows);
    connect(
        m_filter,
        &QAbstractItemModel::rowsRemoved,
        this,
        [this](const QModelIndex &, int first, int last) { keepRowsInSight(last - first + 1); });
}

// An empty path means the dialog was cancelled, and nothing changes.
void TrafficWindow::chooseLog()
{
    const QString path = QFileDialog::getOpenFileName(
        this, QStringLiteral("Protokoll öffnen"), QString(), logFilters());
    if (!path.isEmpty())
        openLog(path);
}

// With an error pointer, a failed open only fills it with the message and the reason; without one,
// a warning box shows the reason as details. m_reader is replaced only after a successful open, so
// a failed open leaves any reading in progress untouched. The timer then drives readSomeOfLog.
bool TrafficWindow::openLog(const QString &path, QString *error)
{
    auto reader = std::make_unique<TrafficLogReader>(path);
    QString why;
    if (!reader->open(why)) {
        const QString text
            = QStringLiteral("Das Protokoll „%1“ kann nicht gelesen werden.").arg(path);
        if (error) {
            *error = text + QLatin1Char(' ') + why;
        } else {
            QMessageBox box(QMessageBox::Warning, windowTitle(), text, QMessageBox::Ok, this);
            box.setDetailedText(why);
            box.exec();
        }
        return false;
    }
    m_reader = std::move(reader);
    m_progress->setValue(0);
    m_progress->show();
    m_logReport->hide();
    m_sessionButton->hide();
    m_logLine->show();
    m_readTimer->start();
    return true;
}

// Each timer tick reads for about kReadSliceMs and updates the progress bar. Once the reader
// reports it is done, the model and statistics are taken from it and the report is built.
void TrafficWindow::readSomeOfLog()
{
    if (!m_reader->readSome(kReadSliceMs)) {
        m_progress->setValue(m_reader->percent());
        return;
    }
    m_readTimer->stop();
    std::unique_ptr<TrafficModel> model = m_reader->takeModel();
    std::unique_ptr<ExchangeStatistics> statistics = m_reader->takeStatistics();
    const QString name = QFileInfo(m_reader->path()).fileName();

    QStringList named;
    QStringList all;
    // At most kBadLinesNamed reasons go into the visible line; every kept reason goes into the
    // tooltip.
    for (const TrafficLogReader::BadLine &bad : m_reader->badLines()) {
        if (named.size() < kBadLinesNamed)
            named.append(bad.reason);
        all.append(bad.reason);
    }
    m_badLinesReport.clear();
    if (m_reader->badLineCount() > 0) {
        m_badLinesReport = QStringLiteral("%1: %2 von %3 Zeilen übersprungen, keine Zeilen eines "
                                          "Protokolls: %4")
                               .arg(name)
                               .arg(m_reader->badLineCount())
                               .arg(m_reader->lineCount())
                               .arg(named.join(QStringLiteral("; ")));
        // An ellipsis marks bad lines that were counted but not named: with 5 counted and 3 named,
        // "; …" is added.
        if (m_reader->badLineCount() > named.size())
            m_badLinesReport += QStringLiteral("; …");
    }
    if (!m_reader->readError().isEmpty()) {
        // The file name is put in front only when no bad-line report already begins with it.
        m_badLinesReport += (m_badLinesReport.isEmpty() ? name : QString())
                            + QStringLiteral(" nur bis Zeile %1 gelesen: %2")
                                  .arg(m_reader->lineCount())
                                  .arg(m_reader->readError());
    }
    m_logReport->setText(m_badLinesReport.isEmpty()
                             ? QStringLiteral("%1: %2 Zeilen").arg(name).arg(m_reader->lineCount())
                             : m_badLinesReport);
    m_logReport->setToolTip(all.join(QLatin1Char('\n')));
    m_logReport->show();
    // The reader is dropped once everything needed from it has been copied out.
    m_reader.reset();

    // The old log goes once nothing shows it any more.
    showSource(*model, *statistics);
    // Assigning here destroys the previous log model, after showSource has already moved the
    // filter and the list to the new one.
    m_logModel = std::move(model);
    m_logStatistics = std::move(statistics);
    m_progress->hide();
    m_sessionButton->show();
    setWindowTitle(QLatin1String(kTrafficWindowTitle) + QStringLiteral(" - ") + name);
    emit logOpened();
}

// Stops any reading in progress. It then switches the list to the session's model before freeing
// the log model it showed.
void TrafficWindow::showSession()
{
    if (m_reader) {
        m_readTimer->stop();
        m_reader.reset();
    }
    showSource(m_sessionModel, m_sessionStatistics);
    m_logModel.reset();
    m_logStatistics.reset();
    m_badLinesReport.clear();
    m_logLine->hide();
    setWindowTitle(QLatin1String(kTrafficWindowTitle));
}

QString TrafficWindow::badLinesReport() const
{
    return m_badLinesReport;
}

// Flushing first puts queued rows into the model before the new filter counts them. The new filter
// copies each kind's visibility from the old one, and the old filter is deleted only after the
// list holds the new one.
void TrafficWindow::showSource(TrafficModel &model, ExchangeStatistics &statistics)
{
    model.flush();
    m_model = &model;
    m_statistics = &statistics;
    TrafficFilter *old = m_filter;
    m_filter = new TrafficFilter(model, this);
    for (const TrafficRow::Kind kind : {TrafficRow::Kind::Written,
                                        TrafficRow::Kind::Read,
                                        TrafficRow::Kind::Exchange,
                                        TrafficRow::Kind::Device}) {
        m_filter->setKindShown(kind, old->isKindShown(kind));
    }
    // The command kinds are those of the figures shown.
    m_commandChoice->setCurrentIndex(0);
    // Keeps only the first entry of the command choice, which stays selected.
    while (m_commandChoice->count() > 1)
        m_commandChoice->removeItem(1);
    m_list->setModel(m_filter);
    delete old;
    connectFilter();

    m_kindColours.clear();
    m_chartKinds.clear();
    m_chartBins = 0;
    // The chart state and the shown revision are reset together before refreshStatistics runs for
    // the new source.
    m_shownRevision = ~uint64_t{0};
    refreshStatistics();
    m_pathPlot->follow(model);
    // Following is switched on before followNewRows, so the list starts at the newest rows.
    m_following = true;
    followNewRows();
}

} // namespace drova
