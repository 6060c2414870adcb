#pragma once
// The console reporter of the benchmark programs that compare our work with the raw library
// doing the same job in the same run: it keeps the time per iteration of every run, so the
// program can print both rates and their ratio at the end.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        for (const Run& run : runs) {
            const double seconds =
                run.GetAdjustedRealTime() / benchmark::GetTimeUnitMultiplier(run.time_unit);
            if (run.run_type == Run::RT_Iteration && run.iterations > 0)
                seconds_[run.benchmark_name()] = seconds;
            // With --benchmark_repetitions the median of the runs stands for the benchmark.
            else if (run.run_type == Run::RT_Aggregate && run.aggregate_name == "median")
                medians_[run.run_name.str()] = seconds;
        }
        ConsoleReporter::ReportRuns(runs);
    }

    // Seconds per iteration of the named benchmark (the median of its repetitions when it was
    // repeated); 0 when it did not run.
    double Seconds(const std::string& benchmark) const
    {
        const auto median = medians_.find(benchmark);
        if (median != medians_.end())
            return median->second;
        const auto found = seconds_.find(benchmark);
        return found == seconds_.end() ? 0.0 : found->second;
    }

    // For two benchmarks that each handle `bytes` per iteration prints
    // "<label> <size> MB: <ours> <rate> MB/s, <raw> <rate> MB/s, ratio (<ours> time / <raw> time) <r>";
    // nothing when either did not run.
    void PrintRates(const char* label, double bytes, const char* ours, const std::string& oursBenchmark,
                    const char* raw, const std::string& rawBenchmark) const
    {
        const double oursSeconds = Seconds(oursBenchmark);
        const double rawSeconds = Seconds(rawBenchmark);
        if (oursSeconds <= 0 || rawSeconds <= 0)
            return;
        const double mb = bytes / (1024.0 * 1024.0);
        std::printf("%s %.2f MB: %s %.1f MB/s, %s %.1f MB/s, ratio (%s time / %s time) %.2f\n", label, mb,
                    ours, mb / oursSeconds, raw, mb / rawSeconds, ours, raw, oursSeconds / rawSeconds);
    }

private:
    std::map<std::string, double> seconds_;
    std::map<std::string, double> medians_;
};
