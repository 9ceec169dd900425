#pragma once

#include <algorithm>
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

} // namespace drova::bench
