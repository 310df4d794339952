/*
 * What a long-running host process keeps of its queries: the growth of its resident size over
 * 200,000 queries that reach the simulated allocator every time, in the host platform's default
 * configuration (the allocator's call log off), and what the log costs once a test turns it on.
 *
 * A binary of its own, so that nothing else has grown the process before: each benchmark runs
 * once, after a warm-up of the same query, and reports what the resident size grew by. The
 * queries are of two kinds that never grow the library's cache:
 *  - a request for a format without a plane rule (RGBX_8888): a trial allocation, seven attribute
 *    queries and the release every time, and no entry;
 *  - the layout of one live YV12 buffer by its handle, again and again: seven attribute queries,
 *    a YCbCr lock and unlock, and a lookup of the entry the first query made.
 */
#include <stdint.h>
#include <stdio.h>
#include <unistd.h>

#include <vector>

#include <android/log.h>
#include <benchmark/benchmark.h>
#include <simgralloc/SimGralloc.h>
#include <system/graphics.h>
#include <ui/GraphicBuffer.h>
#include <utils/Errors.h>
#include <utils/StrongPointer.h>

#include <mmutils/IGrallocHelper.h>

#include "RatioReport.h"

using mmutils::GrallocAllocRequest;
using mmutils::GrallocStaticInfo;
using mmutils::IGrallocHelper;

namespace {

constexpr int kQueries = 200000;
constexpr int kWarmUpQueries = 1000;
// Enough records to measure their size well above the page granularity of the resident size.
constexpr int kRecordedQueries = 20000;

uint64_t gResidentBytes() {
    FILE* statm = fopen("/proc/self/statm", "r");
    unsigned long long sizePages = 0;
    unsigned long long residentPages = 0;
    if (statm == nullptr)
        return 0;
    const int read = fscanf(statm, "%llu %llu", &sizePages, &residentPages);
    fclose(statm);
    return read == 2 ? residentPages * static_cast<uint64_t>(sysconf(_SC_PAGESIZE)) : 0;
}

// A query that reaches the allocator every time and adds nothing to the library's cache.
struct UncachedQuery {
    virtual ~UncachedQuery() = default;
    virtual bool run() = 0;  // false when the answer is not the expected one
};

struct RequestWithoutPlaneRule : UncachedQuery {
    bool run() override {
        GrallocAllocRequest request;
        request.format = HAL_PIXEL_FORMAT_RGBX_8888;
        request.width = 1920;
        request.height = 1080;
        GrallocStaticInfo info;
        return IGrallocHelper::singleton()->query(&request, &info) == android::NAME_NOT_FOUND;
    }
};

struct QueryOfOneHandle : UncachedQuery {
    android::sp<android::GraphicBuffer> buffer =
        new android::GraphicBuffer(640, 480, HAL_PIXEL_FORMAT_YV12, 0x3, "memory benchmark");
    bool run() override {
        GrallocStaticInfo info;
        return IGrallocHelper::singleton()->query(buffer->handle, &info, nullptr) ==
               android::NO_ERROR;
    }
};

// Runs count queries; false at the first unexpected answer.
bool gRunQueries(UncachedQuery& query, int count) {
    for (int i = 0; i < count; ++i) {
        if (!query.run())
            return false;
    }
    return true;
}

// Runs count queries as the benchmark's one iteration: what they added to the resident size.
double gGrowthBytesOver(benchmark::State& state, UncachedQuery& query, int count) {
    uint64_t before = 0;
    uint64_t after = 0;
    for (auto _ : state) {
        before = gResidentBytes();
        if (!gRunQueries(query, count)) {
            state.SkipWithError("unexpected answer");
            return 0;
        }
        after = gResidentBytes();
    }
    return after > before ? static_cast<double>(after - before) : 0.0;
}

template <typename Query>
void gResidentGrowth(benchmark::State& state) {
    Query query;
    if (!gRunQueries(query, kWarmUpQueries)) {
        state.SkipWithError("unexpected answer during the warm-up");
        return;
    }
    const double growthBytes = gGrowthBytesOver(state, query, kQueries);
    state.counters["queries"] = kQueries;
    state.counters["rss_growth_MB"] = growthBytes / 1e6;
    state.counters["rss_growth_bytes_per_query"] = growthBytes / kQueries;
}

// The call log turned on: what each record costs, measured the same way.
void gCallLogCost(benchmark::State& state) {
    RequestWithoutPlaneRule query;
    simgralloc::setCallRecording(true);
    simgralloc::clearCalls();
    const double growthBytes = gGrowthBytesOver(state, query, kRecordedQueries);
    const size_t records = simgralloc::calls().size();
    simgralloc::setCallRecording(false);
    simgralloc::clearCalls();
    state.counters["records"] = static_cast<double>(records);
    state.counters["bytes_per_record"] = records > 0 ? growthBytes / records : 0.0;
    state.counters["bytes_per_query"] = growthBytes / kRecordedQueries;
}

const std::vector<mmutils::bench::RatioRow> kGoals = {
    {.label = "RSS growth, 200000 requests without a plane rule (MB)",
     .numerator = "resident_growth/request_without_plane_rule/iterations:1",
     .denominator = nullptr,
     .counter = "rss_growth_MB",
     .goal = 1.0},
    {.label = "RSS growth, 200000 queries of one handle (MB)",
     .numerator = "resident_growth/query_of_one_handle/iterations:1",
     .denominator = nullptr,
     .counter = "rss_growth_MB",
     .goal = 1.0},
    {.label = "call log on: bytes per recorded call",
     .numerator = "call_log_on/request_without_plane_rule/iterations:1",
     .denominator = nullptr,
     .counter = "bytes_per_record",
     .goal = -1},
    {.label = "call log on: bytes per request without a plane rule",
     .numerator = "call_log_on/request_without_plane_rule/iterations:1",
     .denominator = nullptr,
     .counter = "bytes_per_query",
     .goal = -1},
};

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 2;
    // The requests without a plane rule log an error each; formatted, written nowhere.
    __android_log_set_logger([](const struct __android_logger_data*, const char*) {});
    // Each growth is measured once: a second run would find the memory already there.
    benchmark::RegisterBenchmark("resident_growth/request_without_plane_rule",
                                 gResidentGrowth<RequestWithoutPlaneRule>)
        ->Iterations(1)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("resident_growth/query_of_one_handle",
                                 gResidentGrowth<QueryOfOneHandle>)
        ->Iterations(1)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("call_log_on/request_without_plane_rule", gCallLogCost)
        ->Iterations(1)
        ->Unit(benchmark::kMillisecond);

    mmutils::bench::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const bool met = reporter.printRatios(kGoals);
    benchmark::Shutdown();
    return met ? 0 : 1;
}
