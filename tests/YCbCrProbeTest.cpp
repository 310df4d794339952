// The YCbCr lock probe of the two planar YUV formats: how it locks, how it fails, its trace, and
// what the layout makes of plane addresses that are out of order or beyond the allocation.
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <ostream>
#include <regex>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <system/graphics.h>

#include "support/Buffers.h"

namespace mmutils::testing {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

using simgralloc::Call;

// Plane addresses as a line shows them ("y:%p cb:%p cr:%p"), as numbers.
struct ShownAddresses {
    uintptr_t y = 0;
    uintptr_t cb = 0;
    uintptr_t cr = 0;
};

// Takes the first match and leaves *pOut untouched when there is none. The pattern needs a space
// on both sides and lowercase hex with a 0x prefix, so a null pointer printed as "(nil)" does not
// match.
bool gParseAddresses(const std::string& text, ShownAddresses* pOut) {
    static const std::regex addresses(" y:(0x[0-9a-f]+) cb:(0x[0-9a-f]+) cr:(0x[0-9a-f]+) ");
    std::smatch match;
    if (!std::regex_search(text, match, addresses))
        return false;
    // Base 16 lets strtoull accept the 0x prefix that the match includes.
    pOut->y = strtoull(match[1].str().c_str(), nullptr, 16);
    pOut->cb = strtoull(match[2].str().c_str(), nullptr, 16);
    pOut->cr = strtoull(match[3].str().c_str(), nullptr, 16);
    return true;
}

// The addresses shown lie as far apart as the buffer's lock layout puts them.
void expectShownOffsets(const std::string& text, const simgralloc::YCbCrLayout& layout) {
    ShownAddresses shown;
    // A fatal failure leaves only this helper; the calling test carries on.
    ASSERT_TRUE(gParseAddresses(text, &shown)) << text;
    // Only distances are compared, since the base address is not known beforehand. The unsigned
    // difference may wrap, and the cast makes it negative again: with Y at 1000 and Cr at 0 it
    // becomes -1000, as in the layout.
    EXPECT_EQ(static_cast<int64_t>(shown.cb - shown.y), layout.cbOffset - layout.yOffset);
    EXPECT_EQ(static_cast<int64_t>(shown.cr - shown.y), layout.crOffset - layout.yOffset);
}

// The stride comes from the layout, so the attributes and the lock agree on it. The default
// allocation is 1920 x 1088 x 3 / 2 = 3133440 bytes.
simgralloc::BufferAttributes semiPlanar(Size size, simgralloc::YCbCrLayout ycbcr,
                                        uint64_t allocSizeInBytes = 3133440) {
    return bufferAttributes(HAL_PIXEL_FORMAT_YCRCB_420_SP, size, ycbcr.ystride, 1088,
                            allocSizeInBytes, ycbcr);
}

// The fixed geometry is 640 x 480, with 640 x 480 x 3 / 2 = 460800 bytes allocated; a layout
// passed in should be built for these numbers.
simgralloc::BufferAttributes yv12(Size size, simgralloc::YCbCrLayout ycbcr) {
    return bufferAttributes(HAL_PIXEL_FORMAT_YV12, size, 640, 480, 460800, ycbcr);
}

// Chroma starts after 1920 x 1088 = 2088960 bytes of luma. Cr comes first and Cb one byte later,
// in the same interleaved plane.
const simgralloc::YCbCrLayout kSemiPlanarLayout = ycbcrAt(0, 2088961, 2088960, 1920, 1920, 2);
// Cr precedes Cb: Cr starts at 640 x 480 = 307200, and Cb follows 320 x 240 = 76800 bytes later,
// at 384000.
const simgralloc::YCbCrLayout kYv12Layout = ycbcrAt(0, 384000, 307200, 640, 320, 2);

// The line carries the lock's own status, which the caller of query() does not see: it gets
// kUnknownError.
std::string fatalLinePattern(android::status_t status) {
    return regexEscape("[Fatal] [gQueryYCbCr] status:" + std::to_string(status)) +
           errorTrailerPattern("gQueryYCbCr");
}

// The lock and unlock calls the probe made, in order.
std::vector<Call> lockCalls(buffer_handle_t handle) {
    std::vector<Call> out;
    for (const simgralloc::CallRecord& record : simgralloc::calls()) {
        // The recorder also holds attribute queries, so both the handle and the kind of call are
        // filtered.
        if (record.handle == handle &&
            (record.call == Call::LockYCbCr || record.call == Call::Unlock))
            out.push_back(record.call);
    }
    return out;
}

// ---- a failed lock ----

struct FailedLockCase {
    const char* name = "";
    friend void PrintTo(const FailedLockCase& c, std::ostream* os) { *os << c.name; }
    int32_t format = 0;
    android::status_t lockStatus = 0;
};

// Two different codes for YV12 show that the logged status is the one the lock returned, not a
// constant.
const FailedLockCase kFailedLockCases[] = {
    {.name = "YCrCb420Sp", .format = HAL_PIXEL_FORMAT_YCRCB_420_SP, .lockStatus = -22},
    {.name = "Yv12", .format = HAL_PIXEL_FORMAT_YV12, .lockStatus = -22},
    {.name = "Yv12OtherStatus", .format = HAL_PIXEL_FORMAT_YV12, .lockStatus = -1},
};

class FailedLock : public HelperTest, public ::testing::WithParamInterface<FailedLockCase> {};

TEST_P(FailedLock, StillUnlocksAndFailsWithoutPlanes) {
    const FailedLockCase& c = GetParam();
    // The cache check at the end finds entries by size, so a size used elsewhere could match
    // another test's entry.
    const Size size = uniqueSize();
    ScopedBuffer buffer(c.format == HAL_PIXEL_FORMAT_YV12 ? yv12(size, kYv12Layout)
                                                          : semiPlanar(size, kSemiPlanarLayout));
    simgralloc::failLock(c.lockStatus);
    // Filled with junk beforehand, so that a partial write by the failing query shows up; the
    // descriptor 7 below does the same for the handle info.
    GrallocStaticInfo info = junkStaticInfo();
    GrallocHandleInfo handleInfo = handleInfoHolding({7});

    EXPECT_EQ(helper.query(buffer.get(), &info, &handleInfo), kUnknownError);

    expectOnlyError(log, fatalLinePattern(c.lockStatus));
    // The unlock is expected even though the lock failed, so the pair of calls does not depend on
    // the lock's status.
    EXPECT_EQ(lockCalls(buffer.get()), (std::vector<Call>{Call::LockYCbCr, Call::Unlock}));
    EXPECT_EQ(simgralloc::lockedBuffers(), 0u);
    expectJunkStaticInfo(info);
    EXPECT_EQ(ionFdsOf(handleInfo), std::vector<int32_t>{7});
    EXPECT_EQ(queriedAttributes(buffer.get()), layoutAttributes());
    // A failed probe must leave no cache entry, or a later query for this size could be answered
    // from it.
    EXPECT_THAT(cachedEntriesOfSizes(log, {size}), IsEmpty());
}

INSTANTIATE_TEST_SUITE_P(Probe, FailedLock, ::testing::ValuesIn(kFailedLockCases), CaseName());

TEST_F(HelperTest, ProbeLocksForSoftwareReadOverWidthAndHeightAlone) {
    // The row stride (2048) is wider than the image: the rectangle still ends at the width.
    const Size size = {.width = 1920, .height = 1080};
    // Luma takes 2048 x 1080 = 2211840 bytes, and the allocation is one and a half times that,
    // 3317760.
    ScopedBuffer buffer(semiPlanar(size, ycbcrAt(0, 2211841, 2211840, 2048, 2048, 2), 3317760));
    GrallocStaticInfo info;
    ASSERT_EQ(helper.query(buffer.get(), &info, nullptr), android::NO_ERROR);

    const std::vector<simgralloc::CallRecord> locks = callsOf(Call::LockYCbCr);
    ASSERT_EQ(locks.size(), 1u);
    EXPECT_EQ(locks[0].handle, buffer.get());
    EXPECT_EQ(locks[0].usage, 0x3u);
    EXPECT_EQ(locks[0].left, 0);
    EXPECT_EQ(locks[0].top, 0);
    EXPECT_EQ(locks[0].right, 1920);
    EXPECT_EQ(locks[0].bottom, 1080);
    EXPECT_EQ(lockCalls(buffer.get()), (std::vector<Call>{Call::LockYCbCr, Call::Unlock}));
    // Sizes follow the addresses, not the vertical stride of 1088, which would give 2048 x 1088 =
    // 2228224 for luma. The chroma plane is the rest: 3317760 - 2211840 = 1105920.
    EXPECT_EQ(planesOf(info), (PlaneList{{2211840, 2048}, {1105920, 2048}}));
}

// ---- plane addresses a layout cannot come from ----

struct ImpossiblePlanesCase {
    const char* name = "";
    friend void PrintTo(const ImpossiblePlanesCase& c, std::ostream* os) { *os << c.name; }
    int32_t format = 0;
    simgralloc::YCbCrLayout ycbcr = {};
    uint64_t allocSizeInBytes = 0;
};

// The semi-planar format needs Y <= Cr <= end, YV12 needs Y <= Cr <= Cb <= end, and each case
// breaks its rule. Plane sizes are differences of these addresses, so a reversed pair would wrap:
// Cb at 307200 below Cr at 384000 gives -76800, a huge unsigned size. The cases beyond the
// allocation overshoot by a byte or two, for instance 460801 against 460800.
const ImpossiblePlanesCase kImpossiblePlanesCases[] = {
    {.name = "YCrCb420SpCrBelowY",
     .format = HAL_PIXEL_FORMAT_YCRCB_420_SP,
     .ycbcr = ycbcrAt(4096, 1, 0, 1920, 1920, 2),
     .allocSizeInBytes = 3133440},
    {.name = "YCrCb420SpCrBeyondAllocation",
     .format = HAL_PIXEL_FORMAT_YCRCB_420_SP,
     .ycbcr = ycbcrAt(0, 3133442, 3133441, 1920, 1920, 2),
     .allocSizeInBytes = 3133440},
    {.name = "Yv12CrBelowY",
     .format = HAL_PIXEL_FORMAT_YV12,
     .ycbcr = ycbcrAt(1000, 2000, 0, 640, 320, 2),
     .allocSizeInBytes = 460800},
    {.name = "Yv12CbBelowCr",
     .format = HAL_PIXEL_FORMAT_YV12,
     .ycbcr = ycbcrAt(0, 307200, 384000, 640, 320, 2),
     .allocSizeInBytes = 460800},
    {.name = "Yv12CbBelowY",
     .format = HAL_PIXEL_FORMAT_YV12,
     .ycbcr = ycbcrAt(4096, 0, 4096 + 307200, 640, 320, 2),
     .allocSizeInBytes = 460800},
    {.name = "Yv12CbBeyondAllocation",
     .format = HAL_PIXEL_FORMAT_YV12,
     .ycbcr = ycbcrAt(0, 460801, 307200, 640, 320, 2),
     .allocSizeInBytes = 460800},
    {.name = "Yv12CrBeyondAllocation",
     .format = HAL_PIXEL_FORMAT_YV12,
     .ycbcr = ycbcrAt(0, 460802, 460801, 640, 320, 2),
     .allocSizeInBytes = 460800},
};

class ImpossiblePlanes : public HelperTest,
                         public ::testing::WithParamInterface<ImpossiblePlanesCase> {};

// The lock succeeds here, unlike in FailedLock. The addresses are rejected afterwards by
// queryStaticInfo, which is why the error names that function and not gQueryYCbCr.
TEST_P(ImpossiblePlanes, FailInsteadOfWrappingAndLeaveEverythingAsItWas) {
    const ImpossiblePlanesCase& c = GetParam();
    const Size size = uniqueSize();
    ScopedBuffer buffer(
        bufferAttributes(c.format, size, c.ycbcr.ystride, 480, c.allocSizeInBytes, c.ycbcr));
    GrallocStaticInfo info = junkStaticInfo();
    GrallocHandleInfo handleInfo = handleInfoHolding({7});

    EXPECT_EQ(helper.query(buffer.get(), &info, &handleInfo), kUnknownError);

    // The addresses cannot be predicted, so the pattern accepts any; expectShownOffsets then
    // checks how far apart they are.
    const std::string addresses = "y:0x[0-9a-f]+ cb:0x[0-9a-f]+ cr:0x[0-9a-f]+";
    expectOnlyError(log,
                    regexEscape("[queryStaticInfo] YCbCr planes out of order or beyond the "
                                "allocation: ") +
                        addresses +
                        regexEscape(" allocSizeInBytes:" + std::to_string(c.allocSizeInBytes)) +
                        errorTrailerPattern("queryStaticInfo"));
    // A failed expectation above does not end this test, so the log may still be empty at this
    // point.
    if (!log.texts().empty())
        expectShownOffsets(log.texts()[0], c.ycbcr);
    expectJunkStaticInfo(info);
    EXPECT_EQ(ionFdsOf(handleInfo), std::vector<int32_t>{7});
    // Rejecting the addresses must not leave the buffer locked.
    EXPECT_EQ(simgralloc::lockedBuffers(), 0u);
    EXPECT_THAT(cachedEntriesOfSizes(log, {size}), IsEmpty());
}

INSTANTIATE_TEST_SUITE_P(Probe, ImpossiblePlanes, ::testing::ValuesIn(kImpossiblePlanesCases),
                         CaseName());

// Planes that meet, or end exactly at the end of the allocation, are empty but not impossible.
struct BoundaryPlanesCase {
    const char* name = "";
    friend void PrintTo(const BoundaryPlanesCase& c, std::ostream* os) { *os << c.name; }
    int32_t format = 0;
    simgralloc::YCbCrLayout ycbcr = {};
    uint64_t allocSizeInBytes = 0;
    // Size and stride of each plane in memory order, so for YV12 the second entry is Cr and the
    // third Cb.
    PlaneList planes = {};
};

// Each plane ends where the next begins, and the last one gets what remains of the allocation
// counted from Y, not from the buffer's start. In YCrCb420SpCbIgnored, Y is at 4096 and Cr 2088960
// beyond it, so chroma is 3133440 - 2088960 = 1044480. In Yv12CbAtCr, Cr gets 0 bytes and Cb gets
// 460800 - 307200 = 153600.
const BoundaryPlanesCase kBoundaryPlanesCases[] = {
    {.name = "YCrCb420SpCrAtEnd",
     .format = HAL_PIXEL_FORMAT_YCRCB_420_SP,
     .ycbcr = ycbcrAt(0, 3133441, 3133440, 1920, 1920, 2),
     .allocSizeInBytes = 3133440,
     .planes = {{3133440, 1920}, {0, 1920}}},
    // The semi-planar rule reads no Cb address.
    {.name = "YCrCb420SpCbIgnored",
     .format = HAL_PIXEL_FORMAT_YCRCB_420_SP,
     .ycbcr = ycbcrAt(4096, 0, 4096 + 2088960, 1920, 1920, 2),
     .allocSizeInBytes = 3133440,
     .planes = {{2088960, 1920}, {1044480, 1920}}},
    {.name = "Yv12CbAtCr",
     .format = HAL_PIXEL_FORMAT_YV12,
     .ycbcr = ycbcrAt(0, 307200, 307200, 640, 320, 2),
     .allocSizeInBytes = 460800,
     .planes = {{307200, 640}, {0, 320}, {153600, 320}}},
    {.name = "Yv12CbAtEnd",
     .format = HAL_PIXEL_FORMAT_YV12,
     .ycbcr = ycbcrAt(0, 460800, 307200, 640, 320, 2),
     .allocSizeInBytes = 460800,
     .planes = {{307200, 640}, {153600, 320}, {0, 320}}},
};

class BoundaryPlanes : public HelperTest,
                       public ::testing::WithParamInterface<BoundaryPlanesCase> {};

TEST_P(BoundaryPlanes, AreAccepted) {
    const BoundaryPlanesCase& c = GetParam();
    ScopedBuffer buffer(bufferAttributes(c.format, uniqueSize(), c.ycbcr.ystride, 480,
                                         c.allocSizeInBytes, c.ycbcr));
    GrallocStaticInfo info;
    ASSERT_EQ(helper.query(buffer.get(), &info, nullptr), android::NO_ERROR);
    EXPECT_EQ(planesOf(info), c.planes);
    EXPECT_THAT(log.texts(ANDROID_LOG_ERROR), IsEmpty());
}

INSTANTIATE_TEST_SUITE_P(Probe, BoundaryPlanes, ::testing::ValuesIn(kBoundaryPlanesCases),
                         CaseName());

// ---- the trace (log level 1) ----

std::vector<std::string> traceLines(const LogCapture& log) {
    std::vector<std::string> out;
    for (const LogLine& line : log.lines()) {
        // 14 is the length of the prefix, including its trailing space. The error line for a
        // failed lock starts with "[Fatal] " and so is not taken for a trace.
        if (line.text.compare(0, 14, "[gQueryYCbCr] ") == 0) {
            // Not an ASSERT, which cannot be used in a function that returns a value.
            EXPECT_EQ(line.priority, ANDROID_LOG_DEBUG) << line.text;
            out.push_back(line.text);
        }
    }
    return out;
}

// Leaves a recognisable pattern in the stack below the caller, where the next call's locals go.
__attribute__((noinline)) void gScribbleOnStack() {
    // volatile keeps the compiler from dropping writes that nothing reads.
    volatile unsigned char scribble[16384];
    for (size_t i = 0; i < sizeof(scribble); ++i)
        scribble[i] = 0x5A;
}

using ProbeVerbose = VerboseHelperTest;

TEST_F(ProbeVerbose, TraceShowsAddressDifferencesStridesAndStatus) {
    ScopedBuffer buffer(semiPlanar(uniqueSize(), kSemiPlanarLayout));
    GrallocStaticInfo info;
    ASSERT_EQ(helper.query(buffer.get(), &info, nullptr), android::NO_ERROR);

    const std::vector<std::string> trace = traceLines(log);
    // One query gives exactly one trace line; fatal, because trace[0] is read next.
    ASSERT_EQ(trace.size(), 1u);
    EXPECT_THAT(trace[0], MatchesPattern(regexEscape("[gQueryYCbCr] cr-y:2088960 cb-cr:1 ") +
                                         "y:0x[0-9a-f]+ cb:0x[0-9a-f]+ cr:0x[0-9a-f]+" +
                                         regexEscape(" ystride:1920 cstride:1920 chroma_step:2 "
                                                     "status:0")));
    expectShownOffsets(trace[0], kSemiPlanarLayout);
}

// Addresses in reverse order show as differences wrapped modulo 2^64: the trace does not judge.
TEST_F(ProbeVerbose, TraceShowsWrappedDifferencesOfReversedAddresses) {
    ScopedBuffer buffer(yv12(uniqueSize(), ycbcrAt(0, 307200, 384000, 640, 320, 2)));
    GrallocStaticInfo info;
    // The query fails, yet the trace exists: the probe logs it before the order of the planes is
    // checked.
    EXPECT_EQ(helper.query(buffer.get(), &info, nullptr), kUnknownError);

    const std::vector<std::string> trace = traceLines(log);
    ASSERT_EQ(trace.size(), 1u);
    // Cb - Cr is 307200 - 384000 = -76800, shown as 2^64 - 76800 = 18446744073709474816.
    EXPECT_THAT(trace[0], ::testing::StartsWith("[gQueryYCbCr] cr-y:384000 cb-cr:" +
                                                std::to_string(uint64_t{0} - 76800) + " "));
}

// The description is cleared before the lock: after a failed lock the trace shows zeros, not
// whatever the caller's stack held.
TEST_F(ProbeVerbose, TraceAfterFailedLockShowsAClearedDescription) {
    ScopedBuffer buffer(semiPlanar(uniqueSize(), kSemiPlanarLayout));
    simgralloc::failLock(-22);
    GrallocStaticInfo info;
    // Has to stay directly before the query: another call in between could overwrite the pattern
    // and hide a description that was not cleared.
    gScribbleOnStack();
    EXPECT_EQ(helper.query(buffer.get(), &info, nullptr), kUnknownError);

    // C libraries print a null %p differently, so the expected text is produced at run time
    // instead of being written out.
    const std::string null = pointerText(nullptr);
    // Matches the whole log, so the order counts as well: first the trace, then the fatal line,
    // and nothing else.
    EXPECT_THAT(log.texts(),
                ElementsAre("[gQueryYCbCr] cr-y:0 cb-cr:0 y:" + null + " cb:" + null +
                                " cr:" + null + " ystride:0 cstride:0 chroma_step:0 status:-22",
                            MatchesPattern(fatalLinePattern(-22))));
    EXPECT_EQ(lockCalls(buffer.get()), (std::vector<Call>{Call::LockYCbCr, Call::Unlock}));
}

}  // namespace
}  // namespace mmutils::testing
