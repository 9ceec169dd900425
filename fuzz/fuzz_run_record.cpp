// SPDX-License-Identifier: GPL-3.0-or-later
// The record of a run under any text in its identity, tests, messages and measurements, and any
// bytes as its commands and replies: it is well-formed JSON as it is written (an object that
// reads back with every test), and a serial number that may name a unit names a file in the
// record's directory and nowhere else.
#include "exchange_statistics.h"
#include "fuzz_report_texts.h"
#include "run_record.h"
#include "serial_number.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <cstdlib>

using namespace drova;

namespace {

constexpr int kRunOutcomes = 5;

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, std::size_t size)
{
    fuzz::Texts texts(data, size);
    RecordFacts facts;
    facts.unit = {texts.next(), texts.next(), texts.next(), texts.next(), texts.next()};
    facts.programVersion = texts.next();
    facts.scriptSha256 = texts.next().toUtf8();
    facts.started = QDateTime::fromMSecsSinceEpoch(0, Qt::UTC);
    facts.ended = facts.started.addMSecs(static_cast<qint64>(texts.choice()));
    facts.outcome = static_cast<RunOutcome>(texts.choice() % kRunOutcomes);
    facts.wireLog = texts.next();

    // The commands and replies of the statistics are bytes, not text.
    ExchangeStatistics statistics;
    // An exchange for every way a wait ends.
    for (std::size_t i = 0; i < kReplyEnds.size() && texts.more(); ++i) {
        const std::string frame = texts.next().toLatin1().toStdString();
        const std::string reply = texts.next().toLatin1().toStdString();
        const ReplyEnd end = kReplyEnds[i];
        const bool memoryFull = texts.choice() % 2 == 0;
        statistics.addExchange(frame,
                               reply,
                               end,
                               static_cast<int64_t>(texts.choice()),
                               exchangeOutcome(frame, reply, end, memoryFull));
    }
    const SuiteReport suite = fuzz::anyReport(texts);
    const QJsonObject record = runRecord(facts, suite, texts.choice() % 2 ? &statistics : nullptr);

    // As writeRecord() writes it.
    const QByteArray bytes = QJsonDocument(record).toJson(QJsonDocument::Indented);
    QJsonParseError error{};
    const QJsonDocument read = QJsonDocument::fromJson(bytes, &error);
    if (error.error != QJsonParseError::NoError || !read.isObject()
        || read.object().value(QStringLiteral("tests")).toArray().size() != suite.tests.size()) {
        std::abort();
    }

    if (!serialProblem(facts.unit.serial)) {
        const QString name = recordFileName(facts.unit, facts.started, 2);
        if (name.contains(QLatin1Char('/')) || name.startsWith(QLatin1Char('.'))
            || name.contains(QStringLiteral("..")) || !name.endsWith(QStringLiteral(".json"))) {
            std::abort();
        }
    }
    return 0;
}
