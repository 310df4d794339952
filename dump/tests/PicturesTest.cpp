// Pictures made of samples the bytes alone do not explain: a sensor's packed samples, their
// demosaic through a colour filter, YUV by a matrix and range read back from RGB; the frames and
// the rectangle a run writes; and, with gaps between planes, no read or write outside a buffer.
#include <png.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <libyuv/convert_argb.h>
#include <libyuv/convert_from_argb.h>
#include <system/graphics.h>

#include <cstdlib>
#include <string>
#include <vector>

#include <mmutils/IGrallocHelper.h>
#include <mmutils/dump/Dump.h>

#include "Colour.h"
#include "DumpTesting.h"
#include "Planar.h"
#include "Png.h"
#include "Sensor.h"
#include "TightFrame.h"
#include "Y4m.h"
#include "support/ScratchFolder.h"

namespace mmutils::dump {
namespace {

// A PNG's samples as libpng reads them, 16-bit ones in the machine's order, and its sBIT.
struct PngSamples {
    png_uint_32 width = 0;
    png_uint_32 height = 0;
    int channels = 0;
    int bitDepth = 0;
    int significantBits = 0;  // 0: no sBIT
    std::vector<uint16_t> samples;
};

PngSamples gReadPng(const std::string& path) {
    PngSamples read;
    FILE* file = fopen(path.c_str(), "rb");
    if (file == nullptr) {
        ADD_FAILURE() << path;
        return read;
    }
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    png_init_io(png, file);
    png_read_info(png, info);
    read.width = png_get_image_width(png, info);
    read.height = png_get_image_height(png, info);
    read.channels = png_get_channels(png, info);
    read.bitDepth = png_get_bit_depth(png, info);
    png_color_8p significant = nullptr;
    if (png_get_sBIT(png, info, &significant) != 0)
        read.significantBits = read.channels == 1 ? significant->gray : significant->red;
    if (read.bitDepth == 16)
        png_set_swap(png);
    png_read_update_info(png, info);
    const size_t rowBytes = png_get_rowbytes(png, info);
    std::vector<uint8_t> bytes(rowBytes * read.height);
    std::vector<png_bytep> rows(read.height);
    for (png_uint_32 y = 0; y < read.height; ++y)
        rows[y] = bytes.data() + y * rowBytes;
    png_read_image(png, rows.data());
    png_destroy_read_struct(&png, &info, nullptr);
    fclose(file);
    for (size_t i = 0; i < bytes.size(); i += read.bitDepth / 8)
        read.samples.push_back(read.bitDepth == 16 ? bytes[i] | bytes[i + 1] << 8 : bytes[i]);
    return read;
}

std::string gWritePng(const Layout& layout, const Rendering& rendering,
                      const std::vector<uint8_t>& buffer) {
    const std::string path = mmutils::test::scratchPath("picture.png");
    const Error error =
        writeBuffer(layout, buffer.data(), buffer.size(), OutputKind::kPng, path, rendering);
    EXPECT_TRUE(error.ok()) << test::layoutText(layout) << ": " << error.text();
    return path;
}

// ---- a sensor's samples ----

// Two rows of twelve samples, packed by hand as Android packs them: in the first row each of the
// ten (twelve) bits of a sample, one at a time, then the first row's complement, so that every bit
// of every place in a group is set once and clear once.
constexpr uint8_t kRaw10Rows[2][15] = {
    {0x00, 0x00, 0x01, 0x02, 0x09, 0x04, 0x08, 0x10, 0x20, 0x00, 0x40, 0x80, 0x55, 0xAA, 0x90},
    {0xFF, 0xFF, 0xFE, 0xFD, 0xF6, 0xFB, 0xF7, 0xEF, 0xDF, 0xFF, 0xBF, 0x7F, 0xAA, 0x55, 0x6F}};
constexpr uint16_t kRaw10Samples[12] = {0x001, 0x002, 0x004, 0x008, 0x010, 0x020,
                                        0x040, 0x080, 0x100, 0x200, 0x155, 0x2AA};
constexpr uint8_t kRaw12Rows[2][18] = {{0x00, 0x00, 0x21, 0x00, 0x00, 0x84, 0x01, 0x02, 0x00, 0x04,
                                        0x08, 0x00, 0x10, 0x20, 0x00, 0x40, 0x80, 0x00},
                                       {0xFF, 0xFF, 0xDE, 0xFF, 0xFF, 0x7B, 0xFE, 0xFD, 0xFF, 0xFB,
                                        0xF7, 0xFF, 0xEF, 0xDF, 0xFF, 0xBF, 0x7F, 0xFF}};
constexpr uint16_t kRaw12Samples[12] = {0x001, 0x002, 0x004, 0x008, 0x010, 0x020,
                                        0x040, 0x080, 0x100, 0x200, 0x400, 0x800};

TEST(SensorTest, Raw10AndRaw12AreReadAsAndroidPacksThem) {
    const struct {
        int32_t format;
        const uint8_t* rows;
        size_t rowBytes;
        const uint16_t* samples;
        uint32_t bits;
    } cases[] = {
        {HAL_PIXEL_FORMAT_RAW10, kRaw10Rows[0], sizeof(kRaw10Rows[0]), kRaw10Samples, 10},
        {HAL_PIXEL_FORMAT_RAW12, kRaw12Rows[0], sizeof(kRaw12Rows[0]), kRaw12Samples, 12},
    };
    for (const auto& c : cases) {
        // The rows at a stride of their bytes and 3 more, the buffer ending with the last.
        const uint64_t stride = c.rowBytes + 3;
        const Layout layout = test::describedLayout(
            c.format, 12, 2, {{.sizeInBytes = stride + c.rowBytes, .rowStrideInBytes = stride}});
        const std::string what = test::layoutText(layout);
        std::vector<uint8_t> buffer(layout.bufferSizeInBytes, 0xEE);
        for (size_t row = 0; row < 2; ++row)
            std::copy(c.rows + row * c.rowBytes, c.rows + (row + 1) * c.rowBytes,
                      buffer.begin() + static_cast<ptrdiff_t>(row * stride));
        const uint16_t mask = static_cast<uint16_t>((1u << c.bits) - 1);
        std::vector<uint16_t> samples(12);
        for (uint64_t row = 0; row < 2; ++row) {
            readSensorRow(layout, buffer.data(), row, samples.data());
            for (size_t x = 0; x < 12; ++x)
                EXPECT_EQ(samples[x], row == 0 ? c.samples[x] : (~c.samples[x] & mask))
                    << what << " row " << row << " sample " << x;
            // And back to the bytes they came from, the padding untouched.
            std::vector<uint8_t> again(buffer.size(), 0xEE);
            writeSensorRow(layout, samples.data(), row, again.data());
            EXPECT_TRUE(
                std::equal(again.begin() + static_cast<ptrdiff_t>(row * stride),
                           again.begin() + static_cast<ptrdiff_t>(row * stride + c.rowBytes),
                           buffer.begin() + static_cast<ptrdiff_t>(row * stride)))
                << what << " row " << row;
            EXPECT_EQ(again[row * stride + c.rowBytes - 1 + (row == 0 ? 1 : 0)],
                      row == 0 ? 0xEE : buffer[row * stride + c.rowBytes - 1]);
        }

        // The grey PNG: each sample moved to the high bits of 16, sBIT saying how many there are.
        const PngSamples png = gReadPng(gWritePng(layout, {}, buffer));
        ASSERT_EQ(png.channels, 1) << what;
        EXPECT_EQ(png.bitDepth, 16) << what;
        EXPECT_EQ(png.significantBits, static_cast<int>(c.bits)) << what;
        ASSERT_EQ(png.samples.size(), 24u) << what;
        for (size_t x = 0; x < 12; ++x) {
            EXPECT_EQ(png.samples[x], c.samples[x] << (16 - c.bits)) << what << " " << x;
            EXPECT_EQ(png.samples[12 + x], (~c.samples[x] & mask) << (16 - c.bits)) << what;
        }
        // The tight frame is the packed rows without their padding.
        std::vector<uint8_t> tight(layout.tightFrameSizeInBytes);
        copyToTight(layout, buffer.data(), tight.data());
        EXPECT_TRUE(std::equal(tight.begin(), tight.end(), c.rows)) << what;
    }
}

// A pixel's samples of a picture through an RGGB filter, of R, G and B planes given as functions.
template <typename Colour>
std::vector<uint8_t> gMosaicked(const Layout& layout, BayerOrder order, Colour colour) {
    std::vector<uint16_t> rgb(static_cast<size_t>(layout.width) * layout.height * 3);
    for (int32_t y = 0; y < layout.height; ++y) {
        for (int32_t x = 0; x < layout.width; ++x) {
            for (int c = 0; c < 3; ++c)
                rgb[(static_cast<size_t>(y) * layout.width + x) * 3 + c] =
                    static_cast<uint16_t>(colour(x, y, c) << (16 - sensorBits(layout)));
        }
    }
    std::vector<uint8_t> buffer(layout.bufferSizeInBytes);
    mosaic(layout, rgb.data(), order, buffer.data());
    return buffer;
}

TEST(SensorTest, TheDemosaicIsBilinearAndItsInverseGivesTheSamplesBack) {
    for (const int32_t format : {int32_t{HAL_PIXEL_FORMAT_RAW16}, int32_t{HAL_PIXEL_FORMAT_RAW10},
                                 int32_t{HAL_PIXEL_FORMAT_RAW12}}) {
        const Layout layout = test::describedLayout(format, 16, 10);
        const uint32_t shift = 16 - sensorBits(layout);
        for (const BayerOrderName& order : bayerOrderNames()) {
            const std::string what = test::layoutText(layout) + " " + order.name;
            // A flat colour is that colour everywhere, the edges included.
            const auto flat = [](int32_t, int32_t, int c) { return 100 + 200 * c; };
            // Ramps across and down are what a bilinear demosaic makes exactly, off the edges.
            const auto ramps = [](int32_t x, int32_t y, int c) {
                return 300 + (c + 1) * 7 * x + (3 - c) * 5 * y;
            };
            for (const bool isFlat : {true, false}) {
                const std::vector<uint8_t> buffer = isFlat ? gMosaicked(layout, order.order, flat)
                                                           : gMosaicked(layout, order.order, ramps);
                std::vector<uint16_t> rgb(static_cast<size_t>(16 * 10 * 3));
                demosaic(layout, buffer.data(), order.order, 0, 10, rgb.data(), 16 * 3);
                // A strip of rows at a time, as the PNG's threads take them, from odd rows and
                // even ones (and each place of the three rows the demosaic keeps): the same
                // samples as the whole picture at once.
                std::vector<uint16_t> strips(rgb.size());
                for (uint64_t first = 0; first < 10; first += 4)
                    demosaic(layout, buffer.data(), order.order, first,
                             std::min<uint64_t>(4, 10 - first), strips.data() + first * 16 * 3,
                             16 * 3);
                EXPECT_EQ(strips, rgb) << what << (isFlat ? " flat" : " ramps") << ", by strips";
                size_t wrong = 0;
                for (int32_t y = 0; y < 10; ++y) {
                    for (int32_t x = 0; x < 16; ++x) {
                        const bool edge = x == 0 || y == 0 || x == 15 || y == 9;
                        for (int c = 0; c < 3; ++c) {
                            const int expected = isFlat ? flat(x, y, c) : ramps(x, y, c);
                            if ((isFlat || !edge) &&
                                rgb[(static_cast<size_t>(y) * 16 + x) * 3 + c] != expected << shift)
                                ++wrong;
                        }
                    }
                }
                EXPECT_EQ(wrong, 0u) << what << (isFlat ? " flat" : " ramps");

                // Each pixel's filter colour of the picture is its sample again, bit for bit,
                // through the PNG too.
                std::vector<uint8_t> again(buffer.size());
                mosaic(layout, rgb.data(), order.order, again.data());
                EXPECT_EQ(again, buffer) << what;
                const std::string path = gWritePng(layout, {.bayer = order.order}, buffer);
                FILE* file = fopen(path.c_str(), "rb");
                ASSERT_NE(file, nullptr);
                std::vector<uint8_t> packed(buffer.size());
                const Error error = readPng(file, layout, {.bayer = order.order}, 0, packed.data());
                fclose(file);
                EXPECT_TRUE(error.ok()) << what << ": " << error.text();
                EXPECT_EQ(packed, buffer) << what;
            }
        }
    }
    // A picture with no whole tile has no colour picture.
    const Layout line = test::describedLayout(HAL_PIXEL_FORMAT_RAW16, 16, 1);
    const std::vector<uint8_t> buffer(line.bufferSizeInBytes);
    const Error error =
        writeBuffer(line, buffer.data(), buffer.size(), OutputKind::kPng,
                    mmutils::test::scratchPath("line.png"), {.bayer = BayerOrder::kRggb});
    EXPECT_EQ(error.kind, ErrorKind::kBadInput);
    EXPECT_NE(error.message.find("16x1 has no whole tile"), std::string::npos) << error.message;
}

// ---- YUV from RGB ----

// What pack makes of an RGB picture: what libyuv's conversion of RGB to YUV makes where libyuv
// has one, and for every matrix and range, what libyuv's conversion back gives the colour again.
TEST(ColourTest, YuvFromRgbIsWhatLibyuvMakesOfIt) {
    constexpr int kWidth = 32;
    constexpr int kHeight = 16;
    const Layout layout = test::describedLayout(0x32315559, kWidth, kHeight);  // I420
    // A colour of its own for each 2x2 block, which one chroma sample covers.
    const std::vector<uint8_t> colours = test::pattern(kWidth * kHeight / 4 * 3, 9);
    std::vector<uint8_t> argb(kWidth * kHeight * 4);  // B G R A
    std::vector<uint16_t> rgb(kWidth * kHeight * 3);
    for (int y = 0; y < kHeight; ++y) {
        for (int x = 0; x < kWidth; ++x) {
            const size_t pixel = static_cast<size_t>(y) * kWidth + x;
            const uint8_t* colour = &colours[((y / 2) * (kWidth / 2) + x / 2) * 3];
            argb[pixel * 4 + 3] = 0xFF;
            for (size_t c = 0; c < 3; ++c) {
                argb[pixel * 4 + 2 - c] = colour[c];
                rgb[pixel * 3 + c] = static_cast<uint16_t>(colour[c] * 257);
            }
        }
    }
    const struct {
        Rendering rendering;
        int (*fromArgb)(const uint8_t*, int, uint8_t*, int, uint8_t*, int, uint8_t*, int, int, int);
        const libyuv::YuvConstants* toArgb;
    } cases[] = {
        {{}, libyuv::ARGBToI420, &libyuv::kYuvI601Constants},
        {{.range = ColourRange::kFull}, libyuv::ARGBToJ420, &libyuv::kYuvJPEGConstants},
        // libyuv's own BT.709 limited-range conversion keeps its blue weight in 8 signed bits,
        // 2 where the matrix has 2.112: the standard's colours below check that one instead.
        {{.matrix = ColourMatrix::kBt709}, nullptr, nullptr},
        {{.range = ColourRange::kFull, .matrix = ColourMatrix::kBt709},
         nullptr,
         &libyuv::kYuvF709Constants},
    };
    for (const auto& c : cases) {
        const std::string what =
            std::string(c.rendering.range == ColourRange::kFull ? "full" : "limited") +
            (c.rendering.matrix == ColourMatrix::kBt709 ? " BT.709" : " BT.601");
        std::vector<uint8_t> planes(planarShape(layout).sizeInBytes());
        const PlanarPicture picture = tightComponents(layout, planes.data());
        rgbToPlanar(rgb.data(), kWidth, kHeight, c.rendering, picture);
        const uint8_t* y = planes.data();
        const uint8_t* cb = y + kWidth * kHeight;
        const uint8_t* cr = cb + kWidth * kHeight / 4;
        if (c.fromArgb != nullptr) {
            std::vector<uint8_t> theirs(planes.size());
            c.fromArgb(argb.data(), kWidth * 4, theirs.data(), kWidth,
                       theirs.data() + kWidth * kHeight, kWidth / 2,
                       theirs.data() + kWidth * kHeight * 5 / 4, kWidth / 2, kWidth, kHeight);
            int most = 0;
            for (size_t i = 0; i < planes.size(); ++i)
                most = std::max(most, std::abs(planes[i] - theirs[i]));
            // libyuv rounds its fixed point by the processor: its 64-bit Arm (NEON) conversion at
            // full range is 2 codes from ours where its x86 one is within 1.
            EXPECT_LE(most, 2) << what << ": against libyuv's conversion to YUV";
        }
        if (c.toArgb == nullptr)
            continue;
        std::vector<uint8_t> back(kWidth * kHeight * 4);
        libyuv::I420ToARGBMatrix(y, kWidth, cb, kWidth / 2, cr, kWidth / 2, back.data(), kWidth * 4,
                                 c.toArgb, kWidth, kHeight);
        int most = 0;
        for (size_t i = 0; i < back.size(); ++i)
            most = std::max(most, std::abs(back[i] - argb[i]));
        // A full-range code is a step of 1, a limited-range one of up to 255 / 219.
        EXPECT_LE(most, 3) << what << ": back through libyuv's matrix";
    }
}

// BT.709's primaries, black and white, as the standard's equations give their codes.
TEST(ColourTest, Bt709IsTheStandardsMatrix) {
    const Layout layout = test::describedLayout(0x32315559, 2, 2);  // I420
    const struct {
        uint8_t r, g, b;
        ColourRange range;
        uint8_t y, cb, cr;
    } cases[] = {
        {0, 0, 0, ColourRange::kLimited, 16, 128, 128},
        {255, 255, 255, ColourRange::kLimited, 235, 128, 128},
        {255, 0, 0, ColourRange::kLimited, 63, 102, 240},
        {0, 255, 0, ColourRange::kLimited, 173, 42, 26},
        {0, 0, 255, ColourRange::kLimited, 32, 240, 118},
        {255, 255, 255, ColourRange::kFull, 255, 128, 128},
        {255, 0, 0, ColourRange::kFull, 54, 99, 255},
        {0, 255, 0, ColourRange::kFull, 182, 30, 12},
        {0, 0, 255, ColourRange::kFull, 18, 255, 116},
    };
    for (const auto& c : cases) {
        std::vector<uint16_t> rgb;
        for (int pixel = 0; pixel < 4; ++pixel)
            rgb.insert(rgb.end(),
                       {static_cast<uint16_t>(c.r * 257), static_cast<uint16_t>(c.g * 257),
                        static_cast<uint16_t>(c.b * 257)});
        std::vector<uint8_t> planes(planarShape(layout).sizeInBytes());
        rgbToPlanar(rgb.data(), 2, 2, {.range = c.range, .matrix = ColourMatrix::kBt709},
                    tightComponents(layout, planes.data()));
        const std::vector<uint8_t> expected = {c.y, c.y, c.y, c.y, c.cb, c.cr};
        EXPECT_EQ(planes, expected) << int{c.r} << " " << int{c.g} << " " << int{c.b}
                                    << (c.range == ColourRange::kFull ? " full" : " limited");
    }
}

// ---- the frames and the rectangle a run writes ----

class SelectionTest : public ::testing::Test {
  protected:
    void SetUp() override { mFolder = mmutils::test::testFolder(); }
    std::vector<std::string> files() const { return mmutils::test::folderNames(mFolder); }
    std::string mFolder;
};

TEST_F(SelectionTest, OnlyTheFramesAskedForAreWrittenAndNoneWhenTheyAreNotThere) {
    const Layout layout = test::gappedLayout(0x3231564E, 16, 8);  // NV12
    std::vector<uint8_t> dump;
    std::vector<std::vector<uint8_t>> tights;
    for (uint32_t frame = 0; frame < 4; ++frame) {
        tights.push_back(test::pattern(layout.tightFrameSizeInBytes, frame + 1));
        std::vector<uint8_t> buffer(layout.bufferSizeInBytes);
        copyToBuffer(layout, tights.back().data(), 0, buffer.data());
        dump.insert(dump.end(), buffer.begin(), buffer.end());
    }
    const auto run = [&](const FrameSelection& selection, const std::vector<Output>& outputs) {
        DumpReader reader;
        EXPECT_TRUE(reader.open(dump.data(), dump.size(), layout, FrameKind::kBuffers).ok());
        size_t about = 0;
        return writeFrames(layout, &reader, outputs, {.selection = selection}, &about);
    };
    Error error = run({.first = 1, .last = 2},
                      {{.kind = OutputKind::kPng, .path = mFolder + "f-%d.png"},
                       {.kind = OutputKind::kTightRaw, .path = mFolder + "frames.raw"}});
    ASSERT_TRUE(error.ok()) << error.text();
    EXPECT_EQ(files(), std::vector<std::string>({"f-1.png", "f-2.png", "frames.raw"}));
    std::vector<uint8_t> expected = tights[1];
    expected.insert(expected.end(), tights[2].begin(), tights[2].end());
    EXPECT_EQ(test::readFile(mFolder + "frames.raw"), expected);
    // One frame needs no number in its name; from a frame to the end.
    ASSERT_TRUE(
        run({.first = 3, .last = 3}, {{.kind = OutputKind::kPng, .path = mFolder + "one.png"}})
            .ok());
    ASSERT_TRUE(
        run({.first = 2}, {{.kind = OutputKind::kTightRaw, .path = mFolder + "end.raw"}}).ok());
    EXPECT_EQ(test::readFile(mFolder + "end.raw").size(), 2 * layout.tightFrameSizeInBytes);

    // Frames past the end are bad input before anything is written.
    const std::vector<std::string> before = files();
    for (const FrameSelection& past :
         {FrameSelection{.first = 4}, FrameSelection{.first = 2, .last = 4}}) {
        error = run(past, {{.kind = OutputKind::kTightRaw, .path = mFolder + "past.raw"}});
        EXPECT_EQ(error.kind, ErrorKind::kBadInput);
        EXPECT_EQ(error.message, "frame 4 is past its end: it holds 4 frames (0 to 3)");
    }
    EXPECT_EQ(files(), before);

    // A rectangle: its picture, and where it is no picture, nothing.
    error = run({.crop = Rectangle{.left = 4, .top = 2, .width = 7, .height = 5}},
                {{.kind = OutputKind::kY4m, .path = mFolder + "crop.y4m"}});
    ASSERT_TRUE(error.ok()) << error.text();
    const std::vector<uint8_t> y4m = test::readFile(mFolder + "crop.y4m");
    const std::string header = "YUV4MPEG2 W7 H5 F30:1 Ip A1:1 C420jpeg XCOLORRANGE=LIMITED\n";
    ASSERT_GT(y4m.size(), header.size());
    EXPECT_EQ(std::string(y4m.begin(), y4m.begin() + header.size()), header);
    // Frame 0's luma row 2 from column 4 is the first row of the crop's first frame.
    EXPECT_TRUE(std::equal(tights[0].begin() + 2 * 16 + 4, tights[0].begin() + 2 * 16 + 11,
                           y4m.begin() + header.size() + 6));
    error = run({.crop = Rectangle{.left = 4, .top = 2, .width = 7, .height = 5}},
                {{.kind = OutputKind::kPaddedBuffer, .path = mFolder + "crop.dump"}});
    EXPECT_EQ(error.kind, ErrorKind::kBadInput);
    error = run({.crop = Rectangle{.left = 12, .top = 0, .width = 7, .height = 5}},
                {{.kind = OutputKind::kY4m, .path = mFolder + "outside.y4m"}});
    EXPECT_EQ(error.kind, ErrorKind::kBadInput);
    EXPECT_EQ(test::readFile(mFolder + "outside.y4m").size(), 0u);

    // A stream's length is known at its end: one shorter than the selection leaves no file.
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    ASSERT_EQ(write(fds[1], dump.data(), dump.size()), static_cast<ssize_t>(dump.size()));
    close(fds[1]);
    DumpReader stream;
    ASSERT_TRUE(stream.open(fds[0], layout, FrameKind::kBuffers).ok());
    size_t about = 0;
    const std::vector<Output> outputs = {
        {.kind = OutputKind::kTightRaw, .path = mFolder + "stream.raw"}};
    error = writeFrames(layout, &stream, outputs, {.selection = {.first = 1, .last = 5}}, &about);
    close(fds[0]);
    EXPECT_EQ(error.kind, ErrorKind::kBadInput);
    EXPECT_EQ(error.message, "frame 5 is past its end: it holds 4 frames");
    EXPECT_EQ(test::readFile(mFolder + "stream.raw").size(), 0u);
}

// ---- gaps ----

// Every output of a picture from a buffer of exactly its layout's bytes, and every input read
// back into one: the buffers end with the last plane's last picture byte, past gaps a reader of
// planes back to back, or of whole strides, would overrun. AddressSanitizer finds a read past the
// end; a write past it is found by the bytes after it.
TEST(GapTest, NoPlaneIsReadOrWrittenOutsideItsBuffer) {
    constexpr size_t kGuard = 4096;
    constexpr uint8_t kGuardByte = 0x5C;
    std::vector<Layout> layouts;
    for (const int32_t format : test::pictureFormats(true)) {
        layouts.push_back(test::gappedLayout(format, 33, 17));
        layouts.push_back(test::describedLayout(format, 33, 17));
    }
    for (const int32_t format : test::pictureFormats(false))
        layouts.push_back(test::gappedLayout(format, 33, 17));
    for (const Layout& layout : layouts) {
        const std::string what = test::layoutText(layout);
        std::vector<uint8_t> buffer(layout.bufferSizeInBytes);
        copyToBuffer(layout, test::tightPattern(layout, 4).data(), 0x33, buffer.data());
        const Rendering rendering = {.bayer = renderingUse(layout).bayer ? BayerOrder::kGbrg
                                                                         : BayerOrder::kNone};
        for (const OutputKindFacts& kind : allOutputKinds()) {
            if (!kind.readsPicture || !kind.takes(layout))
                continue;
            const std::string path =
                mmutils::test::scratchPath("gap-" + std::to_string(static_cast<int>(kind.kind)));
            const Error error =
                writeBuffer(layout, buffer.data(), buffer.size(), kind.kind, path, rendering);
            ASSERT_TRUE(error.ok()) << what << " " << kind.what << ": " << error.text();
            const std::unique_ptr<FrameReader> reader = kind.reader(layout, rendering);
            ASSERT_TRUE(reader->open(path).ok()) << what << " " << kind.what;
            std::vector<uint8_t> read(layout.bufferSizeInBytes + kGuard, kGuardByte);
            Error readError;
            ASSERT_EQ(reader->next(0x33, read.data(), &readError), NextFrame::kFrame)
                << what << " " << kind.what << ": " << readError.text();
            size_t spoilt = 0;
            for (size_t i = layout.bufferSizeInBytes; i < read.size(); ++i)
                spoilt += read[i] != kGuardByte;
            EXPECT_EQ(spoilt, 0u) << what << " " << kind.what << ": written past the buffer";
        }
    }
}

}  // namespace
}  // namespace mmutils::dump
