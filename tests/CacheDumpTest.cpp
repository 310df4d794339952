// The cache of determined layouts: its keys, its order, its dump lines, and one entry per key
// even when several threads ask for it at once.
#include <stdint.h>

#include <chrono>
#include <condition_variable>
#include <latch>
#include <mutex>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "support/Buffers.h"

namespace mmutils::testing {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::SizeIs;

using simgralloc::Call;

// Only the digits differ from run to run, so the fixed text is escaped: unescaped, "[dump]" would
// read as a character class and match a single letter.
const std::string kTimePattern = regexEscape("[dump] gralloc time: ") + "[0-9]+" + " us";

std::string sizeText(Size size) {
    return std::to_string(size.width) + "x" + std::to_string(size.height);
}

using CacheDump = HelperTest;

// The request's usage 0x933 must not show anywhere: RGBA_8888 is keyed with usage 0, and the
// allocator is then asked with bit 31 added, so the reported line has 0x80000000. Both lines still
// give the usage text as "0", since bit 31 adds no name to it.
TEST_F(CacheDump, MissDumpsTheNormalisedKeyThenWhatTheAllocatorReported) {
    const Size size = uniqueSize();
    const GrallocAllocRequest request = allocRequest(0x1, 0x933, size);
    GrallocStaticInfo info;
    ASSERT_EQ(helper.query(&request, &info), android::NO_ERROR);

    // Built from the planes the query returned rather than from fixed numbers, so the test holds
    // whatever strides the allocator picks, as long as dump and answer agree.
    const std::string planeLine =
        "[dump]   [0] sizeInBytes:" + std::to_string(info.planes[0].sizeInBytes) +
        " rowStrideInBytes:" + std::to_string(info.planes[0].rowStrideInBytes);
    // The order is part of the check: separator, time, key (ending in the arrow), what was
    // reported, then one line per plane. Other tests index into an entry by it, [1] being the time
    // and [2] the key.
    EXPECT_THAT(
        log.texts(ANDROID_LOG_DEBUG),
        ElementsAre(
            dumpSeparatorLine(), MatchesPattern(kTimePattern),
            "[dump] " + sizeText(size) + " usage:0x00000000(0) format:0x00000001(RGBA_8888) -->",
            "[dump] " + sizeText(size) + " usage:0x80000000(0) format:0x00000001(RGBA_8888)",
            planeLine));
    // The list above is filtered by priority; this count is not, so a sixth line logged at another
    // priority fails here.
    EXPECT_THAT(log.lines(), SizeIs(5)) << "every dump line is at debug priority";
}

// One format of each kind: for 0x1 the usage 0x933 is dropped and 0 | bit 31 = 0x80000000 is asked
// for, while 0x22 keeps its 0x3 and asks for 0x80000003.
TEST_F(CacheDump, TrialAllocationUsesTheKeysUsageWithBit31AndTheUnknownRequestor) {
    const Size size = uniqueSize();
    const GrallocAllocRequest plain = allocRequest(0x1, 0x933, size);
    const GrallocAllocRequest flexible = allocRequest(0x22, 0x3, size);
    GrallocStaticInfo info;
    ASSERT_EQ(helper.query(&plain, &info), android::NO_ERROR);
    ASSERT_EQ(helper.query(&flexible, &info), android::NO_ERROR);

    const std::vector<simgralloc::CallRecord> allocations = callsOf(Call::Allocate);
    ASSERT_THAT(allocations, SizeIs(2));
    EXPECT_EQ(allocations[0].usage, 0x80000000u);
    EXPECT_EQ(allocations[0].format, 0x1);
    EXPECT_EQ(allocations[1].usage, 0x80000003u);
    EXPECT_EQ(allocations[1].format, 0x22);
    for (const simgralloc::CallRecord& allocation : allocations) {
        EXPECT_EQ(allocation.width, static_cast<uint32_t>(size.width));
        EXPECT_EQ(allocation.height, static_cast<uint32_t>(size.height));
        EXPECT_EQ(allocation.requestorName, "<Unknown>");
    }
}

// The dump shows how long the trial allocation took, in whole microseconds.
TEST_F(CacheDump, TimeLineCoversTheTrialAllocation) {
    // The sleep runs inside the trial allocation and lasts at least 3 ms, hence the lower bound of
    // 3000 us below; there is no upper bound, as a loaded machine may take far longer. The hook
    // captures nothing, so it holds no reference to this test's locals.
    simgralloc::setAllocationHook([](simgralloc::BufferAttributes&) {
        std::this_thread::sleep_for(std::chrono::milliseconds(3));
    });
    const GrallocAllocRequest request = allocRequest(0x1, 0, uniqueSize());
    GrallocStaticInfo info;
    ASSERT_EQ(helper.query(&request, &info), android::NO_ERROR);

    const std::vector<std::vector<std::string>> entries = dumpEntries(log.texts());
    ASSERT_THAT(entries, SizeIs(1));
    const std::string prefix = "[dump] gralloc time: ";
    // Fatal, because the number is parsed from right behind the prefix; std::stoll then stops at
    // the blank before "us".
    ASSERT_EQ(entries[0][1].compare(0, prefix.size(), prefix), 0) << entries[0][1];
    EXPECT_GE(std::stoll(entries[0][1].substr(prefix.size())), 3000);
}

// Two requests of one format and size that differ in usage alone. An allocations of 1 says they
// share a key, 2 that each has its own.
struct KeyCase {
    const char* name = "";
    friend void PrintTo(const KeyCase& c, std::ostream* os) { *os << c.name; }
    int32_t format = 0;
    int32_t firstUsage = 0;
    int32_t secondUsage = 0;
    size_t allocations = 0;  // trial allocations made by the two requests
};

// In a row with two allocations firstUsage must be the smaller as a signed number: the test
// expects the first request's entry first, and the walk goes in key order, not in the order of the
// requests.
const KeyCase kKeyCases[] = {
    {.name = "Rgba8888IgnoresUsage",
     .format = 0x1,
     .firstUsage = 0x3,
     .secondUsage = 0x300,
     .allocations = 1},
    {.name = "Yv12IgnoresUsage",
     .format = 0x32315659,
     .firstUsage = 0x10000,
     .secondUsage = 0,
     .allocations = 1},
    // The codes on either side of the two flexible ones.
    {.name = "Raw16IgnoresUsage",
     .format = 0x20,
     .firstUsage = 0x3,
     .secondUsage = 0x300,
     .allocations = 1},
    {.name = "BlobIgnoresUsage",
     .format = 0x21,
     .firstUsage = 0x3,
     .secondUsage = 0x300,
     .allocations = 1},
    {.name = "RawOpaqueIgnoresUsage",
     .format = 0x24,
     .firstUsage = 0x3,
     .secondUsage = 0x300,
     .allocations = 1},
    {.name = "ImplementationDefinedKeepsUsage",
     .format = 0x22,
     .firstUsage = 0x3,
     .secondUsage = 0x300,
     .allocations = 2},
    {.name = "FlexibleYuvKeepsUsage",
     .format = 0x23,
     .firstUsage = 0x3,
     .secondUsage = 0x300,
     .allocations = 2},
};

class CacheKey : public HelperTest, public ::testing::WithParamInterface<KeyCase> {};

// Sharing a key is seen in three places that must agree: trial allocations made, entries dumped by
// the queries, and entries found in the cache. For 0x1 with usages 0x3 and 0x300 each count is 1
// and the key shows usage 0; for 0x22 each is 2 and the keys show 0x3, then 0x300.
TEST_P(CacheKey, UsageCountsOnlyForTheFlexibleFormats) {
    const KeyCase& c = GetParam();
    const Size size = uniqueSize();
    const GrallocAllocRequest first = allocRequest(c.format, c.firstUsage, size);
    const GrallocAllocRequest second = allocRequest(c.format, c.secondUsage, size);
    GrallocStaticInfo info;
    ASSERT_EQ(helper.query(&first, &info), android::NO_ERROR);
    ASSERT_EQ(helper.query(&second, &info), android::NO_ERROR);

    EXPECT_EQ(callsOf(Call::Allocate).size(), c.allocations);
    EXPECT_EQ(dumpEntries(log.texts()).size(), c.allocations);
    // Has to come after the count of the queries' own dumps: from here on the log holds the cache
    // walk instead. The unique size picks out this test's entries from others the walk may show.
    const std::vector<std::vector<std::string>> cached = cachedEntriesOfSizes(log, {size});
    ASSERT_EQ(cached.size(), c.allocations);
    const bool usageKept = c.allocations == 2;
    EXPECT_EQ(cached[0][2],
              dumpKeyLine(allocRequest(c.format, usageKept ? c.firstUsage : 0, size)));
    if (usageKept) {
        EXPECT_EQ(cached[1][2], dumpKeyLine(second));
    }
}

INSTANTIATE_TEST_SUITE_P(Keys, CacheKey, ::testing::ValuesIn(kKeyCases), CaseName());

// The arrow at the end selects the key line, which shows the usage as requested, without the bit
// 31 that the trial allocation adds.
TEST_F(CacheDump, KeyLinesShowTheUsageTextOfFlexibleKeys) {
    const Size size = uniqueSize();
    const GrallocAllocRequest request = allocRequest(0x22, 0x300, size);
    GrallocStaticInfo info;
    ASSERT_EQ(helper.query(&request, &info), android::NO_ERROR);
    EXPECT_EQ(log.count("[dump] " + sizeText(size) +
                        " usage:0x00000300(0|HW_TEXTURE|HW_RENDER) "
                        "format:0x00000022(IMPLEMENTATION_DEFINED) -->"),
              1u);
}

// The first query fills the cache; log and call record are then emptied, so whatever they hold at
// the end comes from the second query alone.
TEST_F(CacheDump, HitLogsNothingAndCallsNothing) {
    const GrallocAllocRequest request = allocRequest(0x1, 0x3, uniqueSize());
    GrallocStaticInfo first;
    ASSERT_EQ(helper.query(&request, &first), android::NO_ERROR);
    log.clear();
    simgralloc::clearCalls();

    GrallocStaticInfo second;
    ASSERT_EQ(helper.query(&request, &second), android::NO_ERROR);
    EXPECT_THAT(log.lines(), IsEmpty());
    EXPECT_THAT(simgralloc::calls(), IsEmpty());
    EXPECT_EQ(planesOf(second), planesOf(first));
}

// The requests go in as (0x23, 0x3), (0x1, 0x5), (0x23, 0) and must come out as (0x1, 0), (0x23,
// 0), (0x23, 0x3). The 0x5 is gone because format 0x1 is keyed without usage.
TEST_F(CacheDump, DumpToLogWalksEntriesInKeyOrderBetweenPlusAndMinus) {
    const Size size = uniqueSize();
    // Inserted out of order: format, then usage, decide.
    const GrallocAllocRequest requests[] = {
        allocRequest(0x23, 0x3, size), allocRequest(0x1, 0x5, size), allocRequest(0x23, 0, size)};
    for (const GrallocAllocRequest& request : requests) {
        GrallocStaticInfo info;
        ASSERT_EQ(helper.query(&request, &info), android::NO_ERROR);
    }
    const std::vector<std::vector<std::string>> entries = cachedEntriesOfSizes(log, {size});
    ASSERT_THAT(entries, SizeIs(3));
    EXPECT_EQ(entries[0][2], dumpKeyLine(allocRequest(0x1, 0, size)));
    EXPECT_EQ(entries[1][2], dumpKeyLine(allocRequest(0x23, 0, size)));
    EXPECT_EQ(entries[2][2], dumpKeyLine(allocRequest(0x23, 0x3, size)));

    // The log now holds the walk alone, without the dumps the three queries made, so its first and
    // last lines are the walk's own marks.
    const std::vector<LogLine> lines = log.lines();
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines.front().text, "[dumpToLog] +");
    EXPECT_EQ(lines.back().text, "[dumpToLog] -");
    for (const LogLine& line : lines)
        EXPECT_EQ(line.priority, ANDROID_LOG_DEBUG) << line.text;
}

// Waits between threads are bounded, so that a broken build fails instead of hanging.
constexpr std::chrono::seconds kWaitLimit{10};

// Raised once by one thread, waited for by another.
class Signal {
  public:
    // The flag is set under the mutex so that a waiter cannot test it, miss the change and then
    // sleep through the notification. It is never lowered: a wait that begins after the raise
    // returns at once.
    void raise() {
        {
            std::lock_guard<std::mutex> lock(mMutex);
            mRaised = true;
        }
        mRaisedChanged.notify_all();
    }
    // False when the limit passes without a raise. The predicate also covers spurious wakeups.
    bool wait() {
        std::unique_lock<std::mutex> lock(mMutex);
        return mRaisedChanged.wait_for(lock, kWaitLimit, [this] { return mRaised; });
    }

  private:
    std::mutex mMutex;
    std::condition_variable mRaisedChanged;
    bool mRaised = false;
};

// "+" is logged before the mutex is taken, so it shows at once even while a trial allocation holds
// the mutex; the walk follows only when the allocation and its query are done.
TEST_F(CacheDump, DumpToLogStartsAtOnceAndWalksAfterATrialAllocationInProgress) {
    // Two signals hold the query at a known point: the hook announces that the allocation has
    // begun, then keeps it from ending until the test has looked at the log.
    Signal allocating;
    Signal finishAllocation;
    simgralloc::setAllocationHook([&](simgralloc::BufferAttributes&) {
        allocating.raise();
        finishAllocation.wait();
    });
    const Size size = uniqueSize();
    const GrallocAllocRequest request = allocRequest(0x1, 0, size);
    android::status_t status = -1;
    GrallocStaticInfo info;
    std::thread querying([&] { status = helper.query(&request, &info); });
    // Only recorded here and asserted after the joins: a fatal assertion returns from the test,
    // and destroying a std::thread that is still joinable ends the whole program.
    const bool allocationStarted = allocating.wait();
    std::thread dumping([&] { helper.dumpToLog(); });
    // When the allocation never began, the short circuit saves a second wait of up to ten seconds.
    const bool plusDuringAllocation = allocationStarted && log.waitFor("[dumpToLog] +", kWaitLimit);
    // Taken before the allocation is released, so it shows what was logged while the query was
    // still held inside it.
    const std::vector<std::string> duringAllocation = log.texts();
    finishAllocation.raise();
    querying.join();
    dumping.join();
    simgralloc::setAllocationHook(nullptr);  // it refers to this test's signals

    ASSERT_TRUE(allocationStarted);
    EXPECT_TRUE(plusDuringAllocation);
    // Exactly one line: the walk has not begun, and the query writes its own dump only once its
    // allocation is done.
    EXPECT_EQ(duringAllocation, std::vector<std::string>{"[dumpToLog] +"});
    EXPECT_EQ(status, android::NO_ERROR);
    // "+", the query's dump of its new entry, the walk (which holds that entry too), "-".
    const std::vector<std::string> texts = log.texts();
    ASSERT_GE(texts.size(), 2u);
    EXPECT_EQ(texts.front(), "[dumpToLog] +");
    EXPECT_EQ(texts.back(), "[dumpToLog] -");
    const std::vector<std::vector<std::string>> entries = dumpEntries(texts);
    ASSERT_GE(entries.size(), 2u);
    EXPECT_TRUE(entryHasSize(entries[0], size)) << ::testing::PrintToString(entries[0]);
    // Counted by size because the walk may also show entries of other sizes. The two expected are
    // the query's own dump and the same entry seen again in the walk.
    size_t ofSize = 0;
    for (const std::vector<std::string>& entry : entries)
        ofSize += entryHasSize(entry, size);
    EXPECT_EQ(ofSize, 2u);
}

// Usages compare as signed numbers too: a flexible key with bit 31 set comes first.
TEST_F(CacheDump, DumpToLogOrdersSignedUsages) {
    const Size size = uniqueSize();
    const GrallocAllocRequest withoutBit31 = allocRequest(0x22, 0x100, size);
    const GrallocAllocRequest withBit31 =
        allocRequest(0x22, static_cast<int32_t>(0x80000100u), size);
    for (const GrallocAllocRequest* pRequest : {&withoutBit31, &withBit31}) {
        GrallocStaticInfo info;
        ASSERT_EQ(helper.query(pRequest, &info), android::NO_ERROR);
    }
    const std::vector<std::vector<std::string>> entries = cachedEntriesOfSizes(log, {size});
    ASSERT_THAT(entries, SizeIs(2));
    EXPECT_EQ(entries[0][2], dumpKeyLine(withBit31));
    EXPECT_EQ(entries[1][2], dumpKeyLine(withoutBit31));
}

// Widths and heights compare as signed numbers: -1 before 0 before 5.
TEST_F(CacheDump, DumpToLogOrdersSignedWidthsAndHeights) {
    const Size unique = uniqueSize();
    const std::vector<Size> byHeight = {{unique.width, 5}, {unique.width, -1}, {unique.width, 0}};
    const std::vector<Size> byWidth = {{0, unique.height}, {-1, unique.height}};
    for (const std::vector<Size>* sizes : {&byHeight, &byWidth}) {
        for (const Size& size : *sizes) {
            ScopedBuffer buffer(bufferAttributes(0x1, size, 16, 16, 1024));
            GrallocStaticInfo info;
            ASSERT_EQ(helper.query(buffer.get(), &info, nullptr), android::NO_ERROR);
            // Makes sure the odd size came through the query unchanged before anything is
            // concluded from the order of the entries.
            ASSERT_EQ(info.width, size.width);
            ASSERT_EQ(info.height, size.height);
        }
    }
    // One walk for each list: the heights share a unique width and the widths a unique height, so
    // in each list a single field decides the order.
    const std::vector<std::vector<std::string>> heights = cachedEntriesOfSizes(log, byHeight);
    ASSERT_THAT(heights, SizeIs(3));
    EXPECT_TRUE(entryHasSize(heights[0], {unique.width, -1}));
    EXPECT_TRUE(entryHasSize(heights[1], {unique.width, 0}));
    EXPECT_TRUE(entryHasSize(heights[2], {unique.width, 5}));
    const std::vector<std::vector<std::string>> widths = cachedEntriesOfSizes(log, byWidth);
    ASSERT_THAT(widths, SizeIs(2));
    EXPECT_TRUE(entryHasSize(widths[0], {-1, unique.height}));
    EXPECT_TRUE(entryHasSize(widths[1], {0, unique.height}));
}

// ---- one entry per key, whoever asks first ----

// Runs body on two threads released together.
template <typename Body>
void gRunTwiceAtOnce(Body body) {
    // Neither body starts before both threads have arrived, which makes an overlap likely but does
    // not force one; what a caller expects must hold for any interleaving. Both threads are joined
    // before the return, so the references to the latch and to body stay valid.
    std::latch ready(2);
    auto run = [&](int index) {
        ready.arrive_and_wait();
        body(index);
    };
    std::thread first(run, 0);
    std::thread second(run, 1);
    first.join();
    second.join();
}

// The second query either waits for the first or finds its entry; both ways it must return the
// same planes without an allocation or a dump of its own.
TEST_F(CacheDump, TwoRequestsForOneNewKeyAtOnceMakeOneAllocationOneDumpOneEntry) {
    // The first request stays inside its trial allocation until the second has started.
    Signal allocating;
    Signal secondStarted;
    simgralloc::setAllocationHook([&](simgralloc::BufferAttributes&) {
        allocating.raise();
        secondStarted.wait();
    });
    const Size size = uniqueSize();
    const GrallocAllocRequest request = allocRequest(0x11, 0x3, size);
    android::status_t statuses[2] = {-1, -1};
    GrallocStaticInfo infos[2];
    std::thread first([&] { statuses[0] = helper.query(&request, &infos[0]); });
    const bool allocationStarted = allocating.wait();
    std::thread second([&] {
        // Raised before the query, not after it: the query may have to wait for the first one,
        // which stays in its hook until this signal.
        secondStarted.raise();
        statuses[1] = helper.query(&request, &infos[1]);
    });
    // Both threads end before any assertion and before the hook is cleared, since the hook uses
    // the two signals on this stack.
    first.join();
    second.join();
    simgralloc::setAllocationHook(nullptr);  // it refers to this test's signals

    ASSERT_TRUE(allocationStarted);
    EXPECT_EQ(statuses[0], android::NO_ERROR);
    EXPECT_EQ(statuses[1], android::NO_ERROR);
    EXPECT_EQ(callsOf(Call::Allocate).size(), 1u);
    EXPECT_THAT(dumpEntries(log.texts()), SizeIs(1));
    EXPECT_THAT(planesOf(infos[0]), SizeIs(2));
    EXPECT_EQ(planesOf(infos[0]), planesOf(infos[1]));
    EXPECT_THAT(cachedEntriesOfSizes(log, {size}), SizeIs(1));
}

// Unlike a request, a handle query reads the buffer's attributes each time, so the attribute reads
// add up to two full sets while the dump and the entry stay single.
TEST_F(CacheDump, TwoHandleQueriesForOneNewLayoutAtOnceMakeOneDumpOneEntry) {
    const Size size = uniqueSize();
    ScopedBuffer buffer(bufferAttributes(0x1, size, 1024, 512, 1024 * 512 * 4));
    android::status_t statuses[2] = {-1, -1};
    // Each thread writes its own element of statuses, so the array needs no lock.
    gRunTwiceAtOnce([&](int i) { statuses[i] = helper.query(buffer.get(), nullptr, nullptr); });

    EXPECT_EQ(statuses[0], android::NO_ERROR);
    EXPECT_EQ(statuses[1], android::NO_ERROR);
    // Each determines the layout itself; only one of them enters it.
    EXPECT_EQ(queriedAttributes(buffer.get()).size(), 2 * layoutAttributes().size());
    EXPECT_THAT(dumpEntries(log.texts()), SizeIs(1));
    EXPECT_THAT(cachedEntriesOfSizes(log, {size}), SizeIs(1));
}

}  // namespace
}  // namespace mmutils::testing
