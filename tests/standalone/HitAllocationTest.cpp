// A query answered from the cache allocates nothing, and what a client does with its copy of the
// planes never reaches the cache.
#include <stdint.h>

#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "support/Buffers.h"
#include "support/HeapControl.h"

namespace mmutils::testing {
namespace {

using ::testing::SizeIs;

using CacheHit = HelperTest;

TEST_F(CacheHit, MakesNoHeapAllocation) {
    if (!heapControlAvailable())
        GTEST_SKIP() << "heap control unavailable (sanitizer build)";
    // The size is meant to be new to the cache, so this first query determines the layout and
    // inserts it. The two counted queries below repeat the same key and are answered from that
    // entry.
    const GrallocAllocRequest request = allocRequest(0x32315659, 0, uniqueSize());
    GrallocStaticInfo miss;
    ASSERT_EQ(helper.query(&request, &miss), android::NO_ERROR);

    GrallocStaticInfo empty;
    // This record already has planes in it, so the hit must replace them rather than append. The
    // comparison with the miss at the end would show any leftover plane.
    GrallocStaticInfo holdingPlanes = junkStaticInfo();
    android::status_t statuses[2] = {-1, -1};
    size_t allocations[2] = {};
    {
        // Only the query runs while the count is open. Statuses and counts go into plain arrays
        // and are checked after both scopes, because the assertions could allocate themselves.
        ScopedAllocationCount count;
        statuses[0] = helper.query(&request, &empty);
        allocations[0] = count.count();
    }
    {
        ScopedAllocationCount count;
        statuses[1] = helper.query(&request, &holdingPlanes);
        allocations[1] = count.count();
    }
    EXPECT_EQ(statuses[0], android::NO_ERROR);
    EXPECT_EQ(statuses[1], android::NO_ERROR);
    EXPECT_EQ(allocations[0], 0u);
    EXPECT_EQ(allocations[1], 0u);
    EXPECT_EQ(planesOf(empty), planesOf(miss));
    EXPECT_EQ(planesOf(holdingPlanes), planesOf(miss));
}

// Edits the client's copy the ways a client can: in place and by growing it.
void gScribble(GrallocStaticInfo* pInfo) {
    // Needs at least one plane. With two planes this changes the size of the first and the stride
    // of the second; with one, both edits land on the same plane.
    pInfo->planes.editItemAt(0).sizeInBytes = 1;
    pInfo->planes.editItemAt(pInfo->planes.size() - 1).rowStrideInBytes = 2;
    pInfo->planes.push_back({.sizeInBytes = 3, .rowStrideInBytes = 4});
}

TEST_F(CacheHit, ClientEditsOfItsCopyNeverChangeTheCachedAnswer) {
    const Size size = uniqueSize();
    const GrallocAllocRequest request = allocRequest(0x11, 0, size);
    GrallocStaticInfo miss;
    ASSERT_EQ(helper.query(&request, &miss), android::NO_ERROR);
    const PlaneList determined = planesOf(miss);
    ASSERT_THAT(determined, SizeIs(2));
    // The dumped text is a second witness, taken before any edit, so a change inside the entry
    // shows even without a query.
    const std::vector<std::vector<std::string>> cached = cachedEntriesOfSizes(log, {size});

    // The copy from the determining query is edited first, then the copy from a hit, since each is
    // filled on a different path.
    gScribble(&miss);
    GrallocStaticInfo hit;
    ASSERT_EQ(helper.query(&request, &hit), android::NO_ERROR);
    EXPECT_EQ(planesOf(hit), determined);
    gScribble(&hit);

    GrallocStaticInfo again;
    ASSERT_EQ(helper.query(&request, &again), android::NO_ERROR);
    EXPECT_EQ(planesOf(again), determined);
    EXPECT_EQ(cachedEntriesOfSizes(log, {size}), cached);
}

TEST_F(CacheHit, EditsOfAHandleQuerysCopyNeverReachItsEntry) {
    const Size size = uniqueSize();
    ScopedBuffer buffer(bufferAttributes(0x1, size, 1024, 700, 1024 * 4 * 700));
    GrallocStaticInfo own;
    ASSERT_EQ(helper.query(buffer.get(), &own, nullptr), android::NO_ERROR);
    const PlaneList determined = planesOf(own);
    gScribble(&own);

    // A handle's entry is keyed by its format and size with usage 0, so this request finds that
    // entry.
    const GrallocAllocRequest request = allocRequest(0x1, 0, size);
    GrallocStaticInfo hit;
    ASSERT_EQ(helper.query(&request, &hit), android::NO_ERROR);
    EXPECT_EQ(planesOf(hit), determined);
}

}  // namespace
}  // namespace mmutils::testing
