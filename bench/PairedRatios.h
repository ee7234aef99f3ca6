#pragma once

// How every benchmark here reports its figure: each measured round is paired with its reference round, run
// right beside it, so both see the same machine load, caches and clock speed; the figure is the median of the
// per-pair ratios (measured / reference), with their lowest and highest, not a ratio of two separate medians
// or of two best times.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <stdexcept>
#include <string>
#include <vector>

namespace nookery::bench {

// Wall-clock milliseconds since `start`.
inline double millisecondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

// The middle value; the mean of the two middle values for an even count. The list must not be empty.
inline double median(std::vector<double> values) {
    if (values.empty()) throw std::invalid_argument("median of no values");
    std::sort(values.begin(), values.end());
    const size_t middle = values.size() / 2;
    return values.size() % 2 == 1 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

struct PairedRatios {
    double median = 0;
    double lowest = 0;
    double highest = 0;
    size_t pairs = 0;

    // "2.31x (range 2.02x to 2.77x over 7 pairs)"
    std::string text() const {
        char line[128];
        std::snprintf(line, sizeof line, "%.2fx (range %.2fx to %.2fx over %zu pairs)", median, lowest, highest, pairs);
        return line;
    }
};

// measured[i] / reference[i] for every round i; both lists of the same, non-zero length.
inline PairedRatios pairedRatios(const std::vector<double>& measured, const std::vector<double>& reference) {
    if (measured.empty() || measured.size() != reference.size())
        throw std::invalid_argument("paired ratios need as many reference rounds as measured ones");
    std::vector<double> ratios;
    for (size_t i = 0; i < measured.size(); ++i) ratios.push_back(measured[i] / reference[i]);
    const auto [low, high] = std::minmax_element(ratios.begin(), ratios.end());
    return PairedRatios{bench::median(ratios), *low, *high, ratios.size()};
}

}  // namespace nookery::bench
