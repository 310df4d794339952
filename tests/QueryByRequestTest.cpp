// The query by allocation request: argument checks, the trial buffer, and failures that leave the
// client's record and the cache as they were and are tried again when repeated.
#include <stdint.h>

#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "support/Buffers.h"

namespace mmutils::testing {
namespace {

using ::testing::IsEmpty;
using ::testing::SizeIs;

using simgralloc::Call;

using QueryByRequest = HelperTest;

// ---- null arguments ----

TEST_F(QueryByRequest, NullRequestIsRejectedBeforeAnythingElse) {
    // The record is filled beforehand so that any write to it would show; the empty call list
    // proves that no trial buffer was requested.
    GrallocStaticInfo info = junkStaticInfo();
    EXPECT_EQ(helper.query(nullptr, &info), android::BAD_VALUE);
    expectOnlyError(log, errorLinePattern("query", "NULL pRequest"));
    expectJunkStaticInfo(info);
    EXPECT_THAT(simgralloc::calls(), IsEmpty());
}

TEST_F(QueryByRequest, NullStaticInfoIsRejected) {
    const GrallocAllocRequest request = allocRequest(0x1, 0, uniqueSize());
    EXPECT_EQ(helper.query(&request, nullptr), android::BAD_VALUE);
    expectOnlyError(log, errorLinePattern("query", "NULL pStaticInfo"));
    EXPECT_THAT(simgralloc::calls(), IsEmpty());
}

// The request is checked first and the query returns at once, so the second null argument adds no
// message.
TEST_F(QueryByRequest, BothNullGiveOneMessageAboutTheRequest) {
    EXPECT_EQ(helper.query(nullptr, nullptr), android::BAD_VALUE);
    expectOnlyError(log, errorLinePattern("query", "NULL pRequest"));
}

// ---- a trial buffer without a handle ----

struct NoHandleCase {
    const char* name = "";
    friend void PrintTo(const NoHandleCase& c, std::ostream* os) { *os << c.name; }
    // Format and usage are what the client asks for. The message shows the usage of the cache key
    // instead, which can differ: the first case asks for 0x933 and expects 0.
    int32_t format = 0;
    int32_t usage = 0;
    bool refusedByAllocator = false;  // rather than failed on purpose
    std::string formatAndUsage;       // as the message shows them
};

// The middle two formats keep the client's usage in their key, the outer two drop it to 0. The
// last format has no name, hence the empty parentheses, and the simulated allocator turns it down
// without being told to.
const NoHandleCase kNoHandleCases[] = {
    // The key's usage, 0 for this format, without the trial bit.
    {.name = "Rgba8888",
     .format = 0x1,
     .usage = 0x933,
     .formatAndUsage = "format:0x1(RGBA_8888) usage:0(0)"},
    {.name = "ImplementationDefined",
     .format = 0x22,
     .usage = 0x3,
     .formatAndUsage = "format:0x22(IMPLEMENTATION_DEFINED) usage:0x3(0|SW_READ_OFTEN)"},
    {.name = "FlexibleYuv",
     .format = 0x23,
     .usage = 0x10000,
     .formatAndUsage = "format:0x23(YCbCr_420_888) usage:0x10000(0|HW_VIDEO_ENCODER)"},
    {.name = "RefusedUnnamedFormat",
     .format = 0x25,
     .usage = 0x3,
     .refusedByAllocator = true,
     .formatAndUsage = "format:0x25() usage:0(0)"},
};

class TrialWithoutHandle : public HelperTest, public ::testing::WithParamInterface<NoHandleCase> {};

// Run twice with the same request, since a failure that had been cached would answer the second
// attempt without an allocation.
TEST_P(TrialWithoutHandle, IsNoMemoryWithItsMessageEveryTime) {
    const NoHandleCase& c = GetParam();
    const Size size = uniqueSize();
    const GrallocAllocRequest request = allocRequest(c.format, c.usage, size);
    if (!c.refusedByAllocator)
        simgralloc::failAllocations(2);
    const size_t liveBefore = simgralloc::liveBuffers();
    // The first two pointers belong to objects the test cannot see, so any hexadecimal address
    // matches. The handle has to be the text of a null pointer. The rest is escaped because it
    // holds characters with a meaning in patterns, such as the parentheses and the bar between
    // usage names.
    const std::string expected =
        regexEscape("[determine] Bad GraphicBuffer:") + "0x[0-9a-f]+" +
        regexEscape(" getNativeBuffer:") + "0x[0-9a-f]+" +
        regexEscape(" handle:" + pointerText(nullptr) + " " + std::to_string(size.width) + "x" +
                    std::to_string(size.height) + " " + c.formatAndUsage) +
        errorTrailerPattern("determine");

    for (int attempt = 0; attempt < 2; ++attempt) {
        SCOPED_TRACE(attempt);
        log.clear();
        GrallocStaticInfo info = junkStaticInfo();
        EXPECT_EQ(helper.query(&request, &info), android::NO_MEMORY);
        expectOnlyError(log, expected);
        expectJunkStaticInfo(info);
    }
    // Two allocations show that both attempts reached the allocator. No attribute query may
    // follow, as there is no handle to ask about.
    EXPECT_THAT(callsOf(Call::Allocate), SizeIs(2));
    EXPECT_THAT(callsOf(Call::Query), IsEmpty());
    EXPECT_EQ(simgralloc::liveBuffers(), liveBefore);
    EXPECT_THAT(cachedEntriesOfSizes(log, {size}), IsEmpty());
}

INSTANTIATE_TEST_SUITE_P(Allocation, TrialWithoutHandle, ::testing::ValuesIn(kNoHandleCases),
                         CaseName());

// ---- failures of the determination ----

struct FailedDetermineCase {
    const char* name = "";
    friend void PrintTo(const FailedDetermineCase& c, std::ostream* os) { *os << c.name; }
    int32_t format = 0;
    std::function<void()> arm;  // makes the next determinations fail
    android::status_t status = 0;
    std::string errorStart;  // of the one error line each attempt logs
};

// The hook runs after this function has returned, so it captures the format by value. It
// overwrites the format the allocator would report for a new buffer.
void gReportFormat(int32_t format) {
    simgralloc::setAllocationHook(
        [format](simgralloc::BufferAttributes& attributes) { attributes.format = format; });
}

// The cases follow the determination from step to step: no buffer, a failed attribute query, a
// reported format that is still flexible, a format without a rule, a failed lock, and planes that
// do not fit. Format 0x4 arms nothing because it fails by itself; it has a name, RGB_565, but no
// layout rule.
const FailedDetermineCase kFailedDetermineCases[] = {
    {.name = "NoHandle",
     .format = 0x1,
     .arm = [] { simgralloc::failAllocations(2); },
     .status = android::NO_MEMORY,
     .errorStart = "[determine] Bad GraphicBuffer:"},
    {.name = "AttributeQuery",
     .format = 0x1,
     .arm = [] { simgralloc::failQuery(14, -5); },
     .status = kUnknownError,
     .errorStart = "[queryStaticInfo] Given buffer_handle_t:"},
    {.name = "FlexibleFormatReported",
     .format = 0x23,
     .arm = [] { gReportFormat(0x23); },
     .status = kUnknownError,
     .errorStart = "[queryStaticInfo] format from gralloc_extra_query should not be: 0x23"},
    {.name = "FormatWithoutRule",
     .format = 0x4,
     .arm = [] {},
     .status = android::NAME_NOT_FOUND,
     .errorStart = "[queryStaticInfo] Not support format: 0x4(RGB_565)"},
    {.name = "FailedProbe",
     .format = 0x11,
     .arm = [] { simgralloc::failLock(-22); },
     .status = kUnknownError,
     .errorStart = "[Fatal] [gQueryYCbCr] status:-22"},
    {.name = "ChromaBeyondAllocation",
     .format = 0x11,
     .arm =
         [] {
             simgralloc::setAllocationHook([](simgralloc::BufferAttributes& attributes) {
                 // One byte past the end: with an allocation of 3133440 bytes the Cr offset
                 // becomes 3133441.
                 attributes.ycbcr.crOffset = static_cast<int64_t>(attributes.allocSizeInBytes) + 1;
             });
         },
     .status = kUnknownError,
     .errorStart = "[queryStaticInfo] YCbCr planes out of order or beyond the allocation:"},
};

class FailedDetermine : public HelperTest,
                        public ::testing::WithParamInterface<FailedDetermineCase> {};

TEST_P(FailedDetermine, LeavesRecordAndCacheAndIsTriedAgain) {
    const FailedDetermineCase& c = GetParam();
    const Size size = uniqueSize();
    const GrallocAllocRequest request = allocRequest(c.format, 0, size);
    // Counted before the failure is armed and compared after each attempt, so that a trial buffer
    // kept on an error path is noticed at once.
    const size_t liveBefore = simgralloc::liveBuffers();
    c.arm();

    for (int attempt = 0; attempt < 2; ++attempt) {
        SCOPED_TRACE(attempt);
        log.clear();
        GrallocStaticInfo info = junkStaticInfo();
        EXPECT_EQ(helper.query(&request, &info), c.status);
        const std::vector<std::string> errors = log.texts(ANDROID_LOG_ERROR);
        // This has to stop the test when it fails, because the next line reads the first element.
        ASSERT_THAT(errors, SizeIs(1));
        EXPECT_THAT(errors[0], ::testing::StartsWith(c.errorStart));
        EXPECT_THAT(dumpEntries(log.texts()), IsEmpty());
        expectJunkStaticInfo(info);
        EXPECT_EQ(simgralloc::liveBuffers(), liveBefore) << "trial buffer kept";
        // Matters above all where the determination locks the buffer to find its planes: an error
        // there must not leave a lock behind.
        EXPECT_EQ(simgralloc::lockedBuffers(), 0u);
    }
    EXPECT_THAT(callsOf(Call::Allocate), SizeIs(2));
    EXPECT_THAT(cachedEntriesOfSizes(log, {size}), IsEmpty());

    // Nothing of the failures stayed behind: once the allocator behaves, the key is determined.
    simgralloc::reset();
    // For this status the cause is the format itself and not an armed failure, so the request
    // would fail again after the reset.
    if (c.status == android::NAME_NOT_FOUND)
        return;  // this allocator never gives that format a rule
    log.clear();
    GrallocStaticInfo info;
    EXPECT_EQ(helper.query(&request, &info), android::NO_ERROR);
    // The reset has also cleared the recorded calls, so this counts the last query only. One
    // allocation and one dumped entry show that it was determined afresh and then cached.
    EXPECT_THAT(callsOf(Call::Allocate), SizeIs(1));
    EXPECT_THAT(dumpEntries(log.texts()), SizeIs(1));
}

INSTANTIATE_TEST_SUITE_P(Determine, FailedDetermine, ::testing::ValuesIn(kFailedDetermineCases),
                         CaseName());

// The error about a failed attribute query names the trial buffer's handle.
TEST_F(QueryByRequest, FailedAttributeQueryNamesTheTrialHandle) {
    // Two attributes fail with different statuses, 1 and 2, and the message must show 3, which
    // neither gives alone. The helper therefore has to go on after the first failure and combine
    // the results; the check at the end confirms that the remaining layout attributes were asked
    // for as well.
    simgralloc::failQuery(10, 1);
    simgralloc::failQuery(13, 2);
    const GrallocAllocRequest request = allocRequest(0x1, 0, uniqueSize());
    GrallocStaticInfo info;
    EXPECT_EQ(helper.query(&request, &info), kUnknownError);

    // The client never receives the trial buffer, so its handle is taken from the simulated
    // allocator's record of the allocation.
    const std::vector<simgralloc::CallRecord> allocations = callsOf(Call::Allocate);
    ASSERT_THAT(allocations, SizeIs(1));
    expectOnlyError(log,
                    errorLinePattern("queryStaticInfo",
                                     "Given buffer_handle_t:" + pointerText(allocations[0].handle) +
                                         ", gralloc_extra_query returns 3"));
    EXPECT_EQ(queriedAttributes(allocations[0].handle), layoutAttributes());
}

// ---- the trial buffer ----

TEST_F(QueryByRequest, TrialBufferLivesAcrossTheDeterminationOnly) {
    const size_t liveBefore = simgralloc::liveBuffers();
    const GrallocAllocRequest request = allocRequest(0x32315659, 0, uniqueSize());
    GrallocStaticInfo info;
    ASSERT_EQ(helper.query(&request, &info), android::NO_ERROR);

    const std::vector<simgralloc::CallRecord> calls = simgralloc::calls();
    // Protects front() and back() below, and requires the allocation and the release to be two
    // separate calls.
    ASSERT_GE(calls.size(), 2u);
    EXPECT_EQ(calls.front().call, Call::Allocate);
    EXPECT_EQ(calls.back().call, Call::Release);
    EXPECT_EQ(calls.back().handle, calls.front().handle);
    // No other buffer may be involved: each call between allocation and release has to concern the
    // one trial buffer.
    for (const simgralloc::CallRecord& call : calls)
        EXPECT_EQ(call.handle, calls.front().handle);
    EXPECT_EQ(simgralloc::liveBuffers(), liveBefore);
}

// ---- what a successful query gives ----

TEST_F(QueryByRequest, MissAndHitBothReplaceTheClientsPlanes) {
    const GrallocAllocRequest request = allocRequest(0x32315659, 0, uniqueSize());
    // Both records start out with junk, so planes appended to the old ones, or fields left unset,
    // would show on the miss as well as on the hit. Exactly three planes are expected.
    GrallocStaticInfo miss = junkStaticInfo();
    ASSERT_EQ(helper.query(&request, &miss), android::NO_ERROR);
    GrallocStaticInfo hit = junkStaticInfo();
    ASSERT_EQ(helper.query(&request, &hit), android::NO_ERROR);

    EXPECT_THAT(planesOf(miss), SizeIs(3));
    EXPECT_EQ(planesOf(hit), planesOf(miss));
    EXPECT_EQ(hit.format, miss.format);
    EXPECT_EQ(hit.width, miss.width);
    EXPECT_EQ(hit.height, miss.height);
}

// A hit reports what the allocator made, not what was asked for.
TEST_F(QueryByRequest, HitReportsTheAllocatorsFormatAndSize) {
    // The allocator makes the buffer larger than requested: 100x50 becomes 102x54. The cache must
    // still find the entry by the requested size and yet report the enlarged one.
    simgralloc::setAllocationHook([](simgralloc::BufferAttributes& attributes) {
        attributes.width += 2;
        attributes.height += 4;
    });
    const Size size = uniqueSize();
    // The request asks for format 0x22, which the allocator turns into 0x11 for this usage; the
    // answer has to carry the resolved format.
    const GrallocAllocRequest request = allocRequest(0x22, 0x10000, size);
    GrallocStaticInfo miss;
    ASSERT_EQ(helper.query(&request, &miss), android::NO_ERROR);
    GrallocStaticInfo hit;
    ASSERT_EQ(helper.query(&request, &hit), android::NO_ERROR);

    // A single allocation proves that the second query was a hit, so the loop compares a
    // determined layout with a cached one.
    EXPECT_THAT(callsOf(Call::Allocate), SizeIs(1));
    for (const GrallocStaticInfo* info : {&miss, &hit}) {
        EXPECT_EQ(info->format, 0x11);
        EXPECT_EQ(info->width, size.width + 2);
        EXPECT_EQ(info->height, size.height + 4);
        EXPECT_THAT(planesOf(*info), SizeIs(2));
    }
    EXPECT_EQ(planesOf(hit), planesOf(miss));
}

}  // namespace
}  // namespace mmutils::testing
