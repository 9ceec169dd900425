// SPDX-License-Identifier: GPL-3.0-or-later
// The whole console as the operator starts it (drova-befehle's own start with --simulate),
// driven from inside the process:
//   idle:   the processor share of the console while it idles with --continuous-pace ack;
//   stream: the continuous mode paced by the acknowledgments with the simulator's line pace off,
//           its rate with "Verlauf" closed and open in turns in one run, then the resident memory
//           once the traffic list holds all the rows it keeps.
// Run it on a real X server (Xvfb) for the figures in bench/results.
#include "befehle_start.h"
#include "main_window.h"
#include "process_figures.h"
#include "traffic_window.h"

#include <QGuiApplication>
#include <QPushButton>
#include <QScreen>
#include <QSettings>
#include <QTemporaryDir>
#include <QTimer>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

using namespace drova;

namespace {

enum class Mode { Idle, Stream };

Mode g_mode = Mode::Idle;

constexpr int kSettleMs = 2000;
constexpr int kIdleMeasureMs = 10000;
// Closed, open, closed, open: the load of the machine drifts less between neighbouring turns.
constexpr int kTurns = 4;
constexpr int kTurnMs = 5000;
constexpr int kTurnSettleMs = 1000;
constexpr int kFillTimeoutMs = 300000;
constexpr int kPollMs = 100;
constexpr double kKibPerMib = 1024.0;
constexpr double kPercent = 100.0;
constexpr double kMsPerSecond = 1000.0;

double seconds()
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Runs the steps one after another on the console's own event loop.
class Driver : public QObject
{
public:
    Driver()
    {
        QTimer::singleShot(0, this, [this] { waitForWindow(); });
    }

private:
    void after(int ms, std::function<void()> step) { QTimer::singleShot(ms, this, step); }

    void waitForWindow()
    {
        if (!Form1 || !Form1->isVisible()) {
            after(kPollMs, [this] { waitForWindow(); });
            return;
        }
        // Without a window manager nothing maximises the window: give it the same pixels.
        const QRect available = Form1->screen()->availableGeometry();
        if (Form1->size() != available.size())
            Form1->setGeometry(available);
        after(kSettleMs, [this] { g_mode == Mode::Idle ? measureIdle() : startStream(); });
    }

    void measureIdle()
    {
        const double cpu = test::processCpuSeconds();
        const double wall = seconds();
        after(kIdleMeasureMs, [this, cpu, wall] {
            const double share = (test::processCpuSeconds() - cpu) / (seconds() - wall);
            std::printf("idle_ack_cpu_percent_of_core: %.2f\n", share * kPercent);
            finish();
        });
    }

    TrafficMonitor &traffic() { return *Form1->findChild<TrafficMonitor *>(); }
    int ticks() const { return Form1->console().state.continuousTicks; }

    void startStream()
    {
        Form1->findChild<QPushButton *>(QStringLiteral("Button20"))->click();
        after(kSettleMs, [this] { turn(0); });
    }

    void turn(int index)
    {
        if (index == kTurns) {
            report();
            return;
        }
        const bool open = index % 2 == 1;
        if (open)
            traffic().showWindow();
        else if (traffic().window())
            traffic().window()->close();
        after(kTurnSettleMs, [this, index, open] {
            const int first = ticks();
            const double wall = seconds();
            const double cpu = test::processCpuSeconds();
            after(kTurnMs, [this, index, open, first, wall, cpu] {
                const double spent = seconds() - wall;
                Rate &rate = open ? m_open : m_closed;
                rate.vectors += ticks() - first;
                rate.seconds += spent;
                rate.cpuSeconds += test::processCpuSeconds() - cpu;
                turn(index + 1);
            });
        });
    }

    void report()
    {
        const double closed = m_closed.vectors / m_closed.seconds;
        const double open = m_open.vectors / m_open.seconds;
        std::printf("stream_verlauf_closed_vectors_per_second: %.1f\n", closed);
        std::printf("stream_verlauf_open_vectors_per_second: %.1f\n", open);
        std::printf("stream_verlauf_open_to_closed: %.2f\n", open / closed);
        std::printf("stream_verlauf_closed_cpu_percent_of_core: %.1f\n",
                    m_closed.cpuSeconds / m_closed.seconds * kPercent);
        std::printf("stream_verlauf_open_cpu_percent_of_core: %.1f\n",
                    m_open.cpuSeconds / m_open.seconds * kPercent);
        std::fflush(stdout);
        m_fillStarted = seconds();
        fill();
    }

    // The list fills while "Verlauf" stays open; then the whole console's memory.
    void fill()
    {
        TrafficModel &model = traffic().model();
        if (model.rowCount() < model.capacity()
            && (seconds() - m_fillStarted) * kMsPerSecond < kFillTimeoutMs) {
            after(kPollMs, [this] { fill(); });
            return;
        }
        Form1->findChild<QPushButton *>(QStringLiteral("Button20"))->click();
        // The list and the figures as the operator sees them.
        after(kSettleMs, [this] {
            std::printf("console_traffic_rows: %d\n", traffic().model().rowCount());
            std::printf("console_traffic_resident_mib: %.1f\n", test::residentKib() / kKibPerMib);
            finish();
        });
    }

    void finish()
    {
        std::fflush(stdout);
        Form1->close();
    }

    struct Rate
    {
        int64_t vectors = 0;
        double seconds = 0;
        double cpuSeconds = 0;
    };
    Rate m_closed;
    Rate m_open;
    double m_fillStarted = 0;
};

void installDriver()
{
    // Never the operator's own settings: "Verlauf" opens where it would the first time.
    static QTemporaryDir settings;
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, settings.path());
    new Driver;
}
Q_COREAPP_STARTUP_FUNCTION(installDriver)

} // namespace

int main(int argc, char *argv[])
{
    if (argc < 2 || (std::strcmp(argv[1], "idle") != 0 && std::strcmp(argv[1], "stream") != 0)) {
        std::fprintf(stderr, "usage: %s idle|stream\n", argv[0]);
        return 2;
    }
    g_mode = std::strcmp(argv[1], "idle") == 0 ? Mode::Idle : Mode::Stream;
    std::vector<std::string> arguments = {argv[0], "--simulate", "--continuous-pace", "ack"};
    if (g_mode == Mode::Stream) {
        for (const char *option : {"--rate", "1000", "--line-rate", "0"})
            arguments.emplace_back(option);
    }
    std::vector<char *> pointers;
    for (std::string &argument : arguments)
        pointers.push_back(argument.data());
    pointers.push_back(nullptr);
    int count = static_cast<int>(arguments.size());
    return runApplication(count, pointers.data());
}
