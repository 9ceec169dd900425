// SPDX-License-Identifier: GPL-3.0-or-later
// A records database whose connection lives in a thread of its own.
#include "sql_store.h"

#include "record_columns.h"
#include "sql_connection.h"

#include <QMetaObject>

namespace drova {

// m_context is moved to m_thread before the thread starts, so queued calls to it run there. The
// connection is also built inside that thread, because a Qt database connection is used in the
// thread that made it.
SqlRecordStore::SqlRecordStore(RecordLocation location)
    : RecordStore(std::move(location))
    , m_context(std::make_unique<QObject>())
{
    m_thread.setObjectName(QStringLiteral("records"));
    m_context->moveToThread(&m_thread);
    m_thread.start();
    inThread([this] {
        m_connection = std::make_unique<SqlConnection>(this->location());
        return true;
    });
}

// The connection is destroyed in its own thread before the loop is quit and joined. Quitting first
// would leave the blocking call with no loop to run it.
SqlRecordStore::~SqlRecordStore()
{
    inThread([this] {
        m_connection.reset();
        return true;
    });
    m_thread.quit();
    m_thread.wait();
}

// Runs work on m_thread and blocks until it returns. From m_thread itself it runs directly,
// because a blocking queued call into one's own thread deadlocks. The result type must be
// default-constructible.
template<typename Work>
auto SqlRecordStore::inThread(Work work) -> decltype(work())
{
    if (QThread::currentThread() == &m_thread)
        return work();
    decltype(work()) result{};
    QMetaObject::invokeMethod(
        m_context.get(), [&] { result = work(); }, Qt::BlockingQueuedConnection);
    return result;
}

RecordStore::Result SqlRecordStore::open()
{
    return inThread([this] { return m_connection->open(); });
}

RecordStore::Result SqlRecordStore::put(const QJsonObject &record)
{
    const auto row = recordRow(record);
    if (const auto *problem = std::get_if<QString>(&row))
        return {Status::Refused, QStringLiteral("not a record: ") + *problem};
    return inThread([&] { return m_connection->put(std::get<RecordRow>(row)); });
}

std::optional<QList<QJsonObject>> SqlRecordStore::history(const QString &serial, QString &error)
{
    return inThread([&] { return m_connection->history(serial, error); });
}

} // namespace drova
