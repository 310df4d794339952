// The PNG encoder on its own, in memory: the same file from any number of threads, rows that
// libpng reads back as they were given, at the sizes where the strips show; outputs that fail;
// several pictures at once, written whole, in order, with a bounded number held.
#include <png.h>
#include <setjmp.h>
#include <string.h>

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "PngEncoder.h"

namespace mmutils::dump {
namespace {

uint64_t gRowBytes(const PngPicture& picture) {
    const uint64_t channels = picture.colourType == PngColourType::kGrey  ? 1
                              : picture.colourType == PngColourType::kRgb ? 3
                                                                          : 4;
    return picture.width * channels * picture.bitDepth / 8;
}

// Row bytes that differ from row to row and along the row, yet compress: a slope with a pattern.
uint8_t gSample(uint32_t seed, uint32_t row, uint64_t byte) {
    const uint64_t mixed = (row * 7 + byte * 3 + seed) ^ ((row * 31 + byte) >> 4);
    return static_cast<uint8_t>(mixed ^ (mixed >> 7));
}

std::vector<uint8_t> gRows(const PngPicture& picture, uint32_t seed) {
    const uint64_t rowBytes = gRowBytes(picture);
    std::vector<uint8_t> rows(rowBytes * picture.height);
    for (uint32_t row = 0; row < picture.height; ++row) {
        for (uint64_t byte = 0; byte < rowBytes; ++byte)
            rows[row * rowBytes + byte] = gSample(seed, row, byte);
    }
    return rows;
}

// A fill from rows the test keeps (tight, row after row), through the scratch memory as a
// conversion's steps go: a scratch two threads share is a race ThreadSanitizer finds.
PngRowFill gFillFrom(const PngPicture& picture, const std::vector<uint8_t>* pRows) {
    const uint64_t rowBytes = gRowBytes(picture);
    return [rowBytes, pRows](uint32_t firstRow, uint32_t rowCount, uint8_t* out, size_t stride,
                             std::vector<uint8_t>* pScratch) {
        pScratch->assign(pRows->data() + firstRow * rowBytes,
                         pRows->data() + (firstRow + rowCount) * rowBytes);
        for (uint32_t row = 0; row < rowCount; ++row)
            memcpy(out + row * stride, pScratch->data() + row * rowBytes, rowBytes);
    };
}

// An output that keeps the bytes, and fails its write number failAt (from 0) if set.
struct Collected {
    std::vector<uint8_t> bytes;
    int writes = 0;
    int ends = 0;
    int failAt = -1;
};

PngOutput gCollect(Collected* pCollected) {
    return {.write =
                [pCollected](const uint8_t* data, size_t size, std::string* pError) {
                    if (pCollected->writes++ == pCollected->failAt) {
                        *pError = "No space left on device";
                        return false;
                    }
                    pCollected->bytes.insert(pCollected->bytes.end(), data, data + size);
                    return true;
                },
            .end =
                [pCollected](std::string*) {
                    ++pCollected->ends;
                    return true;
                }};
}

std::vector<uint8_t> gEncode(const PngPicture& picture, const std::vector<uint8_t>& rows,
                             unsigned threads) {
    Collected collected;
    std::string error;
    EXPECT_TRUE(
        encodePng(picture, gFillFrom(picture, &rows), threads, gCollect(&collected), &error))
        << error;
    EXPECT_EQ(collected.ends, 1);
    return collected.bytes;
}

struct Decoded {
    png_uint_32 width = 0;
    png_uint_32 height = 0;
    int colourType = -1;
    int bitDepth = 0;
    std::vector<uint8_t> rows;  // as the file holds them: 16-bit samples big-endian
    std::string error;
};

struct Reading {
    const std::vector<uint8_t>* file;
    size_t at;
    jmp_buf jump;
    char message[200];
};

void gReadBytes(png_structp png, png_bytep data, size_t size) {
    Reading* reading = static_cast<Reading*>(png_get_io_ptr(png));
    if (reading->at + size > reading->file->size())
        png_error(png, "read past the end of the file");
    memcpy(data, reading->file->data() + reading->at, size);
    reading->at += size;
}

void gOnError(png_structp png, png_const_charp message) {
    Reading* reading = static_cast<Reading*>(png_get_error_ptr(png));
    snprintf(reading->message, sizeof(reading->message), "%s", message);
    longjmp(reading->jump, 1);
}

// Everything with a destructor is made before the jump target, so a jump skips none.
bool gReadRows(png_structp png, png_infop info, Reading* pReading, Decoded* pDecoded) {
    if (setjmp(pReading->jump) != 0)
        return false;
    png_set_read_fn(png, pReading, gReadBytes);
    png_read_info(png, info);
    pDecoded->width = png_get_image_width(png, info);
    pDecoded->height = png_get_image_height(png, info);
    pDecoded->colourType = png_get_color_type(png, info);
    pDecoded->bitDepth = png_get_bit_depth(png, info);
    const size_t rowBytes = png_get_rowbytes(png, info);
    pDecoded->rows.resize(rowBytes * pDecoded->height);
    for (png_uint_32 row = 0; row < pDecoded->height; ++row)
        png_read_row(png, pDecoded->rows.data() + row * rowBytes, nullptr);
    // The end: the zlib stream's checksum and every chunk's CRC are checked by here.
    png_read_end(png, nullptr);
    return pReading->at == pReading->file->size();
}

// Read by libpng, which checks every CRC and the zlib stream's Adler-32.
Decoded gDecode(const std::vector<uint8_t>& file) {
    Decoded decoded;
    Reading reading = {&file, 0, {}, {}};
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &reading, gOnError, nullptr);
    png_infop info = png_create_info_struct(png);
    if (!gReadRows(png, info, &reading, &decoded))
        decoded.error = reading.message[0] != '\0' ? reading.message : "bytes after the end";
    png_destroy_read_struct(&png, &info, nullptr);
    return decoded;
}

// Every colour type and bit depth the library writes, at sizes around the strips: one row, a row
// short of a strip, a strip, a strip and a row, three strips and a row (wide rows, so that a strip
// is 16 rows), a picture one pixel wide of a strip and a row, and a small one of odd sizes.
std::vector<PngPicture> gStripCases() {
    std::vector<PngPicture> cases;
    const struct {
        PngColourType colourType;
        uint32_t bitDepth;
        uint32_t bytesPerPixel;
    } kinds[] = {{PngColourType::kGrey, 8, 1},
                 {PngColourType::kGrey, 16, 2},
                 {PngColourType::kRgb, 8, 3},
                 {PngColourType::kRgba, 8, 4}};
    for (const auto& kind : kinds) {
        PngPicture picture = {.width = 8192 / kind.bytesPerPixel,
                              .height = 1,
                              .colourType = kind.colourType,
                              .bitDepth = kind.bitDepth};
        const uint32_t strip = pngStripRows(picture);
        EXPECT_EQ(strip, 16u) << "the sizes assume 16-row strips";
        for (const uint32_t height : {1u, strip - 1, strip, strip + 1, 3 * strip + 1}) {
            picture.height = height;
            cases.push_back(picture);
        }
        // One pixel wide, a strip is many rows: for two kinds only, to keep the test cheap.
        if (kind.bytesPerPixel % 2 == 0) {
            picture.width = 1;
            picture.height = pngStripRows(picture) + 1;
            cases.push_back(picture);
        }
        cases.push_back(
            {.width = 33, .height = 17, .colourType = kind.colourType, .bitDepth = kind.bitDepth});
    }
    return cases;
}

std::string gWhat(const PngPicture& picture) {
    return std::to_string(picture.width) + "x" + std::to_string(picture.height) + " type " +
           std::to_string(static_cast<int>(picture.colourType)) + " depth " +
           std::to_string(picture.bitDepth) + " (strips of " +
           std::to_string(pngStripRows(picture)) + " rows)";
}

TEST(PngEncoderTest, AnyThreadCountWritesOneFileThatReadsBackAsTheRowsGiven) {
    for (const PngPicture& picture : gStripCases()) {
        const std::string what = gWhat(picture);
        const std::vector<uint8_t> rows = gRows(picture, picture.height);
        const std::vector<uint8_t> one = gEncode(picture, rows, 1);
        EXPECT_EQ(gEncode(picture, rows, 2), one) << what;
        EXPECT_EQ(gEncode(picture, rows, 7), one) << what;

        const Decoded decoded = gDecode(one);
        ASSERT_EQ(decoded.error, "") << what;
        EXPECT_EQ(decoded.width, picture.width) << what;
        EXPECT_EQ(decoded.height, picture.height) << what;
        EXPECT_EQ(decoded.colourType, static_cast<int>(picture.colourType)) << what;
        EXPECT_EQ(decoded.bitDepth, static_cast<int>(picture.bitDepth)) << what;
        EXPECT_TRUE(decoded.rows == rows) << what;
    }
}

TEST(PngEncoderTest, AFailedWriteIsReportedAndTheOutputGetsNothingMore) {
    const PngPicture picture = {.width = 4096, .height = 40, .colourType = PngColourType::kRgba};
    const std::vector<uint8_t> rows = gRows(picture, 1);
    const int strips = static_cast<int>((picture.height - 1) / pngStripRows(picture) + 1);
    ASSERT_GE(strips, 3);
    // The head, the first strip, the last strip, the end chunk.
    for (const int failAt : {0, 1, strips, strips + 1}) {
        for (const unsigned threads : {1u, 4u}) {
            Collected collected;
            collected.failAt = failAt;
            std::string error;
            EXPECT_FALSE(encodePng(picture, gFillFrom(picture, &rows), threads,
                                   gCollect(&collected), &error))
                << failAt << " " << threads;
            EXPECT_EQ(error, "No space left on device");
            EXPECT_EQ(collected.writes, failAt + 1) << failAt << " " << threads;
            EXPECT_EQ(collected.ends, 0) << failAt << " " << threads;
        }
    }
}

TEST(PngEncoderTest, APictureAfterAFailedOneIsNeitherWrittenNorTaken) {
    const PngPicture picture = {.width = 64, .height = 48, .colourType = PngColourType::kRgb};
    const std::vector<uint8_t> rows = gRows(picture, 2);
    for (const unsigned threads : {1u, 3u}) {
        Collected outputs[4];
        outputs[1].failAt = 1;
        PngPipeline pipeline(threads);
        PngWriteFailure failure;
        bool taken = true;
        for (Collected& output : outputs)
            taken = pipeline.add(picture, gFillFrom(picture, &rows), gCollect(&output), &failure) &&
                    taken;
        taken = pipeline.finish(&failure) && taken;
        EXPECT_FALSE(taken) << threads;
        EXPECT_EQ(failure.frame, 1u) << threads;
        EXPECT_EQ(failure.reason, "No space left on device") << threads;
        EXPECT_EQ(outputs[0].bytes, gEncode(picture, rows, 1)) << threads;
        EXPECT_EQ(outputs[0].ends, 1) << threads;
        EXPECT_EQ(outputs[1].ends, 0) << threads;
        EXPECT_EQ(outputs[2].writes + outputs[3].writes, 0) << threads;
        // And so it stays.
        failure = {};
        EXPECT_FALSE(
            pipeline.add(picture, gFillFrom(picture, &rows), gCollect(&outputs[2]), &failure));
        EXPECT_EQ(failure.frame, 1u);
    }
}

TEST(PngEncoderTest, SeveralPicturesAreWrittenWholeInOrderWithFewHeld) {
    // One strip each, of rows that compress slowly, so that the pictures come faster than three
    // threads compress them: at most 6 held (two strips a thread) when the bound holds.
    constexpr int kPictures = 20;
    constexpr unsigned kThreads = 3;
    constexpr int kMostHeld = 6;
    PngPicture picture = {.width = 32768, .height = 1, .colourType = PngColourType::kGrey};
    picture.height = pngStripRows(picture);
    std::vector<std::vector<uint8_t>> rows;
    for (int i = 0; i < kPictures; ++i) {
        std::vector<uint8_t> bytes = gRows(picture, static_cast<uint32_t>(i));
        uint32_t state = static_cast<uint32_t>(i) + 1;
        for (uint8_t& byte : bytes) {
            state = state * 1664525u + 1013904223u;
            byte ^= static_cast<uint8_t>(state >> 24);
        }
        rows.push_back(std::move(bytes));
    }

    // A fill's copies are alive while the pipeline holds its picture.
    const auto alive = std::make_shared<int>(0);
    std::mutex lock;
    std::vector<int> order;  // the picture of every write, as they came
    std::vector<Collected> outputs(kPictures);
    int mostAlive = 0;
    {
        PngPipeline pipeline(kThreads);
        PngWriteFailure failure;
        for (int i = 0; i < kPictures; ++i) {
            PngOutput output = gCollect(&outputs[i]);
            output.write = [&, i, write = output.write](const uint8_t* data, size_t size,
                                                        std::string* pError) {
                std::lock_guard<std::mutex> guard(lock);
                order.push_back(i);
                return write(data, size, pError);
            };
            auto token = std::shared_ptr<void>(nullptr, [alive](void*) { --*alive; });
            ++*alive;
            PngRowFill fill = [token, inner = gFillFrom(picture, &rows[i])](
                                  uint32_t firstRow, uint32_t rowCount, uint8_t* out, size_t stride,
                                  std::vector<uint8_t>* pScratch) {
                inner(firstRow, rowCount, out, stride, pScratch);
            };
            token.reset();
            ASSERT_TRUE(pipeline.add(picture, std::move(fill), std::move(output), &failure))
                << failure.reason;
            mostAlive = std::max(mostAlive, *alive);
        }
        ASSERT_TRUE(pipeline.finish(&failure)) << failure.reason;
        EXPECT_EQ(*alive, 0);
    }
    EXPECT_LE(mostAlive, kMostHeld);
    EXPECT_TRUE(std::is_sorted(order.begin(), order.end()));
    for (int i = 0; i < kPictures; ++i) {
        EXPECT_EQ(outputs[i].ends, 1) << i;
        EXPECT_EQ(outputs[i].bytes, gEncode(picture, rows[i], 1)) << i;
    }
}

}  // namespace
}  // namespace mmutils::dump
