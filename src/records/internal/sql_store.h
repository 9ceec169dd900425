// SPDX-License-Identifier: GPL-3.0-or-later
// A records database behind the store's interface: its connection lives in a thread of its own,
// so that the units' threads may all write through one store.
#pragma once

#include "record_store.h"

#include <QThread>

#include <memory>

namespace drova {

class SqlConnection;

class SqlRecordStore final : public RecordStore
{
public:
    explicit SqlRecordStore(RecordLocation location);
    ~SqlRecordStore() override;
    SqlRecordStore(const SqlRecordStore &) = delete;
    SqlRecordStore &operator=(const SqlRecordStore &) = delete;

    Result open() override;
    Result put(const QJsonObject &record) override;
    std::optional<QList<QJsonObject>> history(const QString &serial, QString &error) override;

private:
    // Runs `work` in the connection's thread and returns what it returned.
    template<typename Work>
    auto inThread(Work work) -> decltype(work());

    QThread m_thread;
    std::unique_ptr<QObject> m_context;
    std::unique_ptr<SqlConnection> m_connection;
};

} // namespace drova
