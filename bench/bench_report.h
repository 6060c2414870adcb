#pragma once
// The console reporter of the benchmark programs that compare our work with the raw library
// doing the same job in the same run: it keeps the time per iteration of every run, so the
// program can print both rates and their ratio at the end. Run with --benchmark_repetitions
// (and --benchmark_enable_random_interleaving, so both sides meet the same moments of a busy
// machine) it keeps each repetition, and the ratio is given for the fastest and the median run.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        for (const Run& run : runs) {
            if (run.run_type != Run::RT_Iteration || run.iterations <= 0 || run.error_occurred)
                continue;
            const double seconds =
                run.GetAdjustedRealTime() / benchmark::GetTimeUnitMultiplier(run.time_unit);
            seconds_[run.run_name.str()].push_back(seconds);
        }
        ConsoleReporter::ReportRuns(runs);
    }

    // Seconds per iteration of the named benchmark: the median of its repetitions; 0 when it did
    // not run.
    double Seconds(const std::string& benchmark) const
    {
        std::vector<double> runs = Runs(benchmark);
        if (runs.empty())
            return 0.0;
        std::sort(runs.begin(), runs.end());
        const size_t n = runs.size();
        return n % 2 != 0 ? runs[n / 2] : (runs[n / 2 - 1] + runs[n / 2]) / 2;
    }

    // The fastest repetition's seconds per iteration; 0 when it did not run.
    double MinSeconds(const std::string& benchmark) const
    {
        const std::vector<double> runs = Runs(benchmark);
        return runs.empty() ? 0.0 : *std::min_element(runs.begin(), runs.end());
    }

    // For two benchmarks that each handle `bytes` per iteration prints
    // "<label> <size> MB: <ours> <rate> MB/s, <raw> <rate> MB/s, ratio (<ours> time / <raw> time)
    //  min <r> median <r>" (rates of the medians); nothing when either did not run.
    void PrintRates(const char* label, double bytes, const char* ours, const std::string& oursBenchmark,
                    const char* raw, const std::string& rawBenchmark) const
    {
        const double oursSeconds = Seconds(oursBenchmark);
        const double rawSeconds = Seconds(rawBenchmark);
        if (oursSeconds <= 0 || rawSeconds <= 0)
            return;
        const double mb = bytes / (1024.0 * 1024.0);
        std::printf(
            "%s %.2f MB: %s %.1f MB/s, %s %.1f MB/s, ratio (%s time / %s time) min %.2f, median %.2f\n",
            label, mb, ours, mb / oursSeconds, raw, mb / rawSeconds, ours, raw,
            MinSeconds(oursBenchmark) / MinSeconds(rawBenchmark), oursSeconds / rawSeconds);
    }

private:
    std::vector<double> Runs(const std::string& benchmark) const
    {
        const auto found = seconds_.find(benchmark);
        return found == seconds_.end() ? std::vector<double>() : found->second;
    }

    std::map<std::string, std::vector<double>> seconds_;
};
