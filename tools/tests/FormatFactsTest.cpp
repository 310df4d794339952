// The tool's facts of each named format against what the library answers, and the reading of a
// plane's rows and picture from them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <mmutils/IGrallocHelper.h>

#include "FormatFacts.h"

namespace mmutils::layout {
namespace {

struct Query {
    android::status_t status;
    GrallocStaticInfo info;
};

Query gQuery(int32_t format, int32_t width, int32_t height) {
    GrallocAllocRequest request;
    request.format = format;
    request.width = width;
    request.height = height;
    Query query;
    query.status = IGrallocHelper::singleton()->query(&request, &query.info);
    return query;
}

std::string gName(int32_t format) {
    return IGrallocHelper::singleton()->formatName(format).c_str();
}

TEST(FormatFactsTest, EveryNamedFormatHasARowThatAgreesWithTheLibrarysAnswer) {
    for (const FormatFacts& facts : allFormatFacts()) {
        const std::string name = gName(facts.format);
        EXPECT_FALSE(name.empty()) << std::hex << facts.format;
        // A plane rule is what makes the library answer a request of the format.
        const Query query = gQuery(facts.format, 64, 48);
        EXPECT_EQ(query.status == android::NO_ERROR, facts.hasPlaneRule) << name;
        EXPECT_EQ(facts.planeCount == 0 || facts.hasPlaneRule, true) << name;
        if (facts.planeCount == 0)
            continue;
        ASSERT_EQ(query.status, android::NO_ERROR) << name;
        EXPECT_EQ(query.info.format, facts.format) << name;
        EXPECT_EQ(query.info.planes.size(), facts.planeCount) << name;
        EXPECT_EQ(factsForPlanes(facts.format, facts.planeCount), &facts) << name;
        EXPECT_EQ(factsForPlanes(facts.format, facts.planeCount + 1), nullptr) << name;
    }
    size_t named = 0;
    for (int32_t code = 0; code <= 0xFFF; ++code)
        named += !gName(code).empty();
    EXPECT_EQ(allFormatFacts().size(), named + 3) << "the four-character codes Y8, Y16, YV12";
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
    };
    for (const ReadingCase& c : cases) {
        const Query query = gQuery(c.format, c.width, c.height);
        ASSERT_EQ(query.status, android::NO_ERROR) << gName(c.format);
        const FormatFacts* facts = factsForPlanes(query.info.format, query.info.planes.size());
        ASSERT_NE(facts, nullptr) << gName(c.format);
        ASSERT_EQ(query.info.planes.size(), c.planes.size());
        for (size_t i = 0; i < c.planes.size(); ++i) {
            const GrallocStaticInfo::Plane& plane = query.info.planes[i];
            const PlaneReading reading =
                readPlane(facts, i, plane.sizeInBytes, plane.rowStrideInBytes, c.width, c.height);
            const std::string what = gName(c.format) + " " + std::to_string(c.width) + "x" +
                                     std::to_string(c.height) + " plane " + std::to_string(i);
            EXPECT_EQ(reading.rows, c.planes[i][0]) << what;
            EXPECT_EQ(reading.remainderInBytes, 0u) << what;
            EXPECT_EQ(reading.pictureRows, c.planes[i][1]) << what;
            EXPECT_EQ(reading.pictureBytesPerRow, c.planes[i][2]) << what;
            ASSERT_NE(reading.facts, nullptr) << what;
            EXPECT_EQ(reading.facts->components, c.components[i]) << what;
        }
    }
}

TEST(FormatFactsTest, APlaneWithoutFactsOrWholeRowsSaysSo) {
    // A size that is no whole number of rows keeps what is left over.
    const PlaneReading ragged = readPlane(nullptr, 0, 1000, 300, 10, 10);
    EXPECT_EQ(ragged.rows, 3u);
    EXPECT_EQ(ragged.remainderInBytes, 100u);
    EXPECT_EQ(ragged.facts, nullptr);
    EXPECT_EQ(readPlane(nullptr, 0, 1000, 0, 10, 10).rows, 0u);
    // 0x22 as the allocator reports it for camera ZSL, and BLOB: no facts to guess from.
    EXPECT_EQ(factsForPlanes(0x22, 1), nullptr);
    EXPECT_EQ(factsForPlanes(0x21, 1), nullptr);
    EXPECT_EQ(factsForPlanes(0x24, 1), nullptr);
    EXPECT_EQ(factsForPlanes(0x7777, 1), nullptr);
}

}  // namespace
}  // namespace mmutils::layout
