// The engine of unpack and pack: layouts from the library and from the tool's JSON, tight frames,
// Y4M, PNG and JPEG, against the host allocator's layouts and layouts it would never make.
#include <fcntl.h>
#include <png.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <libyuv/convert_argb.h>
#include <system/graphics.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <mmutils/IGrallocHelper.h>

#include "Answer.h"
#include "BufferLayout.h"
#include "DeviceLayouts.h"
#include "DumpCommands.h"
#include "DumpReader.h"
#include "FormatFacts.h"
#include "JpegExtractor.h"
#include "JsonReport.h"
#include "OutputFile.h"
#include "Png.h"
#include "TightFrame.h"
#include "Y4m.h"
#include "support/ScratchFolder.h"

namespace mmutils::layout {
namespace {

// Differs from the 0 that fresh vectors hold, so a padding byte that copyToBuffer skipped shows up
// as wrong.
constexpr uint8_t kFill = 0xA5;

struct Size {
    int32_t width;
    int32_t height;
};

// Common sizes, and odd ones that round every chroma dimension and stride.
constexpr Size kSizes[] = {{640, 480}, {1280, 720}, {1920, 1080}, {33, 17}, {1001, 999}};

// Also handed to layoutFromJson as the function that names a format, so names from JSON and from
// the library can be compared.
std::string gName(int32_t format) {
    return IGrallocHelper::singleton()->formatName(format).c_str();
}

std::string gWhat(const BufferLayout& layout) {
    return formatText(layout) + " " + std::to_string(layout.width) + "x" +
           std::to_string(layout.height);
}

// The host allocator's layout for a request, as unpack takes it.
BufferLayout gHostLayout(int32_t format, int32_t width, int32_t height) {
    // The EXPECT macros are used because ASSERT needs a function returning void. After a failure
    // the helper still returns the layout as far as it was filled.
    GrallocAllocRequest request;
    request.format = format;
    request.width = width;
    request.height = height;
    GrallocStaticInfo info;
    BufferLayout layout;
    std::string error;
    EXPECT_EQ(IGrallocHelper::singleton()->query(&request, &info), android::NO_ERROR);
    // The name is taken from info.format, the format answered, which may differ from the one asked
    // for: a flexible YCBCR_420_888 request is answered with YCRCB_420_SP.
    EXPECT_TRUE(layoutFromInfo(info, gName(info.format), &layout, &error)) << error;
    return layout;
}

// The formats unpack reads pictures of: those with per-plane facts.
std::vector<int32_t> gPictureFormats() {
    std::vector<int32_t> formats;
    // A format whose first plane names no components has no per-plane facts, and is left out.
    for (const FormatFacts& facts : allFormatFacts()) {
        if (facts.planes[0].components != nullptr)
            formats.push_back(facts.format);
    }
    return formats;
}

// Bytes that differ from their neighbours and from frame to frame.
std::vector<uint8_t> gPattern(size_t size, uint32_t seed) {
    std::vector<uint8_t> bytes(size);
    // The added 1 keeps seed 0 from starting at state 0. The same seed gives the same bytes, so a
    // failing test can be repeated.
    uint32_t state = seed * 2654435761u + 1;
    for (uint8_t& byte : bytes) {
        // A linear congruential step, wrapping at 32 bits by unsigned arithmetic. From seed 0 the
        // state goes from 1 to 1015568748.
        state = state * 1664525u + 1013904223u;
        // The top byte is taken because the low bits of such a generator repeat after short
        // periods. The state 1015568748 gives 60.
        byte = static_cast<uint8_t>(state >> 24);
    }
    return bytes;
}

// Replaces what the file held. The stream is a temporary, so it is flushed and closed before the
// function returns, and the caller can open the file at once.
void gWriteFile(const std::string& path, const void* data, size_t size) {
    std::ofstream(path, std::ios::binary).write(static_cast<const char*>(data), size);
}

// A file that cannot be opened reads as no bytes, so comparing it with expected content fails the
// test.
std::vector<uint8_t> gReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// A layout read from JSON text, with strides and padding rows that the host allocator does not
// give for the same request.
BufferLayout gDeviceLayout() {
    BufferLayout layout;
    std::string error;
    EXPECT_TRUE(layoutFromJson(kDeviceNv21, gName, &layout, &error)) << error;
    return layout;
}

// Every layout the round trips run on: each picture format at each size from the host's
// allocator, and the device's.
std::vector<BufferLayout> gLayouts() {
    std::vector<BufferLayout> layouts;
    // Five sizes for each picture format, then the device layout as one more.
    for (const int32_t format : gPictureFormats()) {
        for (const Size size : kSizes)
            layouts.push_back(gHostLayout(format, size.width, size.height));
    }
    layouts.push_back(gDeviceLayout());
    return layouts;
}

// Which bytes of a buffer are picture, worked out row by row from the layout.
std::vector<bool> gPictureMask(const BufferLayout& layout) {
    // Starts all false. It is built from the layout's numbers without calling copyToBuffer, so it
    // can serve as an independent check of what that function wrote.
    std::vector<bool> mask(layout.bufferSizeInBytes);
    for (const LayoutPlane& plane : layout.planes) {
        for (uint64_t row = 0; row < plane.pictureRows; ++row) {
            for (uint64_t byte = 0; byte < plane.pictureBytesPerRow; ++byte)
                mask[plane.offsetInBytes + row * plane.rowStrideInBytes + byte] = true;
        }
    }
    return mask;
}

// ---- layouts ----

TEST(BufferLayoutTest, EveryFormatWithPlaneFactsHasAPicture) {
    // Checked in both directions: a format with plane facts must be found as a picture, and one
    // without them must not.
    for (const FormatFacts& facts : allFormatFacts()) {
        const bool planes = facts.planes[0].components != nullptr;
        EXPECT_EQ(findPictureFacts(facts.format) != nullptr, planes) << gName(facts.format);
    }
    // What the host allocator answers for a flexible request is what the layout takes.
    const BufferLayout flexible = gHostLayout(HAL_PIXEL_FORMAT_YCBCR_420_888, 64, 48);
    // The layout has to carry the format that was answered, not the flexible one that was asked
    // for.
    EXPECT_EQ(flexible.format, HAL_PIXEL_FORMAT_YCRCB_420_SP);
    EXPECT_EQ(flexible.formatName, "YCrCb_420_SP");
}

// Takes each request two ways, through askLibrary, renderJson and layoutFromJson, and straight
// through layoutFromInfo, then compares the layouts. This keeps the JSON writer and reader in step
// with each other.
TEST(BufferLayoutTest, TheToolsOwnJsonReadsBackAsTheLibrarysAnswer) {
    for (const int32_t format : gPictureFormats()) {
        for (const Size size : kSizes) {
            GrallocAllocRequest request;
            request.format = format;
            request.width = size.width;
            request.height = size.height;
            const Answer answer = askLibrary(*IGrallocHelper::singleton(), request);
            ASSERT_EQ(answer.status, android::NO_ERROR);
            BufferLayout fromJson;
            std::string error;
            // One answer per document, since layoutFromJson refuses a document with two.
            ASSERT_TRUE(layoutFromJson(renderJson({answer}), gName, &fromJson, &error)) << error;
            const BufferLayout fromInfo = gHostLayout(format, size.width, size.height);
            const std::string what = gWhat(fromInfo);
            EXPECT_EQ(fromJson.format, fromInfo.format) << what;
            EXPECT_EQ(fromJson.formatName, fromInfo.formatName) << what;
            EXPECT_EQ(fromJson.bufferSizeInBytes, fromInfo.bufferSizeInBytes) << what;
            EXPECT_EQ(fromJson.tightFrameSizeInBytes, fromInfo.tightFrameSizeInBytes) << what;
            // Stops here on a mismatch, because the loop below indexes both lists by the same i.
            ASSERT_EQ(fromJson.planes.size(), fromInfo.planes.size()) << what;
            for (size_t i = 0; i < fromInfo.planes.size(); ++i) {
                EXPECT_EQ(fromJson.planes[i].offsetInBytes, fromInfo.planes[i].offsetInBytes);
                EXPECT_EQ(fromJson.planes[i].rowStrideInBytes, fromInfo.planes[i].rowStrideInBytes);
                EXPECT_EQ(fromJson.planes[i].pictureRows, fromInfo.planes[i].pictureRows);
            }
        }
    }
}

// The picture is 1920x1080, but plane 0 has 1104 rows of 2048 bytes and plane 1 has 544, so stride
// and rows must come from the text and not be worked out from the size.
TEST(BufferLayoutTest, AHandWrittenDeviceLayoutKeepsItsStrideAndItsPaddingRows) {
    const BufferLayout device = gDeviceLayout();
    ASSERT_EQ(device.planes.size(), 2u);
    EXPECT_EQ(device.planes[0].rowStrideInBytes, 2048u);
    EXPECT_EQ(device.planes[0].pictureRows, 1080u);
    // 2048 * 1104 = 2260992: the chroma starts after the padding rows, not after row 1080.
    EXPECT_EQ(device.planes[1].offsetInBytes, 2048u * 1104);
    EXPECT_EQ(device.planes[1].pictureRows, 540u);
    EXPECT_EQ(device.planes[1].pictureBytesPerRow, 1920u);
    EXPECT_EQ(device.bufferSizeInBytes, 2048u * (1104 + 544));
    // The tight frame counts picture bytes alone, 3110400, whereas the buffer has 2048 * 1648 =
    // 3375104.
    EXPECT_EQ(device.tightFrameSizeInBytes, 1920u * 1080 * 3 / 2);
    // The host's own layout of the request differs, so a dump of one cannot be read as the other.
    EXPECT_NE(gHostLayout(HAL_PIXEL_FORMAT_YCRCB_420_SP, 1920, 1080).bufferSizeInBytes,
              device.bufferSizeInBytes);
}

// One edit that spoils a valid layout. The rest of the text stays valid, so the error can be put
// down to the edit.
struct JsonFault {
    std::string from;  // text of kDeviceNv21 to replace
    std::string to;
    std::string error;  // what the message begins with
};

TEST(BufferLayoutTest, AJsonLayoutThatDoesNotHoldItsPictureIsRefusedWithTheFieldNamed) {
    // Both numbers of plane 1 are matched together, so that an edit of its offset or its size
    // cannot land in plane 0.
    const std::string plane1 = R"("offsetInBytes": 2260992, "sizeInBytes": 1114112)";
    // The edits go just past a limit. A stride of 1916 is under the 1920 picture bytes; 2211000
    // bytes are fewer than the 1079 * 2048 + 1920 = 2211712 that 1080 rows reach to. An offset of
    // 2260000 falls inside plane 0, which ends at 2260992. The size 18446744073709551615 is the
    // largest 64-bit value, so adding the plane's offset to it would wrap.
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
        {R"("format": 17)", R"("format": 30583)",
         "requests[0].format: 0x7777 is not a format the tool knows"},
        {R"("format": 17)", R"("format": 842094169)", "requests[0].planes: YV12 (0x32315659)"},
        {R"("width": 1920)", R"("width": -1920)", "requests[0].width: -1920 is not a picture"},
        {R"("height": 1080)", R"("height": "1080")", "requests[0].height: not a whole number"},
        {R"("rowStrideInBytes": 2048},)", R"("rowStrideInBytes": -2048},)",
         "requests[0].planes[0].rowStrideInBytes: not a number of bytes"},
        {R"("rowStrideInBytes": 2048},)", R"("rowStride": 2048},)",
         "requests[0].planes[0].rowStrideInBytes: missing"},
        {R"("name": "NO_ERROR")", R"("name": "NO_MEMORY")",
         "requests[0].status.name: NO_MEMORY: the request failed"},
        {R"({"requests": [)", R"({"answers": [)", "requests: missing"},
        {R"(}]}]})", R"(}]}, {}]})", "requests: 2 answers"},
        {R"(}]}]})", R"(}]}]} {})", "not JSON: "},
        {R"("planes": [)",
         R"("planes": [[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]],)",
         "not the tool's answer: arrays and objects nested more than 32 deep"},
    };
    for (const JsonFault& fault : faults) {
        std::string text = kDeviceNv21;
        const size_t at = text.find(fault.from);
        // An edit whose text is missing must stop the test, or the unchanged, valid layout would
        // be tried instead.
        ASSERT_NE(at, std::string::npos) << fault.from;
        text.replace(at, fault.from.size(), fault.to);
        BufferLayout layout;
        // A marker value, looked at again after the refusal, to show that layoutFromJson does not
        // write to its output when it fails.
        layout.format = 1234;
        std::string error;
        EXPECT_FALSE(layoutFromJson(text, gName, &layout, &error)) << fault.to;
        // The table gives the beginning of each message, so the tail may change without breaking
        // the test.
        EXPECT_EQ(error.substr(0, fault.error.size()), fault.error) << fault.to;
        // Errors must stay on a single line.
        EXPECT_EQ(error.find('\n'), std::string::npos) << error;
        EXPECT_EQ(layout.format, 1234) << "a refused layout leaves the record as it was";
    }
}

TEST(BufferLayoutTest, AFormatWithoutPictureFactsIsALayoutButNotAPicture) {
    // The constants are converted to int32_t so that the braces hold one type, which the range
    // loop needs to deduce its list.
    for (const int32_t format :
         {int32_t{HAL_PIXEL_FORMAT_RAW_OPAQUE}, 0x111, int32_t{HAL_PIXEL_FORMAT_BLOB}}) {
        const BufferLayout layout = gHostLayout(format, 64, 48);
        // Code that handles pictures can tell these layouts by the null picture and the tight size
        // of 0. The buffer size is still known, so a dump can still be cut into buffers.
        EXPECT_EQ(layout.picture, nullptr) << gWhat(layout);
        EXPECT_EQ(layout.tightFrameSizeInBytes, 0u) << gWhat(layout);
        EXPECT_GT(layout.bufferSizeInBytes, 0u) << gWhat(layout);
    }
}

// ---- tight frames ----

TEST(TightFrameTest, PackThenUnpackGivesTheFrameBackBitForBitWithEveryPaddingByteFilled) {
    // Packs a tight frame, unpacks it and expects the same bytes, then checks the packed buffer
    // itself byte by byte. The round trip alone would not notice picture bytes put at the wrong
    // place by both directions alike.
    for (const BufferLayout& layout : gLayouts()) {
        const std::string what = gWhat(layout);
        ASSERT_NE(layout.picture, nullptr) << what;
        const std::vector<uint8_t> tight = gPattern(layout.tightFrameSizeInBytes, layout.width);
        std::vector<uint8_t> buffer(layout.bufferSizeInBytes);
        // Must write the whole buffer, picture and padding, as the vector starts out zeroed.
        copyToBuffer(layout, tight.data(), kFill, buffer.data());
        std::vector<uint8_t> back(tight.size());
        copyToTight(layout, buffer.data(), back.data());
        EXPECT_TRUE(back == tight) << what;

        const std::vector<bool> picture = gPictureMask(layout);
        uint64_t pictureBytes = 0;
        uint64_t wrongPadding = 0;
        for (size_t i = 0; i < buffer.size(); ++i) {
            // Adding a bool counts the picture bytes; the next line counts the padding bytes that
            // do not hold the fill.
            pictureBytes += picture[i];
            wrongPadding += !picture[i] && buffer[i] != kFill;
        }
        // The mask has as many bytes set as the tight frame is long, which would not hold if the
        // picture parts of two planes overlapped.
        EXPECT_EQ(pictureBytes, layout.tightFrameSizeInBytes) << what;
        // Counted and checked once per layout, so a broken fill gives one failure and not one per
        // byte.
        EXPECT_EQ(wrongPadding, 0u) << what;
    }
}

// ---- Y4M ----

std::vector<uint8_t> gY4mFrame(Y4mWriter* pWriter, const uint8_t* buffer) {
    std::vector<uint8_t> bytes;
    // The writer hands out a frame as several runs of memory; they are joined here in order so
    // that tests can compare it as one block.
    for (const ByteRun& run : pWriter->frame(buffer))
        bytes.insert(bytes.end(), run.data, run.data + run.size);
    return bytes;
}

// Covers interleaved chroma, separate chroma planes, packed 4:2:2 and monochrome, with frames
// small enough to write out by hand.
TEST(Y4mTest, PlanesComeOutAsYThenCbThenCr) {
    // 4x2 pixels: chroma 2x1. Cr and Cb values tell each plane from the others.
    struct Case {
        int32_t format;
        std::vector<uint8_t> tight;
        std::string header;
    };
    // The frame line, 8 luma bytes, then 2 Cb (0xB0, 0xB1) and 2 Cr (0xC0, 0xC1). Both cases below
    // must give exactly this.
    const std::vector<uint8_t> y4m = {'F', 'R', 'A', 'M', 'E', '\n', 1,    2,    3,
                                      4,   5,   6,   7,   8,   0xB0, 0xB1, 0xC0, 0xC1};
    // The same picture in two memory orders: YCRCB_420_SP alternates Cr and Cb, and YV12 has the
    // whole Cr plane first. A writer that took the chroma in memory order would swap the colours.
    const Case cases[] = {
        {HAL_PIXEL_FORMAT_YCRCB_420_SP,
         {1, 2, 3, 4, 5, 6, 7, 8, 0xC0, 0xB0, 0xC1, 0xB1},
         "YUV4MPEG2 W4 H2 F30:1 Ip A1:1 C420jpeg\n"},
        {HAL_PIXEL_FORMAT_YV12,
         {1, 2, 3, 4, 5, 6, 7, 8, 0xC0, 0xC1, 0xB0, 0xB1},
         "YUV4MPEG2 W4 H2 F30:1 Ip A1:1 C420jpeg\n"},
    };
    for (const Case& c : cases) {
        const BufferLayout layout = gHostLayout(c.format, 4, 2);
        std::vector<uint8_t> buffer(layout.bufferSizeInBytes);
        // The padding gets kFill, so a writer that ignored the stride would put 0xA5 into the
        // frame.
        copyToBuffer(layout, c.tight.data(), kFill, buffer.data());
        Y4mWriter writer(layout);
        EXPECT_EQ(writer.header(), c.header) << gWhat(layout);
        EXPECT_EQ(gY4mFrame(&writer, buffer.data()), y4m) << gWhat(layout);
    }
    // 4:2:2 from Y Cb Y Cr pairs; monochrome as it is.
    const BufferLayout pairs = gHostLayout(HAL_PIXEL_FORMAT_YCBCR_422_I, 2, 2);
    // Each row of 2 pixels is Y Cb Y Cr, so the rows 1 B0 2 C0 and 3 B1 4 C1 come apart into luma
    // 1 2 3 4, Cb B0 B1 and Cr C0 C1.
    const std::vector<uint8_t> yuyv = {1, 0xB0, 2, 0xC0, 3, 0xB1, 4, 0xC1};
    std::vector<uint8_t> buffer(pairs.bufferSizeInBytes);
    copyToBuffer(pairs, yuyv.data(), kFill, buffer.data());
    Y4mWriter writer(pairs);
    EXPECT_EQ(writer.header(), "YUV4MPEG2 W2 H2 F30:1 Ip A1:1 C422\n");
    EXPECT_EQ(
        gY4mFrame(&writer, buffer.data()),
        std::vector<uint8_t>({'F', 'R', 'A', 'M', 'E', '\n', 1, 2, 3, 4, 0xB0, 0xB1, 0xC0, 0xC1}));
    EXPECT_EQ(Y4mWriter(gHostLayout(HAL_PIXEL_FORMAT_Y8, 2, 2)).header(),
              "YUV4MPEG2 W2 H2 F30:1 Ip A1:1 Cmono\n");
    // RGB and raw sensor formats have no Y4M form, and hasY4m is asked before a writer is made for
    // them.
    EXPECT_FALSE(hasY4m(gHostLayout(HAL_PIXEL_FORMAT_RGBA_8888, 2, 2)));
    EXPECT_FALSE(hasY4m(gHostLayout(HAL_PIXEL_FORMAT_RAW16, 2, 2)));
}

// Writes two frames per layout to a file, reads them back into buffers, and expects the same
// buffers and then the end of the stream.
TEST(Y4mTest, AStreamWrittenThenReadGivesTheBuffersBack) {
    for (const BufferLayout& layout : gLayouts()) {
        if (!hasY4m(layout))
            continue;
        const std::string what = gWhat(layout);
        const std::string path = mmutils::test::scratchPath("round.y4m");
        Y4mWriter writer(layout);
        std::vector<std::vector<uint8_t>> buffers;
        // The header comes once, ahead of the frames.
        std::string stream = writer.header();
        for (uint32_t frame = 0; frame < 2; ++frame) {
            // The frame number is the seed, so a reader that returned the first frame twice would
            // be noticed.
            const std::vector<uint8_t> tight = gPattern(layout.tightFrameSizeInBytes, frame);
            buffers.emplace_back(layout.bufferSizeInBytes);
            copyToBuffer(layout, tight.data(), kFill, buffers.back().data());
            const std::vector<uint8_t> bytes = gY4mFrame(&writer, buffers.back().data());
            stream.append(bytes.begin(), bytes.end());
        }
        gWriteFile(path, stream.data(), stream.size());

        Y4mReader reader;
        std::string error;
        ASSERT_TRUE(reader.open(path, layout, &error)) << what << ": " << error;
        // Used again for each frame. The reader has to write all of it, padding included, for the
        // comparison below to hold.
        std::vector<uint8_t> back(layout.bufferSizeInBytes);
        // YCbCr_422_I of an odd width holds a luma sample past the picture's right edge, which
        // 4:2:2 planes have no room for: the Y4M is the same, the buffer not byte for byte.
        const bool lossless =
            layout.format != HAL_PIXEL_FORMAT_YCBCR_422_I || layout.width % 2 == 0;
        for (const std::vector<uint8_t>& buffer : buffers) {
            ASSERT_EQ(reader.next(kFill, back.data(), &error), Y4mReader::Next::kFrame)
                << what << ": " << error;
            // At width 33 a row has 17 pairs of pixels, so 34 luma samples, and the last of them
            // is lost on the way through Y4M.
            if (lossless) {
                EXPECT_TRUE(back == buffer) << what;
            }
            // Holds for odd widths too: writing the buffer that was read must give the same Y4M
            // frame as the first one.
            EXPECT_EQ(gY4mFrame(&writer, back.data()), gY4mFrame(&writer, buffer.data())) << what;
        }
        // One call past the last frame reports the end, not an error and not another frame.
        EXPECT_EQ(reader.next(kFill, back.data(), &error), Y4mReader::Next::kEnd) << what;
    }
}

// Runs accepted and refused streams against a 64x48 layout. An empty error in the table means that
// the stream must be read to its end.
TEST(Y4mTest, AStreamOfOtherPicturesIsRefusedWithWhatDiffers) {
    const BufferLayout layout = gHostLayout(HAL_PIXEL_FORMAT_YCRCB_420_SP, 64, 48);
    // 64 * 48 * 3 / 2 = 4608 bytes follow the frame line.
    const std::string frame = "FRAME\n" + std::string(64 * 48 * 3 / 2, '\x10');
    struct Case {
        std::string stream;
        std::string error;  // after "--y4m 'PATH': "
    };
    // The first two streams show that another 4:2:0 tag, or none, is accepted. The cut stream is
    // one byte short, so the message counts 4607. "FRAMES" begins with the right letters but is
    // not the frame line, and must not pass for one.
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
        gWriteFile(path, c.stream.data(), c.stream.size());
        Y4mReader reader;
        std::string error;
        std::vector<uint8_t> buffer(layout.bufferSizeInBytes);
        bool ok = reader.open(path, layout, &error);
        // Reads until the stream ends or fails. The fault may be reported by open or by a later
        // next, and ok gathers both.
        for (Y4mReader::Next next = Y4mReader::Next::kFrame;
             ok && next == Y4mReader::Next::kFrame;) {
            next = reader.next(0, buffer.data(), &error);
            ok = next != Y4mReader::Next::kError;
        }
        const std::string prefix = "--y4m '" + path + "': ";
        if (c.error.empty()) {
            EXPECT_TRUE(ok) << c.stream.substr(0, 30) << ": " << error;
        } else {
            EXPECT_FALSE(ok) << c.stream.substr(0, 30);
            // The error names the option and the path ahead of the reason, so both are part of
            // what is compared.
            EXPECT_EQ(error.substr(0, prefix.size() + c.error.size()), prefix + c.error);
        }
    }
}

// ---- PNG ----

struct DecodedPng {
    png_uint_32 width = 0;
    png_uint_32 height = 0;
    // The PNG_FORMAT flags that libpng derives from the file, not the layout's pixel format.
    png_uint_32 format = 0;
    std::vector<uint8_t> samples;
};

// Decoded by libpng's own reader, as a viewer would, in the file's own format.
DecodedPng gDecodePng(const std::string& path) {
    DecodedPng decoded;
    // libpng's simplified API needs the structure zeroed and its version set before the first
    // call.
    png_image image = {};
    image.version = PNG_IMAGE_VERSION;
    EXPECT_TRUE(png_image_begin_read_from_file(&image, path.c_str())) << image.message;
    decoded.width = image.width;
    decoded.height = image.height;
    decoded.format = image.format;
    // The buffer can be sized once the header has been read. image.format is left as libpng set
    // it, so no conversion is asked for.
    decoded.samples.resize(PNG_IMAGE_SIZE(image));
    // A row stride of 0 means rows without padding; the null pointers stand for no background
    // colour and no colour map.
    EXPECT_TRUE(png_image_finish_read(&image, nullptr, decoded.samples.data(), 0, nullptr))
        << image.message;
    return decoded;
}

// The && chain fixes the order: commit is reached only after the whole picture has been written,
// and the first failing step makes the result false.
bool gWritePngFile(const BufferLayout& layout, const uint8_t* buffer, const std::string& path) {
    OutputFile file;
    std::string error;
    std::vector<uint8_t> scratch;
    return file.open(path, &error) && writePng(layout, buffer, file.stream(), &scratch, &error) &&
           file.commit(&error);
}

// Packs a pattern, writes it as PNG and compares the pixels with libyuv's own conversion of the
// tight frame. As the reference never sees the padded buffer, a mistake with strides or padding
// shows up as differing pixels.
TEST(PngTest, YuvBecomesWhatLibyuvMakesOfTheTightFrame) {
    for (const BufferLayout& layout : gLayouts()) {
        if (!layout.picture->isYuv)
            continue;
        const std::string what = gWhat(layout);
        const std::vector<uint8_t> tight = gPattern(layout.tightFrameSizeInBytes, 7);
        std::vector<uint8_t> buffer(layout.bufferSizeInBytes);
        copyToBuffer(layout, tight.data(), kFill, buffer.data());
        const std::string path = mmutils::test::scratchPath("yuv.png");
        ASSERT_TRUE(gWritePngFile(layout, buffer.data(), path)) << what;

        // libyuv's ARGB (B G R A) from the tight frame, by its planes' own offsets.
        const int width = layout.width;
        const int height = layout.height;
        // Rounded up, so that the last column of an odd width has chroma: 33 pixels need 17
        // samples.
        const int chromaWidth = (width + 1) / 2;
        std::vector<uint8_t> argb(static_cast<size_t>(width) * height * 4);
        const uint8_t* y = tight.data();
        const uint8_t* chroma = y + static_cast<size_t>(width) * height;
        // Meant for YV12, where the Cb plane follows the Cr plane. For 33x17 the luma takes 561
        // bytes, Cr starts at 561 and takes 17 * 9 = 153, and Cb starts at 714.
        const uint8_t* cb = chroma + static_cast<size_t>(chromaWidth) * ((height + 1) / 2);
        // I420ToARGB takes Cb before Cr, hence the swapped pointers for YV12. The last branch
        // reads whatever other YUV format comes along as Y Cb Y Cr pairs, so a new YUV format
        // needs its own branch.
        if (layout.format == HAL_PIXEL_FORMAT_YCRCB_420_SP)
            libyuv::NV21ToARGB(y, width, chroma, chromaWidth * 2, argb.data(), width * 4, width,
                               height);
        else if (layout.format == HAL_PIXEL_FORMAT_YV12)
            libyuv::I420ToARGB(y, width, cb, chromaWidth, chroma, chromaWidth, argb.data(),
                               width * 4, width, height);
        else
            libyuv::YUY2ToARGB(y, chromaWidth * 4, argb.data(), width * 4, width, height);

        const DecodedPng png = gDecodePng(path);
        // Format and size are asserted first, because the loop below indexes the samples as three
        // bytes per pixel.
        ASSERT_EQ(png.format, PNG_FORMAT_RGB) << what;
        ASSERT_EQ(png.width, static_cast<png_uint_32>(width)) << what;
        ASSERT_EQ(png.height, static_cast<png_uint_32>(height)) << what;
        // Counted, so that a wrong conversion gives one failure per layout and not one per sample.
        size_t differing = 0;
        for (size_t pixel = 0; pixel < argb.size() / 4; ++pixel) {
            // The PNG has R G B and libyuv's memory has B G R A, so channel c is compared with 2 -
            // c: red, 0, with byte 2.
            for (size_t c = 0; c < 3; ++c)
                differing += png.samples[pixel * 3 + c] != argb[pixel * 4 + 2 - c];
        }
        EXPECT_EQ(differing, 0u) << what;
    }
}

// Pins the colours to fixed numbers. The comparison with libyuv above would still pass if both
// sides used the same wrong matrix.
TEST(PngTest, YuvIsReadWithTheBt601MatrixAtLimitedRange) {
    // Y Cb Cr of black, white and BT.601's limited-range red, as 2x2 NV21 pictures.
    struct Case {
        uint8_t y, cb, cr;
        uint8_t r, g, b;
    };
    // Black at 16 and white at 235 fix the range; red tells the matrices apart.
    const Case cases[] = {
        {16, 128, 128, 0, 0, 0},
        {235, 128, 128, 255, 255, 255},
        // Full range would give R 238, BT.709 G 24.
        {81, 90, 240, 255, 0, 0},
    };
    const BufferLayout layout = gHostLayout(HAL_PIXEL_FORMAT_YCRCB_420_SP, 2, 2);
    for (const Case& c : cases) {
        // A 2x2 picture has four luma samples and a single chroma pair, with Cr ahead of Cb.
        const std::vector<uint8_t> tight = {c.y, c.y, c.y, c.y, c.cr, c.cb};
        std::vector<uint8_t> buffer(layout.bufferSizeInBytes);
        copyToBuffer(layout, tight.data(), 0, buffer.data());
        const std::string path = mmutils::test::scratchPath("colour.png");
        ASSERT_TRUE(gWritePngFile(layout, buffer.data(), path));
        const DecodedPng png = gDecodePng(path);
        // Four pixels of three bytes; this also guards the indexing below.
        ASSERT_EQ(png.samples.size(), 12u);
        // The tolerance of 2 allows for rounding in the conversion and is well under the
        // differences at stake: 255 against 238 in red, 0 against 24 in green. One pixel is
        // enough, as all four are alike.
        EXPECT_NEAR(png.samples[0], c.r, 2) << int{c.y} << " " << int{c.cb} << " " << int{c.cr};
        EXPECT_NEAR(png.samples[1], c.g, 2) << int{c.y} << " " << int{c.cb} << " " << int{c.cr};
        EXPECT_NEAR(png.samples[2], c.b, 2) << int{c.y} << " " << int{c.cb} << " " << int{c.cr};
    }
}

// Compares the samples in two ways: by libpng's decoder against the tight frame, and by readPng
// against the whole buffer that was written.
TEST(PngTest, OtherFormatsAreWrittenAsTheyAreAndReadBackBitForBit) {
    for (const BufferLayout& layout : gLayouts()) {
        if (layout.picture->isYuv)
            continue;
        const std::string what = gWhat(layout);
        const std::vector<uint8_t> tight = gPattern(layout.tightFrameSizeInBytes, 3);
        std::vector<uint8_t> buffer(layout.bufferSizeInBytes);
        copyToBuffer(layout, tight.data(), kFill, buffer.data());
        const std::string path = mmutils::test::scratchPath("as-is.png");
        ASSERT_TRUE(gWritePngFile(layout, buffer.data(), path)) << what;

        // The samples in the file's order: R G B (A), grey, 16-bit grey in the machine's order.
        const DecodedPng png = gDecodePng(path);
        const uint64_t row = layout.planes[0].pictureBytesPerRow;
        std::vector<uint8_t> expected = tight;
        // PNG stores red first, so the expected bytes have red and blue exchanged. Writing as it
        // is means the same sample values, not the same byte order.
        if (layout.format == HAL_PIXEL_FORMAT_BGRA_8888) {
            for (size_t i = 0; i < expected.size(); i += 4)
                std::swap(expected[i], expected[i + 2]);
        }
        if (layout.format == HAL_PIXEL_FORMAT_RAW16) {
            // png_image gives 16-bit grey as linear values: read the file with the tool instead.
            EXPECT_EQ(png.format, PNG_FORMAT_LINEAR_Y) << what;
        } else {
            // The decoded picture has no row padding, so its size is the picture bytes of a row
            // times the height.
            ASSERT_EQ(png.samples.size(), row * layout.height) << what;
            EXPECT_TRUE(png.samples == expected) << what;
        }

        FILE* file = fopen(path.c_str(), "rb");
        ASSERT_NE(file, nullptr);
        std::vector<uint8_t> back(layout.bufferSizeInBytes);
        std::string error;
        // Given the same fill as copyToBuffer above, so that the whole buffer can be compared,
        // padding included. This also covers the 16-bit samples that were not compared above.
        EXPECT_TRUE(readPng(path, file, layout, kFill, back.data(), &error)) << what << error;
        fclose(file);
        EXPECT_TRUE(back == buffer) << what;
    }
}

// Writes one 8x4 RGBA picture and offers it to layouts of another height and another format, then
// offers a file that is no PNG.
TEST(PngTest, APictureForAnotherLayoutIsRefused) {
    const BufferLayout rgba = gHostLayout(HAL_PIXEL_FORMAT_RGBA_8888, 8, 4);
    // The pixel values do not matter here, as the refusals are about size and format.
    std::vector<uint8_t> buffer(rgba.bufferSizeInBytes, 0x40);
    const std::string path = mmutils::test::scratchPath("other.png");
    ASSERT_TRUE(gWritePngFile(rgba, buffer.data(), path));
    struct Case {
        BufferLayout layout;
        std::string error;
    };
    const Case cases[] = {
        {gHostLayout(HAL_PIXEL_FORMAT_RGBA_8888, 8, 5), "its picture is 8x4, the layout's 8x5"},
        {gHostLayout(HAL_PIXEL_FORMAT_Y8, 8, 4), "a colour picture, and the layout's format"},
    };
    for (const Case& c : cases) {
        // Opened again for each case, so that readPng starts at the first byte. The caller opens
        // and closes the file; the path is passed for the messages.
        FILE* file = fopen(path.c_str(), "rb");
        ASSERT_NE(file, nullptr);
        std::vector<uint8_t> out(c.layout.bufferSizeInBytes);
        std::string error;
        EXPECT_FALSE(readPng(path, file, c.layout, 0, out.data(), &error));
        fclose(file);
        const std::string expected = "--png '" + path + "': " + c.error;
        EXPECT_EQ(error.substr(0, expected.size()), expected);
    }
    // Not a PNG at all.
    const std::string text = mmutils::test::scratchPath("text.png");
    // The 12 characters without the terminator.
    gWriteFile(text, "hello, world", 12);
    FILE* file = fopen(text.c_str(), "rb");
    std::string error;
    EXPECT_FALSE(readPng(text, file, rgba, 0, buffer.data(), &error));
    fclose(file);
    // The rest of the message is left open here; it has to name the option and the path.
    EXPECT_NE(error.find("--png '" + text + "': "), std::string::npos) << error;
}

// ---- JPEG ----

TEST(JpegExtractorTest, TheStreamIsFoundByTheTrailerOrByItsMarkers) {
    // 11 bytes with an end-of-image marker at bytes 6 and 7 and another at the end. A search that
    // stopped at the first one would return 8 bytes.
    const std::vector<uint8_t> jpeg = {0xFF, 0xD8, 0xFF, 0xE0, 1, 2, 0xFF, 0xD9, 3, 0xFF, 0xD9};
    std::vector<uint8_t> withTrailer(64, 0);
    std::copy(jpeg.begin(), jpeg.end(), withTrailer.begin());
    // Eight bytes at the very end of the buffer: 0xFF 0x00, two zeros, then the size of the JPEG
    // as 32 bits, low byte first.
    const uint8_t trailer[] = {0xFF, 0x00, 0, 0, static_cast<uint8_t>(jpeg.size()), 0, 0, 0};
    std::copy(std::begin(trailer), std::end(trailer), withTrailer.end() - 8);
    // Without a trailer: from the first start-of-image to the last end-of-image marker, though
    // padding comes before it and one more end-of-image marker inside it.
    std::vector<uint8_t> markersOnly(7, 0x00);
    markersOnly.insert(markersOnly.end(), jpeg.begin(), jpeg.end());
    // The zeros after the stream leave no trailer at the end, so findJpeg has to fall back on the
    // markers.
    markersOnly.resize(80, 0x00);

    JpegStream stream;
    std::string error;
    ASSERT_TRUE(findJpeg(withTrailer.data(), withTrailer.size(), &stream, &error)) << error;
    // fromTrailer tells which of the two ways found the stream; the bytes are expected to be the
    // same either way.
    EXPECT_TRUE(stream.fromTrailer);
    EXPECT_EQ(std::vector<uint8_t>(stream.data, stream.data + stream.size), jpeg);
    ASSERT_TRUE(findJpeg(markersOnly.data(), markersOnly.size(), &stream, &error)) << error;
    EXPECT_FALSE(stream.fromTrailer);
    EXPECT_EQ(std::vector<uint8_t>(stream.data, stream.data + stream.size), jpeg);

    // A trailer whose size points past the bytes before it, or at something else than a JPEG.
    struct Lie {
        uint32_t size;
        size_t offset;  // where the stream is put
        std::string error;
    };
    // In a buffer of 64 bytes the trailer leaves 56, so 57 is the first size that does not fit.
    // The size 0xFFFFFFFF would wrap if a check added to it in 32 bits. The last case has a size
    // that fits, but the stream starts at byte 4 and the buffer with zeros.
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
        // Overwrites the size at bytes 60 to 63, low byte first: 57 becomes 0x39 0 0 0. A lying
        // trailer is an error and must not lead to a search by markers, even though a whole JPEG
        // is in the buffer.
        for (size_t i = 0; i < 4; ++i)
            lying[60 + i] = static_cast<uint8_t>(lie.size >> (8 * i));
        EXPECT_FALSE(findJpeg(lying.data(), lying.size(), &stream, &error)) << lie.size;
        EXPECT_EQ(error.substr(0, lie.error.size()), lie.error);
    }
    // Full of 0xFF, the first byte of every marker, but without the 0xD8 that would make a start
    // of image, and without a trailer at the end.
    const std::vector<uint8_t> nothing(64, 0xFF);
    EXPECT_FALSE(findJpeg(nothing.data(), nothing.size(), &stream, &error));
    EXPECT_EQ(error,
              "no JPEG stream: no blob trailer, and no start-of-image marker in the "
              "buffer's 64 bytes");
    // Three bytes are fewer than a trailer takes, so the search must not reach back before the
    // start of the buffer.
    EXPECT_FALSE(findJpeg(jpeg.data(), 3, &stream, &error));
}

// ---- dumps ----

TEST(DumpReaderTest, ADumpThatIsNotWholeBuffersIsRefusedWithItsNumbers) {
    const BufferLayout layout = gHostLayout(HAL_PIXEL_FORMAT_YCRCB_420_SP, 1920, 1080);
    const uint64_t buffer = layout.bufferSizeInBytes;
    const uint64_t tight = layout.tightFrameSizeInBytes;
    // The host's sizes are pinned because the messages below spell them out. If the allocator's
    // padding changes, the test stops here and not at a puzzling text.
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
    // The sizes follow from these two: 3 * 3133440 - 1 = 9400319, 3 * 3110400 = 9331200 and 2 *
    // 3133440 = 6266880. Where a size fits the other kind of frame, the message has to say so. An
    // empty file counts as an error, not as zero frames.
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
        gWriteFile(path, "", 0);
        // Grows the empty file to the wanted size with zeros, without building megabytes in
        // memory. Only the length matters to open.
        ASSERT_EQ(truncate(path.c_str(), static_cast<off_t>(c.size)), 0);
        DumpReader reader;
        std::string error;
        const bool opened = reader.open(path, layout, c.kind, &error);
        // The wording before the path depends on the kind of frame that was asked for.
        const std::string kind = c.kind == FrameKind::kBuffers ? "dump '" : "raw frames '";
        if (c.error.empty()) {
            EXPECT_TRUE(opened) << error;
            // Both accepted cases are two frames long.
            EXPECT_EQ(reader.frameCount(), 2u);
        } else {
            EXPECT_FALSE(opened) << c.size;
            EXPECT_EQ(error, kind + path + "': " + c.error);
        }
    }
}

// A pipe has no size to check beforehand, so open succeeds for all three lengths, and a length
// that does not fit is reported by next.
TEST(DumpReaderTest, AStreamIsReadABufferAtATimeAndCheckedWhenItEnds) {
    const BufferLayout layout = gHostLayout(HAL_PIXEL_FORMAT_Y8, 64, 4);
    const uint64_t size = layout.bufferSizeInBytes;
    // Two whole buffers, one byte more, and nothing at all.
    for (const uint64_t length : {2 * size, 2 * size + 1, uint64_t{0}}) {
        const std::vector<uint8_t> bytes = gPattern(length, 1);
        int fds[2];
        ASSERT_EQ(pipe(fds), 0);
        // Nothing reads from the pipe yet, so the bytes must fit into its buffer or this would
        // block. A 64x4 picture keeps them few.
        ASSERT_EQ(write(fds[1], bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
        // The write end has to be closed before reading, or the reader would wait for more and
        // never see the end.
        close(fds[1]);
        DumpReader reader;
        std::string error;
        ASSERT_TRUE(reader.open(fds[0], "-", layout, FrameKind::kBuffers, &error)) << error;
        EXPECT_EQ(reader.frameCount(), 0u) << "not known before the stream ends";
        std::vector<uint8_t> read;
        const uint8_t* frame = nullptr;
        DumpReader::Next next;
        // Each frame is copied out before next is called again, so the test does not depend on how
        // long the reader keeps it.
        while ((next = reader.next(&frame, &error)) == DumpReader::Next::kFrame)
            read.insert(read.end(), frame, frame + size);
        // The test opened the descriptor and closes it itself after the reader's last call.
        close(fds[0]);
        if (length == 2 * size) {
            EXPECT_EQ(next, DumpReader::Next::kEnd);
            EXPECT_TRUE(read == bytes);
        } else {
            EXPECT_EQ(next, DumpReader::Next::kError) << length;
            // "dump '-': " is 10 characters long, and the count of bytes received follows it.
            EXPECT_EQ(error.substr(0, 10 + std::to_string(length).size()),
                      "dump '-': " + std::to_string(length));
        }
    }
}

// ---- the commands ----

class DumpCommandsTest : public ::testing::Test {
  protected:
    // A folder of its own for each test, named after it. mkdir has to succeed, so a folder left
    // from elsewhere cannot add files to the listings.
    void SetUp() override {
        mFolder = mmutils::test::scratchPath(
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
        ASSERT_EQ(mkdir(mFolder.c_str(), 0700), 0);
        // With the slash in place, tests build paths by appending a file name.
        mFolder += "/";
    }
    // A dump of frames buffers of layout; their tight frames back to back in *pTight.
    std::string dump(const BufferLayout& layout, uint32_t frames, std::vector<uint8_t>* pTight) {
        std::vector<uint8_t> bytes;
        for (uint32_t i = 0; i < frames; ++i) {
            // Each frame has its own seed, so frames out of order or repeated do not match
            // *pTight.
            const std::vector<uint8_t> tight = gPattern(layout.tightFrameSizeInBytes, i + 11);
            pTight->insert(pTight->end(), tight.begin(), tight.end());
            std::vector<uint8_t> buffer(layout.bufferSizeInBytes);
            // The padding is 0 here, and the tests that pack the frames again use the same fill;
            // otherwise the dumps would differ in their padding.
            copyToBuffer(layout, tight.data(), 0, buffer.data());
            bytes.insert(bytes.end(), buffer.begin(), buffer.end());
        }
        const std::string path = mFolder + "in.dump";
        gWriteFile(path, bytes.data(), bytes.size());
        return path;
    }
    // ls -A lists hidden names too, so a temporary file left by a run would be noticed. ls sorts
    // the names, which lets tests compare with a fixed list.
    std::vector<std::string> files() const {
        std::vector<std::string> names;
        std::unique_ptr<FILE, int (*)(FILE*)> list(popen(("ls -A '" + mFolder + "'").c_str(), "r"),
                                                   pclose);
        char line[256];
        // Drops the newline that fgets keeps at the end of a name.
        while (fgets(line, sizeof(line), list.get()) != nullptr)
            names.emplace_back(line, strcspn(line, "\n"));
        return names;
    }
    std::string mFolder;
};

// One run writes all three kinds of output; then the raw frames and the Y4M are each packed and
// must give the dump back byte for byte.
TEST_F(DumpCommandsTest, ADeviceDumpBecomesTightFramesAndPacksBackToTheSameDump) {
    const BufferLayout layout = gDeviceLayout();
    std::vector<uint8_t> tight;
    const std::string dumpPath = dump(layout, 3, &tight);
    ASSERT_EQ(runUnpack(layout, {.dumpPath = dumpPath,
                                 .y4mPath = mFolder + "out.y4m",
                                 .pngPath = mFolder + "frame-%03d.png",
                                 .rawPath = mFolder + "out.nv21"}),
              0);
    EXPECT_TRUE(gReadFile(mFolder + "out.nv21") == tight);
    // The exact list shows that %03d numbers the pictures from 000 and that nothing else was left
    // behind.
    EXPECT_EQ(files(), std::vector<std::string>({"frame-000.png", "frame-001.png", "frame-002.png",
                                                 "in.dump", "out.nv21", "out.y4m"}));
    // A pointer to member picks the option to fill, so both inputs run through the same lines.
    for (const auto& [input, option] : {std::pair{"out.nv21", &PackOptions::rawPath},
                                        std::pair{"out.y4m", &PackOptions::y4mPath}}) {
        // The second round writes to the same output path, so it also replaces a file that exists.
        PackOptions pack = {.fill = 0, .outputPath = mFolder + "packed.dump"};
        pack.*option = mFolder + input;
        ASSERT_EQ(runPack(layout, pack), 0) << input;
        EXPECT_TRUE(gReadFile(pack.outputPath) == gReadFile(dumpPath)) << input;
    }
}

// Each case must end with status 2 and leave the folder as it was, though most of them name
// outputs that could have been made.
TEST_F(DumpCommandsTest, BadInputWritesNothing) {
    // 40 rows padded to 48: a buffer is not a whole number of tight frames.
    const BufferLayout nv21 = gHostLayout(HAL_PIXEL_FORMAT_YCRCB_420_SP, 64, 40);
    const BufferLayout rgba = gHostLayout(HAL_PIXEL_FORMAT_RGBA_8888, 64, 40);
    std::vector<uint8_t> tight;
    const std::string dumpPath = dump(nv21, 2, &tight);
    const std::string out = mFolder + "out";
    struct Case {
        const BufferLayout* layout;
        UnpackOptions options;
    };
    // In order: no output at all, a picture name without a number for two frames, JPEG from a
    // format that is no blob, two outputs at one path, a name with %s where a number belongs, a
    // missing dump, Y4M from RGBA, and a dump whose size does not fit the layout.
    const Case cases[] = {
        {&nv21, {.dumpPath = dumpPath}},
        {&nv21, {.dumpPath = dumpPath, .y4mPath = out, .pngPath = mFolder + "frame.png"}},
        {&nv21, {.dumpPath = dumpPath, .y4mPath = out, .jpegPath = mFolder + "x.jpg"}},
        {&nv21, {.dumpPath = dumpPath, .y4mPath = out, .rawPath = out}},
        {&nv21, {.dumpPath = dumpPath, .pngPath = mFolder + "frame-%s.png"}},
        {&nv21, {.dumpPath = mFolder + "missing", .y4mPath = out}},
        {&rgba, {.dumpPath = dumpPath, .y4mPath = out}},
        {&rgba, {.dumpPath = dumpPath, .rawPath = out}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(runUnpack(*c.layout, c.options), 2) << c.options.pngPath << c.options.jpegPath;
        // Checked after each case, so a stray file is put down to the run that left it.
        EXPECT_EQ(files(), std::vector<std::string>{"in.dump"});
    }
    // Has no picture facts and a tight size of 0, so there are no tight frames to write or to
    // read.
    const BufferLayout opaque = gHostLayout(HAL_PIXEL_FORMAT_RAW_OPAQUE, 64, 48);
    EXPECT_EQ(runUnpack(opaque, {.dumpPath = dumpPath, .rawPath = out}), 2);
    EXPECT_EQ(runPack(opaque, {.rawPath = dumpPath, .outputPath = out}), 2);
    EXPECT_EQ(runPack(nv21, {.rawPath = dumpPath, .outputPath = out}), 2) << "buffers, not tight";
    // The output is the input itself. The dump must survive the refusal, as the next line still
    // expects it in the folder.
    EXPECT_EQ(runPack(nv21, {.rawPath = dumpPath, .outputPath = dumpPath}), 2);
    EXPECT_EQ(files(), std::vector<std::string>{"in.dump"});
}

// Status 3 stands for a run that failed while writing, and 2 for one that was refused beforehand.
TEST_F(DumpCommandsTest, AFailedWriteLeavesNothingOfTheRunBehind) {
    const BufferLayout layout = gHostLayout(HAL_PIXEL_FORMAT_YCRCB_420_SP, 64, 48);
    std::vector<uint8_t> tight;
    const std::string dumpPath = dump(layout, 3, &tight);
    // The second picture's name is a folder: neither the first picture nor the Y4M is left, and
    // the first picture of an earlier run, under the same name, stays as it was.
    ASSERT_EQ(mkdir((mFolder + "frame-1.png").c_str(), 0755), 0);
    // Content that is no picture, so that a replaced file could not be mistaken for the old one.
    const std::vector<uint8_t> earlier = {'e', 'a', 'r', 'l', 'i', 'e', 'r'};
    gWriteFile(mFolder + "frame-0.png", earlier.data(), earlier.size());
    EXPECT_EQ(runUnpack(layout, {.dumpPath = dumpPath,
                                 .y4mPath = mFolder + "out.y4m",
                                 .pngPath = mFolder + "frame-%d.png"}),
              3);
    EXPECT_EQ(files(), std::vector<std::string>({"frame-0.png", "frame-1.png", "in.dump"}));
    // By the time the second picture fails, the first has been through its turn. That the old
    // bytes are still there shows that finished pictures do not replace files one by one.
    EXPECT_EQ(gReadFile(mFolder + "frame-0.png"), earlier);
    // Outputs that cannot be made where they are named are refused before anything is read.
    EXPECT_EQ(runUnpack(layout, {.dumpPath = dumpPath, .y4mPath = mFolder + "no/out.y4m"}), 2);
    EXPECT_EQ(files(), std::vector<std::string>({"frame-0.png", "frame-1.png", "in.dump"}));
    // A device is not a file that can be replaced whole.
    const std::string tightPath = mFolder + "frame.nv21";
    // Exactly one tight frame, so the input is valid and the refusal can come only from the
    // output.
    gWriteFile(tightPath, tight.data(), layout.tightFrameSizeInBytes);
    EXPECT_EQ(runPack(layout, {.rawPath = tightPath, .outputPath = "/dev/full"}), 2);
}

// Two blobs in one dump, found in different ways: the first has no trailer, and the second has
// one.
TEST_F(DumpCommandsTest, BlobBuffersGiveTheirJpegStreams) {
    const BufferLayout blob = gHostLayout(HAL_PIXEL_FORMAT_BLOB, 4096, 1);
    const std::vector<uint8_t> jpeg = {0xFF, 0xD8, 0xFF, 0xE0, 9, 9, 0xFF, 0xD9};
    std::vector<uint8_t> buffers(2 * blob.bufferSizeInBytes, 0);
    std::copy(jpeg.begin(), jpeg.end(), buffers.begin());
    // The second stream lacks its end-of-image marker, so a search by markers would not find its
    // end. Its 6 bytes can come from the trailer alone.
    std::copy(jpeg.begin(), jpeg.end() - 2, buffers.begin() + blob.bufferSizeInBytes);
    const uint8_t trailer[] = {0xFF, 0x00, 0, 0, 6, 0, 0, 0};
    std::copy(std::begin(trailer), std::end(trailer), buffers.end() - 8);
    const std::string path = mFolder + "blob.dump";
    gWriteFile(path, buffers.data(), buffers.size());
    ASSERT_EQ(runUnpack(blob, {.dumpPath = path, .jpegPath = mFolder + "%d.jpg"}), 0);
    EXPECT_EQ(gReadFile(mFolder + "0.jpg"), jpeg);
    // Exactly the 6 bytes that the trailer gives, without the zeros after them.
    EXPECT_EQ(gReadFile(mFolder + "1.jpg"), std::vector<uint8_t>(jpeg.begin(), jpeg.end() - 2));
    // A blob has no tight frame, so raw output is refused.
    EXPECT_EQ(runUnpack(blob, {.dumpPath = path, .rawPath = mFolder + "raw"}), 2);
    // A lying trailer in the second buffer: the first JPEG is taken back.
    buffers[buffers.size() - 3] = 0x10;
    // The changed byte is the second of the size, which turns 6 into 0x1006 = 4102.
    gWriteFile(path, buffers.data(), buffers.size());
    EXPECT_EQ(runUnpack(blob, {.dumpPath = path, .jpegPath = mFolder + "again-%d.jpg"}), 2);
    // The files of the first run are still there and no again-0.jpg is, although the first buffer
    // was good.
    EXPECT_EQ(files(), std::vector<std::string>({"0.jpg", "1.jpg", "blob.dump"}));
}

}  // namespace
}  // namespace mmutils::layout
