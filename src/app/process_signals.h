#pragma once

#include <QObject>

class QSocketNotifier;

namespace drova {

// SIGINT, SIGTERM and SIGHUP end the program the way closing the window does, and the same
// exit code: the port is closed (its lock file goes), the exchange in progress is logged, the
// log is complete. A second such signal ends the program at once.
inline constexpr int kExitOnSignal = 0;

// Turns the ending signals into an orderly end through the event loop, and keeps a write to a
// pipe without a reader (a wire log's reader gone) from killing the program. A signal that
// comes during a reply wait takes effect when the wait is over, as a click would. One object
// at a time, after the application object.
class ProcessSignals final : public QObject
{
    Q_OBJECT

public:
    explicit ProcessSignals(QObject *parent = nullptr);
    ~ProcessSignals() override;

    ProcessSignals(const ProcessSignals &) = delete;
    ProcessSignals &operator=(const ProcessSignals &) = delete;

    // The ending signal that came, 0 while none has.
    int received() const { return m_received; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void takeSignal();

    QSocketNotifier *m_notifier = nullptr;
    int m_received = 0;
};

} // namespace drova
