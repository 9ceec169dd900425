// SPDX-License-Identifier: GPL-3.0-or-later
// A unit's records, read from where --record names and printed a JSON line each.
#include "history_command.h"

#include "record_spool.h"
#include "record_store.h"
#include "run_command_line.h"
#include "run_outputs.h"

#include <QJsonDocument>

#include <ostream>

namespace drova {

namespace {

constexpr char kHistoryProgram[] = "drova-run";

} // namespace

int printHistory(const RunCommandLine &commandLine, std::ostream &out, std::ostream &diagnostics)
{
    const ProductionOptions &production = commandLine.production;
    const RecordLocation &location = *production.record;
    QString error;
    const auto records = recordHistory(location, production.historySerial, error);
    if (!records) {
        diagnostics << kHistoryProgram << ": --history: " << location.text.toStdString() << ": "
                    << error.toStdString() << std::endl;
        return kExitError;
    }
    for (const QJsonObject &record : *records)
        out << QJsonDocument(record).toJson(QJsonDocument::Compact).toStdString() << '\n';
    out.flush();
    // Records of this station that the database has not taken yet are not in it.
    if (location.isDatabase()) {
        const qsizetype waiting = RecordSpool(production.recordSpool, location).files().size();
        if (waiting > 0) {
            diagnostics << kHistoryProgram << ": --history: " << waiting
                        << (waiting == 1 ? " record waits" : " records wait") << " in the spool "
                        << RecordSpool(production.recordSpool, location).path().toStdString()
                        << " for the next run to deliver them; they are not in this history"
                        << std::endl;
        }
    }
    return out.good() ? kExitPassed : kExitError;
}

} // namespace drova
