// SPDX-License-Identifier: GPL-3.0-or-later
// SIGINT, SIGTERM and SIGHUP as an orderly end through the event loop, and SIGPIPE as a failed
// write, on POSIX.
#include "ending_signals.h"

#include <QCoreApplication>
#include <QEvent>
#include <QSocketNotifier>

#ifdef Q_OS_UNIX
#include <array>
#include <atomic>
#include <cerrno>
#include <csignal>

#include <sys/socket.h>
#include <unistd.h>
#endif

namespace drova {

#ifdef Q_OS_UNIX

namespace {

constexpr std::array kEndingSignals{SIGINT, SIGTERM, SIGHUP};

// The handler's only contact with the program: it writes the signal's number here.
int s_signalWriter = -1;
// The signal, set before the write, so that a timer tick or a click that is due with the
// notification is not handled first. Atomic, so that another thread (a watchdog) may read it.
std::atomic<int> s_signalPending{0};
static_assert(std::atomic<int>::is_always_lock_free, "the signal handler stores to it");
int s_signalReader = -1;
std::array<struct sigaction, kEndingSignals.size()> s_previousActions{};
struct sigaction s_previousPipeAction
{
};

void onEndingSignal(int signalNumber)
{
    const int savedErrno = errno;
    s_signalPending = signalNumber;
    const auto byte = static_cast<unsigned char>(signalNumber);
    [[maybe_unused]] const ssize_t written = ::write(s_signalWriter, &byte, 1);
    errno = savedErrno;
}

} // namespace

EndingSignals::EndingSignals(QObject *parent)
    : QObject(parent)
{
    int fds[2] = {-1, -1};
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, fds) != 0)
        return;
    s_signalReader = fds[0];
    s_signalWriter = fds[1];
    m_notifier = new QSocketNotifier(s_signalReader, QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &EndingSignals::takePending);
    QCoreApplication::instance()->installEventFilter(this);

    struct sigaction action
    {
    };
    action.sa_handler = onEndingSignal;
    sigemptyset(&action.sa_mask);
    // Restarted calls keep the reply wait whole; the handler is used once, so that a second
    // signal ends a program that does not end.
    action.sa_flags = SA_RESTART | SA_RESETHAND;
    for (std::size_t i = 0; i < kEndingSignals.size(); ++i)
        ::sigaction(kEndingSignals[i], &action, &s_previousActions[i]);

    struct sigaction ignore
    {
    };
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    ::sigaction(SIGPIPE, &ignore, &s_previousPipeAction);
}

EndingSignals::~EndingSignals()
{
    if (s_signalReader < 0)
        return;
    for (std::size_t i = 0; i < kEndingSignals.size(); ++i)
        ::sigaction(kEndingSignals[i], &s_previousActions[i], nullptr);
    ::sigaction(SIGPIPE, &s_previousPipeAction, nullptr);
    delete m_notifier;
    ::close(s_signalReader);
    ::close(s_signalWriter);
    s_signalReader = -1;
    s_signalWriter = -1;
    s_signalPending = 0;
}

bool EndingSignals::eventFilter(QObject *watched, QEvent *event)
{
    if (s_signalPending == 0)
        return QObject::eventFilter(watched, event);
    switch (event->type()) {
    case QEvent::Timer:
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
        // After a reply wait the event loop may hold a tick that would start the next wait;
        // the signal, which came first, is taken instead.
        takePending();
        return true;
    default:
        return QObject::eventFilter(watched, event);
    }
}

void EndingSignals::takePending()
{
    if (s_signalReader < 0)
        return;
    unsigned char byte = 0;
    while (::read(s_signalReader, &byte, 1) == 1) {
    }
    const int signalNumber = s_signalPending.exchange(0);
    int none = 0;
    if (signalNumber == 0 || !m_received.compare_exchange_strong(none, signalNumber))
        return;
    emit ending(signalNumber);
}

int EndingSignals::pending()
{
    return s_signalPending;
}

#else

EndingSignals::EndingSignals(QObject *parent)
    : QObject(parent)
{}

EndingSignals::~EndingSignals() = default;

bool EndingSignals::eventFilter(QObject *watched, QEvent *event)
{
    return QObject::eventFilter(watched, event);
}

void EndingSignals::takePending() {}

int EndingSignals::pending()
{
    return 0;
}

#endif

QString signalName(int signalNumber)
{
    switch (signalNumber) {
    case SIGINT:
        return QStringLiteral("SIGINT");
    case SIGTERM:
        return QStringLiteral("SIGTERM");
    case SIGHUP:
        return QStringLiteral("SIGHUP");
    default:
        return QStringLiteral("signal %1").arg(signalNumber);
    }
}

} // namespace drova
