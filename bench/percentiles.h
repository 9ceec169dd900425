// SPDX-License-Identifier: GPL-3.0-or-later
// Percentiles of a benchmark's samples, by nearest rank, so that each figure is a sample that
// occurred.
#pragma once

#include <algorithm>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

namespace drova::bench {

struct Percentiles
{
    double median;
    double p99;
};

// Nearest rank, so that each figure is a sample that occurred.
inline Percentiles percentiles(std::vector<double> samples)
{
    constexpr double kMedian = 0.5;
    constexpr double kP99 = 0.99;
    std::sort(samples.begin(), samples.end());
    const auto at = [&](double share) {
        return samples[std::min(samples.size() - 1, std::size_t(share * double(samples.size())))];
    };
    return {at(kMedian), at(kP99)};
}

// Prints the median and the 99th percentile of times in ms as the figures NAME_median_ms and
// NAME_p99_ms.
inline void printPercentiles(const std::string &name, std::vector<double> samplesMs)
{
    const Percentiles p = percentiles(std::move(samplesMs));
    std::printf("%s_median_ms: %.3f\n", name.c_str(), p.median);
    std::printf("%s_p99_ms: %.3f\n", name.c_str(), p.p99);
}

} // namespace drova::bench
