// The dump library's parts: layouts from the library and from layout documents, tight frames,
// Y4M, PNG and JPEG, against the host allocator's layouts and layouts it would never make.
#include <fcntl.h>
#include <png.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <libyuv/convert.h>
#include <libyuv/convert_argb.h>
#include <libyuv/convert_from_argb.h>
#include <libyuv/planar_functions.h>
#include <system/graphics.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <mmutils/IGrallocHelper.h>

#include <mmutils/dump/Dump.h>

#include "DumpTesting.h"
#include "Jpeg.h"
#include "Png.h"
#include "Sensor.h"
#include "TightFrame.h"
#include "Y4m.h"
#include "support/ScratchFolder.h"

namespace mmutils::dump {
namespace {

constexpr uint8_t kFill = 0xA5;

struct Size {
    int32_t width;
    int32_t height;
};

// Common sizes, and odd ones that round every chroma dimension and stride.
constexpr Size kSizes[] = {{640, 480}, {1280, 720}, {1920, 1080}, {33, 17}, {1001, 999}};

// The formats the library lays out that unpack reads pictures of: those with per-plane facts.
std::vector<int32_t> gPictureFormats() {
    return test::pictureFormats(false);
}

// Sizes of the formats only described: small ones, odd ones among them, since every plane is
// laid out by the same numbers whatever the size; 641x139 is a PNG of several strips of rows, the
// row above each odd.
constexpr Size kDescribedSizes[] = {{64, 48}, {33, 17}, {641, 139}};

// Whether a layout's picture is YUV (a PNG of it is converted), from its samples.
bool gIsYuv(const Layout& layout) {
    for (const Plane& plane : layout.planes) {
        for (const Component sample : plane.facts->samples) {
            if (sample == Component::kCb)
                return true;
        }
    }
    return false;
}

// Every layout the round trips run on: each picture format at each size from the host's
// allocator, and the device's; each format only described, tight and with gaps between planes.
std::vector<Layout> gLayouts() {
    std::vector<Layout> layouts;
    for (const int32_t format : gPictureFormats()) {
        for (const Size size : kSizes)
            layouts.push_back(test::hostLayout(format, size.width, size.height));
    }
    layouts.push_back(test::deviceLayout());
    for (const int32_t format : test::pictureFormats(true)) {
        for (const Size size : kDescribedSizes) {
            layouts.push_back(test::describedLayout(format, size.width, size.height));
            layouts.push_back(test::gappedLayout(format, size.width, size.height));
        }
    }
    return layouts;
}

// Whether every bit of a buffer's picture comes back through a planar form or a PNG: not where a
// sample's low bits are padding (P010's), nor where a group holds samples past the picture's
// width (YUYV's luma, RAW10's and RAW12's), which the planar and sensor forms have no room for.
bool gLossless(const Layout& layout) {
    for (const Plane& plane : layout.planes) {
        const PlaneFacts& facts = *plane.facts;
        const bool repeated = sampleCount(facts) > 1 && facts.samples[0] == facts.samples[2];
        if (facts.shiftBits != 0 ||
            ((repeated || facts.packedLowBits != 0) &&
             static_cast<uint32_t>(layout.width) % facts.horizontalDivisor != 0))
            return false;
    }
    return true;
}

// Which bytes of a buffer are picture, worked out row by row from the layout.
// Where the picture lies in a buffer: each plane's picture bytes of each row, as (start, size),
// in the buffer's order.
std::vector<std::pair<uint64_t, uint64_t>> gPictureRuns(const Layout& layout) {
    std::vector<std::pair<uint64_t, uint64_t>> runs;
    for (const Plane& plane : layout.planes) {
        for (uint64_t row = 0; row < plane.pictureRows; ++row)
            runs.emplace_back(plane.offsetInBytes + row * plane.rowStrideInBytes,
                              plane.pictureBytesPerRow);
    }
    std::sort(runs.begin(), runs.end());
    return runs;
}

// ---- layouts ----

TEST(LayoutTest, EveryFormatWithPlaneFactsHasAPicture) {
    for (const int32_t format : gPictureFormats())
        EXPECT_TRUE(test::hostLayout(format, 64, 48).hasPicture()) << test::formatName(format);
    // What the host allocator answers for a flexible request is what the layout takes.
    const Layout flexible = test::hostLayout(HAL_PIXEL_FORMAT_YCBCR_420_888, 64, 48);
    EXPECT_EQ(flexible.format, HAL_PIXEL_FORMAT_YCRCB_420_SP);
    EXPECT_EQ(flexible.formatName, "YCrCb_420_SP");
}

TEST(LayoutTest, TheToolsOwnJsonReadsBackAsTheLibrarysAnswer) {
    for (const int32_t format : gPictureFormats()) {
        for (const Size size : kSizes) {
            const Answer answer = askLibrary(*IGrallocHelper::singleton(),
                                             test::request(format, size.width, size.height));
            ASSERT_EQ(answer.status, android::NO_ERROR);
            Layout fromJson;
            const Error error =
                layoutFromJson(answersJson({&answer, 1}), *IGrallocHelper::singleton(), &fromJson);
            ASSERT_TRUE(error.ok()) << error.text();
            const Layout fromInfo = test::hostLayout(format, size.width, size.height);
            const std::string what = test::layoutText(fromInfo);
            EXPECT_EQ(fromJson.format, fromInfo.format) << what;
            EXPECT_EQ(fromJson.formatName, fromInfo.formatName) << what;
            EXPECT_EQ(fromJson.bufferSizeInBytes, fromInfo.bufferSizeInBytes) << what;
            EXPECT_EQ(fromJson.tightFrameSizeInBytes, fromInfo.tightFrameSizeInBytes) << what;
            ASSERT_EQ(fromJson.planes.size(), fromInfo.planes.size()) << what;
            for (size_t i = 0; i < fromInfo.planes.size(); ++i) {
                EXPECT_EQ(fromJson.planes[i].offsetInBytes, fromInfo.planes[i].offsetInBytes);
                EXPECT_EQ(fromJson.planes[i].rowStrideInBytes, fromInfo.planes[i].rowStrideInBytes);
                EXPECT_EQ(fromJson.planes[i].pictureRows, fromInfo.planes[i].pictureRows);
            }
        }
    }
}

TEST(LayoutTest, AHandWrittenDeviceLayoutKeepsItsStrideAndItsPaddingRows) {
    const Layout device = test::deviceLayout();
    ASSERT_EQ(device.planes.size(), 2u);
    EXPECT_EQ(device.planes[0].rowStrideInBytes, 2048u);
    EXPECT_EQ(device.planes[0].pictureRows, 1080u);
    EXPECT_EQ(device.planes[1].offsetInBytes, 2048u * 1104);
    EXPECT_EQ(device.planes[1].pictureRows, 540u);
    EXPECT_EQ(device.planes[1].pictureBytesPerRow, 1920u);
    EXPECT_EQ(device.bufferSizeInBytes, 2048u * (1104 + 544));
    EXPECT_EQ(device.tightFrameSizeInBytes, 1920u * 1080 * 3 / 2);
    // The host's own layout of the request differs, so a dump of one cannot be read as the other.
    EXPECT_NE(test::hostLayout(HAL_PIXEL_FORMAT_YCRCB_420_SP, 1920, 1080).bufferSizeInBytes,
              device.bufferSizeInBytes);
}

struct JsonFault {
    std::string from;  // text of kDeviceNv21 to replace
    std::string to;
    std::string error;  // what the message begins with
};

TEST(LayoutTest, AJsonLayoutThatDoesNotHoldItsPictureIsRefusedWithTheFieldNamed) {
    const std::string plane1 = R"("offsetInBytes": 2260992, "sizeInBytes": 1114112)";
    const JsonFault faults[] = {
        {R"("rowStrideInBytes": 2048},)", R"("rowStrideInBytes": 1916},)",
         "requests[0].planes[0].rowStrideInBytes: 1916 is less than the picture's 1920"},
        {R"("sizeInBytes": 2260992)", R"("sizeInBytes": 2211000)",
         "requests[0].planes[0].sizeInBytes: 2211000 bytes do not hold the picture's 1080 rows"},
        {plane1, R"("offsetInBytes": 2260000, "sizeInBytes": 1114112)",
         "requests[0].planes[1].offsetInBytes: 2260000, but the planes before it end at 2260992"},
        {plane1, R"("offsetInBytes": 2260992, "sizeInBytes": 1000000)",
         "requests[0].planes[1].sizeInBytes: 1000000 bytes do not hold"},
        {plane1, R"("offsetInBytes": 2260992, "sizeInBytes": 18446744073709551615)",
         "requests[0].planes[1].sizeInBytes: 18446744073709551615 makes the buffer larger"},
        {R"("format": 17, "formatName": "YCrCb_420_SP")", R"("format": 30583)",
         "requests[0].format: 0x7777 is not a format the tool knows"},
        {R"("format": 17, "formatName": "YCrCb_420_SP")", R"("format": "YV12")",
         "requests[0].planes: YV12 (0x32315659)"},
        {R"("format": 17)", R"("format": "NV99")",
         "requests[0].format: 'NV99' is not a format name the tool knows"},
        {R"("format": 17)", R"("format": true)",
         "requests[0].format: not a format: a code (a whole number of 32 bits) or a name"},
        {R"("format": 17)", R"("format": 842094169)",
         "requests[0].formatName: 'YCrCb_420_SP', but requests[0].format is YV12 (0x32315659)"},
        {R"("width": 1920)", R"("width": -1920)", "requests[0].width: -1920 is not a picture"},
        {R"("height": 1080)", R"("height": "1080")", "requests[0].height: not a whole number"},
        {R"("rowStrideInBytes": 2048},)", R"("rowStrideInBytes": -2048},)",
         "requests[0].planes[0].rowStrideInBytes: not a number of bytes"},
        // A field the tool does not read is refused, not left unread: a stale one, a misspelt one.
        {R"("rowStrideInBytes": 2048},)", R"("rowStrideInBytes": 2048, "rowStride": 2048},)",
         "requests[0].planes[0]: 'rowStride' is not a field of a plane, which has "
         "offsetInBytes, sizeInBytes, rowStrideInBytes, rows, rowsDivide, components, "
         "pictureRows and pictureBytesPerRow"},
        {R"("width": 1920)", R"("width": 1920, "stride": 2048)",
         "requests[0]: 'stride' is not a field of an answer"},
        {R"("number": 0})", R"("number": 0, "meaning": "answered"})",
         "requests[0].status: 'meaning' is not a field of an answered request's status"},
        {R"({"requests": [)", R"({"version": 1, "requests": [)",
         "'version' is not a field of the document, which has requests"},
        // What the tool writes beside the layout, where it is given, agrees with it.
        {R"("rowStrideInBytes": 2048},)", R"("rowStrideInBytes": 2048, "rows": 1088},)",
         "requests[0].planes[0].rows: 1088, but requests[0].planes[0].sizeInBytes 2260992 at "
         "rowStrideInBytes 2048 is 1104 rows"},
        {R"("rowStrideInBytes": 2048},)", R"("rowStrideInBytes": 2048, "rowsDivide": false},)",
         "requests[0].planes[0].rowsDivide: false, but"},
        {R"("rowStrideInBytes": 2048},)", R"("rowStrideInBytes": 2048, "components": "CrCb"},)",
         "requests[0].planes[0].components: 'CrCb', but plane 0 of YCrCb_420_SP (0x11) "
         "1920x1080 has 'Y'"},
        {R"("rowStrideInBytes": 2048}])", R"("rowStrideInBytes": 2048, "pictureRows": 544}])",
         "requests[0].planes[1].pictureRows: 544, but plane 1 of YCrCb_420_SP (0x11) 1920x1080 "
         "has 540"},
        {R"("status": {)", R"("planeFacts": {"known": false}, "status": {)",
         "requests[0].planeFacts.known: false, but the tool has plane facts of YCrCb_420_SP"},
        {R"("status": {)", R"("planeFacts": {"note": "NV21"}, "status": {)",
         "requests[0].planeFacts.note: 'NV21', but the note of YCrCb_420_SP (0x11) is"},
        {R"("number": 0})", R"("number": -12})",
         "requests[0].status.number: -12, but requests[0].status.name is NO_ERROR (0)"},
        {R"("status": {)", R"("request": {"usage": 3, "usageName": "0|HW_TEXTURE"}, "status": {)",
         "requests[0].request.usageName: '0|HW_TEXTURE', but requests[0].request.usage 3 is "
         "'0|SW_READ_OFTEN'"},
        {R"("status": {)", R"("request": {"format": 17, "formatName": "YV12"}, "status": {)",
         "requests[0].request.formatName: 'YV12', but requests[0].request.format is "
         "YCrCb_420_SP (0x11)"},
        // Gaps are the offsets' to say; planes may not overlap, nor the buffer end within one.
        {plane1, R"("offsetInBytes": 2260000, "sizeInBytes": 1114112)",
         "requests[0].planes[1].offsetInBytes: 2260000, but the planes before it end at 2260992"},
        {R"("width": 1920)", R"("width": 1920, "bufferSizeInBytes": 3375103)",
         "requests[0].bufferSizeInBytes: 3375103, but the last plane ends at 3375104"},
        {R"("width": 1920)", R"("width": 1920, "bufferSizeInBytes": 1073741825)",
         "requests[0].bufferSizeInBytes: 1073741825 is larger than the tool's limit"},
        {plane1, R"("offsetInBytes": 1073741825, "sizeInBytes": 1114112)",
         "requests[0].planes[1].offsetInBytes: 1073741825 is past the tool's limit"},
        {R"("name": "NO_ERROR")", R"("name": "NO_MEMORY")",
         "requests[0].status.name: NO_MEMORY: the request failed"},
        {R"({"requests": [)", R"({"answers": [)", "'answers' is not a field of the document"},
        {R"({"requests": [)", R"({"requests": {}, "r": [)", "'r' is not a field"},
        {R"({"requests": [{)", R"({"requests": 1, "x": [{)", "'x' is not a field"},
        {R"(}]}]})", R"(}]}, {}]})", "requests: 2 answers"},
        {R"(}]}]})", R"(}]}]} {})", "not JSON: "},
        {R"("planes": [)",
         R"("planes": [[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]],)",
         "not the tool's answer: arrays and objects nested more than 32 deep"},
    };
    for (const JsonFault& fault : faults) {
        std::string text = kDeviceNv21;
        const size_t at = text.find(fault.from);
        ASSERT_NE(at, std::string::npos) << fault.from;
        text.replace(at, fault.from.size(), fault.to);
        Layout layout;
        layout.format = 1234;
        const Error error = layoutFromJson(text, *IGrallocHelper::singleton(), &layout);
        EXPECT_EQ(error.kind, ErrorKind::kBadLayout) << fault.to;
        EXPECT_EQ(error.text().substr(0, fault.error.size()), fault.error) << fault.to;
        EXPECT_EQ(error.text().find('\n'), std::string::npos) << error.text();
        EXPECT_EQ(layout.format, 1234) << "a refused layout leaves the record as it was";
    }
}

TEST(LayoutTest, AFormatWithoutPictureFactsIsALayoutButNotAPicture) {
    for (const int32_t format :
         {int32_t{HAL_PIXEL_FORMAT_RAW_OPAQUE}, 0x111, int32_t{HAL_PIXEL_FORMAT_BLOB}}) {
        const Layout layout = test::hostLayout(format, 64, 48);
        EXPECT_FALSE(layout.hasPicture()) << test::layoutText(layout);
        EXPECT_EQ(layout.tightFrameSizeInBytes, 0u) << test::layoutText(layout);
        EXPECT_GT(layout.bufferSizeInBytes, 0u) << test::layoutText(layout);
    }
}

// ---- tight frames ----

TEST(TightFrameTest, PackThenUnpackGivesTheFrameBackBitForBitWithEveryPaddingByteFilled) {
    for (const Layout& layout : gLayouts()) {
        const std::string what = test::layoutText(layout);
        ASSERT_TRUE(layout.hasPicture()) << what;
        const std::vector<uint8_t> tight =
            test::pattern(layout.tightFrameSizeInBytes, layout.width);
        std::vector<uint8_t> buffer(layout.bufferSizeInBytes);
        copyToBuffer(layout, tight.data(), kFill, buffer.data());
        std::vector<uint8_t> back(tight.size());
        copyToTight(layout, buffer.data(), back.data());
        EXPECT_TRUE(back == tight) << what;

        // The picture's bytes are the tight frame's, each in one place; every other byte of the
        // buffer is the fill. Compared a run at a time: a byte-by-byte loop was most of this
        // test's time in the unoptimized sanitizer builds.
        std::vector<uint8_t> expected(buffer.size(), kFill);
        uint64_t pictureBytes = 0;
        uint64_t end = 0;
        bool overlapping = false;
        for (const auto& [start, size] : gPictureRuns(layout)) {
            overlapping = overlapping || start < end;
            std::copy_n(buffer.begin() + static_cast<ptrdiff_t>(start), size,
                        expected.begin() + static_cast<ptrdiff_t>(start));
            pictureBytes += size;
            end = start + size;
        }
        EXPECT_FALSE(overlapping) << what;
        EXPECT_EQ(pictureBytes, layout.tightFrameSizeInBytes) << what;
        EXPECT_TRUE(expected == buffer) << what << ": a padding byte is not the fill";
    }
}

// ---- Y4M ----

std::vector<uint8_t> gY4mFrame(Y4mWriter* pWriter, const uint8_t* buffer) {
    std::vector<uint8_t> bytes;
    for (const ByteRun& run : pWriter->frame(buffer))
        bytes.insert(bytes.end(), run.data, run.data + run.size);
    return bytes;
}

TEST(Y4mTest, PlanesComeOutAsYThenCbThenCr) {
    // 4x2 pixels: chroma 2x1. Cr and Cb values tell each plane from the others.
    struct Case {
        int32_t format;
        std::vector<uint8_t> tight;
        std::string header;
    };
    const std::vector<uint8_t> y4m = {'F', 'R', 'A', 'M', 'E', '\n', 1,    2,    3,
                                      4,   5,   6,   7,   8,   0xB0, 0xB1, 0xC0, 0xC1};
    const Case cases[] = {
        {HAL_PIXEL_FORMAT_YCRCB_420_SP,
         {1, 2, 3, 4, 5, 6, 7, 8, 0xC0, 0xB0, 0xC1, 0xB1},
         "YUV4MPEG2 W4 H2 F30:1 Ip A1:1 C420jpeg XCOLORRANGE=LIMITED\n"},
        {HAL_PIXEL_FORMAT_YV12,
         {1, 2, 3, 4, 5, 6, 7, 8, 0xC0, 0xC1, 0xB0, 0xB1},
         "YUV4MPEG2 W4 H2 F30:1 Ip A1:1 C420jpeg XCOLORRANGE=LIMITED\n"},
    };
    for (const Case& c : cases) {
        const Layout layout = test::hostLayout(c.format, 4, 2);
        std::vector<uint8_t> buffer(layout.bufferSizeInBytes);
        copyToBuffer(layout, c.tight.data(), kFill, buffer.data());
        Y4mWriter writer(layout, ColourRange::kLimited);
        EXPECT_EQ(writer.header(), c.header) << test::layoutText(layout);
        EXPECT_EQ(gY4mFrame(&writer, buffer.data()), y4m) << test::layoutText(layout);
    }
    // 4:2:2 from Y Cb Y Cr pairs; monochrome as it is.
    const Layout pairs = test::hostLayout(HAL_PIXEL_FORMAT_YCBCR_422_I, 2, 2);
    const std::vector<uint8_t> yuyv = {1, 0xB0, 2, 0xC0, 3, 0xB1, 4, 0xC1};
    std::vector<uint8_t> buffer(pairs.bufferSizeInBytes);
    copyToBuffer(pairs, yuyv.data(), kFill, buffer.data());
    Y4mWriter writer(pairs, ColourRange::kLimited);
    EXPECT_EQ(writer.header(), "YUV4MPEG2 W2 H2 F30:1 Ip A1:1 C422 XCOLORRANGE=LIMITED\n");
    EXPECT_EQ(
        gY4mFrame(&writer, buffer.data()),
        std::vector<uint8_t>({'F', 'R', 'A', 'M', 'E', '\n', 1, 2, 3, 4, 0xB0, 0xB1, 0xC0, 0xC1}));
    EXPECT_EQ(
        Y4mWriter(test::hostLayout(HAL_PIXEL_FORMAT_Y8, 2, 2), ColourRange::kLimited).header(),
        "YUV4MPEG2 W2 H2 F30:1 Ip A1:1 Cmono XCOLORRANGE=LIMITED\n");
    EXPECT_FALSE(hasY4m(test::hostLayout(HAL_PIXEL_FORMAT_RGBA_8888, 2, 2)));
    EXPECT_FALSE(hasY4m(test::hostLayout(HAL_PIXEL_FORMAT_RAW16, 2, 2)));
    EXPECT_FALSE(hasY4m(test::describedLayout(HAL_PIXEL_FORMAT_RAW10, 4, 2)));

    // Samples of more than 8 bits in 16-bit words, their bits the lowest: P010's 10 high bits
    // shifted down, Cb then Cr apart; Y16 as it is. The range the header says is the rendering's.
    const Layout p010 = test::describedLayout(HAL_PIXEL_FORMAT_YCBCR_P010, 2, 2);
    const std::vector<uint8_t> p010Tight = {0x40, 0x00, 0x80, 0x00, 0xC0, 0xFF,
                                            0x00, 0x01, 0x40, 0x1F, 0xC0, 0xE0};
    std::vector<uint8_t> p010Buffer(p010.bufferSizeInBytes);
    copyToBuffer(p010, p010Tight.data(), kFill, p010Buffer.data());
    Y4mWriter tenBits(p010, ColourRange::kFull);
    EXPECT_EQ(tenBits.header(), "YUV4MPEG2 W2 H2 F30:1 Ip A1:1 C420p10 XCOLORRANGE=FULL\n");
    EXPECT_EQ(gY4mFrame(&tenBits, p010Buffer.data()),
              std::vector<uint8_t>({'F', 'R', 'A', 'M', 'E', '\n', 0x01, 0x00, 0x02, 0x00, 0xFF,
                                    0x03, 0x04, 0x00, 0x7D, 0x00, 0x83, 0x03}));
    EXPECT_EQ(Y4mWriter(test::describedLayout(HAL_PIXEL_FORMAT_Y16, 2, 2), ColourRange::kLimited)
                  .header(),
              "YUV4MPEG2 W2 H2 F30:1 Ip A1:1 Cmono16 XCOLORRANGE=LIMITED\n");
}

// The writers and readers follow a plane's facts, not its format: the same bytes described as Cb
// first come out with the Y4M's Cb and Cr planes swapped, and read back as they were.
TEST(Y4mTest, TheChromaOrderIsThePlanesFacts) {
    const Layout crFirst = test::hostLayout(HAL_PIXEL_FORMAT_YCRCB_420_SP, 4, 2);
    static constexpr PlaneFacts kCbFirst = {
        .samples = {Component::kCb, Component::kCr}, .horizontalDivisor = 2, .verticalDivisor = 2};
    Layout cbFirst = crFirst;
    cbFirst.planes[1].facts = &kCbFirst;
    const std::vector<uint8_t> tight = {1, 2, 3, 4, 5, 6, 7, 8, 0xC0, 0xB0, 0xC1, 0xB1};
    std::vector<uint8_t> buffer(crFirst.bufferSizeInBytes);
    copyToBuffer(crFirst, tight.data(), kFill, buffer.data());
    const std::vector<uint8_t> y = {'F', 'R', 'A', 'M', 'E', '\n', 1, 2, 3, 4, 5, 6, 7, 8};
    std::vector<uint8_t> crFirstFrame = y;
    crFirstFrame.insert(crFirstFrame.end(), {0xB0, 0xB1, 0xC0, 0xC1});
    std::vector<uint8_t> cbFirstFrame = y;
    cbFirstFrame.insert(cbFirstFrame.end(), {0xC0, 0xC1, 0xB0, 0xB1});
    Y4mWriter crFirstWriter(crFirst, ColourRange::kLimited);
    Y4mWriter cbFirstWriter(cbFirst, ColourRange::kLimited);
    EXPECT_EQ(gY4mFrame(&crFirstWriter, buffer.data()), crFirstFrame);
    EXPECT_EQ(gY4mFrame(&cbFirstWriter, buffer.data()), cbFirstFrame);

    const std::string path = mmutils::test::scratchPath("cb-first.y4m");
    std::string stream = cbFirstWriter.header();
    stream.append(cbFirstFrame.begin(), cbFirstFrame.end());
    test::writeFile(path, stream.data(), stream.size());
    const std::unique_ptr<FILE, int (*)(FILE*)> file(fopen(path.c_str(), "rb"), fclose);
    Y4mReader reader;
    Error error = reader.open(file.get(), cbFirst);
    ASSERT_TRUE(error.ok()) << error.text();
    std::vector<uint8_t> back(buffer.size());
    ASSERT_EQ(reader.next(kFill, back.data(), &error), NextFrame::kFrame) << error.text();
    EXPECT_EQ(back, buffer);
}

TEST(Y4mTest, AStreamWrittenThenReadGivesTheBuffersBack) {
    for (const Layout& layout : gLayouts()) {
        if (!hasY4m(layout))
            continue;
        const std::string what = test::layoutText(layout);
        const std::string path = mmutils::test::scratchPath("round.y4m");
        Y4mWriter writer(layout, ColourRange::kLimited);
        std::vector<std::vector<uint8_t>> buffers;
        std::string stream = writer.header();
        for (uint32_t frame = 0; frame < 2; ++frame) {
            const std::vector<uint8_t> tight = test::pattern(layout.tightFrameSizeInBytes, frame);
            buffers.emplace_back(layout.bufferSizeInBytes);
            copyToBuffer(layout, tight.data(), kFill, buffers.back().data());
            const std::vector<uint8_t> bytes = gY4mFrame(&writer, buffers.back().data());
            stream.append(bytes.begin(), bytes.end());
        }
        test::writeFile(path, stream.data(), stream.size());

        const std::unique_ptr<FILE, int (*)(FILE*)> file(fopen(path.c_str(), "rb"), fclose);
        Y4mReader reader;
        Error error = reader.open(file.get(), layout);
        ASSERT_TRUE(error.ok()) << what << ": " << error.text();
        std::vector<uint8_t> back(layout.bufferSizeInBytes);
        // YCbCr_422_I of an odd width holds a luma sample past the picture's right edge, which
        // 4:2:2 planes have no room for, and P010's low bits are not the picture's: the Y4M is
        // the same, the buffer not byte for byte.
        const bool lossless = gLossless(layout);
        for (const std::vector<uint8_t>& buffer : buffers) {
            ASSERT_EQ(reader.next(kFill, back.data(), &error), NextFrame::kFrame)
                << what << ": " << error.text();
            if (lossless) {
                EXPECT_TRUE(back == buffer) << what;
            }
            EXPECT_EQ(gY4mFrame(&writer, back.data()), gY4mFrame(&writer, buffer.data())) << what;
        }
        EXPECT_EQ(reader.next(kFill, back.data(), &error), NextFrame::kEnd) << what;
    }
}

TEST(Y4mTest, AStreamOfOtherPicturesIsRefusedWithWhatDiffers) {
    const Layout layout = test::hostLayout(HAL_PIXEL_FORMAT_YCRCB_420_SP, 64, 48);
    const std::string frame = "FRAME\n" + std::string(64 * 48 * 3 / 2, '\x10');
    struct Case {
        std::string stream;
        std::string error;
    };
    const Case cases[] = {
        {"YUV4MPEG2 W64 H48 C420mpeg2\n" + frame, ""},
        {"YUV4MPEG2 W64 H48\n" + frame + frame, ""},
        {"YUV4MPEG2 W640 H48 C420jpeg\n" + frame, "its pictures are 640x48, the layout's 64x48"},
        {"YUV4MPEG2 W64 H48 C444\n" + frame, "its colour space is 'C444', the layout's"},
        {"YUV4MPEG W64 H48\n" + frame, "not a YUV4MPEG2 stream"},
        {"YUV4MPEG2 W64 H48\n" + frame.substr(0, frame.size() - 1), "frame 0 ends after 4607"},
        {"YUV4MPEG2 W64 H48\n" + frame + "FRAMES\n", "frame 1 does not begin with FRAME"},
        {"YUV4MPEG2 W64 H48\n", "no frame"},
    };
    const std::string path = mmutils::test::scratchPath("other.y4m");
    for (const Case& c : cases) {
        test::writeFile(path, c.stream.data(), c.stream.size());
        const std::unique_ptr<FILE, int (*)(FILE*)> file(fopen(path.c_str(), "rb"), fclose);
        Y4mReader reader;
        std::vector<uint8_t> buffer(layout.bufferSizeInBytes);
        Error error = reader.open(file.get(), layout);
        bool ok = error.ok();
        for (NextFrame next = NextFrame::kFrame; ok && next == NextFrame::kFrame;) {
            next = reader.next(0, buffer.data(), &error);
            ok = next != NextFrame::kError;
        }
        if (c.error.empty()) {
            EXPECT_TRUE(ok) << c.stream.substr(0, 30) << ": " << error.text();
        } else {
            EXPECT_FALSE(ok) << c.stream.substr(0, 30);
            EXPECT_EQ(error.kind, ErrorKind::kBadInput) << c.stream.substr(0, 30);
            EXPECT_EQ(error.message.substr(0, c.error.size()), c.error);
        }
    }
}

// ---- PNG ----

struct DecodedPng {
    png_uint_32 width = 0;
    png_uint_32 height = 0;
    png_uint_32 format = 0;
    std::vector<uint8_t> samples;
};

// Decoded by libpng's own reader, as a viewer would, in the file's own format.
DecodedPng gDecodePng(const std::string& path) {
    DecodedPng decoded;
    png_image image = {};
    image.version = PNG_IMAGE_VERSION;
    EXPECT_TRUE(png_image_begin_read_from_file(&image, path.c_str())) << image.message;
    decoded.width = image.width;
    decoded.height = image.height;
    decoded.format = image.format;
    decoded.samples.resize(PNG_IMAGE_SIZE(image));
    EXPECT_TRUE(png_image_finish_read(&image, nullptr, decoded.samples.data(), 0, nullptr))
        << image.message;
    return decoded;
}

bool gWritePngFile(const Layout& layout, const uint8_t* buffer, const std::string& path) {
    OutputFile file;
    return file.open(path, "the PNG").ok() && writePng(layout, {}, buffer, file.stream()).ok() &&
           file.commit().ok();
}

// libyuv's ARGB (B G R A) of a tight frame of a YUV format, each format by the conversion libyuv
// has for it, by its planes' own offsets.
void gLibyuvArgb(const Layout& layout, const std::vector<uint8_t>& tight,
                 const libyuv::YuvConstants* constants, std::vector<uint8_t>* pArgb) {
    const int width = layout.width;
    const int height = layout.height;
    const int chromaWidth = (width + 1) / 2;
    const int chromaHeight = (height + 1) / 2;
    pArgb->resize(static_cast<size_t>(width) * height * 4);
    uint8_t* argb = pArgb->data();
    const uint8_t* y = tight.data();
    const uint8_t* second = y + static_cast<size_t>(width) * height;
    const uint8_t* quarter = second + static_cast<size_t>(chromaWidth) * chromaHeight;
    std::vector<uint8_t> planes(static_cast<size_t>(chromaWidth) * height * 2);
    uint8_t* u = planes.data();
    uint8_t* v = u + planes.size() / 2;
    switch (layout.format) {
        case HAL_PIXEL_FORMAT_YCRCB_420_SP:
            libyuv::NV21ToARGBMatrix(y, width, second, chromaWidth * 2, argb, width * 4, constants,
                                     width, height);
            break;
        case 0x3231564E:  // NV12
            libyuv::NV12ToARGBMatrix(y, width, second, chromaWidth * 2, argb, width * 4, constants,
                                     width, height);
            break;
        case HAL_PIXEL_FORMAT_YV12:
            libyuv::I420ToARGBMatrix(y, width, quarter, chromaWidth, second, chromaWidth, argb,
                                     width * 4, constants, width, height);
            break;
        case 0x32315559:  // I420
            libyuv::I420ToARGBMatrix(y, width, second, chromaWidth, quarter, chromaWidth, argb,
                                     width * 4, constants, width, height);
            break;
        case HAL_PIXEL_FORMAT_YCBCR_422_I: {
            std::vector<uint8_t> luma(static_cast<size_t>(width) * height);
            libyuv::YUY2ToI422(y, chromaWidth * 4, luma.data(), width, u, chromaWidth, v,
                               chromaWidth, width, height);
            libyuv::I422ToARGBMatrix(luma.data(), width, u, chromaWidth, v, chromaWidth, argb,
                                     width * 4, constants, width, height);
            break;
        }
        case HAL_PIXEL_FORMAT_YCBCR_422_SP:
            libyuv::SplitUVPlane(second, chromaWidth * 2, u, chromaWidth, v, chromaWidth,
                                 chromaWidth, height);
            libyuv::I422ToARGBMatrix(y, width, u, chromaWidth, v, chromaWidth, argb, width * 4,
                                     constants, width, height);
            break;
        case HAL_PIXEL_FORMAT_YCBCR_P010: {
            // 16-bit little-endian words, the 10 bits the highest: as libyuv's I010, the bits the
            // lowest, with the chroma apart.
            const auto word = [&](size_t i) {
                return static_cast<uint16_t>((tight[2 * i] | tight[2 * i + 1] << 8) >> 6);
            };
            const size_t pixels = static_cast<size_t>(width) * height;
            const size_t chroma = static_cast<size_t>(chromaWidth) * chromaHeight;
            std::vector<uint16_t> words(pixels + 2 * chroma);
            for (size_t i = 0; i < pixels; ++i)
                words[i] = word(i);
            for (size_t i = 0; i < chroma; ++i) {
                words[pixels + i] = word(pixels + 2 * i);
                words[pixels + chroma + i] = word(pixels + 2 * i + 1);
            }
            libyuv::I010ToARGBMatrix(words.data(), width, words.data() + pixels, chromaWidth,
                                     words.data() + pixels + chroma, chromaWidth, argb, width * 4,
                                     constants, width, height);
            break;
        }
        default:
            ADD_FAILURE() << test::layoutText(layout) << ": no libyuv conversion in the test";
    }
}

// Every YUV picture, by the conversion libyuv has for its format: BT.601 at limited range, and
// for the small pictures every matrix and range.
TEST(PngTest, YuvBecomesWhatLibyuvMakesOfTheTightFrame) {
    const struct {
        Rendering rendering;
        const libyuv::YuvConstants* constants;
    } renderings[] = {
        {{}, &libyuv::kYuvI601Constants},
        {{.range = ColourRange::kFull}, &libyuv::kYuvJPEGConstants},
        {{.matrix = ColourMatrix::kBt709}, &libyuv::kYuvH709Constants},
        {{.range = ColourRange::kFull, .matrix = ColourMatrix::kBt709}, &libyuv::kYuvF709Constants},
    };
    for (const Layout& layout : gLayouts()) {
        if (!gIsYuv(layout))
            continue;
        // Every rendering of the described sizes, of several strips among them.
        const bool small = layout.width * layout.height <= 641 * 139;
        const std::vector<uint8_t> tight = test::tightPattern(layout, 7);
        std::vector<uint8_t> buffer(layout.bufferSizeInBytes);
        copyToBuffer(layout, tight.data(), kFill, buffer.data());
        for (const auto& rendering : renderings) {
            const std::string what =
                test::layoutText(layout) + " " +
                (rendering.rendering.range == ColourRange::kFull ? "full" : "limited") +
                (rendering.rendering.matrix == ColourMatrix::kBt709 ? " BT.709" : " BT.601");
            if (!small && &rendering != &renderings[0])
                break;
            const std::string path = mmutils::test::scratchPath("yuv.png");
            OutputFile file;
            ASSERT_TRUE(file.open(path, "the PNG").ok() &&
                        writePng(layout, rendering.rendering, buffer.data(), file.stream()).ok() &&
                        file.commit().ok())
                << what;
            std::vector<uint8_t> argb;
            gLibyuvArgb(layout, tight, rendering.constants, &argb);
            const DecodedPng png = gDecodePng(path);
            ASSERT_EQ(png.format, PNG_FORMAT_RGB) << what;
            ASSERT_EQ(png.width, static_cast<png_uint_32>(layout.width)) << what;
            ASSERT_EQ(png.height, static_cast<png_uint_32>(layout.height)) << what;
            size_t differing = 0;
            for (size_t pixel = 0; pixel < argb.size() / 4; ++pixel) {
                for (size_t c = 0; c < 3; ++c)
                    differing += png.samples[pixel * 3 + c] != argb[pixel * 4 + 2 - c];
            }
            EXPECT_EQ(differing, 0u) << what;
        }
    }
}

TEST(PngTest, YuvIsReadWithTheBt601MatrixAtLimitedRange) {
    // Y Cb Cr of black, white and BT.601's limited-range red, as 2x2 NV21 pictures.
    struct Case {
        uint8_t y, cb, cr;
        uint8_t r, g, b;
    };
    const Case cases[] = {
        {16, 128, 128, 0, 0, 0},
        {235, 128, 128, 255, 255, 255},
        // Full range would give R 238, BT.709 G 24.
        {81, 90, 240, 255, 0, 0},
    };
    const Layout layout = test::hostLayout(HAL_PIXEL_FORMAT_YCRCB_420_SP, 2, 2);
    for (const Case& c : cases) {
        const std::vector<uint8_t> tight = {c.y, c.y, c.y, c.y, c.cr, c.cb};
        std::vector<uint8_t> buffer(layout.bufferSizeInBytes);
        copyToBuffer(layout, tight.data(), 0, buffer.data());
        const std::string path = mmutils::test::scratchPath("colour.png");
        ASSERT_TRUE(gWritePngFile(layout, buffer.data(), path));
        const DecodedPng png = gDecodePng(path);
        ASSERT_EQ(png.samples.size(), 12u);
        EXPECT_NEAR(png.samples[0], c.r, 2) << int{c.y} << " " << int{c.cb} << " " << int{c.cr};
        EXPECT_NEAR(png.samples[1], c.g, 2) << int{c.y} << " " << int{c.cb} << " " << int{c.cr};
        EXPECT_NEAR(png.samples[2], c.b, 2) << int{c.y} << " " << int{c.cb} << " " << int{c.cr};
    }
}

TEST(PngTest, OtherFormatsAreWrittenAsTheyAreAndReadBackBitForBit) {
    for (const Layout& layout : gLayouts()) {
        if (gIsYuv(layout))
            continue;
        const std::string what = test::layoutText(layout);
        const std::vector<uint8_t> tight = test::pattern(layout.tightFrameSizeInBytes, 3);
        std::vector<uint8_t> buffer(layout.bufferSizeInBytes);
        copyToBuffer(layout, tight.data(), kFill, buffer.data());
        const std::string path = mmutils::test::scratchPath("as-is.png");
        ASSERT_TRUE(gWritePngFile(layout, buffer.data(), path)) << what;

        // The samples in the file's order: R G B (A), grey, 16-bit grey in the machine's order.
        const DecodedPng png = gDecodePng(path);
        const uint64_t row = layout.planes[0].pictureBytesPerRow;
        std::vector<uint8_t> expected = tight;
        if (layout.format == HAL_PIXEL_FORMAT_BGRA_8888) {
            for (size_t i = 0; i < expected.size(); i += 4)
                std::swap(expected[i], expected[i + 2]);
        }
        if (layout.planes[0].facts->bitsPerSample > 8) {
            // png_image gives 16-bit grey as linear values: read the file with the tool instead.
            EXPECT_EQ(png.format, PNG_FORMAT_LINEAR_Y) << what;
        } else {
            ASSERT_EQ(png.samples.size(), row * layout.height) << what;
            EXPECT_TRUE(png.samples == expected) << what;
        }

        FILE* file = fopen(path.c_str(), "rb");
        ASSERT_NE(file, nullptr);
        std::vector<uint8_t> back(layout.bufferSizeInBytes);
        const Error error = readPng(file, layout, {}, kFill, back.data());
        EXPECT_TRUE(error.ok()) << what << error.text();
        fclose(file);
        if (gLossless(layout)) {
            EXPECT_TRUE(back == buffer) << what;
            continue;
        }
        // Samples a group holds past the picture's width are not in the picture.
        std::vector<uint16_t> samples(static_cast<size_t>(layout.width));
        std::vector<uint16_t> again(samples.size());
        for (uint64_t row = 0; row < static_cast<uint64_t>(layout.height); ++row) {
            readSensorRow(layout, buffer.data(), row, samples.data());
            readSensorRow(layout, back.data(), row, again.data());
            EXPECT_EQ(again, samples) << what << " row " << row;
        }
    }
}

TEST(PngTest, APictureForAnotherLayoutIsRefused) {
    const Layout rgba = test::hostLayout(HAL_PIXEL_FORMAT_RGBA_8888, 8, 4);
    std::vector<uint8_t> buffer(rgba.bufferSizeInBytes, 0x40);
    const std::string path = mmutils::test::scratchPath("other.png");
    ASSERT_TRUE(gWritePngFile(rgba, buffer.data(), path));
    struct Case {
        Layout layout;
        std::string error;
    };
    const Case cases[] = {
        {test::hostLayout(HAL_PIXEL_FORMAT_RGBA_8888, 8, 5),
         "its picture is 8x4, the layout's 8x5"},
        {test::hostLayout(HAL_PIXEL_FORMAT_Y8, 8, 4), "a colour picture, and the layout's format"},
    };
    for (const Case& c : cases) {
        FILE* file = fopen(path.c_str(), "rb");
        ASSERT_NE(file, nullptr);
        std::vector<uint8_t> out(c.layout.bufferSizeInBytes);
        const Error error = readPng(file, c.layout, {}, 0, out.data());
        fclose(file);
        EXPECT_EQ(error.kind, ErrorKind::kBadInput);
        EXPECT_EQ(error.message.substr(0, c.error.size()), c.error);
    }
    // Not a PNG at all.
    const std::string text = mmutils::test::scratchPath("text.png");
    test::writeFile(text, "hello, world", 12);
    FILE* file = fopen(text.c_str(), "rb");
    const Error error = readPng(file, rgba, {}, 0, buffer.data());
    fclose(file);
    EXPECT_EQ(error.kind, ErrorKind::kBadInput);
    EXPECT_FALSE(error.message.empty());
}

// ---- JPEG ----

// A run's PNGs: compressed on any number of threads, the same files, each of its own frame. The
// buffers come from a dump file (read into memory the PNG writer keeps) and from memory (copied
// there), of layouts whose strips start on even and on odd rows: YUV by the default rendering and
// by another, 10-bit YUV, a sensor's packed samples in grey and through a colour filter, and a
// crop whose filter order is another than the picture's.
TEST(PngTest, ARunsPicturesAreTheSameFilesOnAnyThreadCountEachOfItsFrame) {
    constexpr uint64_t kFrames = 2;
    struct Case {
        Layout layout;
        Rendering rendering;
        std::optional<Rectangle> crop;
    };
    const Rendering bt709Full = {.range = ColourRange::kFull, .matrix = ColourMatrix::kBt709};
    // Strips of 68 rows (the row above each one odd), of 43 rows, of 127, of 21 and of 65.
    const Case cases[] = {
        {test::hostLayout(HAL_PIXEL_FORMAT_YCRCB_420_SP, 641, 139), {}, {}},
        {test::hostLayout(HAL_PIXEL_FORMAT_YV12, 1001, 99), {}, {}},
        {test::hostLayout(HAL_PIXEL_FORMAT_BGRA_8888, 257, 301), {}, {}},
        {test::gappedLayout(0x3231564E, 641, 139), bt709Full, {}},  // NV12
        {test::gappedLayout(HAL_PIXEL_FORMAT_YCBCR_P010, 641, 139), bt709Full, {}},
        {test::gappedLayout(HAL_PIXEL_FORMAT_RAW10, 1000, 99), {.bayer = BayerOrder::kGrbg}, {}},
        {test::gappedLayout(HAL_PIXEL_FORMAT_RAW12, 1001, 99), {}, {}},
        {test::gappedLayout(HAL_PIXEL_FORMAT_RAW10, 1000, 99),
         {.bayer = BayerOrder::kRggb},
         Rectangle{.left = 8, .top = 1, .width = 900, .height = 97}},
    };
    for (const Case& c : cases) {
        const Layout& layout = c.layout;
        Layout pictures = layout;
        Rendering rendering = c.rendering;
        if (c.crop) {
            ASSERT_TRUE(cropLayout(layout, *c.crop, &pictures).ok());
            rendering.bayer = bayerOrderAt(c.rendering.bayer, c.crop->left, c.crop->top);
        }
        const std::string what = test::layoutText(layout) + (c.crop ? " cropped" : "");
        std::vector<uint8_t> dump;
        std::vector<std::vector<uint8_t>> alone;  // each buffer's PNG, written by itself
        for (uint64_t i = 0; i < kFrames; ++i) {
            const std::vector<uint8_t> tight =
                test::pattern(layout.tightFrameSizeInBytes, static_cast<uint32_t>(i) + 11);
            std::vector<uint8_t> buffer(layout.bufferSizeInBytes);
            copyToBuffer(layout, tight.data(), kFill, buffer.data());
            const std::string path = mmutils::test::scratchPath("alone.png");
            OutputFile file;
            ASSERT_TRUE(file.open(path, "the PNG").ok() &&
                        writePng(pictures, rendering, buffer.data(), file.stream()).ok() &&
                        file.commit().ok())
                << what;
            alone.push_back(test::readFile(path));
            dump.insert(dump.end(), buffer.begin(), buffer.end());
        }
        const std::string dumpPath = mmutils::test::scratchPath("frames.dump");
        test::writeFile(dumpPath, dump.data(), dump.size());
        for (const unsigned threads : {1u, 2u, 5u}) {
            for (const bool fromFile : {true, false}) {
                // writeBuffer writes whole pictures.
                if (!fromFile && c.crop)
                    continue;
                const std::string pattern =
                    mmutils::test::scratchPath("run-" + std::to_string(threads) +
                                               (fromFile ? "-file" : "-memory") + "-%d.png");
                Error error;
                if (fromFile) {
                    DumpReader reader;
                    ASSERT_TRUE(reader.open(dumpPath, layout, FrameKind::kBuffers).ok());
                    const Output output = {.kind = OutputKind::kPng, .path = pattern};
                    RunOptions run;
                    run.rendering = c.rendering;
                    run.selection.crop = c.crop;
                    run.threadCount = threads;
                    size_t about = 0;
                    error = writeFrames(layout, &reader, {&output, 1}, run, &about);
                } else {
                    error = writeBuffer(layout, dump.data(), dump.size(), OutputKind::kPng, pattern,
                                        c.rendering, threads);
                }
                ASSERT_TRUE(error.ok()) << what << ": " << error.text();
                for (uint64_t i = 0; i < kFrames; ++i)
                    EXPECT_TRUE(test::readFile(frameName(pattern, i)) == alone[i])
                        << what << ", frame " << i << " on " << threads << " threads "
                        << (fromFile ? "from a file" : "from memory");
            }
        }
    }
}

TEST(JpegExtractorTest, TheStreamIsFoundByTheTrailerOrByItsMarkers) {
    const std::vector<uint8_t> jpeg = {0xFF, 0xD8, 0xFF, 0xE0, 1, 2, 0xFF, 0xD9, 3, 0xFF, 0xD9};
    std::vector<uint8_t> withTrailer(64, 0);
    std::copy(jpeg.begin(), jpeg.end(), withTrailer.begin());
    const uint8_t trailer[] = {0xFF, 0x00, 0, 0, static_cast<uint8_t>(jpeg.size()), 0, 0, 0};
    std::copy(std::begin(trailer), std::end(trailer), withTrailer.end() - 8);
    // Without a trailer: from the first start-of-image to the last end-of-image marker, though
    // padding comes before it and one more end-of-image marker inside it.
    std::vector<uint8_t> markersOnly(80, 0x00);
    std::copy(jpeg.begin(), jpeg.end(), markersOnly.begin() + 7);

    JpegStream stream;
    Error error = findJpeg(withTrailer.data(), withTrailer.size(), &stream);
    ASSERT_TRUE(error.ok()) << error.text();
    EXPECT_TRUE(stream.fromTrailer);
    EXPECT_EQ(std::vector<uint8_t>(stream.data, stream.data + stream.size), jpeg);
    error = findJpeg(markersOnly.data(), markersOnly.size(), &stream);
    ASSERT_TRUE(error.ok()) << error.text();
    EXPECT_FALSE(stream.fromTrailer);
    EXPECT_EQ(std::vector<uint8_t>(stream.data, stream.data + stream.size), jpeg);

    // A trailer whose size points past the bytes before it, or at something else than a JPEG.
    struct Lie {
        uint32_t size;
        size_t offset;  // where the stream is put
        std::string error;
    };
    const Lie lies[] = {
        {57, 0, "the blob trailer gives a JPEG of 57 bytes, outside the 56 bytes before"},
        {0xFFFFFFFF, 0, "the blob trailer gives a JPEG of 4294967295 bytes, outside"},
        {0, 0, "the blob trailer gives a JPEG of 0 bytes, outside"},
        {11, 4, "the blob trailer gives a JPEG of 11 bytes, but the buffer does not begin"},
    };
    for (const Lie& lie : lies) {
        std::vector<uint8_t> lying(64, 0);
        std::copy(jpeg.begin(), jpeg.end(), lying.begin() + lie.offset);
        std::copy(std::begin(trailer), std::end(trailer), lying.end() - 8);
        for (size_t i = 0; i < 4; ++i)
            lying[60 + i] = static_cast<uint8_t>(lie.size >> (8 * i));
        error = findJpeg(lying.data(), lying.size(), &stream);
        EXPECT_EQ(error.kind, ErrorKind::kBadInput) << lie.size;
        EXPECT_EQ(error.message.substr(0, lie.error.size()), lie.error);
    }
    const std::vector<uint8_t> nothing(64, 0xFF);
    error = findJpeg(nothing.data(), nothing.size(), &stream);
    EXPECT_EQ(error.message,
              "no JPEG stream: no blob trailer, and no start-of-image marker in the "
              "buffer's 64 bytes");
    EXPECT_FALSE(findJpeg(jpeg.data(), 3, &stream).ok());
}

// ---- dumps ----

TEST(DumpReaderTest, ADumpThatIsNotWholeBuffersIsRefusedWithItsNumbers) {
    const Layout layout = test::hostLayout(HAL_PIXEL_FORMAT_YCRCB_420_SP, 1920, 1080);
    const uint64_t buffer = layout.bufferSizeInBytes;
    const uint64_t tight = layout.tightFrameSizeInBytes;
    ASSERT_EQ(buffer, 3133440u);
    ASSERT_EQ(tight, 3110400u);
    const std::string numbers =
        ": one buffer of YCrCb_420_SP (0x11) 1920x1080 is 3133440 bytes, one tight frame 3110400 "
        "bytes";
    struct Case {
        FrameKind kind;
        uint64_t size;
        std::string error;  // after the file's name
    };
    const Case cases[] = {
        {FrameKind::kBuffers, 3 * buffer - 1,
         "9400319 bytes are not a whole number of buffers" + numbers},
        {FrameKind::kBuffers, 3 * tight,
         "9331200 bytes are not a whole number of buffers" + numbers +
             " (the file is 3 tight frames: already unpacked?)"},
        {FrameKind::kBuffers, 0, "0 bytes are not a whole number of buffers" + numbers},
        {FrameKind::kTightFrames, 2 * buffer,
         "6266880 bytes are not a whole number of tight frames" + numbers +
             " (the file is 2 buffers: a padded dump?)"},
        {FrameKind::kBuffers, 2 * buffer, ""},
        {FrameKind::kTightFrames, 2 * tight, ""},
    };
    const std::string path = mmutils::test::scratchPath("short.dump");
    for (const Case& c : cases) {
        test::writeFile(path, "", 0);
        ASSERT_EQ(truncate(path.c_str(), static_cast<off_t>(c.size)), 0);
        DumpReader reader;
        const Error error = reader.open(path, layout, c.kind);
        if (c.error.empty()) {
            EXPECT_TRUE(error.ok()) << error.text();
            EXPECT_EQ(reader.frameCount(), 2u);
        } else {
            EXPECT_EQ(error.kind, ErrorKind::kBadInput) << c.size;
            EXPECT_EQ(error.message, c.error);
        }
    }
}

// A descriptor and a stream (FILE) are read alike, and so is memory, whose size is known.
TEST(DumpReaderTest, AStreamIsReadABufferAtATimeAndCheckedWhenItEnds) {
    const Layout layout = test::hostLayout(HAL_PIXEL_FORMAT_Y8, 64, 4);
    const uint64_t size = layout.bufferSizeInBytes;
    for (const bool asStream : {false, true}) {
        for (const uint64_t length : {2 * size, 2 * size + 1, uint64_t{0}}) {
            const std::vector<uint8_t> bytes = test::pattern(length, 1);
            int fds[2];
            ASSERT_EQ(pipe(fds), 0);
            ASSERT_EQ(write(fds[1], bytes.data(), bytes.size()),
                      static_cast<ssize_t>(bytes.size()));
            close(fds[1]);
            FILE* stream = asStream ? fdopen(fds[0], "rb") : nullptr;
            DumpReader reader;
            Error error = asStream ? reader.open(stream, layout, FrameKind::kBuffers)
                                   : reader.open(fds[0], layout, FrameKind::kBuffers);
            ASSERT_TRUE(error.ok()) << error.text();
            EXPECT_EQ(reader.frameCount(), 0u) << "not known before the stream ends";
            // Into the reader's memory and into the caller's, in turns.
            std::vector<uint8_t> read;
            std::vector<uint8_t> own(size);
            const uint8_t* frame = nullptr;
            NextFrame next;
            for (bool into = false;; into = !into) {
                next = into ? reader.nextInto(own.data(), &error) : reader.next(&frame, &error);
                if (next != NextFrame::kFrame)
                    break;
                const uint8_t* got = into ? own.data() : frame;
                read.insert(read.end(), got, got + size);
                // The reader's memory starts on a cache line, where the kernel copies fastest.
                EXPECT_EQ(reinterpret_cast<uintptr_t>(frame) % 64, 0u);
            }
            if (asStream)
                fclose(stream);
            else
                close(fds[0]);
            if (length == 2 * size) {
                EXPECT_EQ(next, NextFrame::kEnd) << asStream;
                EXPECT_TRUE(read == bytes) << asStream;
            } else {
                EXPECT_EQ(next, NextFrame::kError) << length << " " << asStream;
                EXPECT_EQ(error.message.substr(0, std::to_string(length).size() + 6),
                          std::to_string(length) + " bytes");
            }
        }
    }
    // Memory: whole buffers, each frame pointing into it; a size that is not is refused at once.
    const std::vector<uint8_t> bytes = test::pattern(3 * size, 2);
    DumpReader reader;
    Error error = reader.open(bytes.data(), bytes.size(), layout, FrameKind::kBuffers);
    ASSERT_TRUE(error.ok()) << error.text();
    EXPECT_EQ(reader.frameCount(), 3u);
    const uint8_t* frame = nullptr;
    for (uint64_t i = 0; i < 2; ++i) {
        ASSERT_EQ(reader.next(&frame, &error), NextFrame::kFrame);
        EXPECT_EQ(frame, bytes.data() + i * size);
    }
    // Or copied into the caller's memory.
    std::vector<uint8_t> own(size);
    ASSERT_EQ(reader.nextInto(own.data(), &error), NextFrame::kFrame);
    EXPECT_TRUE(std::equal(own.begin(), own.end(), bytes.begin() + 2 * size));
    EXPECT_EQ(reader.next(&frame, &error), NextFrame::kEnd);
    EXPECT_EQ(reader.nextInto(own.data(), &error), NextFrame::kEnd);
    EXPECT_EQ(reader.open(bytes.data(), bytes.size() - 1, layout, FrameKind::kBuffers).kind,
              ErrorKind::kBadInput);
}

// A file is read as far as the buffers it held when it was opened: one that shrinks while it is
// read is an error, even to a whole number of buffers, and what is added to it is not read.
TEST(DumpReaderTest, AFileThatShrinksWhileReadIsAnError) {
    const Layout layout = test::hostLayout(HAL_PIXEL_FORMAT_Y8, 64, 4);
    const uint64_t size = layout.bufferSizeInBytes;
    const std::string path = mmutils::test::scratchPath("changing.dump");
    for (const uint64_t changedTo : {2 * size, 4 * size}) {
        const std::vector<uint8_t> bytes = test::pattern(3 * size, 3);
        test::writeFile(path, bytes.data(), bytes.size());
        DumpReader reader;
        ASSERT_TRUE(reader.open(path, layout, FrameKind::kBuffers).ok());
        const uint8_t* frame = nullptr;
        Error error;
        ASSERT_EQ(reader.next(&frame, &error), NextFrame::kFrame);
        ASSERT_EQ(truncate(path.c_str(), static_cast<off_t>(changedTo)), 0);
        ASSERT_EQ(reader.next(&frame, &error), NextFrame::kFrame);
        if (changedTo < 3 * size) {
            EXPECT_EQ(reader.next(&frame, &error), NextFrame::kError);
            EXPECT_EQ(error.kind, ErrorKind::kBadInput);
            EXPECT_EQ(error.message,
                      "the file shrank while it was read: it held 3 buffers when opened, 2 now");
        } else {
            EXPECT_EQ(reader.next(&frame, &error), NextFrame::kFrame);
            EXPECT_EQ(reader.next(&frame, &error), NextFrame::kEnd);
        }
    }
}

// ---- outputs ----

// The names in a folder of the scratch folder, "." and ".." left out.
std::vector<std::string> gNames(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// A rename that fails at the end, with every check before it passed (the last output's temporary
// file gone, as a clean-up of the folder would take it): the outputs already renamed are put back,
// the earlier file restored and the new one removed.
TEST(OutputSetTest, ARenameThatFailsPutsBackTheOutputsRenamedBeforeIt) {
    const std::string folder = mmutils::test::testFolder();
    ASSERT_EQ(mkdir((folder + "last").c_str(), 0755), 0);
    test::writeFile(folder + "earlier", "before", 6);
    test::writeFile(folder + "last/out", "before", 6);
    OutputSet outputs;
    Error error;
    for (const std::string name : {"new", "earlier", "last/out"}) {
        OutputFile* file = outputs.open(folder + name, "the raw frames", &error);
        ASSERT_NE(file, nullptr) << error.text();
        EXPECT_TRUE(file->write("after"));
    }
    EXPECT_EQ(outputs.heldFiles(), 3u);
    for (const std::string& name : gNames(folder + "last")) {
        if (name != "out") {
            ASSERT_EQ(unlink((folder + "last/" + name).c_str()), 0);
        }
    }
    error = outputs.commit();
    EXPECT_EQ(error.kind, ErrorKind::kNotWritten);
    EXPECT_EQ(error.message, "cannot write the raw frames to " + dump::quoted(folder + "last/out") +
                                 ": No such file or directory; the 2 outputs already renamed into "
                                 "place were put back as they were");
    EXPECT_EQ(gNames(folder), std::vector<std::string>({"earlier", "last"}));
    EXPECT_EQ(gNames(folder + "last"), std::vector<std::string>({"out"}));
    EXPECT_EQ(test::readFile(folder + "earlier"),
              std::vector<uint8_t>({'b', 'e', 'f', 'o', 'r', 'e'}));
}

// A stream is refused past what a run holds back, in files or in bytes, and leaves nothing.
TEST(OutputSetTest, AStreamPastTheHeldLimitsIsRefused) {
    const Layout layout = test::hostLayout(HAL_PIXEL_FORMAT_Y8, 64, 4);
    const std::string folder = mmutils::test::testFolder();
    struct Case {
        OutputKind kind;
        const char* name;
        HeldLimits limits;
        const char* error;  // empty: within them
    };
    const Case cases[] = {
        {OutputKind::kPng,
         "f-%d.png",
         {.files = 3, .bytes = 1 << 20},
         "the stream goes past what a run holds back uncommitted, 3 temporary files: save it to "
         "a file first, or write the outputs to standard output"},
        {OutputKind::kPng, "f-%d.png", {.files = 4, .bytes = 1 << 20}, ""},
        {OutputKind::kTightRaw,
         "raw",
         {.files = 1, .bytes = 3 * 256},
         "the stream goes past what a run holds back uncommitted, 768 bytes: save it to a file "
         "first, or write the outputs to standard output"},
        {OutputKind::kTightRaw, "raw", {.files = 1, .bytes = 4 * 256}, ""},
    };
    for (const Case& c : cases) {
        const std::vector<uint8_t> bytes = test::pattern(4 * layout.bufferSizeInBytes, 5);
        int fds[2];
        ASSERT_EQ(pipe(fds), 0);
        ASSERT_EQ(write(fds[1], bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
        close(fds[1]);
        DumpReader reader;
        ASSERT_TRUE(reader.open(fds[0], layout, FrameKind::kBuffers).ok());
        const Output outputs[] = {{.kind = c.kind, .path = folder + c.name}};
        size_t about = 0;
        const Error error = writeFrames(layout, &reader, outputs, {.limits = c.limits}, &about);
        close(fds[0]);
        EXPECT_EQ(error.message, c.error) << c.name << " " << c.limits.files;
        EXPECT_EQ(gNames(folder).size(), error.ok() ? (c.kind == OutputKind::kPng ? 4u : 1u) : 0u)
            << c.name << " " << c.limits.files;
        std::filesystem::remove_all(folder);
        std::filesystem::create_directory(folder);
    }
}

// Every output kind has its row, found by its kind, with a writer.
TEST(OutputKindsTest, EveryKindHasARowOfItsOwn) {
    const OutputKind kinds[] = {OutputKind::kY4m,  OutputKind::kPng,          OutputKind::kTightRaw,
                                OutputKind::kJpeg, OutputKind::kPaddedBuffer, OutputKind::kLayout};
    EXPECT_EQ(allOutputKinds().size(), std::size(kinds));
    for (const OutputKind kind : kinds) {
        EXPECT_EQ(outputKindFacts(kind).kind, kind);
        EXPECT_NE(outputKindFacts(kind).writer, nullptr);
    }
}

}  // namespace
}  // namespace mmutils::dump
