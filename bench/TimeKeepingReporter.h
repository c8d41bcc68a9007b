// Console output as usual, with each benchmark's time per iteration kept so that a benchmark
// program can print ratios at the end (the median when repetitions are asked for).
#pragma once

#include <benchmark/benchmark.h>

#include <map>
#include <string>
#include <vector>

class CTimeKeepingReporter : public benchmark::ConsoleReporter
{
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        for (const Run& run : runs) {
            const std::string name = run.run_name.function_name;
            m_unit[name] = benchmark::GetTimeUnitMultiplier(run.time_unit);
            if (run.run_type == Run::RT_Aggregate && run.aggregate_name == "median")
                m_median[name] = run.GetAdjustedRealTime();
            else if (run.run_type == Run::RT_Iteration && run.iterations > 0)
                m_last[name] = run.GetAdjustedRealTime();
        }
        ConsoleReporter::ReportRuns(runs);
    }

    // The benchmark's time in its own unit; 0 when it did not run.
    double Time(const std::string& name) const
    {
        if (auto it = m_median.find(name); it != m_median.end())
            return it->second;
        if (auto it = m_last.find(name); it != m_last.end())
            return it->second;
        return 0;
    }

    // The same in seconds.
    double Seconds(const std::string& name) const
    {
        auto it = m_unit.find(name);
        return it == m_unit.end() ? 0 : Time(name) / it->second;
    }

private:
    std::map<std::string, double> m_unit; // of a second
    std::map<std::string, double> m_median;
    std::map<std::string, double> m_last;
};
