// SPDX-License-Identifier: GPL-3.0-or-later
// The answers of a recorded wire log, for the simulator to give them again.
#include "replay_log.h"

#include "wire_log_line.h"

#include <QByteArray>
#include <QFile>

#include <algorithm>

namespace drova {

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
    const auto lastLine = std::find_if(
        lines.rbegin(), lines.rend(), [](const QByteArray &line) { return !isBlankLine(line); });
    const qsizetype lastNumber = lines.rend() - lastLine;
    int lineNumber = 0;
    for (const QByteArray &line : lines) {
        ++lineNumber;
        if (isBlankLine(line))
            continue;
        WireLogLineError lineError;
        const std::optional<WireLogRecord> record = readWireLogLine(line, lineError);
        if (!record) {
            error = lineError.english(lineNumber);
            // A line being written when the log was copied ends cut short.
            if (lineNumber != lastNumber || lineError.fault != WireLogFault::NoJson)
                return nullptr;
            log->m_notice = "line " + std::to_string(lineNumber)
                            + " is cut off; the lines before it are used";
            break;
        }
        if (record->kind == WireLogRecord::Kind::Written) {
            frame += record->bytes;
        } else if (record->kind == WireLogRecord::Kind::Read) {
            reply += record->bytes;
        } else if (record->isExchange()) {
            // A command that never went out (the port was closed) has no frame.
            if (!frame.empty()) {
                log->m_answers[frame].push_back({reply, record->waitMs});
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
