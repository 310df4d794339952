// The picture as a viewer shows it: the SVG of real answers rendered by rsvg-convert, and the
// rendered pixels searched for each plane's picture and padding where the answer puts them.
#include <png.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <string>
#include <vector>

#include <mmutils/IGrallocHelper.h>

#include "SvgPicture.h"
#include "support/ScratchFolder.h"

extern char** environ;

namespace mmutils::layout {
namespace {

struct Image {
    uint32_t width = 0;
    uint32_t height = 0;
    std::vector<uint8_t> rgb;

    uint32_t at(uint32_t x, uint32_t y) const {
        const uint8_t* pixel = &rgb[(static_cast<size_t>(y) * width + x) * 3];
        return (uint32_t{pixel[0]} << 16) | (uint32_t{pixel[1]} << 8) | pixel[2];
    }
};

// Renders the SVG text with rsvg-convert and decodes the PNG it makes; false on any failure.
bool gRender(const std::string& svg, const std::string& name, Image* pImage) {
    const std::string base = mmutils::test::scratchPath(name);
    const std::string svgPath = base + ".svg";
    const std::string pngPath = base + ".png";
    std::ofstream(svgPath) << svg;
    std::string arguments[] = {MMUTILS_RSVG_CONVERT, "-o", pngPath, svgPath};
    char* argv[] = {arguments[0].data(), arguments[1].data(), arguments[2].data(),
                    arguments[3].data(), nullptr};
    pid_t child = 0;
    int status = 0;
    if (posix_spawn(&child, argv[0], nullptr, nullptr, argv, environ) != 0 ||
        waitpid(child, &status, 0) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return false;
    png_image png = {};
    png.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&png, pngPath.c_str()))
        return false;
    png.format = PNG_FORMAT_RGB;
    pImage->width = png.width;
    pImage->height = png.height;
    pImage->rgb.resize(PNG_IMAGE_SIZE(png));
    return png_image_finish_read(&png, nullptr, pImage->rgb.data(), 0, nullptr) != 0;
}

struct ColourRun {
    uint32_t rgb;
    double start;
    double length;
};

// The runs of the given colours along a line of pixels, in order; other colours (the
// background, text) separate them.
std::vector<ColourRun> gRuns(const Image& image, bool down, uint32_t fixed,
                             const std::vector<uint32_t>& colours) {
    std::vector<ColourRun> runs;
    const uint32_t length = down ? image.height : image.width;
    for (uint32_t i = 0; i < length; ++i) {
        const uint32_t rgb = down ? image.at(fixed, i) : image.at(i, fixed);
        if (std::find(colours.begin(), colours.end(), rgb) == colours.end())
            continue;
        if (!runs.empty() && runs.back().rgb == rgb && runs.back().start + runs.back().length == i)
            runs.back().length += 1;
        else
            runs.push_back({.rgb = rgb, .start = static_cast<double>(i), .length = 1});
    }
    return runs;
}

// A plane as the answer must give it, and the components its picture shows.
struct ExpectedPlane {
    const char* components;
    uint64_t rowStrideInBytes;
    uint64_t rows;
    uint64_t pictureRows;
    uint64_t pictureBytesPerRow;
};

struct PictureCase {
    int32_t format;
    int32_t width;
    int32_t height;
    std::vector<ExpectedPlane> planes;
};

TEST(SvgPictureTest, BandsAndPaddingAreWhereTheAnswerPutsThem) {
    const PictureCase cases[] = {
        // Padding below the picture only: 1080 rows in 1088, 540 in 544.
        {0x11, 1920, 1080, {{"Y", 1920, 1088, 1080, 1920}, {"CrCb", 1920, 544, 540, 1920}}},
        // Padding to the right only: rows of 608 and 304 bytes for a picture 600 wide.
        {0x32315659,
         600,
         480,
         {{"Y", 608, 480, 480, 600}, {"Cr", 304, 240, 240, 300}, {"Cb", 304, 240, 240, 300}}},
    };
    constexpr double kTolerance = 1.5;  // edges land on whole pixels
    for (const PictureCase& c : cases) {
        GrallocAllocRequest request;
        request.format = c.format;
        request.width = c.width;
        request.height = c.height;
        const dump::Answer answer = dump::askLibrary(*IGrallocHelper::singleton(), request);
        ASSERT_EQ(answer.status, android::NO_ERROR);
        const std::vector<dump::Plane>& planes = answer.layout.planes;
        ASSERT_EQ(planes.size(), c.planes.size());
        for (size_t i = 0; i < c.planes.size(); ++i) {
            ASSERT_EQ(planes[i].rowStrideInBytes, c.planes[i].rowStrideInBytes);
            ASSERT_EQ(planes[i].sizeInBytes, c.planes[i].rowStrideInBytes * c.planes[i].rows);
        }
        Image image;
        ASSERT_TRUE(gRender(renderSvg({answer}), std::to_string(c.format), &image));

        std::vector<uint32_t> colours = {kPaddingRgb};
        for (const ExpectedPlane& plane : c.planes)
            colours.push_back(componentRgb(plane.components));
        // The first plane's rows are the widest: find its left edge and the scale.
        const uint32_t firstRgb = componentRgb(c.planes[0].components);
        uint32_t left = 0;
        uint32_t top = 0;
        for (uint32_t y = 0; y < image.height && left == 0; ++y) {
            for (uint32_t x = 0; x < image.width; ++x) {
                if (image.at(x, y) == firstRgb) {
                    left = x;
                    top = y;
                    break;
                }
            }
        }
        ASSERT_NE(left, 0u) << "no band of " << c.planes[0].components;
        const double scale = kBandWidth / static_cast<double>(c.planes[0].rowStrideInBytes);

        // Down the left edge: each plane's picture, then its padding rows right below it, the
        // planes in memory order with a gap between them; the first picture where the band
        // starts.
        const std::vector<ColourRun> down = gRuns(image, true, left + 1, colours);
        struct ExpectedRun {
            uint32_t rgb;
            double length;
            bool padding;
        };
        std::vector<ExpectedRun> expected;
        for (const ExpectedPlane& plane : c.planes) {
            expected.push_back({.rgb = componentRgb(plane.components),
                                .length = static_cast<double>(plane.pictureRows) * scale,
                                .padding = false});
            if (plane.rows > plane.pictureRows)
                expected.push_back(
                    {.rgb = kPaddingRgb,
                     .length = static_cast<double>(plane.rows - plane.pictureRows) * scale,
                     .padding = true});
        }
        ASSERT_EQ(down.size(), expected.size()) << c.planes[0].components;
        EXPECT_NEAR(down[0].start, top, kTolerance);
        for (size_t i = 0; i < down.size(); ++i) {
            EXPECT_EQ(down[i].rgb, expected[i].rgb) << "run " << i;
            EXPECT_NEAR(down[i].length, expected[i].length, kTolerance) << "run " << i;
            if (i == 0)
                continue;
            const double previousEnd = down[i - 1].start + down[i - 1].length;
            if (expected[i].padding)
                EXPECT_NEAR(down[i].start, previousEnd, kTolerance) << "run " << i;
            else
                EXPECT_GT(down[i].start, previousEnd + 1) << "run " << i;
        }

        // Across the middle of each picture: the picture's bytes, then the padding to the stride.
        size_t run = 0;
        for (const ExpectedPlane& plane : c.planes) {
            const ColourRun& picture = down[run];
            run += plane.rows > plane.pictureRows ? 2 : 1;
            const std::vector<ColourRun> across = gRuns(
                image, false, static_cast<uint32_t>(picture.start + picture.length / 2), colours);
            const bool padded = plane.rowStrideInBytes > plane.pictureBytesPerRow;
            ASSERT_EQ(across.size(), padded ? 2u : 1u) << plane.components;
            EXPECT_EQ(across[0].rgb, componentRgb(plane.components));
            EXPECT_NEAR(across[0].start, left, kTolerance) << plane.components;
            EXPECT_NEAR(across[0].length, static_cast<double>(plane.pictureBytesPerRow) * scale,
                        kTolerance)
                << plane.components;
            if (!padded)
                continue;
            EXPECT_EQ(across[1].rgb, kPaddingRgb) << plane.components;
            EXPECT_NEAR(across[1].start, across[0].start + across[0].length, kTolerance);
            EXPECT_NEAR(
                across[1].length,
                static_cast<double>(plane.rowStrideInBytes - plane.pictureBytesPerRow) * scale,
                kTolerance)
                << plane.components;
        }
    }
}

// A described layout's gaps, between its planes and after the last, are bands of their own, as
// many rows tall as they would fill of the widest plane.
TEST(SvgPictureTest, GapsAreBandsOfTheirOwnToScale) {
    dump::Answer answer;
    const dump::Error error =
        dump::describeLayout({.format = 0x3231564E,  // NV12
                              .width = 1920,
                              .height = 1080,
                              .planes = {{.offsetInBytes = 0, .rowStrideInBytes = 2048},
                                         {.offsetInBytes = 2048 * 1280, .rowStrideInBytes = 2048}},
                              .bufferSizeInBytes = 2048 * (1280 + 540 + 100)},
                             *IGrallocHelper::singleton(), &answer.layout);
    ASSERT_TRUE(error.ok()) << error.text();
    Image image;
    ASSERT_TRUE(gRender(renderSvg({answer}), "gaps", &image));
    const uint32_t luma = componentRgb("Y");
    const uint32_t chroma = componentRgb("CbCr");
    uint32_t left = 0;
    for (uint32_t y = 0; y < image.height && left == 0; ++y) {
        for (uint32_t x = 0; x < image.width && left == 0; ++x)
            left = image.at(x, y) == luma ? x : 0;
    }
    ASSERT_NE(left, 0u);
    const double scale = kBandWidth / 2048;
    const std::vector<ColourRun> down = gRuns(image, true, left + 1, {luma, chroma, kGapRgb});
    const struct {
        uint32_t rgb;
        double rows;
    } expected[] = {{luma, 1080}, {kGapRgb, 200}, {chroma, 540}, {kGapRgb, 100}};
    ASSERT_EQ(down.size(), std::size(expected));
    for (size_t i = 0; i < down.size(); ++i) {
        EXPECT_EQ(down[i].rgb, expected[i].rgb) << "run " << i;
        EXPECT_NEAR(down[i].length, expected[i].rows * scale, 1.5) << "run " << i;
    }
}

}  // namespace
}  // namespace mmutils::layout
