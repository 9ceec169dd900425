#include "replay_log.h"

#include <QByteArray>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>

namespace drova {

namespace {

// Longer than any wait a console logs; a log that says more is no recording.
constexpr double kMaxWaitMs = 3600.0 * 1000.0;

std::string fromHex(const QString &hex)
{
    return QByteArray::fromHex(hex.toLatin1()).toStdString();
}

} // namespace

std::shared_ptr<const ReplayLog> ReplayLog::load(const std::string &path, std::string &error)
{
    QFile file(QString::fromStdString(path));
    if (!file.open(QIODevice::ReadOnly)) {
        error = path + ": " + file.errorString().toStdString();
        return nullptr;
    }
    std::shared_ptr<ReplayLog> log = read(file.readAll().toStdString(), error);
    if (!log) {
        error = path + ": " + error;
        return nullptr;
    }
    if (!log->m_notice.empty())
        log->m_notice = path + ": " + log->m_notice;
    return log;
}

std::shared_ptr<const ReplayLog> ReplayLog::parse(const std::string &content, std::string &error)
{
    return read(content, error);
}

std::shared_ptr<ReplayLog> ReplayLog::read(const std::string &content, std::string &error)
{
    auto log = std::make_shared<ReplayLog>();
    std::string frame;
    std::string reply;
    const QList<QByteArray> lines = QByteArray::fromStdString(content).split('\n');
    const auto lastLine = std::find_if(lines.rbegin(), lines.rend(), [](const QByteArray &line) {
        return !line.trimmed().isEmpty();
    });
    const qsizetype lastNumber = lines.rend() - lastLine;
    int lineNumber = 0;
    for (const QByteArray &line : lines) {
        ++lineNumber;
        if (line.trimmed().isEmpty())
            continue;
        QJsonParseError parseError{};
        const QJsonDocument document = QJsonDocument::fromJson(line, &parseError);
        if (!document.isObject()) {
            const std::string where = "line " + std::to_string(lineNumber);
            error
                = where + " is not a JSON object (" + parseError.errorString().toStdString() + ")";
            if (lineNumber != lastNumber || parseError.error == QJsonParseError::NoError)
                return nullptr;
            log->m_notice = where + " is cut off; the lines before it are used";
            break;
        }
        const QJsonObject record = document.object();
        const QString direction = record.value("direction").toString();
        if (direction == "out") {
            frame += fromHex(record.value("hex").toString());
        } else if (direction == "in") {
            reply += fromHex(record.value("hex").toString());
        } else if (record.value("event").toString() == "exchange") {
            // A command that never went out (the port was closed) has no frame.
            if (!frame.empty()) {
                // NaN fails both comparisons.
                const double waitMs = record.value("wait_ms").toDouble();
                if (!(waitMs >= 0 && waitMs <= kMaxWaitMs)) {
                    error = "line " + std::to_string(lineNumber)
                            + ": wait_ms is no wait from 0 to an hour";
                    return nullptr;
                }
                log->m_answers[frame].push_back({reply, static_cast<int64_t>(waitMs)});
                ++log->m_exchanges;
            }
            frame.clear();
            reply.clear();
        }
    }
    if (log->m_exchanges == 0) {
        // Nothing before a cut-off line to use: the line is what is wrong.
        if (log->m_notice.empty())
            error = "no exchange in the log";
        return nullptr;
    }
    error.clear();
    return log;
}

const std::vector<ReplayLog::Answer> &ReplayLog::answers(const std::string &frame) const
{
    static const std::vector<Answer> kNone;
    const auto found = m_answers.find(frame);
    return found == m_answers.end() ? kNone : found->second;
}

} // namespace drova
