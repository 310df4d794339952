// The query by buffer handle: its optional outputs, the ION descriptor, and how its cache entries
// meet those of the query by request.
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

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::SizeIs;

using simgralloc::Call;

using QueryByHandle = HelperTest;

// An RGBA buffer whose row stride no trial allocation of its size would have.
simgralloc::BufferAttributes oddRgbaBuffer(Size size) {
    // The stride is counted in pixels and the allocation in bytes, at 4 bytes a pixel. A 100x50
    // buffer gets a stride of 137 pixels and an allocation of 137 * 4 * 50 = 27400 bytes.
    const uint64_t stride = static_cast<uint64_t>(size.width) + 37;
    return bufferAttributes(0x1, size, stride, static_cast<uint64_t>(size.height),
                            stride * 4 * static_cast<uint64_t>(size.height));
}

// The single plane expected for oddRgbaBuffer of the same size; the 37 extra pixels must match in
// both functions. For 100x50 that is a row stride of 137 * 4 = 548 bytes and a plane of 548 * 50 =
// 27400 bytes.
PlaneList oddRgbaPlanes(Size size) {
    const size_t rowStrideInBytes = (static_cast<size_t>(size.width) + 37) * 4;
    return {{rowStrideInBytes * static_cast<size_t>(size.height), rowStrideInBytes}};
}

// The outputs are filled beforehand so that any write to them would show. The empty call list
// proves that the handle is checked before the allocator is asked anything.
TEST_F(QueryByHandle, NullHandleIsRejectedAndLeavesBothOutputs) {
    GrallocStaticInfo info = junkStaticInfo();
    GrallocHandleInfo handleInfo = handleInfoHolding({7});
    EXPECT_EQ(helper.query(nullptr, &info, &handleInfo), android::BAD_VALUE);
    expectOnlyError(log, errorLinePattern("query", "NULL buffer_handle_t"));
    expectJunkStaticInfo(info);
    EXPECT_EQ(ionFdsOf(handleInfo), std::vector<int32_t>{7});
    EXPECT_THAT(simgralloc::calls(), IsEmpty());
}

TEST_F(QueryByHandle, WithoutOutputsStillDeterminesAndCaches) {
    const Size size = uniqueSize();
    const simgralloc::BufferAttributes attributes = oddRgbaBuffer(size);
    ScopedBuffer buffer(attributes);
    EXPECT_EQ(helper.query(buffer.get(), nullptr, nullptr), android::NO_ERROR);
    // The attributes asked for must be exactly the layout ones, so an additional query on behalf
    // of a caller without outputs would fail here.
    EXPECT_EQ(queriedAttributes(buffer.get()), layoutAttributes());
    EXPECT_EQ(dumpEntries(log.texts()), std::vector<std::vector<std::string>>{
                                            handleEntryDump(attributes, oddRgbaPlanes(size))});
    EXPECT_THAT(cachedEntriesOfSizes(log, {size}), SizeIs(1));
}

TEST_F(QueryByHandle, SecondQueryOfOneHandleAddsNoEntryAndNoDump) {
    const Size size = uniqueSize();
    ScopedBuffer buffer(oddRgbaBuffer(size));
    GrallocStaticInfo first;
    GrallocStaticInfo second;
    ASSERT_EQ(helper.query(buffer.get(), &first, nullptr), android::NO_ERROR);
    // Clearing the log here makes the later emptiness check speak of the second query alone; the
    // first one logs the dump of its new entry.
    log.clear();
    ASSERT_EQ(helper.query(buffer.get(), &second, nullptr), android::NO_ERROR);

    EXPECT_THAT(log.lines(), IsEmpty());
    EXPECT_EQ(planesOf(first), oddRgbaPlanes(size));
    EXPECT_EQ(planesOf(second), planesOf(first));
    EXPECT_THAT(cachedEntriesOfSizes(log, {size}), SizeIs(1));
}

// ---- the ION descriptor ----

TEST_F(QueryByHandle, AppendsTheDescriptorAfterTheOnesAlreadyThere) {
    ScopedBuffer first(oddRgbaBuffer(uniqueSize()));
    ScopedBuffer second(oddRgbaBuffer(uniqueSize()));
    // The client's vector starts with two values, so that replacing its content or inserting at
    // the front can be told from appending.
    GrallocHandleInfo handleInfo = handleInfoHolding({7, 8});

    ASSERT_EQ(helper.query(first.get(), nullptr, &handleInfo), android::NO_ERROR);
    ASSERT_EQ(helper.query(second.get(), nullptr, &handleInfo), android::NO_ERROR);

    const int firstFd = simgralloc::ionFdOf(first.get());
    const int secondFd = simgralloc::ionFdOf(second.get());
    // These two checks keep the final comparison meaningful: with a negative or a repeated
    // descriptor it could not show that each buffer gave its own, in the order of the calls.
    ASSERT_GE(firstFd, 0);
    EXPECT_NE(firstFd, secondFd);
    EXPECT_EQ(ionFdsOf(handleInfo), (std::vector<int32_t>{7, 8, firstFd, secondFd}));
}

// A process whose standard input is closed gets descriptor 0 for its next file.
TEST_F(QueryByHandle, DescriptorZeroIsADescriptor) {
    ScopedBuffer buffer(oddRgbaBuffer(uniqueSize()));
    // The arguments are the attribute, the status returned and the value written. Status 0 makes
    // this a successful query, whatever the function's name says, so a descriptor test written as
    // "greater than 0" would fail here.
    simgralloc::failQueryWritingValue(1, 0, 0);
    GrallocHandleInfo handleInfo = handleInfoHolding({7});

    EXPECT_EQ(helper.query(buffer.get(), nullptr, &handleInfo), android::NO_ERROR);

    EXPECT_EQ(ionFdsOf(handleInfo), (std::vector<int32_t>{7, 0}));
    EXPECT_THAT(log.texts(ANDROID_LOG_ERROR), IsEmpty());
}

// The arm function changes how the simulated allocator answers the descriptor query. It runs once
// the buffer exists and just before the helper is called.
struct DescriptorFailureCase {
    const char* name = "";
    friend void PrintTo(const DescriptorFailureCase& c, std::ostream* os) { *os << c.name; }
    std::function<void()> arm;
    std::string shown;  // "err:%d ionFd:%d" as the message shows them
};

// Either condition alone is a failure: a status other than 0, or a negative descriptor. The last
// case has a usable-looking 42 together with status -3 and must still be refused, while the second
// has status 0 and fails only because of -7.
const DescriptorFailureCase kDescriptorFailureCases[] = {
    {.name = "FailsWithoutWriting",
     .arm = [] { simgralloc::failQuery(1, -5); },
     .shown = "err:-5 ionFd:-1"},
    {.name = "SucceedsWithNegativeDescriptor",
     .arm = [] { simgralloc::failQueryWritingValue(1, 0, -7); },
     .shown = "err:0 ionFd:-7"},
    // The value holds -1 before the call: a call that succeeds without writing yields none.
    {.name = "SucceedsWithoutWriting",
     .arm = [] { simgralloc::failQuery(1, 0); },
     .shown = "err:0 ionFd:-1"},
    {.name = "FailsAfterWritingDescriptor",
     .arm = [] { simgralloc::failQueryWritingValue(1, -3, 42); },
     .shown = "err:-3 ionFd:42"},
};

// HelperTest already brings the GoogleTest base class, so the parameter comes from
// WithParamInterface; TestWithParam would add that base a second time.
class DescriptorFailure : public HelperTest,
                          public ::testing::WithParamInterface<DescriptorFailureCase> {};

// The one failure after which an output is written: the layout is the buffer's and is cached.
TEST_P(DescriptorFailure, IsUnknownErrorWithTheLayoutFilledAndCached) {
    const DescriptorFailureCase& c = GetParam();
    const Size size = uniqueSize();
    const simgralloc::BufferAttributes attributes = oddRgbaBuffer(size);
    ScopedBuffer buffer(attributes);
    c.arm();
    GrallocStaticInfo info = junkStaticInfo();
    GrallocHandleInfo handleInfo = handleInfoHolding({7, 8});

    EXPECT_EQ(helper.query(buffer.get(), &info, &handleInfo), kUnknownError);

    const std::vector<std::string> errors = log.texts(ANDROID_LOG_ERROR);
    // Exactly one error line is allowed, naming the handle and showing both the status and the
    // descriptor value.
    EXPECT_THAT(errors,
                ElementsAre(MatchesPattern(errorLinePattern(
                    "query", "[buffer_handle_t:" + pointerText(buffer.get()) + "] " + c.shown))));
    EXPECT_EQ(info.format, 0x1);
    EXPECT_EQ(info.width, size.width);
    EXPECT_EQ(info.height, size.height);
    EXPECT_EQ(planesOf(info), oddRgbaPlanes(size));
    // The client's descriptors stay as they were in each case, even when the failing call did
    // write 42.
    EXPECT_EQ(ionFdsOf(handleInfo), (std::vector<int32_t>{7, 8}));
    EXPECT_THAT(dumpEntries(log.texts()), SizeIs(1));
    EXPECT_THAT(cachedEntriesOfSizes(log, {size}), SizeIs(1));
}

INSTANTIATE_TEST_SUITE_P(Descriptor, DescriptorFailure,
                         ::testing::ValuesIn(kDescriptorFailureCases), CaseName());

// ---- entries made by handle and by request ----

TEST_F(QueryByHandle, AfterARequestAddsNothingAndReportsItsOwnLayout) {
    const Size size = uniqueSize();
    const GrallocAllocRequest request = allocRequest(0x1, 0x3, size);
    GrallocStaticInfo trial;
    ASSERT_EQ(helper.query(&request, &trial), android::NO_ERROR);
    // The dump is saved before the log is cleared. It is compared later with the cached entry to
    // show that the query by handle neither replaced nor rewrote it.
    const std::vector<std::vector<std::string>> trialEntry = dumpEntries(log.texts());
    ASSERT_THAT(trialEntry, SizeIs(1));
    // If the trial layout happened to equal the odd one, the checks below could not tell which of
    // the two was reported.
    ASSERT_NE(planesOf(trial), oddRgbaPlanes(size));

    ScopedBuffer buffer(oddRgbaBuffer(size));
    log.clear();
    GrallocStaticInfo own;
    ASSERT_EQ(helper.query(buffer.get(), &own, nullptr), android::NO_ERROR);

    // No dump means no new entry: the buffer has the same format and size as the request, so its
    // key is already taken. The client still receives the layout read from its own buffer.
    EXPECT_THAT(log.lines(), IsEmpty());
    EXPECT_EQ(planesOf(own), oddRgbaPlanes(size));
    // The cache keeps the trial's layout, time included.
    EXPECT_EQ(cachedEntriesOfSizes(log, {size}), trialEntry);
    GrallocStaticInfo again;
    ASSERT_EQ(helper.query(&request, &again), android::NO_ERROR);
    EXPECT_EQ(planesOf(again), planesOf(trial));
}

TEST_F(QueryByHandle, BeforeARequestAnswersItWithTheHandlesLayout) {
    const Size size = uniqueSize();
    const simgralloc::BufferAttributes attributes = oddRgbaBuffer(size);
    ScopedBuffer buffer(attributes);
    ASSERT_EQ(helper.query(buffer.get(), nullptr, nullptr), android::NO_ERROR);
    log.clear();
    simgralloc::clearCalls();

    // Three different usages get the same answer, because for format 0x1 the usage plays no part
    // in finding the entry. The empty call list after the loop shows that no trial buffer was made
    // for any of them.
    for (const int32_t usage : {0x933, 0x3, 0}) {
        const GrallocAllocRequest request = allocRequest(0x1, usage, size);
        GrallocStaticInfo info = junkStaticInfo();
        ASSERT_EQ(helper.query(&request, &info), android::NO_ERROR);
        EXPECT_EQ(planesOf(info), oddRgbaPlanes(size));
    }
    EXPECT_THAT(simgralloc::calls(), IsEmpty());
    EXPECT_THAT(log.lines(), IsEmpty());
    EXPECT_EQ(
        cachedEntriesOfSizes(log, {size}),
        std::vector<std::vector<std::string>>{handleEntryDump(attributes, oddRgbaPlanes(size))});
}

TEST_F(QueryByHandle, ImplementationDefinedEntryServesOnlyRequestsWithoutUsage) {
    const Size size = uniqueSize();
    // The expected row stride of 5000 bytes equals the allocation divided by the vertical stride,
    // 15000000 / 3000. The horizontal stride of 4000 is deliberately a different number, so the
    // two cannot be mixed up.
    ScopedBuffer buffer(bufferAttributes(0x22, size, 4000, 3000, 15000000));
    GrallocStaticInfo own;
    ASSERT_EQ(helper.query(buffer.get(), &own, nullptr), android::NO_ERROR);
    simgralloc::clearCalls();

    // An entry made from a handle is found under usage 0, so this request is answered without an
    // allocation.
    const GrallocAllocRequest withoutUsage = allocRequest(0x22, 0, size);
    GrallocStaticInfo info;
    ASSERT_EQ(helper.query(&withoutUsage, &info), android::NO_ERROR);
    EXPECT_THAT(callsOf(Call::Allocate), IsEmpty());
    EXPECT_EQ(planesOf(info), (PlaneList{{15000000, 5000}}));

    // For format 0x22 the usage does count in the lookup: 0x3 misses the entry stored under 0 and
    // needs one trial buffer of its own.
    const GrallocAllocRequest withUsage = allocRequest(0x22, 0x3, size);
    ASSERT_EQ(helper.query(&withUsage, &info), android::NO_ERROR);
    EXPECT_THAT(callsOf(Call::Allocate), SizeIs(1));
}

// A buffer allocated as a flexible format is cached under the code the allocator reports.
TEST_F(QueryByHandle, EntryOfAResolvedFormatServesNoFlexibleRequest) {
    const Size size = uniqueSize();
    // The luma plane takes 1920 * 1088 = 2088960 bytes and the interleaved chroma half as much
    // again, 3133440 in all. Cr comes first and Cb one byte later.
    ScopedBuffer buffer(bufferAttributes(0x11, size, 1920, 1088, 3133440,
                                         {.yOffset = 0,
                                          .cbOffset = 2088961,
                                          .crOffset = 2088960,
                                          .ystride = 1920,
                                          .cstride = 1920}));
    ASSERT_EQ(helper.query(buffer.get(), nullptr, nullptr), android::NO_ERROR);
    simgralloc::clearCalls();

    // Usage 0 is the value under which the previous test finds a handle's entry, so only the
    // format can cause the miss here.
    for (const int32_t format : {0x22, 0x23}) {
        const GrallocAllocRequest request = allocRequest(format, 0, size);
        GrallocStaticInfo info;
        ASSERT_EQ(helper.query(&request, &info), android::NO_ERROR);
    }
    EXPECT_THAT(callsOf(Call::Allocate), SizeIs(2));
    // One entry comes from the handle, under 0x11, and one from each of the two requests, under
    // the format that was asked for.
    EXPECT_THAT(cachedEntriesOfSizes(log, {size}), SizeIs(3));
}

}  // namespace
}  // namespace mmutils::testing
