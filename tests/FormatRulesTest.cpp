// The per-format plane rules, seen through both public queries: by handle on buffers with chosen
// attributes, and by request on the simulated allocator's own layouts.
#include <stdint.h>

#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <system/graphics.h>

#include "support/Buffers.h"

namespace mmutils::testing {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Kept as a bare number because the test needs only the value; the expected log line below prints
// it as 0x111(CAMERA_OPAQUE).
constexpr int32_t kCameraOpaque = 0x111;

// Lines of one priority that are not part of a dump.
std::vector<std::string> nonDumpTexts(const LogCapture& log, int priority) {
    std::vector<std::string> out;
    for (const std::string& text : log.texts(priority)) {
        // Seven is the length of the prefix with its trailing space. A text shorter than that,
        // even an empty one, compares unequal and is kept.
        if (text.compare(0, 7, "[dump] ") != 0)
            out.push_back(text);
    }
    return out;
}

// One buffer as the simulated allocator describes it, and what a query by its handle must give.
// Members left out of a row keep their defaults, so an empty debugLines or warningLines is itself
// an expectation: the test compares the whole list, and no such line may appear. Designated
// initializers must follow the member order.
struct HandleRuleCase {
    const char* name = "";
    // gtest finds this by argument-dependent lookup and prints the row's name when a test fails,
    // instead of the bytes of the struct.
    friend void PrintTo(const HandleRuleCase& c, std::ostream* os) { *os << c.name; }
    int32_t format = 0;
    uint64_t stride = 0;
    uint64_t vstride = 0;
    uint64_t allocSizeInBytes = 0;
    // Matters for the formats whose planes come from a lock. Those rows leave stride at 0, since
    // their row strides are the ones given here.
    simgralloc::YCbCrLayout ycbcr = {};
    // Pairs of size in bytes and row stride in bytes, in memory order.
    PlaneList planes = {};
    std::vector<std::string> debugLines = {};    // besides the dump, at every log level
    std::vector<std::string> warningLines = {};  // at every log level
};

// These strings must stay above the table. Dynamic initialization runs in order of definition
// within a source file, and the rows copy them; defined below, they would be copied before they
// were constructed.
const std::string kZslImplementationDefined =
    "[queryStaticInfo] only in zsl mode: 0x22(IMPLEMENTATION_DEFINED)";
const std::string kZslCameraOpaque = "[queryStaticInfo] only in zsl mode: 0x111(CAMERA_OPAQUE)";

// In the single-plane rows the size is the allocation's and the row stride is the buffer's stride
// times the bytes per pixel: 1920 * 4 = 7680, 656 * 3 = 1968, 4032 * 2 = 8064. RAW_OPAQUE and BLOB
// take the stride as bytes already. At ten bits, 4001 * 10 / 8 gives 5001 and 4007 * 10 / 8 gives
// 5008. For YCbCr_422_I, 360 * 2 = 720 leaves 16 over a multiple of 32, while 368 * 2 = 736 is 23
// * 32 and needs 736 * 16 = 11776 bytes to pass without a warning.
const HandleRuleCase kHandleRuleCases[] = {
    {.name = "Rgba8888",
     .format = HAL_PIXEL_FORMAT_RGBA_8888,
     .stride = 1920,
     .vstride = 1080,
     .allocSizeInBytes = 8294400,
     .planes = {{8294400, 7680}}},
    // A size that is no whole number of rows is still the plane's size (warned only when verbose).
    {.name = "Rgba8888SizeMismatch",
     .format = HAL_PIXEL_FORMAT_RGBA_8888,
     .stride = 1920,
     .vstride = 1080,
     .allocSizeInBytes = 8298496,
     .planes = {{8298496, 7680}}},
    {.name = "Bgra8888",
     .format = HAL_PIXEL_FORMAT_BGRA_8888,
     .stride = 1280,
     .vstride = 720,
     .allocSizeInBytes = 3686400,
     .planes = {{3686400, 5120}}},
    {.name = "Rgb888",
     .format = HAL_PIXEL_FORMAT_RGB_888,
     .stride = 656,
     .vstride = 480,
     .allocSizeInBytes = 944640,
     .planes = {{944640, 1968}}},
    {.name = "Raw16",
     .format = HAL_PIXEL_FORMAT_RAW16,
     .stride = 4032,
     .vstride = 3024,
     .allocSizeInBytes = 24385536,
     .planes = {{24385536, 8064}}},
    {.name = "Blob",
     .format = HAL_PIXEL_FORMAT_BLOB,
     .stride = 1048576,
     .vstride = 1,
     .allocSizeInBytes = 1048576,
     .planes = {{1048576, 1048576}}},
    {.name = "Y8",
     .format = HAL_PIXEL_FORMAT_Y8,
     .stride = 640,
     .vstride = 480,
     .allocSizeInBytes = 307200,
     .planes = {{307200, 640}}},
    {.name = "RawOpaque",
     .format = HAL_PIXEL_FORMAT_RAW_OPAQUE,
     .stride = 5000,
     .vstride = 3000,
     .allocSizeInBytes = 15000000,
     .planes = {{15000000, 5000}}},
    // Ten bits a pixel, rounded down to whole bytes.
    {.name = "ImplementationDefinedStride4000",
     .format = HAL_PIXEL_FORMAT_IMPLEMENTATION_DEFINED,
     .stride = 4000,
     .vstride = 3000,
     .allocSizeInBytes = 15000000,
     .planes = {{15000000, 5000}},
     .debugLines = {kZslImplementationDefined}},
    {.name = "ImplementationDefinedStride4001",
     .format = HAL_PIXEL_FORMAT_IMPLEMENTATION_DEFINED,
     .stride = 4001,
     .vstride = 3000,
     .allocSizeInBytes = 15003000,
     .planes = {{15003000, 5001}},
     .debugLines = {kZslImplementationDefined}},
    {.name = "CameraOpaque",
     .format = kCameraOpaque,
     .stride = 4007,
     .vstride = 3000,
     .allocSizeInBytes = 15024000,
     .planes = {{15024000, 5008}},
     .debugLines = {kZslCameraOpaque}},
    {.name = "YCbCr422IBothWarnings",
     .format = HAL_PIXEL_FORMAT_YCBCR_422_I,
     .stride = 360,
     .vstride = 8,
     .allocSizeInBytes = 5760,
     .planes = {{5760, 720}},
     .warningLines = {"[queryStaticInfo] [YCbCr_422_I] rowStrideInBytes:720%32!=0",
                      "[queryStaticInfo] [YCbCr_422_I] sizeInBytes:5760<rowStrideInBytes:720*16"}},
    {.name = "YCbCr422IStrideWarningOnly",
     .format = HAL_PIXEL_FORMAT_YCBCR_422_I,
     .stride = 360,
     .vstride = 16,
     .allocSizeInBytes = 11520,
     .planes = {{11520, 720}},
     .warningLines = {"[queryStaticInfo] [YCbCr_422_I] rowStrideInBytes:720%32!=0"}},
    {.name = "YCbCr422ISizeWarningOnly",
     .format = HAL_PIXEL_FORMAT_YCBCR_422_I,
     .stride = 368,
     .vstride = 8,
     .allocSizeInBytes = 5888,
     .planes = {{5888, 736}},
     .warningLines = {"[queryStaticInfo] [YCbCr_422_I] sizeInBytes:5888<rowStrideInBytes:736*16"}},
    // One byte short of sixteen rows.
    {.name = "YCbCr422ISizeWarningOneByteShort",
     .format = HAL_PIXEL_FORMAT_YCBCR_422_I,
     .stride = 368,
     .vstride = 16,
     .allocSizeInBytes = 11775,
     .planes = {{11775, 736}},
     .warningLines = {"[queryStaticInfo] [YCbCr_422_I] sizeInBytes:11775<rowStrideInBytes:736*16"}},
    {.name = "YCbCr422INoWarning",
     .format = HAL_PIXEL_FORMAT_YCBCR_422_I,
     .stride = 368,
     .vstride = 16,
     .allocSizeInBytes = 11776,
     .planes = {{11776, 736}}},
    {.name = "YCrCb420Sp",
     .format = HAL_PIXEL_FORMAT_YCRCB_420_SP,
     .vstride = 1088,
     .allocSizeInBytes = 3133440,
     .ycbcr = ycbcrAt(0, 2088961, 2088960, 1920, 1920, 2),
     .planes = {{2088960, 1920}, {1044480, 1920}}},
    // Only differences of the lock's addresses count, not where the luma plane starts.
    {.name = "YCrCb420SpLumaNotAtStart",
     .format = HAL_PIXEL_FORMAT_YCRCB_420_SP,
     .vstride = 1088,
     .allocSizeInBytes = 3133440,
     .ycbcr = ycbcrAt(4096, 4096 + 2088961, 4096 + 2088960, 1920, 1920, 2),
     .planes = {{2088960, 1920}, {1044480, 1920}}},
    {.name = "Yv12",
     .format = HAL_PIXEL_FORMAT_YV12,
     .vstride = 480,
     .allocSizeInBytes = 460800,
     .ycbcr = ycbcrAt(0, 384000, 307200, 640, 320, 1),
     .planes = {{307200, 640}, {76800, 320}, {76800, 320}}},
};

// Runs at the normal log level, so the Rgba8888SizeMismatch row expects no warning;
// PlaneSizeVerbose uses the same numbers and expects one.
class FormatRuleByHandle : public HelperTest,
                           public ::testing::WithParamInterface<HandleRuleCase> {};

// Builds a buffer from the row, queries it once by handle and checks the result together with the
// complete log output, so an extra line of debug, warning or error priority fails the test as
// well.
TEST_P(FormatRuleByHandle, GivesThePlanesOfTheRule) {
    const HandleRuleCase& c = GetParam();
    // This size is unrelated to the row's stride and vstride. The expected planes therefore hold
    // only if they are derived from the strides and the allocation size, not from width and
    // height.
    const Size size = uniqueSize();
    const simgralloc::BufferAttributes attributes =
        bufferAttributes(c.format, size, c.stride, c.vstride, c.allocSizeInBytes, c.ycbcr);
    ScopedBuffer buffer(attributes);
    // Stops here if no buffer was made, as nothing below means anything without a handle.
    ASSERT_NE(buffer.get(), nullptr);

    // Starts from junk values so that a field the query forgets to set shows up as a mismatch,
    // where a zeroed struct might hide it.
    GrallocStaticInfo info = junkStaticInfo();
    // The null third argument means that no handle info is wanted; the query must still succeed.
    ASSERT_EQ(helper.query(buffer.get(), &info, nullptr), android::NO_ERROR);

    EXPECT_EQ(info.format, c.format);
    EXPECT_EQ(info.width, size.width);
    EXPECT_EQ(info.height, size.height);
    EXPECT_EQ(planesOf(info), c.planes);  // the junk planes replaced, never added to
    EXPECT_EQ(nonDumpTexts(log, ANDROID_LOG_DEBUG), c.debugLines);
    EXPECT_EQ(log.texts(ANDROID_LOG_WARN), c.warningLines);
    EXPECT_THAT(log.texts(ANDROID_LOG_ERROR), IsEmpty());
    // Takes the lines of all priorities and expects exactly one dump entry, since the buffer was
    // queried once. The entry must show the same attributes and planes that the row describes.
    EXPECT_EQ(dumpEntries(log.texts()),
              std::vector<std::vector<std::string>>{handleEntryDump(attributes, c.planes)});
}

// gtest requires the generated names to be unique within the suite and made of letters, digits and
// underscores, so choose the name of a new row accordingly.
INSTANTIATE_TEST_SUITE_P(Formats, FormatRuleByHandle, ::testing::ValuesIn(kHandleRuleCases),
                         CaseName());

// ---- the same rules on the allocator's own trial buffers ----

// What the allocator's layout implies: one plane of the whole allocation with the lock's row
// stride, or planes between the lock's plane addresses in memory order (luma, Cr, Cb).
PlaneList allocatorPlanes(const simgralloc::BufferAttributes& attributes) {
    const simgralloc::YCbCrLayout& l = attributes.ycbcr;
    const size_t size = attributes.allocSizeInBytes;
    // Offsets are taken relative to luma, so a layout that does not begin at zero gives the same
    // planes. With Cr at 307200, Cb at 384000 and 460800 bytes in all, YV12 comes out as 307200,
    // 384000 - 307200 = 76800 and 460800 - 384000 = 76800.
    const size_t cr = static_cast<size_t>(l.crOffset - l.yOffset);
    const size_t cb = static_cast<size_t>(l.cbOffset - l.yOffset);
    // Cr and Cb are interleaved in one plane here, which starts at Cr and runs to the end of the
    // allocation; cb is not needed.
    if (attributes.format == HAL_PIXEL_FORMAT_YCRCB_420_SP)
        return {{cr, l.ystride}, {size - cr, l.cstride}};
    // Cr lies before Cb in this format, so Cr ends where Cb starts and Cb takes the rest. With the
    // order swapped, cb - cr would wrap around as an unsigned value.
    if (attributes.format == HAL_PIXEL_FORMAT_YV12)
        return {{cr, l.ystride}, {cb - cr, l.cstride}, {size - cb, l.cstride}};
    // The chroma offsets computed above play no part for the single-plane formats.
    return {{size, l.ystride}};
}

// One allocation request and the format it should end up with. The expected planes are not listed,
// because the test computes them from the simulated allocator's layout.
struct RequestRuleCase {
    const char* name = "";
    friend void PrintTo(const RequestRuleCase& c, std::ostream* os) { *os << c.name; }
    int32_t format = 0;
    int32_t usage = 0;
    int32_t expectedFormat = 0;  // what the allocator makes of it
};

// The format can change on the way: 0x22 stays 0x22, becomes 0x11 or becomes 0x1 depending on
// usage, and 0x23 becomes 0x11. The other formats come back as requested. A new row for 0x22 or
// 0x23 needs a usage that leads to the format it expects.
const RequestRuleCase kRequestRuleCases[] = {
    {.name = "Rgba8888", .format = 0x1, .usage = 0x933, .expectedFormat = 0x1},
    {.name = "Bgra8888", .format = 0x5, .usage = 0x3, .expectedFormat = 0x5},
    {.name = "Rgb888", .format = 0x3, .usage = 0, .expectedFormat = 0x3},
    {.name = "YCbCr422I", .format = 0x14, .usage = 0x3, .expectedFormat = 0x14},
    {.name = "Raw16", .format = 0x20, .usage = 0x60000, .expectedFormat = 0x20},
    {.name = "Blob", .format = 0x21, .usage = 0x3, .expectedFormat = 0x21},
    {.name = "Y8", .format = HAL_PIXEL_FORMAT_Y8, .usage = 0, .expectedFormat = 0x20203859},
    {.name = "RawOpaque", .format = 0x24, .usage = 0x60000, .expectedFormat = 0x24},
    {.name = "CameraOpaque", .format = kCameraOpaque, .usage = 0, .expectedFormat = 0x111},
    {.name = "YCrCb420Sp", .format = 0x11, .usage = 0x3, .expectedFormat = 0x11},
    {.name = "Yv12", .format = HAL_PIXEL_FORMAT_YV12, .usage = 0, .expectedFormat = 0x32315659},
    {.name = "ImplementationDefinedZsl", .format = 0x22, .usage = 0x60000, .expectedFormat = 0x22},
    {.name = "ImplementationDefinedVideo",
     .format = 0x22,
     .usage = 0x10000,
     .expectedFormat = 0x11},
    {.name = "ImplementationDefinedTexture", .format = 0x22, .usage = 0x100, .expectedFormat = 0x1},
    {.name = "FlexibleYuv", .format = 0x23, .usage = 0x3, .expectedFormat = 0x11},
};

class FormatRuleByRequest : public HelperTest,
                            public ::testing::WithParamInterface<RequestRuleCase> {};

// Computes the layout the allocator would choose for the request, then checks that the query
// reports the same format, size and planes, and that it cleans up the buffer it allocated to find
// out.
TEST_P(FormatRuleByRequest, GivesThePlanesOfTheAllocatorsLayout) {
    const RequestRuleCase& c = GetParam();
    const GrallocAllocRequest request = allocRequest(c.format, c.usage, uniqueSize());
    // Clearing the lowest bit matches exactly 0x22 and 0x23, the two formats resolved by usage:
    // 0x23 & ~1 is 0x22, whereas 0x21 gives 0x20 and 0x24 stays 0x24.
    const bool usageKept = (c.format & ~1) == 0x22;
    simgralloc::BufferAttributes expected;
    // For the other formats the caller's usage is replaced by 0 in the expected layout. The top
    // bit is added in both cases, so 0x22 with usage 0x10000 is laid out with 0x80010000.
    ASSERT_TRUE(simgralloc::computeLayout(
        request.width, request.height, c.format,
        (usageKept ? static_cast<uint32_t>(c.usage) : 0u) | 0x80000000u, &expected));
    // Checks the table against the simulation before the helper is involved, so a failure here
    // points to the row or the simulated allocator and not to the query.
    ASSERT_EQ(expected.format, c.expectedFormat);

    GrallocStaticInfo info = junkStaticInfo();
    ASSERT_EQ(helper.query(&request, &info), android::NO_ERROR);

    EXPECT_EQ(info.format, expected.format);
    EXPECT_EQ(info.width, static_cast<int32_t>(expected.width));
    EXPECT_EQ(info.height, static_cast<int32_t>(expected.height));
    EXPECT_EQ(planesOf(info), allocatorPlanes(expected));
    // One query costs one trial allocation; a second would mean that the layout was probed twice.
    EXPECT_EQ(callsOf(simgralloc::Call::Allocate).size(), 1u);
    EXPECT_EQ(simgralloc::liveBuffers(), 0u) << "trial buffer not released";
    // The trial buffer may have been locked to read its layout, and that lock must be gone as
    // well.
    EXPECT_EQ(simgralloc::lockedBuffers(), 0u);
}

INSTANTIATE_TEST_SUITE_P(Formats, FormatRuleByRequest, ::testing::ValuesIn(kRequestRuleCases),
                         CaseName());

// ---- the plane-size warnings (log level 1) ----

struct PlaneSizeWarningCase {
    // A row holds a buffer's attributes and the plane-size warnings expected for it. Planes are
    // not listed, as FormatRuleByHandle checks those.
    const char* name = "";
    friend void PrintTo(const PlaneSizeWarningCase& c, std::ostream* os) { *os << c.name; }
    int32_t format = 0;
    uint64_t stride = 0;
    uint64_t vstride = 0;
    uint64_t allocSizeInBytes = 0;
    simgralloc::YCbCrLayout ycbcr = {};
    // In plane order, with the plane's index after the format name, as in [YV12:2]. Empty means
    // that no plane may be reported.
    std::vector<std::string> warnings = {};
};

// Each plane's size is compared with its row stride times its own number of rows, so being
// divisible by the stride is not enough: 2092800 is 1920 * 1090 but is reported, because 1088 rows
// are expected. YV12 chroma has 480 / 2 = 240 rows, hence 320 * 240 = 76800. In the last row the
// planes are 307300, 384200 - 307300 = 76900 and 460800 - 384200 = 76600 bytes, so all three are
// off.
const PlaneSizeWarningCase kPlaneSizeWarningCases[] = {
    {.name = "Rgba8888Consistent",
     .format = HAL_PIXEL_FORMAT_RGBA_8888,
     .stride = 1920,
     .vstride = 1080,
     .allocSizeInBytes = 8294400},
    {.name = "Rgba8888Mismatch",
     .format = HAL_PIXEL_FORMAT_RGBA_8888,
     .stride = 1920,
     .vstride = 1080,
     .allocSizeInBytes = 8298496,
     .warnings = {"[checkPlaneSize] [RGBA_8888:0] sizeInBytes:8298496 != 7680 x 1080"}},
    {.name = "ImplementationDefinedMismatch",
     .format = HAL_PIXEL_FORMAT_IMPLEMENTATION_DEFINED,
     .stride = 4001,
     .vstride = 3000,
     .allocSizeInBytes = 15000000,
     .warnings =
         {"[checkPlaneSize] [IMPLEMENTATION_DEFINED:0] sizeInBytes:15000000 != 5001 x 3000"}},
    // The two format warnings of YCbCr_422_I come from queryStaticInfo; its plane is consistent.
    {.name = "YCbCr422IConsistent",
     .format = HAL_PIXEL_FORMAT_YCBCR_422_I,
     .stride = 360,
     .vstride = 8,
     .allocSizeInBytes = 5760},
    // The chroma plane has half the rows.
    {.name = "YCrCb420SpConsistent",
     .format = HAL_PIXEL_FORMAT_YCRCB_420_SP,
     .vstride = 1088,
     .allocSizeInBytes = 3133440,
     .ycbcr = ycbcrAt(0, 2088961, 2088960, 1920, 1920, 2)},
    {.name = "YCrCb420SpLumaMismatch",
     .format = HAL_PIXEL_FORMAT_YCRCB_420_SP,
     .vstride = 1088,
     .allocSizeInBytes = 2092800 + 1044480,
     .ycbcr = ycbcrAt(0, 2092801, 2092800, 1920, 1920, 2),
     .warnings = {"[checkPlaneSize] [YCrCb_420_SP:0] sizeInBytes:2092800 != 1920 x 1088"}},
    {.name = "Yv12Consistent",
     .format = HAL_PIXEL_FORMAT_YV12,
     .vstride = 480,
     .allocSizeInBytes = 460800,
     .ycbcr = ycbcrAt(0, 384000, 307200, 640, 320, 1)},
    {.name = "Yv12LastPlaneMismatch",
     .format = HAL_PIXEL_FORMAT_YV12,
     .vstride = 480,
     .allocSizeInBytes = 460900,
     .ycbcr = ycbcrAt(0, 384000, 307200, 640, 320, 1),
     .warnings = {"[checkPlaneSize] [YV12:2] sizeInBytes:76900 != 320 x 240"}},
    {.name = "Yv12EveryPlaneMismatch",
     .format = HAL_PIXEL_FORMAT_YV12,
     .vstride = 480,
     .allocSizeInBytes = 460800,
     .ycbcr = ycbcrAt(0, 384200, 307300, 640, 320, 1),
     .warnings = {"[checkPlaneSize] [YV12:0] sizeInBytes:307300 != 640 x 480",
                  "[checkPlaneSize] [YV12:1] sizeInBytes:76900 != 320 x 240",
                  "[checkPlaneSize] [YV12:2] sizeInBytes:76600 != 320 x 240"}},
};

// Uses the verbose fixture because these warnings appear only at the more detailed log level.
class PlaneSizeVerbose : public VerboseHelperTest,
                         public ::testing::WithParamInterface<PlaneSizeWarningCase> {};

// A size mismatch is a matter for the log and no error: the query must return NO_ERROR in the
// mismatching rows too.
TEST_P(PlaneSizeVerbose, WarnsOfEachPlaneThatIsNoWholeNumberOfRows) {
    const PlaneSizeWarningCase& c = GetParam();
    ScopedBuffer buffer(
        bufferAttributes(c.format, uniqueSize(), c.stride, c.vstride, c.allocSizeInBytes, c.ycbcr));
    GrallocStaticInfo info;
    ASSERT_EQ(helper.query(buffer.get(), &info, nullptr), android::NO_ERROR);

    std::vector<std::string> warnings;
    for (const std::string& text : log.texts(ANDROID_LOG_WARN)) {
        // The prefix is 17 characters long with its trailing space. The filter matters for
        // YCbCr422IConsistent, whose stride of 720 and size of 5760 also draw two warnings from
        // queryStaticInfo that do not belong here.
        if (text.compare(0, 17, "[checkPlaneSize] ") == 0)
            warnings.push_back(text);
    }
    EXPECT_EQ(warnings, c.warnings);
}

INSTANTIATE_TEST_SUITE_P(Formats, PlaneSizeVerbose, ::testing::ValuesIn(kPlaneSizeWarningCases),
                         CaseName());

// ---- formats without planes, and failed attribute queries ----

struct RejectedFormatCase {
    const char* name = "";
    friend void PrintTo(const RejectedFormatCase& c, std::ostream* os) { *os << c.name; }
    int32_t format = 0;
    // 0x23 has a status of its own: a request for it is resolved to a concrete format, so a
    // finished buffer should not report it. The remaining rows are simply unsupported.
    android::status_t status = 0;
    std::string message = {};  // without the trailer
};

// Having a printable name does not make a format supported, as RGBX_8888 shows. The messages also
// fix how odd values print: an unnamed format has empty parentheses, zero has no 0x prefix, and -1
// appears as its unsigned 32-bit value.
const RejectedFormatCase kRejectedFormatCases[] = {
    {.name = "FlexibleYuv",
     .format = 0x23,
     .status = kUnknownError,
     .message = "format from gralloc_extra_query should not be: 0x23(YCbCr_420_888)"},
    {.name = "Rgbx8888",
     .format = 0x2,
     .status = android::NAME_NOT_FOUND,
     .message = "Not support format: 0x2(RGBX_8888)"},
    {.name = "Rgb565",
     .format = 0x4,
     .status = android::NAME_NOT_FOUND,
     .message = "Not support format: 0x4(RGB_565)"},
    {.name = "YCbCr422Sp",
     .format = 0x10,
     .status = android::NAME_NOT_FOUND,
     .message = "Not support format: 0x10(YCbCr_422_SP)"},
    {.name = "Y16",
     .format = 0x20363159,
     .status = android::NAME_NOT_FOUND,
     .message = "Not support format: 0x20363159(Y16)"},
    {.name = "Unnamed",
     .format = 0x25,
     .status = android::NAME_NOT_FOUND,
     .message = "Not support format: 0x25()"},
    {.name = "Zero",
     .format = 0,
     .status = android::NAME_NOT_FOUND,
     .message = "Not support format: 0()"},
    {.name = "Negative",
     .format = -1,
     .status = android::NAME_NOT_FOUND,
     .message = "Not support format: 0xffffffff()"},
};

class RejectedFormatByHandle : public HelperTest,
                               public ::testing::WithParamInterface<RejectedFormatCase> {};

// A rejected format must have no side effects: one error line, both output structs untouched, and
// no cache entry left behind.
TEST_P(RejectedFormatByHandle, FailsWithItsMessageAndLeavesEverythingAsItWas) {
    const RejectedFormatCase& c = GetParam();
    const Size size = uniqueSize();
    // The strides and the size are plausible for a 64 x 64 buffer, which leaves the format as the
    // reason for the failure.
    ScopedBuffer buffer(bufferAttributes(c.format, size, 64, 64, 64 * 64 * 4));
    GrallocStaticInfo info = junkStaticInfo();
    // Holds a descriptor beforehand, so that clearing the list, replacing it or adding to it would
    // all be noticed.
    GrallocHandleInfo handleInfo = handleInfoHolding({7});

    EXPECT_EQ(helper.query(buffer.get(), &info, &handleInfo), c.status);

    expectOnlyError(log, errorLinePattern("queryStaticInfo", c.message));
    expectJunkStaticInfo(info);
    EXPECT_EQ(ionFdsOf(handleInfo), std::vector<int32_t>{7});
    // The descriptor is readable, but a failed layout ends the query before it is asked for.
    EXPECT_EQ(queriedAttributes(buffer.get()), layoutAttributes());
    // Entries are looked up by size, which works because this size belongs to this buffer alone.
    EXPECT_THAT(cachedEntriesOfSizes(log, {size}), IsEmpty());
}

INSTANTIATE_TEST_SUITE_P(Formats, RejectedFormatByHandle, ::testing::ValuesIn(kRejectedFormatCases),
                         CaseName());

// Makes the query of one attribute, given by its number, return the given status.
struct QueryFault {
    uint32_t attribute = 0;
    int status = 0;
};

struct AttributeFailureCase {
    const char* name = "";
    friend void PrintTo(const AttributeFailureCase& c, std::ostream* os) { *os << c.name; }
    std::vector<QueryFault> faults = {};
    int combined = 0;  // what the message shows
};

// The first seven rows fail each layout attribute in turn, so none can have its status ignored.
// The last two fail a pair with 1 and 2: the expected 3 is neither status by itself, which shows
// that the later one neither replaced the first nor was skipped.
const AttributeFailureCase kAttributeFailureCases[] = {
    {.name = "Format", .faults = {{15, -5}}, .combined = -5},
    {.name = "Usage", .faults = {{16, -5}}, .combined = -5},
    {.name = "Width", .faults = {{10, -5}}, .combined = -5},
    {.name = "Height", .faults = {{11, -5}}, .combined = -5},
    {.name = "Stride", .faults = {{12, -5}}, .combined = -5},
    {.name = "VerticalStride", .faults = {{13, -5}}, .combined = -5},
    {.name = "AllocSize", .faults = {{14, -5}}, .combined = -5},
    {.name = "FirstAndSecond", .faults = {{15, 1}, {16, 2}}, .combined = 3},
    {.name = "WidthAndAllocSize", .faults = {{10, 1}, {14, 2}}, .combined = 3},
};

class AttributeFailureByHandle : public HelperTest,
                                 public ::testing::WithParamInterface<AttributeFailureCase> {};

// A failing attribute does not cut the sequence short. All seven are still asked for, and one
// error line reports the combined status.
TEST_P(AttributeFailureByHandle, QueriesAllSevenAndReportsThemCombined) {
    const AttributeFailureCase& c = GetParam();
    const Size size = uniqueSize();
    // RGBA_8888 is a format the rules accept, so the injected fault is the only cause of failure.
    ScopedBuffer buffer(bufferAttributes(HAL_PIXEL_FORMAT_RGBA_8888, size, 64, 64, 64 * 64 * 4));
    for (const QueryFault& fault : c.faults)
        simgralloc::failQuery(fault.attribute, fault.status);
    GrallocStaticInfo info = junkStaticInfo();
    GrallocHandleInfo handleInfo = handleInfoHolding({7});

    // The caller gets kUnknownError whichever status was injected; the status itself appears only
    // in the log line.
    EXPECT_EQ(helper.query(buffer.get(), &info, &handleInfo), kUnknownError);

    // Compares with the full list even when the first query fails, and also proves that the
    // descriptor was not asked for after the failure.
    EXPECT_EQ(queriedAttributes(buffer.get()), layoutAttributes());
    expectOnlyError(
        log, errorLinePattern("queryStaticInfo",
                              "Given buffer_handle_t:" + pointerText(buffer.get()) +
                                  ", gralloc_extra_query returns " + std::to_string(c.combined)));
    expectJunkStaticInfo(info);
    EXPECT_EQ(ionFdsOf(handleInfo), std::vector<int32_t>{7});
    EXPECT_THAT(cachedEntriesOfSizes(log, {size}), IsEmpty());
}

INSTANTIATE_TEST_SUITE_P(Attributes, AttributeFailureByHandle,
                         ::testing::ValuesIn(kAttributeFailureCases), CaseName());

// A failing query that still writes a format the rules reject: the failure is what counts.
TEST_F(HelperTest, FailedAttributeQueryWinsOverTheFormatItWrote) {
    ScopedBuffer buffer(
        bufferAttributes(HAL_PIXEL_FORMAT_RGBA_8888, uniqueSize(), 64, 64, 64 * 64 * 4));
    // The query of attribute 15, the format, returns 1 and yet hands back 0x23 instead of the
    // buffer's RGBA_8888.
    simgralloc::failQueryWritingValue(15, 1, 0x23);
    GrallocStaticInfo info = junkStaticInfo();

    EXPECT_EQ(helper.query(buffer.get(), &info, nullptr), kUnknownError);

    // Both failures return kUnknownError, so only the log tells them apart. The trailing space
    // keeps a longer number such as 12 from matching.
    EXPECT_EQ(log.count("gralloc_extra_query returns 1 "), 1u);
    EXPECT_EQ(log.count("should not be"), 0u);
    expectJunkStaticInfo(info);
}

}  // namespace
}  // namespace mmutils::testing
