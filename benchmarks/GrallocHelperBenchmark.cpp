/*
 * The helper's queries and names, each measured beside what its design allows at best (the
 * floor), built in this binary from the same platform parts, and the ratios between them.
 *
 * The cache is process-wide and only grows, so the order of registration is part of the
 * measurement: the hits at 1, 64 and 4096 entries run first, each adding the entries it needs,
 * and only then the benchmarks that add entries of their own (misses, the handle query). A hit
 * benchmark that finds more entries than it asks for refuses to run.
 */
#include <pthread.h>
#include <stdint.h>
#include <stdio.h>
#include <sys/types.h>

#include <chrono>
#include <string>
#include <vector>

#include <android/log.h>
#include <benchmark/benchmark.h>
#include <simgralloc/SimGralloc.h>
#include <system/graphics.h>
#include <ui/GraphicBuffer.h>
#include <utils/Errors.h>
#include <utils/SortedVector.h>
#include <utils/String8.h>
#include <utils/StrongPointer.h>
#include <utils/TypeHelpers.h>
#include <utils/Vector.h>

#include <mmutils/IGrallocHelper.h>

#include "RatioReport.h"
#include "platform/GrallocExtra.h"
#include "support/FormatNameTable.h"
#include "support/HeapControl.h"

using android::GraphicBuffer;
using android::sp;
using android::status_t;
using android::String8;
using mmutils::GrallocAllocRequest;
using mmutils::GrallocStaticInfo;
using mmutils::IGrallocHelper;

namespace {

constexpr int32_t kFormat = HAL_PIXEL_FORMAT_RGBA_8888;
constexpr int32_t kUsage = 0x3;  // normalised to 0 in the key: RGBA's layout ignores usage

// Hits use widths kHitWidthBasePx + i at kHitHeightPx; nothing else uses that height.
constexpr int32_t kHitWidthBasePx = 64;
constexpr int32_t kHitHeightPx = 16;
constexpr size_t kHitEntryCounts[] = {1, 64, 4096};
constexpr size_t kMaxHitEntries = 4096;
// How a benchmark chooses its keys (or codes). A client asking for its layout on every frame
// repeats one key: for hits the first entry's, which the search reaches only at its full depth.
// Spread visits every key in an odd stride (reaching each key of a power-of-two set): every search
// path, branches that cannot be predicted and entries beyond the first-level data cache, as for a
// client of many layouts.
enum class Visit { kRepeat, kSpread };
constexpr size_t kVisitStride = 1031;

// Misses use a fresh, growing width each at kMissHeightPx: every one is new, and each insertion
// lands at the end of the cache.
constexpr int32_t kMissHeightPx = 8;
// The allocate-every-time alternative and the handle query use a size no key of the others has.
constexpr int32_t kAllocWidthPx = 640;
constexpr int32_t kHandleWidthPx = 1920;
constexpr int32_t kHandleHeightPx = 1080;

constexpr int32_t kUsages[] = {0x933, 0x3, 0x22, 0x60000, 0x10000, 0x0};

// ---- the process's cache -----------------------------------------------------------------------

size_t gHitEntries = 0;        // hit keys this process has cached, 0 .. gHitEntries - 1
bool gOtherEntries = false;    // a miss or handle query has cached keys of its own
int32_t gNextMissWidthPx = 1;  // misses never repeat a width

GrallocAllocRequest gHitRequest(size_t index) {
    return {.usage = kUsage,
            .format = kFormat,
            .width = kHitWidthBasePx + static_cast<int32_t>(index),
            .height = kHitHeightPx};
}

// The requests a hit benchmark makes, in turn, of a cache of count hit keys.
std::vector<GrallocAllocRequest> gVisitOrder(size_t count, Visit visit) {
    if (visit == Visit::kRepeat)
        return {gHitRequest(0)};
    std::vector<GrallocAllocRequest> order;
    order.reserve(count);
    for (size_t i = 0; i < count; ++i)
        order.push_back(gHitRequest(i * kVisitStride % count));
    return order;
}

// Brings the cache to exactly count hit keys and nothing else; false (with the state skipped)
// when it already holds more, or a trial allocation failed.
bool gCacheExactly(size_t count, benchmark::State& state) {
    if (gOtherEntries || gHitEntries > count) {
        state.SkipWithError("the cache already holds more entries: hits must run first");
        return false;
    }
    GrallocStaticInfo info;
    for (; gHitEntries < count; ++gHitEntries) {
        const GrallocAllocRequest request = gHitRequest(gHitEntries);
        if (IGrallocHelper::singleton()->query(&request, &info) != android::NO_ERROR) {
            state.SkipWithError("a trial allocation failed while filling the cache");
            return false;
        }
    }
    return true;
}

// Heap allocations inside the timed loop, per iteration; no counter where they cannot be counted.
void gReportAllocations(benchmark::State& state, const mmutils::testing::ScopedAllocationCount& c) {
    if (!mmutils::testing::heapControlAvailable())
        return;
    state.counters["allocs_per_hit"] =
        benchmark::Counter(static_cast<double>(c.count()), benchmark::Counter::kAvgIterations);
}

// ---- in turns ----------------------------------------------------------------------------------

// Runs a measured call and its floor in turns of kTurnCalls calls each within one run, so that a
// change of clock speed or of load on the machine weighs on both alike. Reports the time per call
// of each ("measured_ns", "floor_ns") and their ratio ("per_floor"), the goals' measure; the
// benchmarks of each on its own show the same calls measured apart. Each call returns false on a
// failure, which stops the run.
constexpr size_t kTurnCalls = 1024;

template <typename MeasuredCall, typename FloorCall>
void gInTurns(benchmark::State& state, MeasuredCall&& measuredCall, FloorCall&& floorCall) {
    using Clock = std::chrono::steady_clock;
    Clock::duration measuredTime{};
    Clock::duration floorTime{};
    for (auto _ : state) {
        bool ok = true;
        const Clock::time_point start = Clock::now();
        for (size_t call = 0; call < kTurnCalls; ++call)
            ok &= measuredCall();
        const Clock::time_point middle = Clock::now();
        for (size_t call = 0; call < kTurnCalls; ++call)
            ok &= floorCall();
        floorTime += Clock::now() - middle;
        measuredTime += middle - start;
        if (!ok) {
            state.SkipWithError("a call failed");
            return;
        }
    }
    using Ns = std::chrono::duration<double, std::nano>;
    const double calls = static_cast<double>(state.iterations()) * kTurnCalls;
    state.counters["measured_ns"] = Ns(measuredTime).count() / calls;
    state.counters["floor_ns"] = Ns(floorTime).count() / calls;
    state.counters["per_floor"] = Ns(measuredTime) / Ns(floorTime);
}

// Runs a call on its own, once an iteration, until the state is done or a call fails. The call is
// taken by reference: a copy would allocate inside a caller's allocation count.
template <typename Call>
void gRunAlone(benchmark::State& state, Call&& call, const char* failure) {
    for (auto _ : state) {
        if (!call()) {
            state.SkipWithError(failure);
            break;
        }
    }
}

// ---- a hit and its floor -----------------------------------------------------------------------

// One query answered from the cache per call, the keys of order in turn. These calls and the
// floor's below run both on their own and in turns with each other.
auto gHitCall(std::vector<GrallocAllocRequest> order) {
    return [order = std::move(order), helper = IGrallocHelper::singleton(),
            info = GrallocStaticInfo(), next = size_t{0}]() mutable {
        const bool hit = helper->query(&order[next], &info) == android::NO_ERROR;
        benchmark::DoNotOptimize(info);
        if (++next == order.size())
            next = 0;
        return hit;
    };
}

void BM_Hit(benchmark::State& state, Visit visit) {
    const size_t count = static_cast<size_t>(state.range(0));
    if (!gCacheExactly(count, state))
        return;
    auto hit = gHitCall(gVisitOrder(count, visit));
    const mmutils::testing::ScopedAllocationCount allocations;
    gRunAlone(state, hit, "a hit failed");
    gReportAllocations(state, allocations);
}

// The library's cache entry, field for field: a 16-byte key and a record holding a platform
// vector of planes.
struct FloorRecord {
    int32_t format = 0;
    int32_t width = 0;
    int32_t height = 0;
    android::Vector<GrallocStaticInfo::Plane> planes;
    int64_t allocTimeNs = 0;
    int32_t usage = 0;
    uint64_t allocSizeInBytes = 0;
};

struct FloorEntry {
    GrallocAllocRequest key;
    FloorRecord value;
};

}  // namespace

namespace android {
// Format, then usage, then width, then height, as signed 32-bit integers. Written out here rather
// than shared with the helper: the floor must stay put when the helper's comparison changes.
template <>
inline int compare_type(const FloorEntry& lhs, const FloorEntry& rhs) {
    const GrallocAllocRequest& l = lhs.key;
    const GrallocAllocRequest& r = rhs.key;
    if (l.format != r.format)
        return l.format < r.format ? -1 : 1;
    if (l.usage != r.usage)
        return l.usage < r.usage ? -1 : 1;
    if (l.width != r.width)
        return l.width < r.width ? -1 : 1;
    if (l.height != r.height)
        return l.height < r.height ? -1 : 1;
    return 0;
}
}  // namespace android

namespace {

// The floor's lock and sorted entries, laid out as the helper keeps its own: in static storage,
// the mutex first.
struct FloorCache {
    pthread_mutex_t mutex = PTHREAD_MUTEX_INITIALIZER;
    android::SortedVector<FloorEntry> entries;
};
FloorCache gFloor;

// The hit keys (usage normalised) with one-plane records, each plane vector its own storage.
void gFillFloor(size_t count) {
    gFloor.entries.clear();
    for (size_t i = 0; i < count; ++i) {
        FloorEntry entry;
        entry.key = gHitRequest(i);
        entry.key.usage = 0;
        entry.value.format = entry.key.format;
        entry.value.width = entry.key.width;
        entry.value.height = entry.key.height;
        const size_t rowStrideInBytes = static_cast<size_t>(entry.key.width) * 4;
        entry.value.planes.push_back(
            {.sizeInBytes = rowStrideInBytes * kHitHeightPx, .rowStrideInBytes = rowStrideInBytes});
        gFloor.entries.add(entry);
    }
}

// One uncontended mutex, one search, one copy-out: nothing else, inlined into each loop so that
// the floor holds no call of its own. False when the key is missing.
[[gnu::always_inline]] inline bool gFloorLookup(const GrallocAllocRequest& key,
                                                GrallocStaticInfo* pInfo) {
    pthread_mutex_lock(&gFloor.mutex);
    FloorEntry probe;
    probe.key = key;
    const ssize_t index = gFloor.entries.indexOf(probe);
    if (index >= 0) {
        const FloorRecord& record = gFloor.entries[index].value;
        pInfo->format = record.format;
        pInfo->width = record.width;
        pInfo->height = record.height;
        pInfo->planes = record.planes;
    }
    pthread_mutex_unlock(&gFloor.mutex);
    return index >= 0;
}

// The floor's keys, as the cache holds them: usage normalised.
std::vector<GrallocAllocRequest> gFloorVisitOrder(size_t count, Visit visit) {
    std::vector<GrallocAllocRequest> order = gVisitOrder(count, visit);
    for (GrallocAllocRequest& request : order)
        request.usage = 0;
    return order;
}

// One floor lookup per call, the keys of order in turn.
auto gFloorCall(std::vector<GrallocAllocRequest> order) {
    return [order = std::move(order), info = GrallocStaticInfo(), next = size_t{0}]() mutable {
        const bool found = gFloorLookup(order[next], &info);
        benchmark::DoNotOptimize(info);
        if (++next == order.size())
            next = 0;
        return found;
    };
}

void BM_Floor(benchmark::State& state, Visit visit) {
    const size_t count = static_cast<size_t>(state.range(0));
    gFillFloor(count);
    auto floor = gFloorCall(gFloorVisitOrder(count, visit));
    const mmutils::testing::ScopedAllocationCount allocations;
    gRunAlone(state, floor, "a floor lookup missed");
    gReportAllocations(state, allocations);
}

// A hit and its floor in turns, on the same key: the measure of the hit goal.
void BM_HitBesideFloor(benchmark::State& state) {
    const size_t count = static_cast<size_t>(state.range(0));
    if (!gCacheExactly(count, state))
        return;
    gFillFloor(count);
    gInTurns(state, gHitCall(gVisitOrder(count, Visit::kRepeat)),
             gFloorCall(gFloorVisitOrder(count, Visit::kRepeat)));
}

// Total throughput of hits from several threads on the full cache, each thread a client
// repeating a key of its own.
void BM_HitThreads(benchmark::State& state) {
    if (state.thread_index() == 0 && !gCacheExactly(kMaxHitEntries, state))
        return;
    const GrallocAllocRequest request = gHitRequest(static_cast<size_t>(state.thread_index()));
    IGrallocHelper* helper = IGrallocHelper::singleton();
    GrallocStaticInfo info;
    for (auto _ : state) {
        if (helper->query(&request, &info) != android::NO_ERROR) {
            state.SkipWithError("a hit failed");
            break;
        }
        benchmark::DoNotOptimize(info);
    }
    state.SetItemsProcessed(state.iterations());
}

// ---- misses and the alternatives ---------------------------------------------------------------

void BM_Miss(benchmark::State& state) {
    gOtherEntries = true;
    IGrallocHelper* helper = IGrallocHelper::singleton();
    GrallocStaticInfo info;
    for (auto _ : state) {
        if (gNextMissWidthPx > static_cast<int32_t>(simgralloc::kMaxDimension)) {
            state.SkipWithError("out of fresh widths");
            break;
        }
        const GrallocAllocRequest request = {.usage = kUsage,
                                             .format = kFormat,
                                             .width = gNextMissWidthPx++,
                                             .height = kMissHeightPx};
        if (helper->query(&request, &info) != android::NO_ERROR) {
            state.SkipWithError("a miss failed");
            break;
        }
        benchmark::DoNotOptimize(info);
    }
}

// The seven attributes the library reads of a buffer, into the allocator's own record of them.
int gReadAttributes(buffer_handle_t handle, simgralloc::BufferAttributes* pOut) {
    return gralloc_extra_query(handle, mmutils::kGrallocExtraFormat, &pOut->format) |
           gralloc_extra_query(handle, mmutils::kGrallocExtraUsage, &pOut->usage) |
           gralloc_extra_query(handle, mmutils::kGrallocExtraWidth, &pOut->width) |
           gralloc_extra_query(handle, mmutils::kGrallocExtraHeight, &pOut->height) |
           gralloc_extra_query(handle, mmutils::kGrallocExtraStride, &pOut->stride) |
           gralloc_extra_query(handle, mmutils::kGrallocExtraVerticalStride, &pOut->vstride) |
           gralloc_extra_query(handle, mmutils::kGrallocExtraAllocSize, &pOut->allocSizeInBytes);
}

// What a caller without the library does for every frame: allocate, read, free.
void BM_AllocateEveryTime(benchmark::State& state) {
    simgralloc::BufferAttributes attributes;
    for (auto _ : state) {
        const sp<GraphicBuffer> buffer =
            new GraphicBuffer(kAllocWidthPx, kMissHeightPx, kFormat, kUsage, "<Unknown>");
        const buffer_handle_t handle = buffer->handle;
        if (handle == nullptr || gReadAttributes(handle, &attributes) != 0) {
            state.SkipWithError("allocation or attribute query failed");
            break;
        }
        benchmark::DoNotOptimize(attributes);
    }
}

void BM_QueryByHandle(benchmark::State& state) {
    gOtherEntries = true;
    const sp<GraphicBuffer> buffer =
        new GraphicBuffer(kHandleWidthPx, kHandleHeightPx, kFormat, kUsage, "<Unknown>");
    IGrallocHelper* helper = IGrallocHelper::singleton();
    GrallocStaticInfo info;
    for (auto _ : state) {
        if (helper->query(buffer->handle, &info, nullptr) != android::NO_ERROR) {
            state.SkipWithError("the handle query failed");
            break;
        }
        benchmark::DoNotOptimize(info);
    }
}

// ---- names -------------------------------------------------------------------------------------

// The codes a name benchmark asks for, in turn.
std::vector<int32_t> gNamedFormats(Visit visit) {
    if (visit == Visit::kRepeat)
        return {HAL_PIXEL_FORMAT_YV12};
    std::vector<int32_t> formats;
    for (const mmutils::testing::FormatNameRow& row : mmutils::testing::kNamedFormats)
        formats.push_back(row.format);
    return formats;
}

// The texts of the codes, each built here by its first request, so that no measurement sees one
// built.
std::vector<String8> gBuiltNameTexts(const std::vector<int32_t>& formats) {
    std::vector<String8> texts;
    for (int32_t format : formats)
        texts.push_back(IGrallocHelper::singleton()->formatName(format));
    return texts;
}

// One formatName per call, the codes in turn.
auto gFormatNameCall(std::vector<int32_t> formats) {
    return [formats = std::move(formats), helper = IGrallocHelper::singleton(),
            next = size_t{0}]() mutable {
        String8 name = helper->formatName(formats[next]);
        benchmark::DoNotOptimize(name);
        if (++next == formats.size())
            next = 0;
        return true;
    };
}

// The floor of a name: one copy of a text object that already exists per call, the texts in turn.
auto gTextCopyCall(std::vector<String8> texts) {
    return [texts = std::move(texts), next = size_t{0}]() mutable {
        String8 copy(texts[next]);
        benchmark::DoNotOptimize(copy);
        if (++next == texts.size())
            next = 0;
        return true;
    };
}

void BM_FormatName(benchmark::State& state, Visit visit) {
    const std::vector<int32_t> formats = gNamedFormats(visit);
    gBuiltNameTexts(formats);
    gRunAlone(state, gFormatNameCall(formats), "a name failed");
}

void BM_UsageName(benchmark::State& state) {
    IGrallocHelper* helper = IGrallocHelper::singleton();
    size_t next = 0;
    for (auto _ : state) {
        String8 name = helper->usageName(kUsages[next]);
        benchmark::DoNotOptimize(name);
        if (++next == std::size(kUsages))
            next = 0;
    }
}

void BM_String8Copy(benchmark::State& state, Visit visit) {
    gRunAlone(state, gTextCopyCall(gBuiltNameTexts(gNamedFormats(visit))), "a copy failed");
}

// formatName and the copy of an existing text in turns, over the same codes: what a name costs
// beside its floor, shown without a goal.
void BM_FormatNameBesideCopy(benchmark::State& state, Visit visit) {
    const std::vector<int32_t> formats = gNamedFormats(visit);
    gInTurns(state, gFormatNameCall(formats), gTextCopyCall(gBuiltNameTexts(formats)));
}

// ---- order and ratios --------------------------------------------------------------------------

void gRegisterBenchmarks() {
    for (size_t count : kHitEntryCounts) {
        const int64_t entries = static_cast<int64_t>(count);
        benchmark::RegisterBenchmark("hit", BM_Hit, Visit::kRepeat)
            ->ArgName("entries")
            ->Arg(entries);
        benchmark::RegisterBenchmark("floor", BM_Floor, Visit::kRepeat)
            ->ArgName("entries")
            ->Arg(entries);
        benchmark::RegisterBenchmark("hit_spread", BM_Hit, Visit::kSpread)
            ->ArgName("entries")
            ->Arg(entries);
        benchmark::RegisterBenchmark("floor_spread", BM_Floor, Visit::kSpread)
            ->ArgName("entries")
            ->Arg(entries);
        benchmark::RegisterBenchmark("hit_beside_floor", BM_HitBesideFloor)
            ->ArgName("entries")
            ->Arg(entries);
    }
    benchmark::RegisterBenchmark("hit_threads", BM_HitThreads)
        ->Threads(1)
        ->Threads(2)
        ->Threads(4)
        ->Threads(8)
        ->UseRealTime();
    benchmark::RegisterBenchmark("formatName", BM_FormatName, Visit::kRepeat);
    benchmark::RegisterBenchmark("String8_copy", BM_String8Copy, Visit::kRepeat);
    benchmark::RegisterBenchmark("formatName_spread", BM_FormatName, Visit::kSpread);
    benchmark::RegisterBenchmark("String8_copy_spread", BM_String8Copy, Visit::kSpread);
    benchmark::RegisterBenchmark("formatName_beside_copy", BM_FormatNameBesideCopy, Visit::kRepeat);
    benchmark::RegisterBenchmark("formatName_beside_copy_spread", BM_FormatNameBesideCopy,
                                 Visit::kSpread);
    benchmark::RegisterBenchmark("usageName", BM_UsageName);
    // From here on the cache grows beyond the hit keys.
    benchmark::RegisterBenchmark("miss", BM_Miss)->MinTime(0.2);
    benchmark::RegisterBenchmark("allocate_every_time", BM_AllocateEveryTime)->MinTime(0.2);
    benchmark::RegisterBenchmark("query_by_handle", BM_QueryByHandle);
}

// Goals are upper bounds; rows without one (-1) are shown for what they tell.
const std::vector<mmutils::bench::RatioRow> kRatios = {
    // The goals.
    {.label = "hit / floor, 64 entries, in turns",
     .numerator = "hit_beside_floor/entries:64",
     .denominator = nullptr,
     .counter = "per_floor",
     .goal = 1.2},
    {.label = "hit / floor, 4096 entries, in turns",
     .numerator = "hit_beside_floor/entries:4096",
     .denominator = nullptr,
     .counter = "per_floor",
     .goal = 1.2},
    {.label = "hit 4096 entries / hit 64 entries",
     .numerator = "hit/entries:4096",
     .denominator = "hit/entries:64",
     .counter = nullptr,
     .goal = 1.5},
    {.label = "heap allocations per hit, 1 entry",
     .numerator = "hit/entries:1",
     .denominator = nullptr,
     .counter = "allocs_per_hit",
     .goal = 0},
    {.label = "heap allocations per hit, 64 entries",
     .numerator = "hit/entries:64",
     .denominator = nullptr,
     .counter = "allocs_per_hit",
     .goal = 0},
    {.label = "heap allocations per hit, 4096 entries",
     .numerator = "hit/entries:4096",
     .denominator = nullptr,
     .counter = "allocs_per_hit",
     .goal = 0},
    {.label = "heap allocations per hit, spread, 4096 entries",
     .numerator = "hit_spread/entries:4096",
     .denominator = nullptr,
     .counter = "allocs_per_hit",
     .goal = 0},
    // Shown beside them.
    {.label = "formatName / String8 copy, in turns",
     .numerator = "formatName_beside_copy",
     .denominator = nullptr,
     .counter = "per_floor",
     .goal = -1},
    {.label = "formatName / String8 copy, in turns, spread",
     .numerator = "formatName_beside_copy_spread",
     .denominator = nullptr,
     .counter = "per_floor",
     .goal = -1},
    {.label = "formatName / String8 copy, each on its own",
     .numerator = "formatName",
     .denominator = "String8_copy",
     .counter = nullptr,
     .goal = -1},
    {.label = "formatName / String8 copy, each on its own, spread",
     .numerator = "formatName_spread",
     .denominator = "String8_copy_spread",
     .counter = nullptr,
     .goal = -1},
    {.label = "hit / floor, 1 entry, in turns",
     .numerator = "hit_beside_floor/entries:1",
     .denominator = nullptr,
     .counter = "per_floor",
     .goal = -1},
    {.label = "hit / floor, 64 entries, each on its own",
     .numerator = "hit/entries:64",
     .denominator = "floor/entries:64",
     .counter = nullptr,
     .goal = -1},
    {.label = "hit / floor, 4096 entries, each on its own",
     .numerator = "hit/entries:4096",
     .denominator = "floor/entries:4096",
     .counter = nullptr,
     .goal = -1},
    {.label = "floor 4096 entries / floor 64 entries",
     .numerator = "floor/entries:4096",
     .denominator = "floor/entries:64",
     .counter = nullptr,
     .goal = -1},
    {.label = "hit / floor, spread, 64 entries",
     .numerator = "hit_spread/entries:64",
     .denominator = "floor_spread/entries:64",
     .counter = nullptr,
     .goal = -1},
    {.label = "hit / floor, spread, 4096 entries",
     .numerator = "hit_spread/entries:4096",
     .denominator = "floor_spread/entries:4096",
     .counter = nullptr,
     .goal = -1},
    {.label = "hit 4096 / hit 64 entries, spread",
     .numerator = "hit_spread/entries:4096",
     .denominator = "hit_spread/entries:64",
     .counter = nullptr,
     .goal = -1},
    {.label = "floor 4096 / floor 64 entries, spread",
     .numerator = "floor_spread/entries:4096",
     .denominator = "floor_spread/entries:64",
     .counter = nullptr,
     .goal = -1},
    {.label = "usageName / String8 copy",
     .numerator = "usageName",
     .denominator = "String8_copy",
     .counter = nullptr,
     .goal = -1},
    {.label = "miss / hit (64 entries)",
     .numerator = "miss/min_time:0.200",
     .denominator = "hit/entries:64",
     .counter = nullptr,
     .goal = -1},
    {.label = "allocate every time / hit (64 entries)",
     .numerator = "allocate_every_time/min_time:0.200",
     .denominator = "hit/entries:64",
     .counter = nullptr,
     .goal = -1},
    {.label = "query by handle / hit (64 entries)",
     .numerator = "query_by_handle",
     .denominator = "hit/entries:64",
     .counter = nullptr,
     .goal = -1},
    {.label = "hit throughput, 2 threads / 1 thread",
     .numerator = "hit_threads/real_time/threads:2",
     .denominator = "hit_threads/real_time/threads:1",
     .counter = "items_per_second",
     .goal = -1},
    {.label = "hit throughput, 4 threads / 1 thread",
     .numerator = "hit_threads/real_time/threads:4",
     .denominator = "hit_threads/real_time/threads:1",
     .counter = "items_per_second",
     .goal = -1},
    {.label = "hit throughput, 8 threads / 1 thread",
     .numerator = "hit_threads/real_time/threads:8",
     .denominator = "hit_threads/real_time/threads:1",
     .counter = "items_per_second",
     .goal = -1},
};

// The trace of every call would grow without bound, and the dumps of new entries are formatted
// as on a device but written nowhere.
void gQuietPlatform() {
    simgralloc::setCallRecording(false);
    __android_log_set_logger([](const struct __android_logger_data*, const char*) {});
    __android_log_set_minimum_priority(ANDROID_LOG_DEBUG);
}

}  // namespace

int main(int argc, char** argv) {
    // Medians of many short repetitions unless the command line says otherwise (later flags win):
    // a slow spell of the machine then spoils a few repetitions of a benchmark, not all of them.
    std::vector<char*> args = {argv[0]};
    std::string repetitions = "--benchmark_repetitions=40";
    std::string minTime = "--benchmark_min_time=0.05";
    std::string aggregatesOnly = "--benchmark_display_aggregates_only=true";
    args.push_back(repetitions.data());
    args.push_back(minTime.data());
    args.push_back(aggregatesOnly.data());
    args.insert(args.end(), argv + 1, argv + argc);
    int count = static_cast<int>(args.size());
    args.push_back(nullptr);

    benchmark::Initialize(&count, args.data());
    if (benchmark::ReportUnrecognizedArguments(count, args.data()))
        return 2;
    if (!mmutils::testing::heapControlAvailable())
        fprintf(stderr, "heap counting unavailable in this build: no allocation counts\n");
    gQuietPlatform();
    gRegisterBenchmarks();

    mmutils::bench::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const bool met = reporter.printRatios(kRatios);
    benchmark::Shutdown();
    return met ? 0 : 1;
}
