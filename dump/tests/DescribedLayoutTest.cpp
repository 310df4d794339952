// Layouts described, by the command line's numbers or a layout document: tight where the
// description says nothing, gaps where its offsets leave them, each fault named by its field;
// and crops of a layout's picture.
#include <gtest/gtest.h>
#include <system/graphics.h>

#include <string>
#include <vector>

#include <mmutils/IGrallocHelper.h>
#include <mmutils/dump/Layout.h>
#include <mmutils/dump/Rendering.h>

#include "DumpTesting.h"

namespace mmutils::dump {
namespace {

// Tests, driven mostly by tables, of the code that turns a description into a Layout and cuts a
// crop out of one. The first tests check describeLayout against numbers written out by hand; the
// JSON tests then use its results as the expected answer for layoutFromJson, so a fault in
// describeLayout shows up in both. The crop tests start from finished layouts and check that only
// plane offsets and the picture's size move. Loops over planes come after an asserted plane count,
// and results are compared only once the call has succeeded.
constexpr int32_t kNv12 = 0x3231564E;

// A plane as the layout must have it: offset, size, stride.
struct PlaneNumbers {
    // Counted from the start of the buffer, not from the end of the plane before.
    uint64_t offsetInBytes;
    uint64_t sizeInBytes;
    uint64_t rowStrideInBytes;
};

// One accepted description and the layout it must give. The text in what is printed with a failure
// to tell the cases apart.
struct DescriptionCase {
    const char* what;
    LayoutDescription description;
    std::vector<PlaneNumbers> planes;
    // The end of the last plane, unless the description gives a larger buffer.
    uint64_t bufferSizeInBytes;
};

// A field left at its default counts as not given, and describeLayout fills it in from the
// format's plane facts, the picture's size and the neighbouring planes.
TEST(DescribedLayoutTest, WhatADescriptionLeavesOutIsTight) {
    // For 64x48 NV12 the luma is 48 rows of 64 bytes, 3072, and the chroma 24 rows of 64, 1536, so
    // the buffer is 4608. At a stride of 2048 a 1080-row luma takes 2211840 bytes; with the chroma
    // put at 2228224, 16384 bytes lie between them and belong to neither plane. In the shortened
    // buffer the chroma keeps 23 full rows of 128 bytes and the 64 picture bytes of its last row.
    const DescriptionCase cases[] = {
        {"nothing given: every plane tight, back to back",
         {.format = kNv12, .width = 64, .height = 48},
         {{0, 3072, 64}, {3072, 1536, 64}},
         4608},
        // The device's: a 2048-byte stride, the chroma at a 4096-aligned offset past a gap; no
        // plane stretched to reach the next.
        {"strides and offsets",
         {.format = kNv12,
          .width = 1920,
          .height = 1080,
          .planes = {{.offsetInBytes = 0, .rowStrideInBytes = 2048},
                     {.offsetInBytes = 2228224, .rowStrideInBytes = 2048}}},
         {{0, 2211840, 2048}, {2228224, 1105920, 2048}},
         3334144},
        {"strides alone: each plane where the one before it ends",
         {.format = kNv12,
          .width = 1920,
          .height = 1080,
          .planes = {{.rowStrideInBytes = 2048}, {.rowStrideInBytes = 2048}}},
         {{0, 2211840, 2048}, {2211840, 1105920, 2048}},
         3317760},
        {"a buffer larger than its planes",
         {.format = kNv12, .width = 64, .height = 48, .bufferSizeInBytes = 8192},
         {{0, 3072, 64}, {3072, 1536, 64}},
         8192},
        // The last row needs its picture bytes only: a size left out stops where the next plane
        // starts, or the buffer ends, when that comes before the row's padding does.
        {"the next plane starting within the last row's padding",
         {.format = kNv12,
          .width = 64,
          .height = 48,
          .planes = {{.rowStrideInBytes = 128},
                     {.offsetInBytes = 47 * 128 + 64, .rowStrideInBytes = 128}}},
         {{0, 47 * 128 + 64, 128}, {47 * 128 + 64, 24 * 128, 128}},
         47 * 128 + 64 + 24 * 128},
        {"the buffer ending within the last row's padding",
         {.format = kNv12,
          .width = 64,
          .height = 48,
          .planes = {{.rowStrideInBytes = 128}, {.rowStrideInBytes = 128}},
          .bufferSizeInBytes = 48 * 128 + 23 * 128 + 64},
         {{0, 48 * 128, 128}, {48 * 128, 23 * 128 + 64, 128}},
         48 * 128 + 23 * 128 + 64},
        {"sizes given are kept",
         {.format = kNv12,
          .width = 64,
          .height = 48,
          .planes = {{.sizeInBytes = 4096}, {.offsetInBytes = 8192, .sizeInBytes = 2048}}},
         {{0, 4096, 64}, {8192, 2048, 64}},
         10240},
        // Four RAW10 samples in five bytes: 33 of them in nine groups.
        {"packed samples",
         {.format = HAL_PIXEL_FORMAT_RAW10, .width = 33, .height = 3},
         {{0, 135, 45}},
         135},
        {"a format without plane facts, its stride and size given",
         {.format = HAL_PIXEL_FORMAT_BLOB,
          .width = 4096,
          .height = 1,
          .planes = {{.sizeInBytes = 4096, .rowStrideInBytes = 4096}}},
         {{0, 4096, 4096}},
         4096},
    };
    for (const DescriptionCase& c : cases) {
        Layout layout;
        const Error error = describeLayout(c.description, *IGrallocHelper::singleton(), &layout);
        // An assertion ends the whole test at the first refused case, since its layout holds
        // nothing worth comparing.
        ASSERT_TRUE(error.ok()) << c.what << ": " << error.text();
        // The loop below indexes the layout's planes by the expected count, so a shorter list
        // would be read past its end.
        ASSERT_EQ(layout.planes.size(), c.planes.size()) << c.what;
        for (size_t i = 0; i < c.planes.size(); ++i) {
            EXPECT_EQ(layout.planes[i].offsetInBytes, c.planes[i].offsetInBytes) << c.what << i;
            EXPECT_EQ(layout.planes[i].sizeInBytes, c.planes[i].sizeInBytes) << c.what << i;
            EXPECT_EQ(layout.planes[i].rowStrideInBytes, c.planes[i].rowStrideInBytes)
                << c.what << i;
        }
        EXPECT_EQ(layout.bufferSizeInBytes, c.bufferSizeInBytes) << c.what;
    }
}

struct RefusedDescription {
    LayoutDescription description;
    // Only the beginning of the error's text, so a case may stop before the part it does not care
    // about, as the one for format 0x7777 does.
    std::string error;
};

// The refusals sit one step past what is accepted wherever a limit allows it: an offset of 3071
// where the luma ends at 3072, a buffer of 4607 for planes ending at 4608, a stride of 63 for rows
// of 64 bytes.
TEST(DescribedLayoutTest, ADescriptionThatDoesNotHoldItsPictureIsRefusedWithTheFieldNamed) {
    // In the overlap case the last luma row starts at 47 * 128 = 6016 and its picture bytes end at
    // 6080. A chroma offset of 6079 would cut into them, so the luma keeps its full 48 * 128 =
    // 6144 bytes and the message names that end. A list with one empty plane is not the same as no
    // list: it says the picture has one plane, which NV12 contradicts.
    const RefusedDescription cases[] = {
        {{.format = kNv12, .width = 64, .height = 48, .planes = {{}, {.offsetInBytes = 3071}}},
         "planes[1].offsetInBytes: 3071, but the planes before it end at 3072"},
        // A byte into the last picture row: the size left out is not cut short, and the next
        // plane overlaps it.
        {{.format = kNv12,
          .width = 64,
          .height = 48,
          .planes = {{.rowStrideInBytes = 128},
                     {.offsetInBytes = 47 * 128 + 63, .rowStrideInBytes = 128}}},
         "planes[1].offsetInBytes: 6079, but the planes before it end at 6144"},
        {{.format = kNv12, .width = 64, .height = 48, .bufferSizeInBytes = 4607},
         "bufferSizeInBytes: 4607, but the last plane ends at 4608"},
        {{.format = kNv12, .width = 64, .height = 48, .planes = {{.sizeInBytes = 3071}, {}}},
         "planes[0].sizeInBytes: 3071 bytes do not hold the picture's 48 rows of 64 bytes at a "
         "stride of 64"},
        {{.format = kNv12,
          .width = 64,
          .height = 48,
          .planes = {{.sizeInBytes = 3072}, {.sizeInBytes = 1536}},
          .bufferSizeInBytes = 4607},
         "bufferSizeInBytes: 4607, but the last plane ends at 4608"},
        {{.format = kNv12, .width = 64, .height = 48, .planes = {{.rowStrideInBytes = 63}, {}}},
         "planes[0].rowStrideInBytes: 63 is less than the picture's 64 bytes per row"},
        {{.format = kNv12, .width = 64, .height = 48, .planes = {{}}},
         "planes: NV12 (0x3231564e) has 2, the answer 1"},
        {{.format = 0x7777, .width = 64, .height = 48}, "format: 0x7777 is not a format the tool"},
        {{.format = kNv12, .width = 0, .height = 48}, "width: 0 is not a picture size"},
        {{.format = HAL_PIXEL_FORMAT_BLOB, .width = 4096, .height = 1, .planes = {{}}},
         "planes[0].rowStrideInBytes: missing, and BLOB (0x21) has no plane facts to lay the "
         "plane out tight by"},
        {{.format = kNv12,
          .width = 64,
          .height = 48,
          .planes = {{.offsetInBytes = uint64_t{1} << 62}, {}}},
         "planes[0].offsetInBytes: 4611686018427387904 is past the tool's limit"},
    };
    for (const RefusedDescription& c : cases) {
        Layout layout;
        // A value that none of the cases uses as its format, so a record written to before the
        // refusal is noticed below.
        layout.format = 1234;
        const Error error = describeLayout(c.description, *IGrallocHelper::singleton(), &layout);
        EXPECT_EQ(error.kind, ErrorKind::kBadLayout) << c.error;
        // Compares the beginning only. A text shorter than expected is taken whole by substr and
        // fails the comparison instead of throwing.
        EXPECT_EQ(error.text().substr(0, c.error.size()), c.error);
        EXPECT_EQ(layout.format, 1234) << "a refused layout leaves the record as it was";
    }
}

// The expected layout is given as a description, so the two ways of describing a picture are held
// to the same result without repeating its numbers.
struct DocumentCase {
    std::string answer;      // inside {"requests": [...]}
    LayoutDescription same;  // the description it must give the layout of
};

// The format may come as a number or a name under format, or as a name alone under formatName,
// where "nv12" in lower case is accepted too.
TEST(DescribedLayoutTest, ADocumentTakesTheFormatByCodeOrNameAndLeavesOutWhatIsTight) {
    // In the P010 case the luma's 17 rows at a stride of 128 end at 2176, so the chroma at 4096
    // leaves a gap, and the buffer's 8192 bytes go past its last plane. The RAW10 case shows that
    // one empty plane object means the same as leaving the planes out.
    const DocumentCase cases[] = {
        {R"({"format": "NV12", "width": 64, "height": 48})",
         {.format = kNv12, .width = 64, .height = 48}},
        {R"({"formatName": "nv12", "width": 64, "height": 48})",
         {.format = kNv12, .width = 64, .height = 48}},
        // An alias names the format as well as its name does.
        {R"({"format": 17, "formatName": "NV21", "width": 64, "height": 48})",
         {.format = HAL_PIXEL_FORMAT_YCRCB_420_SP, .width = 64, .height = 48}},
        {R"({"format": "P010", "width": 33, "height": 17, "bufferSizeInBytes": 8192,
             "planes": [{"rowStrideInBytes": 128}, {"offsetInBytes": 4096}]})",
         {.format = HAL_PIXEL_FORMAT_YCBCR_P010,
          .width = 33,
          .height = 17,
          .planes = {{.rowStrideInBytes = 128}, {.offsetInBytes = 4096}},
          .bufferSizeInBytes = 8192}},
        {R"({"format": "RAW10", "width": 4000, "height": 3000, "planes": [{}]})",
         {.format = HAL_PIXEL_FORMAT_RAW10, .width = 4000, .height = 3000}},
    };
    for (const DocumentCase& c : cases) {
        Layout read;
        // The cases hold a bare answer; the reader wants it inside a requests array.
        const Error error = layoutFromJson(R"({"requests": [)" + c.answer + "]}",
                                           *IGrallocHelper::singleton(), &read);
        ASSERT_TRUE(error.ok()) << c.answer << ": " << error.text();
        Layout same;
        // The expected side must succeed by itself, or the comparisons would only set the read
        // layout against an unfilled one.
        ASSERT_TRUE(describeLayout(c.same, *IGrallocHelper::singleton(), &same).ok());
        EXPECT_EQ(read.format, same.format) << c.answer;
        EXPECT_EQ(read.formatName, same.formatName) << c.answer;
        EXPECT_EQ(read.bufferSizeInBytes, same.bufferSizeInBytes) << c.answer;
        ASSERT_EQ(read.planes.size(), same.planes.size()) << c.answer;
        for (size_t i = 0; i < same.planes.size(); ++i) {
            EXPECT_EQ(read.planes[i].offsetInBytes, same.planes[i].offsetInBytes) << c.answer;
            EXPECT_EQ(read.planes[i].sizeInBytes, same.planes[i].sizeInBytes) << c.answer;
            EXPECT_EQ(read.planes[i].rowStrideInBytes, same.planes[i].rowStrideInBytes) << c.answer;
        }
    }
}

// The tool's own document of a described layout, gaps and all, is the layout again: every
// derived field it writes agrees with what the reader makes of the rest.
TEST(DescribedLayoutTest, TheDocumentOfADescribedLayoutReadsBackAsTheLayout) {
    for (const int32_t format : test::pictureFormats(true)) {
        // An odd width and height make halved chroma dimensions round up: 33x17 gives 17x9.
        Layout layout = test::gappedLayout(format, 33, 17);
        // Bytes after the last plane cannot be worked out from the planes, so the size survives
        // only if the document carries it and the reader keeps it.
        layout.bufferSizeInBytes += 100;
        Answer answer;
        answer.layout = layout;
        const std::string text = answersJson({&answer, 1});
        // The closing quote matters: without it the search would also find the document's own
        // "requests" key.
        EXPECT_EQ(text.find("\"request\""), std::string::npos) << "a layout nobody asked for";
        Layout back;
        const Error error = layoutFromJson(text, *IGrallocHelper::singleton(), &back);
        ASSERT_TRUE(error.ok()) << formatText(layout) << ": " << error.text();
        EXPECT_EQ(back.bufferSizeInBytes, layout.bufferSizeInBytes) << formatText(layout);
        // The counts must agree before the loop indexes both lists.
        ASSERT_EQ(back.planes.size(), layout.planes.size());
        for (size_t i = 0; i < layout.planes.size(); ++i) {
            EXPECT_EQ(back.planes[i].offsetInBytes, layout.planes[i].offsetInBytes);
            EXPECT_EQ(back.planes[i].sizeInBytes, layout.planes[i].sizeInBytes);
            EXPECT_EQ(back.planes[i].rowStrideInBytes, layout.planes[i].rowStrideInBytes);
        }
    }
}

// ---- crops ----

struct CropCase {
    Layout layout;
    Rectangle rectangle;
    // An empty list is what sends a case down the refusal branch, so an accepted crop has to list
    // an offset for each plane.
    std::vector<uint64_t> offsets;  // of the crop's planes; empty: refused
    // Looked for anywhere in the message, not only at its beginning. The default lets accepted
    // cases leave it out.
    std::string error = {};
};

// A crop's plane starts at its row times the stride plus its bytes to the left. For NV21 with left
// 8 and top 4 that is 4 * 64 + 8 in the luma; the chroma has half the rows, so it is 2 * 64 + 8,
// four CrCb pairs in. Only the left and top edges must fall on a group of pixels: a height of 15
// is accepted.
TEST(CropTest, ACropIsItsRectanglesPictureInTheSameBuffer) {
    const Layout nv21 = test::hostLayout(HAL_PIXEL_FORMAT_YCRCB_420_SP, 64, 48);
    const Layout nv16 = test::describedLayout(HAL_PIXEL_FORMAT_YCBCR_422_SP, 64, 48);
    const Layout raw10 = test::describedLayout(HAL_PIXEL_FORMAT_RAW10, 64, 48);
    // Taken from the layout because the host's allocator decides where the chroma starts. The
    // expected offsets do count on a stride of 64.
    const uint64_t chroma = nv21.planes[1].offsetInBytes;
    // RAW10 packs four pixels in five bytes, so 64 pixels make rows of 80 bytes, and left 4, top 1
    // starts at 80 + 5. The rectangle at 40 that is 32 wide would end at 72, outside the 64
    // pixels.
    const CropCase cases[] = {
        {nv21, {.left = 8, .top = 4, .width = 32, .height = 15}, {4 * 64 + 8, chroma + 2 * 64 + 8}},
        {nv21, {.left = 0, .top = 0, .width = 64, .height = 48}, {0, chroma}},
        // 4:2:2 chroma covers one row: any top.
        {nv16, {.left = 2, .top = 3, .width = 5, .height = 5}, {3 * 64 + 2, 3072 + 3 * 64 + 2}},
        {raw10, {.left = 4, .top = 1, .width = 8, .height = 2}, {80 + 5}},
        {nv21,
         {.left = 3, .top = 4, .width = 8, .height = 8},
         {},
         "has its left edge at 3, not a multiple of the 2 pixels across a group of plane 1"},
        {nv21, {.left = 4, .top = 1, .width = 8, .height = 8}, {}, "has its top edge at 1"},
        {raw10,
         {.left = 2, .top = 0, .width = 8, .height = 8},
         {},
         "not a multiple of the 4 pixels across a group of plane 0"},
        {nv21,
         {.left = 40, .top = 0, .width = 32, .height = 8},
         {},
         "the rectangle 32x8+40+0 is not inside the picture's 64x48"},
        {nv21, {.left = 0, .top = 0, .width = 0, .height = 8}, {}, "is not inside"},
    };
    for (const CropCase& c : cases) {
        Layout crop;
        const Error error = cropLayout(c.layout, c.rectangle, &crop);
        const std::string what = formatText(c.layout) + " " + std::to_string(c.rectangle.width) +
                                 "x" + std::to_string(c.rectangle.height) + "+" +
                                 std::to_string(c.rectangle.left) + "+" +
                                 std::to_string(c.rectangle.top);
        if (c.offsets.empty()) {
            EXPECT_EQ(error.kind, ErrorKind::kBadInput) << what;
            EXPECT_NE(error.message.find(c.error), std::string::npos) << error.message;
            // A refused crop has no planes to compare.
            continue;
        }
        ASSERT_TRUE(error.ok()) << what << ": " << error.text();
        // The crop has to pass as a layout in its own right, since it is used wherever a whole
        // picture's layout is.
        EXPECT_TRUE(checkLayout(crop).ok()) << what << ": " << checkLayout(crop).text();
        EXPECT_EQ(crop.width, c.rectangle.width);
        EXPECT_EQ(crop.height, c.rectangle.height);
        // The size and the strides stay those of the whole picture, because the crop is read in
        // place from the same buffer.
        EXPECT_EQ(crop.bufferSizeInBytes, c.layout.bufferSizeInBytes) << "the same buffers";
        ASSERT_EQ(crop.planes.size(), c.offsets.size()) << what;
        for (size_t i = 0; i < c.offsets.size(); ++i) {
            EXPECT_EQ(crop.planes[i].offsetInBytes, c.offsets[i]) << what << " plane " << i;
            EXPECT_EQ(crop.planes[i].rowStrideInBytes, c.layout.planes[i].rowStrideInBytes);
        }
    }
}

// The filter repeats every two pixels both ways, so only whether left and top are odd counts. An
// odd left swaps the columns and an odd top the rows: GBRG at 3,2 acts as at 1,0 and gives BGGR,
// and BGGR at 2,3 acts as at 0,1 and gives GRBG. Without a filter the answer stays kNone.
TEST(CropTest, TheColourFiltersOrderIsSeenFromTheCropsCorner) {
    const struct {
        BayerOrder order;
        uint32_t left;
        uint32_t top;
        BayerOrder seen;
    } cases[] = {
        {BayerOrder::kRggb, 0, 0, BayerOrder::kRggb}, {BayerOrder::kRggb, 1, 0, BayerOrder::kGrbg},
        {BayerOrder::kRggb, 0, 1, BayerOrder::kGbrg}, {BayerOrder::kRggb, 1, 1, BayerOrder::kBggr},
        {BayerOrder::kGrbg, 1, 0, BayerOrder::kRggb}, {BayerOrder::kGbrg, 3, 2, BayerOrder::kBggr},
        {BayerOrder::kBggr, 2, 3, BayerOrder::kGrbg}, {BayerOrder::kNone, 1, 1, BayerOrder::kNone},
    };
    for (const auto& c : cases)
        EXPECT_EQ(bayerOrderAt(c.order, c.left, c.top), c.seen)
            << bayerOrderName(c.order) << " at " << c.left << "," << c.top;
    // Each name in the table must lead back to its own order, so a new row is covered without a
    // new case here.
    for (const BayerOrderName& row : bayerOrderNames())
        EXPECT_EQ(bayerOrderNamed(row.name), row.order);
    // Names are matched whatever their case, and one that names no order gives kNone.
    EXPECT_EQ(bayerOrderNamed("gbrg"), BayerOrder::kGbrg);
    EXPECT_EQ(bayerOrderNamed("RGB"), BayerOrder::kNone);
}

}  // namespace
}  // namespace mmutils::dump
