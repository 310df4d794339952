// Two dumps compared whatever their layouts: one family's pictures in other planes and strides
// compare equal, a change of one sample is found where it is, the families that do not compare
// are refused, dumps of other lengths are compared as far as both go, and the picture of where
// they differ shows a difference of one step.
#include <stdio.h>
#include <string.h>

#include <gtest/gtest.h>
#include <system/graphics.h>

#include <cmath>
#include <string>
#include <vector>

#include <mmutils/dump/Compare.h>
#include <mmutils/dump/Formats.h>

#include "DumpTesting.h"
#include "GuessDumps.h"
#include "Planar.h"
#include "Png.h"
#include "support/ScratchFolder.h"

namespace mmutils::dump::test {
namespace {

// The four-character code the table gives I420.
constexpr int32_t kFormatI420 = 0x32315559;

Layout gMade(int32_t format, int32_t width, int32_t height, StrideRule rule = {},
             Placement placement = Placement::kRightAfter) {
    return makeLayout(*findFormatFacts(format), width, height, rule, placement);
}

// frames buffers of the layout, their pictures a pattern, every padding byte 0xEE.
std::vector<uint8_t> gDump(const Layout& layout, size_t frames, uint32_t seed = 1) {
    const std::vector<uint8_t> tight = pattern(layout.tightFrameSizeInBytes * frames, seed);
    return padFrames(layout, tight.data(), frames, {.fill = 0xEE});
}

// The same pictures in another layout of the family, through the planar form the Y4M and PNG
// writers read (a YUV layout of 8-bit samples).
std::vector<uint8_t> gConverted(const Layout& from, const std::vector<uint8_t>& dump,
                                const Layout& to) {
    const size_t frames = dump.size() / from.bufferSizeInBytes;
    std::vector<uint8_t> out(to.bufferSizeInBytes * frames, 0x11);
    std::vector<uint8_t> scratch(planarShape(from).sizeInBytes());
    for (size_t i = 0; i < frames; ++i) {
        const PlanarPicture picture =
            splitComponents(from, dump.data() + i * from.bufferSizeInBytes, scratch.data());
        mergeComponents(to, picture, out.data() + i * to.bufferSizeInBytes);
    }
    return out;
}

struct Compared {
    Error error;
    Comparison comparison;
    size_t about = 0;
};

Compared gCompare(const Layout& a, const std::vector<uint8_t>& dumpA, const Layout& b,
                  const std::vector<uint8_t>& dumpB, uint32_t tolerance = 0,
                  const std::string& diffPath = {}, unsigned threadCount = 1) {
    DumpReader readerA;
    DumpReader readerB;
    EXPECT_TRUE(readerA.open(dumpA.data(), dumpA.size(), a, FrameKind::kBuffers).ok());
    EXPECT_TRUE(readerB.open(dumpB.data(), dumpB.size(), b, FrameKind::kBuffers).ok());
    Compared compared;
    compared.error =
        compareDumps(a, &readerA, b, &readerB, tolerance, diffPath, {.threadCount = threadCount},
                     &compared.comparison, &compared.about);
    return compared;
}

TEST(CompareTest, OneFamilysPicturesInOtherPlanesAndStridesAreEqual) {
    const Layout nv21 = gMade(HAL_PIXEL_FORMAT_YCRCB_420_SP, 66, 35);
    const std::vector<uint8_t> dump = gDump(nv21, 2);
    const Layout yv12 =
        gMade(HAL_PIXEL_FORMAT_YV12, 66, 35, {StrideKind::kOdd}, Placement::kPageAligned);
    const Layout device = hostLayout(HAL_PIXEL_FORMAT_YCRCB_420_SP, 66, 35);
    for (const Layout* other : {&yv12, &device}) {
        const Compared compared = gCompare(nv21, dump, *other, gConverted(nv21, dump, *other));
        ASSERT_TRUE(compared.error.ok()) << compared.error.text();
        const Comparison& comparison = compared.comparison;
        EXPECT_TRUE(comparison.equal());
        EXPECT_EQ(comparison.framesA, 2u);
        EXPECT_EQ(comparison.framesB, 2u);
        ASSERT_EQ(comparison.frames.size(), 2u);
        ASSERT_EQ(comparison.totals.size(), 3u);
        // Y 66x35, Cb and Cr 33x18 each, over two frames.
        EXPECT_EQ(comparison.totals[0].samples, 2u * 66 * 35);
        EXPECT_EQ(comparison.totals[1].samples, 2u * 33 * 18);
        EXPECT_EQ(comparison.totals[2].samples, 2u * 33 * 18);
        for (const ComponentDifference& total : comparison.totals) {
            EXPECT_EQ(total.largest, 0u);
            EXPECT_EQ(total.squaredErrorSum, 0);
            EXPECT_FALSE(total.first);
        }
        EXPECT_TRUE(std::isinf(psnr(comparison.meanSquaredError(), 8)));
    }
}

// One byte of the second dump changed: where it is in memory, and where compare must find it.
struct OneChange {
    int32_t formatA;
    int32_t formatB;
    StrideRule ruleB;
    size_t plane;     // of the second dump's layout
    uint64_t row;     // in the plane
    uint64_t byte;    // in the row
    uint8_t xorMask;  // what the byte is changed by
    const char* component;
    uint64_t x;
    uint64_t y;
    uint32_t delta;  // what the sample's value is changed by
};

TEST(CompareTest, AChangeOfOneSampleIsFoundAtItsPlace) {
    // clang-format off
    const OneChange changes[] = {
        // YV12's plane 2 is Cb.
        {HAL_PIXEL_FORMAT_YCRCB_420_SP, HAL_PIXEL_FORMAT_YV12, {StrideKind::kAligned, 64}, 2,
         3, 5, 0x04, "Cb", 5, 3, 4},
        // NV21's Cb is the second byte of each pair.
        {HAL_PIXEL_FORMAT_YV12, HAL_PIXEL_FORMAT_YCRCB_420_SP, {StrideKind::kOdd}, 1,
         4, 2 * 7 + 1, 0x10, "Cb", 7, 4, 16},
        // YUYV's Y of an odd column is its group's second Y: Y Cb Y Cr.
        {HAL_PIXEL_FORMAT_YCBCR_422_I, HAL_PIXEL_FORMAT_YCBCR_422_I, {StrideKind::kAligned, 32}, 0,
         2, 4 * 3 + 2, 0x01, "Y", 7, 2, 1},
        {HAL_PIXEL_FORMAT_YCBCR_422_I, HAL_PIXEL_FORMAT_YCBCR_422_I, {StrideKind::kTight}, 0,
         6, 4 * 9 + 3, 0x20, "Cr", 9, 6, 32},
        // BGRA's B is the first byte of a pixel.
        {HAL_PIXEL_FORMAT_RGBA_8888, HAL_PIXEL_FORMAT_BGRA_8888, {StrideKind::kOdd}, 0,
         1, 4 * 4, 0x08, "B", 4, 1, 8},
        // A 16-bit sample's high byte: a difference of 256.
        {HAL_PIXEL_FORMAT_RAW16, HAL_PIXEL_FORMAT_RAW16, {StrideKind::kOdd}, 0,
         5, 2 * 3 + 1, 0x01, "RAW", 3, 5, 256},
        // P010's 10 bits are a word's highest: bit 6 of Cr's low byte at x 5 is its lowest.
        {HAL_PIXEL_FORMAT_YCBCR_P010, HAL_PIXEL_FORMAT_YCBCR_P010, {StrideKind::kOdd}, 1,
         3, 4 * 5 + 2, 0x40, "Cr", 5, 3, 1},
        // RAW10's second group, x 4 to 7: its fifth byte holds their low bits, x 5's at bit 2.
        {HAL_PIXEL_FORMAT_RAW10, HAL_PIXEL_FORMAT_RAW10, {StrideKind::kAligned, 32}, 0,
         2, 5 + 4, 0x08, "RAW", 5, 2, 2},
        {HAL_PIXEL_FORMAT_RAW12, HAL_PIXEL_FORMAT_RAW12, {StrideKind::kOdd}, 0,
         7, 3 * 4 + 1, 0x02, "RAW", 9, 7, 32},
    };
    // clang-format on
    for (const OneChange& change : changes) {
        const Layout a = gMade(change.formatA, 20, 12);
        const Layout b = gMade(change.formatB, 20, 12, change.ruleB, Placement::kPaddingRows);
        const std::vector<uint8_t> dumpA = gDump(a, 3);
        std::vector<uint8_t> dumpB;
        if (change.formatA == change.formatB) {
            dumpB = padFrames(b, pattern(a.tightFrameSizeInBytes * 3, 1).data(), 3, {.fill = 3});
        } else if (change.formatA == HAL_PIXEL_FORMAT_RGBA_8888) {
            dumpB = padFrames(b, pattern(a.tightFrameSizeInBytes * 3, 1).data(), 3, {});
            for (size_t i = 0; i < 3; ++i) {
                for (uint64_t y = 0; y < 12; ++y) {
                    uint8_t* row =
                        dumpB.data() + i * b.bufferSizeInBytes + y * b.planes[0].rowStrideInBytes;
                    for (uint64_t x = 0; x < 20; ++x)
                        std::swap(row[4 * x], row[4 * x + 2]);  // RGBA to BGRA
                }
            }
        } else {
            dumpB = gConverted(a, dumpA, b);
        }
        const uint64_t at = b.bufferSizeInBytes + b.planes[change.plane].offsetInBytes +
                            change.row * b.planes[change.plane].rowStrideInBytes + change.byte;
        // The sample's word as it is, where it is one (not shifted or packed).
        const PlaneFacts& facts = *b.planes[change.plane].facts;
        const bool word = facts.shiftBits == 0 && facts.packedLowBits == 0;
        const auto value = [&] {
            return facts.bytesPerSample == 2 ? dumpB[at - 1] | uint32_t{dumpB[at]} << 8
                                             : uint32_t{dumpB[at]};
        };
        const uint32_t before = value();
        dumpB[at] ^= change.xorMask;
        const uint32_t after = value();
        const Compared compared = gCompare(a, dumpA, b, dumpB);
        SCOPED_TRACE(std::string(change.component) + " of format " +
                     std::to_string(change.formatB));
        ASSERT_TRUE(compared.error.ok()) << compared.error.text();
        const Comparison& comparison = compared.comparison;
        EXPECT_FALSE(comparison.equal());
        ASSERT_TRUE(comparison.first);
        const FirstDifference& first = *comparison.first;
        EXPECT_EQ(first.frame, 1u);
        EXPECT_EQ(componentName(comparison.components[first.component].component),
                  change.component);
        EXPECT_EQ(first.sample.x, change.x);
        EXPECT_EQ(first.sample.y, change.y);
        EXPECT_EQ(first.sample.a > first.sample.b ? first.sample.a - first.sample.b
                                                  : first.sample.b - first.sample.a,
                  change.delta);
        if (word) {
            EXPECT_EQ(first.sample.a, before);
            EXPECT_EQ(first.sample.b, after);
        }
        for (size_t c = 0; c < comparison.totals.size(); ++c) {
            const ComponentDifference& total = comparison.totals[c];
            const bool changed = c == first.component;
            EXPECT_EQ(total.differing, changed ? 1u : 0u) << c;
            EXPECT_EQ(total.largest, changed ? change.delta : 0u) << c;
            EXPECT_EQ(comparison.frames[1].components[c].differing, changed ? 1u : 0u) << c;
        }
    }
}

TEST(CompareTest, ATolerancePassesDifferencesUpToItAndPsnrIsOfTheMeanSquaredError) {
    const Layout y8 = gMade(HAL_PIXEL_FORMAT_Y8, 16, 8);
    const std::vector<uint8_t> dumpA(y8.bufferSizeInBytes, 100);
    std::vector<uint8_t> dumpB(y8.bufferSizeInBytes, 102);
    dumpB[5] = 101;
    for (const uint32_t tolerance : {0u, 1u, 2u}) {
        const Compared compared = gCompare(y8, dumpA, y8, dumpB, tolerance);
        ASSERT_TRUE(compared.error.ok()) << compared.error.text();
        const ComponentDifference& total = compared.comparison.totals[0];
        EXPECT_EQ(total.largest, 2u);
        EXPECT_EQ(total.differing, tolerance == 0 ? 128u : tolerance == 1 ? 127u : 0u);
        EXPECT_EQ(compared.comparison.equal(), tolerance == 2);
        // 127 samples off by 2, one by 1.
        EXPECT_DOUBLE_EQ(total.meanSquaredError(), (127.0 * 4 + 1) / 128);
        EXPECT_NEAR(psnr(total.meanSquaredError(), 8), 10 * std::log10(255.0 * 255 / (509.0 / 128)),
                    1e-9);
    }
}

TEST(CompareTest, PicturesThatAreNotOneFamilyAreRefusedWithWhy) {
    struct Pair {
        int32_t a;
        int32_t b;
        int32_t heightB;
        const char* words;  // in the refusal; null: comparable
    };
    const Pair pairs[] = {
        {HAL_PIXEL_FORMAT_YCRCB_420_SP, HAL_PIXEL_FORMAT_YV12, 12, nullptr},
        {HAL_PIXEL_FORMAT_RGBA_8888, HAL_PIXEL_FORMAT_BGRA_8888, 12, nullptr},
        {HAL_PIXEL_FORMAT_YCRCB_420_SP, HAL_PIXEL_FORMAT_YCBCR_422_I, 12,
         "(8-bit Y; Cb and Cr at half the width and height) and YCbCr_422_I (0x14) (8-bit Y; Cb "
         "and Cr at half the width) are not one family"},
        {HAL_PIXEL_FORMAT_RGBA_8888, HAL_PIXEL_FORMAT_RGB_888, 12, "(8-bit R, G, B and A)"},
        {HAL_PIXEL_FORMAT_Y8, HAL_PIXEL_FORMAT_YCRCB_420_SP, 12, "(8-bit Y) and"},
        {HAL_PIXEL_FORMAT_RAW16, HAL_PIXEL_FORMAT_Y8, 12, "(16-bit RAW) and"},
        {HAL_PIXEL_FORMAT_YCBCR_P010, HAL_PIXEL_FORMAT_YCRCB_420_SP, 12,
         "(10-bit Y; Cb and Cr at half the width and height) and"},
        {HAL_PIXEL_FORMAT_RAW10, HAL_PIXEL_FORMAT_RAW12, 12, "(10-bit RAW) and"},
        {HAL_PIXEL_FORMAT_YV12, kFormatI420, 12, nullptr},
        {HAL_PIXEL_FORMAT_YCRCB_420_SP, HAL_PIXEL_FORMAT_YCRCB_420_SP, 14,
         "the pictures are 20x12 and 20x14"},
    };
    for (const Pair& pair : pairs) {
        Layout a = gMade(pair.a, 20, 12);
        Layout b = gMade(pair.b, 20, pair.heightB);
        a.formatName = IGrallocHelper::singleton()->formatName(pair.a).c_str();
        b.formatName = IGrallocHelper::singleton()->formatName(pair.b).c_str();
        const Error error = checkComparable(a, b);
        if (pair.words == nullptr) {
            EXPECT_TRUE(error.ok()) << error.text();
            continue;
        }
        EXPECT_EQ(error.kind, ErrorKind::kBadInput);
        EXPECT_NE(error.message.find(pair.words), std::string::npos) << error.message;
        const Compared compared = gCompare(a, std::vector<uint8_t>(a.bufferSizeInBytes), b,
                                           std::vector<uint8_t>(b.bufferSizeInBytes));
        EXPECT_EQ(compared.error.message, error.message);
    }
}

TEST(CompareTest, DumpsOfOtherLengthsAreComparedAsFarAsBothGoAndCounted) {
    const Layout nv21 = gMade(HAL_PIXEL_FORMAT_YCRCB_420_SP, 20, 12);
    const std::vector<uint8_t> three = gDump(nv21, 3);
    const std::vector<uint8_t> two(three.begin(), three.begin() + 2 * nv21.bufferSizeInBytes);
    // From memory, whose length is known, and from a stream, counted as it is read to its end.
    for (const bool stream : {false, true}) {
        for (const bool longerFirst : {true, false}) {
            const std::vector<uint8_t>& a = longerFirst ? three : two;
            const std::vector<uint8_t>& b = longerFirst ? two : three;
            DumpReader readers[2];
            FILE* files[2] = {};
            const std::vector<uint8_t>* dumps[2] = {&a, &b};
            for (size_t i = 0; i < 2; ++i) {
                if (stream) {
                    files[i] =
                        fmemopen(const_cast<uint8_t*>(dumps[i]->data()), dumps[i]->size(), "rb");
                    ASSERT_TRUE(readers[i].open(files[i], nv21, FrameKind::kBuffers).ok());
                } else {
                    ASSERT_TRUE(
                        readers[i]
                            .open(dumps[i]->data(), dumps[i]->size(), nv21, FrameKind::kBuffers)
                            .ok());
                }
            }
            Comparison comparison;
            size_t about = 9;
            const Error error =
                compareDumps(nv21, &readers[0], nv21, &readers[1], 0, {}, {}, &comparison, &about);
            for (FILE* file : files) {
                if (file != nullptr)
                    fclose(file);
            }
            ASSERT_TRUE(error.ok()) << error.text();
            EXPECT_EQ(comparison.framesA, longerFirst ? 3u : 2u);
            EXPECT_EQ(comparison.framesB, longerFirst ? 2u : 3u);
            EXPECT_EQ(comparison.frames.size(), 2u);
            EXPECT_FALSE(comparison.equal());
            EXPECT_FALSE(comparison.first);
        }
    }
}

TEST(CompareTest, AStreamCutWithinAFrameIsItsError) {
    const Layout nv21 = gMade(HAL_PIXEL_FORMAT_YCRCB_420_SP, 20, 12);
    const std::vector<uint8_t> dump = gDump(nv21, 2);
    DumpReader whole;
    ASSERT_TRUE(whole.open(dump.data(), dump.size(), nv21, FrameKind::kBuffers).ok());
    FILE* cut = fmemopen(const_cast<uint8_t*>(dump.data()), dump.size() - 1, "rb");
    DumpReader stream;
    ASSERT_TRUE(stream.open(cut, nv21, FrameKind::kBuffers).ok());
    Comparison comparison;
    size_t about = 9;
    const Error error = compareDumps(nv21, &whole, nv21, &stream, 0, {}, {}, &comparison, &about);
    fclose(cut);
    EXPECT_EQ(error.kind, ErrorKind::kBadInput);
    EXPECT_EQ(about, 1u);
}

// The picture read back as grey bytes.
std::vector<uint8_t> gPicture(const std::string& path, int32_t width, int32_t height) {
    const Layout grey = gMade(HAL_PIXEL_FORMAT_Y8, width, height);
    std::vector<uint8_t> pixels(grey.bufferSizeInBytes);
    FILE* file = fopen(path.c_str(), "rb");
    EXPECT_NE(file, nullptr) << path;
    if (file == nullptr)
        return {};
    const Error error = readPng(file, grey, {}, 0, pixels.data());
    fclose(file);
    EXPECT_TRUE(error.ok()) << error.text();
    return pixels;
}

TEST(CompareTest, ThePictureShowsWhereFramesDifferAndADifferenceOfOneStep) {
    const std::string folder = mmutils::test::testFolder();
    const Layout nv21 = gMade(HAL_PIXEL_FORMAT_YCRCB_420_SP, 20, 12);
    const Layout yv12 = gMade(HAL_PIXEL_FORMAT_YV12, 20, 12, {StrideKind::kAligned, 32});
    const std::vector<uint8_t> dumpA = gDump(nv21, 2);
    std::vector<uint8_t> dumpB = gConverted(nv21, dumpA, yv12);
    // Frame 1: Y at (3, 2) off by 4, and Cr at (6, 1), which covers pixels 12-13 of rows 2-3,
    // off by 1.
    uint8_t* frame = dumpB.data() + yv12.bufferSizeInBytes;
    uint8_t& y = frame[2 * yv12.planes[0].rowStrideInBytes + 3];
    y = static_cast<uint8_t>(y < 128 ? y + 4 : y - 4);
    uint8_t& cr = frame[yv12.planes[1].offsetInBytes + yv12.planes[1].rowStrideInBytes + 6];
    cr = static_cast<uint8_t>(cr < 128 ? cr + 1 : cr - 1);

    std::vector<uint8_t> expected(20 * 12, 0);
    expected[2 * 20 + 3] = 255;  // the frame's largest
    for (const size_t at : {2 * 20 + 12, 2 * 20 + 13, 3 * 20 + 12, 3 * 20 + 13})
        expected[at] = 64 + 191 / 4;
    // On several threads the pictures are compressed from frames kept past the next one.
    for (const unsigned threads : {1u, 3u}) {
        SCOPED_TRACE(threads);
        const std::string diff = folder + "diff" + std::to_string(threads) + "-%d.png";
        const Compared compared = gCompare(nv21, dumpA, yv12, dumpB, 0, diff, threads);
        ASSERT_TRUE(compared.error.ok()) << compared.error.text();
        // The first of two: Y comes before Cr.
        ASSERT_TRUE(compared.comparison.first);
        EXPECT_EQ(compared.comparison.first->frame, 1u);
        EXPECT_EQ(compared.comparison.first->component, 0u);
        EXPECT_EQ(compared.comparison.first->sample.x, 3u);
        EXPECT_EQ(compared.comparison.first->sample.y, 2u);
        const std::string prefix = folder + "diff" + std::to_string(threads);
        EXPECT_EQ(gPicture(prefix + "-0.png", 20, 12), std::vector<uint8_t>(20 * 12, 0));
        EXPECT_EQ(gPicture(prefix + "-1.png", 20, 12), expected);
    }

    // A picture that cannot be made is refused as the picture's, before anything is compared.
    const Compared refused = gCompare(nv21, dumpA, yv12, dumpB, 0, folder + "none/diff-%d.png");
    EXPECT_EQ(refused.error.kind, ErrorKind::kCannotWrite);
    EXPECT_EQ(refused.about, 2u);
    // Several frames need a number in the name.
    const Compared unnumbered = gCompare(nv21, dumpA, yv12, dumpB, 0, folder + "diff.png");
    EXPECT_EQ(unnumbered.error.kind, ErrorKind::kBadInput);
    EXPECT_EQ(unnumbered.about, 2u);
}

}  // namespace
}  // namespace mmutils::dump::test
