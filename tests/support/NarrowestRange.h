// The tests' own search for the narrowest range of sample values that holds a share of a
// region's compressed histogram: every width from 1 up, every start; the first width that
// reaches the share wins, among its windows the largest sum, the lowest start on a tie.
#pragma once

#include <cmath>
#include <map>
#include <utility>
#include <vector>

namespace rangetest
{

// [start, end) of sample values.
inline std::pair<int, int> NarrowestRange(const std::vector<int>& samples, int percent)
{
    std::map<int, long long> counts;
    for (int s : samples)
        ++counts[s];
    const int lo = counts.begin()->first, hi = counts.rbegin()->first;
    // prefix[i]: compressed counts of the values below lo + i.
    std::vector<long long> prefix(size_t(hi - lo + 2), 0);
    for (auto [value, n] : counts)
        prefix[size_t(value - lo + 1)]
            = (long long)std::floor((std::log(n + 30.0) - std::log(30.0)) / std::log(1.001) + 0.5);
    for (size_t i = 1; i < prefix.size(); ++i)
        prefix[i] += prefix[i - 1];
    const long long total = prefix.back();
    const auto target = (long long)std::floor(percent * 0.01 * double(total) + 0.5);
    for (int width = 1; width <= hi - lo + 1; ++width) {
        long long bestSum = -1;
        int bestStart = 0;
        for (int start = lo; start + width <= hi + 1; ++start) {
            const long long sum = prefix[size_t(start + width - lo)] - prefix[size_t(start - lo)];
            if (sum >= target && sum > bestSum) {
                bestSum = sum;
                bestStart = start;
            }
        }
        if (bestSum >= 0)
            return { bestStart, bestStart + width };
    }
    return { lo, hi + 1 };
}

} // namespace rangetest
