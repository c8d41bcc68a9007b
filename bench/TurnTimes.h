// Two sides of a comparison timed in turns, some repetitions of each a turn, so that what else
// runs on the machine weighs on both alike; one turn of each goes first, unmeasured, for tables,
// caches and lazily made data to settle. Each side is called with its own running count.
#pragma once

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <utility>
#include <vector>

// Per measured turn: each side's microseconds per repetition.
struct CTurnTimes {
    std::vector<double> first;
    std::vector<double> second;
};

template <class First, class Second>
CTurnTimes TimeInTurns(benchmark::State& state, int reps, First&& first, Second&& second)
{
    constexpr int kTurns = 15;
    using Clock = std::chrono::steady_clock;
    auto timed = [reps](auto& side, int& turn) {
        const auto start = Clock::now();
        for (int r = 0; r < reps; ++r)
            side(turn++);
        return std::chrono::duration<double, std::micro>(Clock::now() - start).count() / reps;
    };
    CTurnTimes times;
    int firstTurn = 0, secondTurn = 0;
    timed(first, firstTurn);
    timed(second, secondTurn);
    for (auto _ : state) {
        for (int turn = 0; turn < kTurns; ++turn) {
            times.first.push_back(timed(first, firstTurn));
            times.second.push_back(timed(second, secondTurn));
        }
    }
    return times;
}

inline double MedianOf(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

// The median of the turns' ratios a / b.
inline double MedianRatio(const std::vector<double>& a, const std::vector<double>& b)
{
    std::vector<double> ratios;
    for (std::size_t i = 0; i < a.size() && i < b.size(); ++i)
        ratios.push_back(a[i] / b[i]);
    return MedianOf(std::move(ratios));
}
