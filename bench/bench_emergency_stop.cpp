// SPDX-License-Identifier: GPL-3.0-or-later
// The emergency stop: the time from the Escape key to "@S" on the line, the window on a
// pseudo-terminal whose other end stays silent after "Achsen anhalten", so that every try is in
// the middle of a 3 s reply wait. The key is handed to the window as the window system's queue
// hands it, from the controller's thread the moment "@B" has arrived there.
#include "bench_support.h"
#include "main_window.h"
#include "percentiles.h"
#include "pty_peer.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QKeyEvent>
#include <QPushButton>
#include <QWindow>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <thread>
#include <vector>

using namespace drova;

namespace {

constexpr int kDefaultTries = 100;
constexpr int kPeerTimeoutMs = 5000;
const std::string kHalt = "@B\r";
const std::string kStop = "@S\r";

double msSince(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
        .count();
}

} // namespace

int main(int argc, char *argv[])
{
    QApplication application(argc, argv);
    QCommandLineParser parser;
    bench::describe(parser,
                    QStringLiteral("Escape pressed during a reply wait, to \"@S\" CR on the "
                                   "line, on a pseudo-terminal."));
    const QCommandLineOption triesOption(
        {"n", "tries"}, "How many stops.", "N", QString::number(kDefaultTries));
    parser.addOption(triesOption);
    parser.process(application);
    const int tries = parser.value(triesOption).toInt();

    test::PtyPeer peer;
    WindowEnvironment environment;
    environment.ports.setDevicePath(kFirstPortNumber, peer.path());
    TForm1 window(std::move(environment));
    window.show();
    QWindow *handle = window.windowHandle();

    std::vector<double> samples;
    std::atomic<bool> failed{false};
    // The controller: silent for "@B", the key pressed once it is there, "OK" for "@S".
    std::thread controller([&] {
        for (int i = 0; i < tries; ++i) {
            if (peer.receive(kHalt.size(), kPeerTimeoutMs) != kHalt) {
                failed = true;
                return;
            }
            const auto pressed = std::chrono::steady_clock::now();
            QCoreApplication::postEvent(
                handle, new QKeyEvent(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier));
            if (peer.receive(kStop.size(), kPeerTimeoutMs) != kStop) {
                failed = true;
                return;
            }
            samples.push_back(msSince(pressed));
            peer.send("OK\r");
        }
    });
    auto *halt = window.findChild<QPushButton *>(QStringLiteral("Button2"));
    for (int i = 0; i < tries && !failed; ++i) {
        halt->click();
        // What the stop's exchange left to do, as the event loop would.
        QCoreApplication::processEvents();
    }
    controller.join();
    if (failed || int(samples.size()) != tries) {
        std::fprintf(stderr, "bench_emergency_stop: the controller did not see every stop\n");
        return 1;
    }
    bench::figure("emergency_stop_tries", tries, 0);
    bench::printPercentiles("emergency_stop", samples);
    return 0;
}
