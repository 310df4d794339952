/*
 * Collects benchmark results as they are reported, then prints ratios between them against upper
 * limits. ReportRuns files each successful run under its name and still passes the whole batch to
 * the console reporter. printRatios reads those entries through find, so it has to come after the
 * benchmarks have run.
 */
#include "RatioReport.h"

#include <stdio.h>
#include <unistd.h>

namespace mmutils::bench {
namespace {

// Aggregates of repetitions outrank single runs, whatever order they arrive in.
enum SourceRank : int { kRankNone, kRankSingleRun, kRankAggregate };

benchmark::ConsoleReporter::OutputOptions gConsoleOptions() {
    return isatty(STDOUT_FILENO) ? benchmark::ConsoleReporter::OO_ColorTabular
                                 : benchmark::ConsoleReporter::OO_Tabular;
}

// The adjusted time is already scaled to the run's own unit, so dividing by the multiplier returns
// it to seconds: 2.5 ms gives 2.5 * 1e9 / 1e3 = 2.5e6 ns. Ratios can then mix benchmarks with
// different units.
double gRealTimeNs(const benchmark::BenchmarkReporter::Run& run) {
    return run.GetAdjustedRealTime() * 1e9 / benchmark::GetTimeUnitMultiplier(run.time_unit);
}

}  // namespace

RatioReporter::RatioReporter() : benchmark::ConsoleReporter(gConsoleOptions()) {}

void RatioReporter::ReportRuns(const std::vector<Run>& runs) {
    for (const Run& run : runs) {
        if (run.error_occurred)
            continue;
        const bool aggregate = run.run_type == Run::RT_Aggregate;
        // A single run supplies both time and counters; of the aggregates, only the median
        // supplies time and only the mean counters.
        const bool timeSource = !aggregate || run.aggregate_name == "median";
        const bool counterSource = !aggregate || run.aggregate_name == "mean";
        if (!timeSource && !counterSource)
            continue;
        // run_name carries no aggregate suffix, so repetitions and their aggregates share one
        // entry.
        Measured& measured = mMeasured[run.run_name.str()];
        const SourceRank rank = aggregate ? kRankAggregate : kRankSingleRun;
        // With >=, a later run of equal rank overwrites, while a single run arriving after an
        // aggregate is ignored.
        if (timeSource && rank >= measured.timeRank) {
            measured.realTimeNs = gRealTimeNs(run);
            measured.timeRank = rank;
        }
        if (counterSource && rank >= measured.counterRank) {
            for (const auto& [name, counter] : run.counters)
                measured.counters[name] = counter.value;
            measured.counterRank = rank;
        }
    }
    benchmark::ConsoleReporter::ReportRuns(runs);
}

// Leaves *pValue untouched when it returns false.
bool RatioReporter::find(const char* name, const char* counter, double* pValue) const {
    const auto measured = mMeasured.find(name);
    if (measured == mMeasured.end())
        return false;
    if (counter == nullptr) {
        *pValue = measured->second.realTimeNs;
        return true;
    }
    const auto value = measured->second.counters.find(counter);
    if (value == measured->second.counters.end())
        return false;
    *pValue = value->second;
    return true;
}

bool RatioReporter::printRatios(const std::vector<RatioRow>& rows) const {
    bool allMet = true;
    printf("\n%-52s %12s %8s  %s\n", "ratio", "value", "goal", "result");
    for (const RatioRow& row : rows) {
        double numerator = 0;
        double denominator = 1;
        // Without a denominator the divisor stays 1; a measured zero counts as not measured, which
        // avoids the division.
        const bool measured =
            find(row.numerator, row.counter, &numerator) &&
            (row.denominator == nullptr || find(row.denominator, row.counter, &denominator)) &&
            denominator != 0;
        if (!measured) {
            printf("%-52s %12s %8s  %s\n", row.label, "n/a", "", "not measured");
            continue;
        }
        const double value = numerator / denominator;
        if (row.goal < 0) {
            printf("%-52s %12.4g %8s  %s\n", row.label, value, "-", "info");
            continue;
        }
        const bool met = value <= row.goal;
        allMet = allMet && met;
        // Fits the longest %g of a non-negative goal: 3 characters of prefix, 12 such as
        // 1.23457e+100, and the terminator.
        char goal[16];
        snprintf(goal, sizeof(goal), "<= %g", row.goal);
        printf("%-52s %12.4g %8s  %s\n", row.label, value, goal, met ? "PASS" : "FAIL");
    }
    return allMet;
}

}  // namespace mmutils::bench
