// SPDX-License-Identifier: GPL-3.0-or-later
// The wire log: one JSON object a line for every write and read on the line, every exchange's end
// and what befalls the device.
#include "wire_log.h"

#include "display_text.h"
#include "log_format.h"
#include "qt_text.h"
#include "wire_log_line.h"

#include <QJsonDocument>

#ifdef Q_OS_UNIX
#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <unistd.h>
#else
#include <QFileInfo>
#endif

namespace drova {

namespace {

// Each byte record holds the bytes twice: as hex and as text decoded from the code page.
QJsonObject bytesFields(std::string_view bytes)
{
    return {{wirelog::kHex, QString::fromLatin1(hexBytes(bytes))},
            {wirelog::kText, fromCodePage(bytes)}};
}

#ifdef Q_OS_UNIX
// The mode before the process umask is applied.
constexpr mode_t kNewFileMode = 0666;

int openAppending(const QByteArray &path, int extraFlags)
{
    // Retried while a signal interrupts the open. O_CLOEXEC keeps the descriptor out of child
    // processes started later.
    int fd = -1;
    do {
        fd = ::open(
            path.constData(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | extraFlags, kNewFileMode);
    } while (fd < 0 && errno == EINTR);
    return fd;
}

// The file opened for appending without ever blocking on a FIFO unannounced: a FIFO without a
// reader refuses a non-blocking open, so the wait is announced and then made.
bool openFile(QFile &file, const QString &path, std::string &error, const WireLog::Note &note)
{
    const QByteArray nativePath = QFile::encodeName(path);
    int fd = openAppending(nativePath, O_NONBLOCK);
    // ENXIO is the error of a non-blocking write-only open of a FIFO that has no reader. A
    // successful non-blocking open has O_NONBLOCK cleared, so later writes block instead of
    // failing with EAGAIN.
    if (fd < 0 && errno == ENXIO) {
        if (note)
            note(path.toStdString() + ": waiting for a reader of the FIFO");
        fd = openAppending(nativePath, 0);
    } else if (fd >= 0) {
        ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    }
    if (fd < 0) {
        // errno still holds the error of the failed open here.
        error = path.toStdString() + ": " + std::strerror(errno);
        return false;
    }
    // O_APPEND places every write at the end; QFile is given no Append, so it never seeks.
    if (!file.open(fd, QIODevice::WriteOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        error = path.toStdString() + ": " + file.errorString().toStdString();
        return false;
    }
    return true;
}
#else
bool openFile(QFile &file, const QString &path, std::string &error, const WireLog::Note &)
{
    // Append is used only for a file that is regular or does not exist yet; anything else, such as
    // a device, is opened write-only without it.
    const bool regular = !QFileInfo(path).exists() || QFileInfo(path).isFile();
    const QIODevice::OpenMode mode
        = regular ? QIODevice::WriteOnly | QIODevice::Append : QIODevice::WriteOnly;
    file.setFileName(path);
    if (!file.open(mode)) {
        error = path.toStdString() + ": " + file.errorString().toStdString();
        return false;
    }
    return true;
}
#endif

} // namespace

std::unique_ptr<WireLog> WireLog::open(const QString &path, std::string &error, const Note &note)
{
    auto file = std::make_unique<QFile>(path);
    if (!openFile(*file, path, error, note))
        return nullptr;
    // The log starts with an empty sink and is then given one that writes to its own file. The
    // lambda holds the raw pointer, which stays valid because the sink is a member of the same
    // object.
    auto log = std::make_unique<WireLog>(LineSink(), logTimestamp);
    log->m_file = std::move(file);
    log->m_sink = [raw = log.get()](const std::string &line) {
        raw->writeToFile(line);
    };
    return log;
}

WireLog::WireLog(LineSink sink, TimeSource now)
    : m_sink(std::move(sink))
    , m_now(std::move(now))
{}

// The lambdas capture `this` with the console as their context, so the connections last as long as
// the console. The log must therefore outlive the console's emissions.
void WireLog::attach(Console &console)
{
    listenToConsole(console, *this);
    QObject::connect(
        &console,
        &Console::writeFailed,
        &console,
        [this](const std::string &bytes, const std::string &error) { writeFailed(bytes, error); });
    QObject::connect(&console, &Console::staleBytes, &console, [this](const std::string &bytes) {
        staleBytes(bytes);
    });
}

void WireLog::writeToFile(const std::string &line)
{
    const std::string whole = line + '\n';
    const qint64 size = static_cast<qint64>(whole.size());
    // A short write or a failed flush counts as failure. Flushing each line lets a reader of the
    // file or FIFO see it at once.
    if (m_file->write(whole.data(), size) == size && m_file->flush())
        return;
    const QString reason = m_file->errorString();
    // Given up at once: a log that fails once (a full disk, a reader gone) would fail again,
    // and the operator is told once.
    m_sink = nullptr;
    m_file.reset();
    emit failed(reason);
}

void WireLog::record(QJsonObject fields)
{
    // Without a sink, either after a failure or when constructed with an empty one, nothing is
    // recorded.
    if (!m_sink)
        return;
    // insert replaces any time field the caller set. Compact JSON keeps the record on one line,
    // and writeToFile adds the newline.
    fields.insert(wirelog::kTime, QString::fromStdString(m_now()));
    m_sink(QJsonDocument(fields).toJson(QJsonDocument::Compact).toStdString());
}

void WireLog::event(std::string_view name, QJsonObject fields)
{
    fields.insert(wirelog::kEvent, toQString(name));
    record(std::move(fields));
}

// Device events go into the log in the same way as other events.
void WireLog::deviceEvent(std::string_view name, QJsonObject fields)
{
    event(name, std::move(fields));
}

void WireLog::bytesRecord(QLatin1StringView direction, std::string_view bytes)
{
    QJsonObject fields = bytesFields(bytes);
    // The direction field tells writes apart from reads.
    fields.insert(wirelog::kDirection, QString(direction));
    record(std::move(fields));
}

void WireLog::bytesWritten(std::string_view bytes)
{
    bytesRecord(wirelog::kOut, bytes);
}

void WireLog::bytesRead(std::string_view bytes)
{
    bytesRecord(wirelog::kIn, bytes);
}

void WireLog::exchangeEnded(std::string_view frame,
                            std::string_view reply,
                            ReplyEnd end,
                            int64_t waitedMs,
                            const ExchangeOutcome &outcome)
{
    // The words come from outcomeName and replyEndName, so outcomeNamed and replyEndNamed can read
    // them back; waitedMs goes in as a JSON number.
    QJsonObject fields{{wirelog::kCommand, fromCodePage(frame)},
                       {wirelog::kReply, fromCodePage(reply)},
                       {wirelog::kOutcome, toQString(outcomeName(outcome.outcome))},
                       {wirelog::kEndedBy, toQString(replyEndName(end))},
                       {wirelog::kWaitMs, qint64{waitedMs}}};
    // Only a late reply carries the earlier frame.
    if (!outcome.lateFor.empty())
        fields.insert(wirelog::kLateFor, fromCodePage(outcome.lateFor));
    event("exchange", std::move(fields));
}

void WireLog::staleBytes(std::string_view bytes)
{
    event("stale", bytesFields(bytes));
}

void WireLog::writeFailed(std::string_view bytes, std::string_view error)
{
    QJsonObject fields = bytesFields(bytes);
    // A failed write keeps its bytes together with the device's error text.
    fields.insert(QStringLiteral("error"), toQString(error));
    event("write failed", std::move(fields));
}

} // namespace drova
