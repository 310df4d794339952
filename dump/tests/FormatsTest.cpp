// The format table against what the library answers, and the layout's reading of a plane's rows
// and picture from it.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include <mmutils/IGrallocHelper.h>
#include <system/graphics.h>

#include <mmutils/dump/Layout.h>

#include "DumpTesting.h"

namespace mmutils::dump {
namespace {

// Each code is named by the library or by the table, never by both: the library names exactly
// the table's codes without a name of their own, every small code and every four-character code
// the platform defines included.
TEST(FormatFactsTest, EachCodeIsNamedByTheLibraryOrByTheTable) {
    std::vector<int32_t> candidates;
    for (int32_t code = -16; code <= 0xFFFF; ++code)
        candidates.push_back(code);
    for (const int32_t code :
         std::initializer_list<int32_t>{HAL_PIXEL_FORMAT_Y8, HAL_PIXEL_FORMAT_Y16,
                                        HAL_PIXEL_FORMAT_YV12, INT32_MIN, INT32_MAX})
        candidates.push_back(code);
    std::set<int32_t> libraryCodes;
    std::set<std::string> names;
    for (const FormatFacts& facts : allFormatFacts()) {
        EXPECT_TRUE(names.insert(formatNameOf(*IGrallocHelper::singleton(), facts.format)).second)
            << "two rows for " << facts.format;
        if (facts.name == nullptr)
            libraryCodes.insert(facts.format);
        else
            EXPECT_EQ(test::formatName(facts.format), "")
                << facts.name << ": the library names it too";
        candidates.push_back(facts.format);
    }
    for (const int32_t code : candidates)
        EXPECT_EQ(!test::formatName(code).empty(), libraryCodes.count(code) == 1)
            << std::hex << code;
    for (size_t i = 1; i < allFormatFacts().size(); ++i)
        EXPECT_LT(allFormatFacts()[i - 1].format, allFormatFacts()[i].format) << "ascending";
    // The codes the platform and the four-character codes give the formats only described.
    const struct {
        const char* name;
        int32_t code;
    } described[] = {{"NV12", 0x3231564E},
                     {"I420", 0x32315559},
                     {"YCBCR_P010", HAL_PIXEL_FORMAT_YCBCR_P010},
                     {"RAW10", HAL_PIXEL_FORMAT_RAW10},
                     {"RAW12", HAL_PIXEL_FORMAT_RAW12},
                     {"YCbCr_422_SP", HAL_PIXEL_FORMAT_YCBCR_422_SP},
                     {"Y16", HAL_PIXEL_FORMAT_Y16}};
    for (const auto& format : described) {
        const FormatFacts* facts = findFormatNamed(*IGrallocHelper::singleton(), format.name);
        ASSERT_NE(facts, nullptr) << format.name;
        EXPECT_EQ(facts->format, format.code) << format.name;
        EXPECT_TRUE(facts->describedOnly) << format.name;
    }
    EXPECT_EQ(findFormatNamed(*IGrallocHelper::singleton(), "p010"),
              findFormatFacts(HAL_PIXEL_FORMAT_YCBCR_P010));
    EXPECT_EQ(findFormatNamed(*IGrallocHelper::singleton(), "nv21"),
              findFormatFacts(HAL_PIXEL_FORMAT_YCRCB_420_SP));
    EXPECT_EQ(findFormatNamed(*IGrallocHelper::singleton(), "NV99"), nullptr);
}

// Where the table has facts of the planes of a format the library lays out, the library answers
// with that many planes of that format, and the facts are read; a row without facts gives the
// note why. A format only described has facts, and no answer of the library.
TEST(FormatFactsTest, PlaneFactsAgreeWithTheLibrarysAnswer) {
    for (const FormatFacts& facts : allFormatFacts()) {
        const std::string name = formatNameOf(*IGrallocHelper::singleton(), facts.format);
        const size_t factPlanes = factPlaneCount(facts);
        for (size_t i = factPlanes; i < kMaxPlanes; ++i)
            EXPECT_EQ(sampleCount(facts.planes[i]), 0u) << name << " plane " << i;
        const Answer answer =
            askLibrary(*IGrallocHelper::singleton(), test::request(facts.format, 64, 48));
        if (facts.describedOnly) {
            EXPECT_NE(answer.status, android::NO_ERROR) << name;
            EXPECT_NE(factPlanes, 0u) << name;
            EXPECT_EQ(planeNote(test::describedLayout(facts.format, 64, 48)), facts.note) << name;
            continue;
        }
        if (factPlanes == 0) {
            if (answer.status == android::NO_ERROR && answer.layout.format == facts.format) {
                EXPECT_FALSE(answer.layout.hasPicture()) << name;
                EXPECT_NE(facts.note, nullptr) << name << ": an answered format says what it holds";
            }
            continue;
        }
        ASSERT_EQ(answer.status, android::NO_ERROR) << name;
        EXPECT_EQ(answer.layout.format, facts.format) << name;
        EXPECT_EQ(answer.layout.planes.size(), factPlanes) << name;
        EXPECT_TRUE(answer.layout.hasPicture()) << name;
        EXPECT_EQ(planeNote(answer.layout), facts.note) << name;
    }
}

struct ReadingCase {
    int32_t format;
    int32_t width;
    int32_t height;
    // Per plane: rows of the stride, picture rows, picture bytes per row, components.
    std::vector<std::vector<uint64_t>> planes;
    std::vector<std::string> components;
};

TEST(FormatFactsTest, RowsAndPictureOfEachPlaneFollowFromTheAnswer) {
    const ReadingCase cases[] = {
        // Rows padded to a multiple of 16 below the picture; no padding to the right.
        {0x11, 1920, 1080, {{1088, 1080, 1920}, {544, 540, 1920}}, {"Y", "CrCb"}},
        {0x32315659,
         640,
         480,
         {{480, 480, 640}, {240, 240, 320}, {240, 240, 320}},
         {"Y", "Cr", "Cb"}},
        // Odd sizes: chroma rounds up, rows padded on both sides.
        {0x32315659,
         641,
         481,
         {{496, 481, 641}, {248, 241, 321}, {248, 241, 321}},
         {"Y", "Cr", "Cb"}},
        {0x14, 63, 5, {{5, 5, 128}}, {"YCbYCr"}},
        {0x1, 100, 3, {{3, 3, 400}}, {"RGBA"}},
        {0x20, 4000, 3000, {{3000, 3000, 8000}}, {"RAW16"}},
        // Described tight: rows of the picture's bytes, as many as it has. Four RAW10 samples take
        // five bytes, two RAW12 samples three; a group the width ends within is whole.
        {HAL_PIXEL_FORMAT_RAW10, 4000, 3000, {{3000, 3000, 5000}}, {"RAW10"}},
        {HAL_PIXEL_FORMAT_RAW10, 33, 3, {{3, 3, 45}}, {"RAW10"}},
        {HAL_PIXEL_FORMAT_RAW12, 33, 3, {{3, 3, 51}}, {"RAW12"}},
        {0x3231564E, 33, 17, {{17, 17, 33}, {9, 9, 34}}, {"Y", "CbCr"}},
        {HAL_PIXEL_FORMAT_YCBCR_422_SP, 33, 17, {{17, 17, 33}, {17, 17, 34}}, {"Y", "CbCr"}},
        {0x32315559, 33, 17, {{17, 17, 33}, {9, 9, 17}, {9, 9, 17}}, {"Y", "Cb", "Cr"}},
        {HAL_PIXEL_FORMAT_YCBCR_P010, 33, 17, {{17, 17, 66}, {9, 9, 68}}, {"Y10", "CbCr10"}},
        {HAL_PIXEL_FORMAT_Y16, 33, 17, {{17, 17, 66}}, {"Y16"}},
    };
    for (const ReadingCase& c : cases) {
        Answer answer;
        if (findFormatFacts(c.format)->describedOnly)
            answer.layout = test::describedLayout(c.format, c.width, c.height);
        else
            answer = askLibrary(*IGrallocHelper::singleton(),
                                test::request(c.format, c.width, c.height));
        const std::string format = formatNameOf(*IGrallocHelper::singleton(), c.format);
        ASSERT_EQ(answer.status, android::NO_ERROR) << format;
        ASSERT_TRUE(answer.layout.hasPicture()) << format;
        ASSERT_EQ(answer.layout.planes.size(), c.planes.size());
        uint64_t offsetInBytes = 0;
        for (size_t i = 0; i < c.planes.size(); ++i) {
            const Plane& plane = answer.layout.planes[i];
            const std::string what = format + " " + std::to_string(c.width) + "x" +
                                     std::to_string(c.height) + " plane " + std::to_string(i);
            EXPECT_EQ(plane.offsetInBytes, offsetInBytes) << what;
            offsetInBytes += plane.sizeInBytes;
            EXPECT_EQ(plane.rows(), c.planes[i][0]) << what;
            EXPECT_EQ(plane.remainderInBytes(), 0u) << what;
            EXPECT_EQ(plane.pictureRows, c.planes[i][1]) << what;
            EXPECT_EQ(plane.pictureBytesPerRow, c.planes[i][2]) << what;
            ASSERT_NE(plane.facts, nullptr) << what;
            EXPECT_EQ(componentsText(*plane.facts), c.components[i]) << what;
        }
    }
}

GrallocStaticInfo gInfo(int32_t format, int32_t width, int32_t height,
                        const std::vector<GrallocStaticInfo::Plane>& planes) {
    GrallocStaticInfo info;
    info.format = format;
    info.width = width;
    info.height = height;
    for (const GrallocStaticInfo::Plane& plane : planes)
        info.planes.push(plane);
    return info;
}

TEST(FormatFactsTest, APlaneWithoutFactsOrWholeRowsSaysSo) {
    // A size that is no whole number of rows keeps what is left over; a zero stride makes none.
    const Layout ragged = layoutOfInfo(gInfo(0x7777, 10, 10, {{1000, 300}, {1000, 0}}), "");
    ASSERT_EQ(ragged.planes.size(), 2u);
    EXPECT_EQ(ragged.planes[0].rows(), 3u);
    EXPECT_EQ(ragged.planes[0].remainderInBytes(), 100u);
    EXPECT_EQ(ragged.planes[0].facts, nullptr);
    EXPECT_EQ(ragged.planes[1].rows(), 0u);
    EXPECT_EQ(ragged.planes[1].offsetInBytes, 1000u);
    EXPECT_FALSE(ragged.hasPicture());
    EXPECT_EQ(planeNote(ragged), "no per-plane facts for this format and plane count");

    // NV21 facts are of two planes: with one, they are not guessed at.
    const Layout onePlane = layoutOfInfo(gInfo(0x11, 10, 10, {{160, 16}}), "");
    EXPECT_FALSE(onePlane.hasPicture());
    EXPECT_EQ(onePlane.planes[0].facts, nullptr);
    // 0x22 as the allocator reports it for camera ZSL, and BLOB: no facts, and the row says why.
    for (const int32_t format : {0x22, 0x21}) {
        const Layout layout = layoutOfInfo(gInfo(format, 10, 10, {{160, 16}}), "");
        EXPECT_FALSE(layout.hasPicture()) << format;
        EXPECT_EQ(planeNote(layout),
                  std::string("no per-plane facts: ") + findFormatFacts(format)->note);
    }
    // A failure carries no layout.
    const Answer failed = askLibrary(*IGrallocHelper::singleton(), test::request(0x4, 10, 10));
    EXPECT_EQ(failed.status, android::NAME_NOT_FOUND);
    EXPECT_TRUE(failed.layout.planes.empty());
}

}  // namespace
}  // namespace mmutils::dump
