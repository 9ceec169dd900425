// SPDX-License-Identifier: GPL-3.0-or-later
// A process's figures for the benchmarks and tests: processor time, resident memory, and what a
// child program used.
#pragma once

#include <chrono>
#include <fstream>
#include <limits>
#include <string>
#include <vector>

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

namespace drova::test {

// Processor time (user and system), in seconds, of `who`: RUSAGE_SELF or RUSAGE_THREAD.
inline double cpuSeconds(int who)
{
    rusage usage{};
    getrusage(who, &usage);
    const auto seconds = [](const timeval &tv) {
        return tv.tv_sec + tv.tv_usec / 1e6;
    };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// The calling thread's processor time, in seconds.
inline double threadCpuSeconds()
{
    return cpuSeconds(RUSAGE_THREAD);
}

// The whole process's processor time, in seconds.
inline double processCpuSeconds()
{
    return cpuSeconds(RUSAGE_SELF);
}

// The process's resident memory now, in KiB; -1 when it cannot be read.
inline long residentKib()
{
    constexpr long kBytesPerKib = 1024;
    std::ifstream statm("/proc/self/statm");
    long totalPages = 0;
    long residentPages = 0;
    if (!(statm >> totalPages >> residentPages))
        return -1;
    return residentPages * (sysconf(_SC_PAGESIZE) / kBytesPerKib);
}

// The most resident memory the process has had so far, in KiB; -1 when it cannot be read.
inline long peakResidentKib()
{
    std::ifstream status("/proc/self/status");
    std::string key;
    long kib = 0;
    while (status >> key) {
        if (key == "VmHWM:" && status >> kib)
            return kib;
        status.ignore(std::numeric_limits<std::streamsize>::max(), '\n');
    }
    return -1;
}

// What a program that ran to its end used.
struct ChildFigures
{
    // Its processor time (user and system, every thread) and the wall time from its start to
    // its end, in seconds; its exit code, -1 when a signal ended it or it did not start.
    double cpuSeconds = 0;
    double wallSeconds = 0;
    int exitCode = -1;
};

// Runs `arguments` (the program's path first) with its standard output to /dev/null.
inline ChildFigures runChild(const std::vector<std::string> &arguments)
{
    std::vector<std::string> copies = arguments;
    std::vector<char *> argv;
    for (std::string &argument : copies)
        argv.push_back(argument.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    ChildFigures figures;
    const auto start = std::chrono::steady_clock::now();
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0)
        return figures;
    int status = 0;
    rusage usage{};
    if (wait4(pid, &status, 0, &usage) != pid)
        return figures;
    figures.wallSeconds
        = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const auto seconds = [](const timeval &tv) {
        return tv.tv_sec + tv.tv_usec / 1e6;
    };
    figures.cpuSeconds = seconds(usage.ru_utime) + seconds(usage.ru_stime);
    figures.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return figures;
}

} // namespace drova::test
