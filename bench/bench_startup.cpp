// SPDX-License-Identifier: GPL-3.0-or-later
// Start-up of the console: time from exec to the window first painted, and resident memory then.
// The program runs itself as the child: the child is the console's own start-up path with a
// watcher that reports the first paint of the window and ends the run.
#include "befehle_start.h"
#include "process_figures.h"

#include <QCoreApplication>
#include <QEvent>
#include <QTimer>
#include <QWidget>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

// Handed to posix_spawn, so the child inherits this environment, QT_QPA_PLATFORM included.
extern char **environ;

namespace {

// Children started; the median time and the largest resident memory are taken over them.
constexpr int kRuns = 10;
constexpr double kNsPerMs = 1e6;
constexpr const char *kChildFlag = "--child";
constexpr const char *kReportPrefix = "first-paint";

// CLOCK_MONOTONIC is shared by parent and child, so the child's reported paint time can be
// subtracted from the parent's start time directly.
int64_t monotonicNs()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    constexpr int64_t kNsPerSecond = 1000000000;
    return now.tv_sec * kNsPerSecond + now.tv_nsec;
}

// Sees the first paint of the console's window, reports it on stdout and ends the run.
class FirstPaintWatcher : public QObject
{
public:
    // Installed on the application, it sees every object's events; only the first paint of a
    // top-level widget is reported. Closing is queued so the paint finishes first, and false lets
    // every event through.
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        auto *widget = qobject_cast<QWidget *>(watched);
        if (!m_reported && event->type() == QEvent::Paint && widget && widget->isWindow()) {
            m_reported = true;
            // runChild parses this line with sscanf in this exact format.
            std::printf("%s %lld %ld\n",
                        kReportPrefix,
                        static_cast<long long>(monotonicNs()),
                        drova::test::residentKib());
            std::fflush(stdout);
            QTimer::singleShot(0, widget, &QWidget::close);
        }
        return false;
    }

private:
    bool m_reported = false;
};

void installWatcher()
{
    // Runs when an application object is constructed; main's parent path constructs none.
    QCoreApplication::instance()->installEventFilter(new FirstPaintWatcher);
}
Q_COREAPP_STARTUP_FUNCTION(installWatcher)

struct Run
{
    double toFirstPaintMs;
    long residentKib;
};

// The child's stdout goes into the pipe. The parent closes its write end, so read sees end of file
// once the child exits, and the child is reaped after. A start at 1,000,000,000 ns and a paint at
// 1,250,000,000 ns give 250.0 ms.
bool runChild(const char *self, Run &run)
{
    int pipeFds[2];
    if (pipe(pipeFds) != 0)
        return false;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, pipeFds[0]);
    char *argv[] = {const_cast<char *>(self),
                    const_cast<char *>(kChildFlag),
                    const_cast<char *>("--simulate"),
                    nullptr};
    pid_t pid = 0;
    // Taken just before the spawn, so the figure includes exec and loading.
    const int64_t started = monotonicNs();
    const int spawned = posix_spawn(&pid, self, &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    close(pipeFds[1]);
    if (spawned != 0) {
        close(pipeFds[0]);
        return false;
    }
    std::string output;
    char buffer[256];
    ssize_t n = 0;
    while ((n = read(pipeFds[0], buffer, sizeof buffer)) > 0)
        output.append(buffer, static_cast<std::size_t>(n));
    close(pipeFds[0]);
    int status = 0;
    waitpid(pid, &status, 0);

    long long paintedNs = 0;
    long rss = 0;
    // The report is searched for, so other output before it is skipped.
    const std::size_t at = output.find(kReportPrefix);
    if (at == std::string::npos
        || std::sscanf(output.c_str() + at, "first-paint %lld %ld", &paintedNs, &rss) != 2)
        return false;
    run = {(paintedNs - started) / kNsPerMs, rss};
    return true;
}

} // namespace

int main(int argc, char *argv[])
{
    // Drops the flag and keeps argv[0] and every later argument, including --simulate.
    if (argc > 1 && std::strcmp(argv[1], kChildFlag) == 0) {
        // The console as it starts, less the flag that made it a child.
        std::vector<char *> arguments{argv[0]};
        arguments.insert(arguments.end(), argv + 2, argv + argc);
        return drova::runApplication(int(arguments.size()), arguments.data());
    }

    const char *platform = std::getenv("QT_QPA_PLATFORM");
    std::vector<Run> runs;
    for (int i = 0; i < kRuns; ++i) {
        Run run{};
        // Linux's link to the running binary, so the child is this same program.
        if (!runChild("/proc/self/exe", run)) {
            std::fprintf(stderr, "a start-up run failed\n");
            return 1;
        }
        runs.push_back(run);
    }
    std::sort(runs.begin(), runs.end(), [](const Run &a, const Run &b) {
        return a.toFirstPaintMs < b.toFirstPaintMs;
    });
    // After sorting by time; with ten runs this takes index 5, the upper middle.
    const Run &median = runs[runs.size() / 2];
    // The largest resident memory over all runs, not the median run's.
    const long maxRss = std::max_element(runs.begin(), runs.end(), [](const Run &a, const Run &b) {
                            return a.residentKib < b.residentKib;
                        })->residentKib;
    const std::string name = platform && *platform ? platform : "default";
    std::printf("startup_%s_first_paint_median_ms: %.1f\n", name.c_str(), median.toFirstPaintMs);
    std::printf("startup_%s_first_paint_max_ms: %.1f\n", name.c_str(), runs.back().toFirstPaintMs);
    // KiB divided by 1024 gives MiB.
    std::printf("startup_%s_resident_mib: %.1f\n", name.c_str(), maxRss / 1024.0);
    return 0;
}
