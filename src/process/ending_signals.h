// SPDX-License-Identifier: GPL-3.0-or-later
// SIGINT, SIGTERM and SIGHUP as an orderly end through the event loop, and SIGPIPE as a failed
// write.
#pragma once

#include <QObject>
#include <QString>

#include <atomic>

class QSocketNotifier;

namespace drova {

// Turns SIGINT, SIGTERM and SIGHUP into an orderly end through the event loop, and keeps a
// write to a pipe without a reader (a log's or a report's reader gone) from killing the
// program: the write fails instead. The handler serves the first ending signal only, so that
// a second one ends a program that does not end. One object at a time, after the application
// object.
class EndingSignals : public QObject
{
    Q_OBJECT

public:
    explicit EndingSignals(QObject *parent = nullptr);
    ~EndingSignals() override;

    EndingSignals(const EndingSignals &) = delete;
    EndingSignals &operator=(const EndingSignals &) = delete;

    // The ending signal that came, 0 while none has; safe from any thread.
    int received() const { return m_received; }
    // Takes a signal that came but has not been reported yet, for a program that is busy
    // outside its event loop; from any thread (each unit of a run has its own), and whichever
    // takes it emits ending() once.
    void takePending();
    // The signal that came and has not been taken yet, 0 if none; safe from any thread.
    static int pending();

signals:
    // The first ending signal, once, when it is taken.
    void ending(int signalNumber);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QSocketNotifier *m_notifier = nullptr;
    std::atomic<int> m_received = 0;
};

// "SIGINT", "SIGTERM", "SIGHUP", or "signal N".
QString signalName(int signalNumber);

} // namespace drova
