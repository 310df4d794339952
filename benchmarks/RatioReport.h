// Console output of the benchmarks, followed by the ratios between them and their goals.
#pragma once

#include <map>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

namespace mmutils::bench {

// One printed ratio: numerator / denominator of two benchmarks' values, or the numerator's value
// alone when there is no denominator. The value is the real time per iteration, or the named
// counter.
struct RatioRow {
    const char* label;
    const char* numerator;    // benchmark name as printed
    const char* denominator;  // benchmark name, or nullptr
    const char* counter;      // nullptr: real time per iteration
    double goal;              // the value must be at most this; negative: no goal, shown only
};

// Prints runs as the console reporter does and keeps, per benchmark, the median of its
// repetitions (or its one run) and the mean of its counters.
class RatioReporter : public benchmark::ConsoleReporter {
  public:
    RatioReporter();

    void ReportRuns(const std::vector<Run>& runs) override;

    // Prints one line per row; false when a goal was measured and missed. Rows whose benchmarks
    // did not run (filtered out, or failed) print "n/a" and miss nothing.
    bool printRatios(const std::vector<RatioRow>& rows) const;

  private:
    struct Measured {
        double realTimeNs = 0;
        std::map<std::string, double> counters;
        int timeRank = 0;  // what the values came from: see SourceRank
        int counterRank = 0;
    };

    bool find(const char* name, const char* counter, double* pValue) const;

    // Keyed by benchmark name; "median" aggregates replace single runs, counters come from "mean".
    std::map<std::string, Measured> mMeasured;
};

}  // namespace mmutils::bench
