// SPDX-License-Identifier: GPL-3.0-or-later
// drova-run with several units at once: the same acknowledgment-paced stream on one unit and on
// four, each unit with its own simulated controller at the wire's pace (19200 baud). The wall
// time of four over one, and the processor time per exchange of each (a run of N vectors less
// a run of none, every thread of the process counted), the median of a few runs.
#include "bench_support.h"
#include "process_figures.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

using namespace drova;
using drova::bench::figure;

namespace {

constexpr int kDefaultVectors = 500;
constexpr int kDefaultRepeats = 3;
constexpr int kManyUnits = 4;
constexpr double kMicrosecondsPerSecond = 1e6;

// drova-run on `units` simulated units, the memory never full and the moves never the bound,
// so that the line's pace is.
test::ChildFigures runUnits(const std::string &program, int units, const std::string &script)
{
    std::vector<std::string> arguments{program, "--simulate", "--memory", "99", "--rate", "1000"};
    for (int unit = 1; unit <= units; ++unit) {
        arguments.push_back("--unit");
        arguments.push_back("COM" + std::to_string(unit));
    }
    arguments.push_back(script);
    return test::runChild(arguments);
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values.empty() ? -1 : values[values.size() / 2];
}

struct UnitsFigures
{
    double wallSeconds = -1;
    double cpuPerExchange = -1;
};

UnitsFigures measure(const std::string &program,
                     int units,
                     const std::string &none,
                     const std::string &all,
                     int vectors,
                     int repeats)
{
    std::vector<double> walls;
    std::vector<double> cpus;
    for (int i = 0; i < repeats; ++i) {
        const test::ChildFigures empty = runUnits(program, units, none);
        const test::ChildFigures full = runUnits(program, units, all);
        if (empty.exitCode != 0 || full.exitCode != 0)
            return {};
        walls.push_back(full.wallSeconds);
        cpus.push_back((full.cpuSeconds - empty.cpuSeconds) / (units * vectors));
    }
    return {median(walls), median(cpus)};
}

// The load average of the last minute, as /proc/loadavg has it; -1 where it cannot be read.
double loadAverage()
{
    std::ifstream file("/proc/loadavg");
    double load = -1;
    file >> load;
    return load;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication application(argc, argv);
    QCommandLineParser parser;
    bench::describe(parser, "drova-run on one unit and on four at once.");
    const QCommandLineOption vectorsOption
        = bench::vectorsOption("Vectors a unit.", kDefaultVectors);
    const QCommandLineOption repeatsOption(
        "repeats", "Runs of each kind; the median counts.", "R", QString::number(kDefaultRepeats));
    const QCommandLineOption runOption("drova-run", "The drova-run program.", "PATH");
    parser.addOptions({vectorsOption, repeatsOption, runOption});
    parser.process(application);
    const int vectors = parser.value(vectorsOption).toInt();
    const int repeats = parser.value(repeatsOption).toInt();
    const std::string program = parser.value(runOption).toStdString();
    if (vectors <= 0 || repeats <= 0 || program.empty()) {
        std::fprintf(stderr, "give -n N, --repeats R and --drova-run PATH\n");
        return 2;
    }

    const double loadBefore = loadAverage();
    QTemporaryDir dir;
    const std::string none = bench::streamScript(dir, 0).toStdString();
    const std::string all = bench::streamScript(dir, vectors).toStdString();
    const UnitsFigures one = measure(program, 1, none, all, vectors, repeats);
    const UnitsFigures many = measure(program, kManyUnits, none, all, vectors, repeats);
    if (one.wallSeconds <= 0 || many.wallSeconds <= 0) {
        std::fprintf(stderr, "a run failed\n");
        return 1;
    }
    figure("units_one_wall_s", one.wallSeconds, 2);
    figure("units_four_wall_s", many.wallSeconds, 2);
    figure("units_wall_ratio", many.wallSeconds / one.wallSeconds, 2);
    figure("units_one_cpu_us_per_exchange", one.cpuPerExchange * kMicrosecondsPerSecond, 1);
    figure("units_four_cpu_us_per_exchange", many.cpuPerExchange * kMicrosecondsPerSecond, 1);
    figure("units_cpu_ratio", many.cpuPerExchange / one.cpuPerExchange, 2);
    figure("units_load_before", loadBefore, 2);
    figure("units_load_after", loadAverage(), 2);
    return 0;
}
