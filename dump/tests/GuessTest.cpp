// The guess of a dump's layout: dumps of known layouts guessed right, files no layout explains
// guessed as nothing, and no byte read outside the dump.
#include <sys/mman.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <system/graphics.h>

#include <cmath>
#include <string>
#include <vector>

#include <mmutils/dump/Formats.h>
#include <mmutils/dump/Guess.h>

#include "GuessDumps.h"

namespace mmutils::dump::test {
namespace {

// Tight frames with what a camera picture has: smooth shading, edges, detail that changes from
// sample to sample across a row but continues down the rows (so that only the true stride lines
// it up), a little noise, each component of its own, and a change from frame to frame.
std::vector<uint8_t> gFrames(const Layout& layout, size_t frames) {
    std::vector<uint8_t> bytes;
    uint32_t noise = 12345;
    for (size_t frame = 0; frame < frames; ++frame) {
        for (size_t i = 0; i < layout.planes.size(); ++i) {
            const Plane& plane = layout.planes[i];
            const uint64_t sampleBytes = plane.facts->bytesPerSample * sampleCount(*plane.facts);
            for (uint64_t y = 0; y < plane.pictureRows; ++y) {
                for (uint64_t x = 0; x < plane.pictureBytesPerRow; ++x) {
                    const double channel = static_cast<double>(x % sampleBytes + i);
                    const uint64_t column = x / sampleBytes;
                    const double sample = static_cast<double>(column) + 3.0 * frame;
                    const bool block = (column / 24 + y / 16) % 2 == 0;
                    const uint32_t detail =
                        static_cast<uint32_t>((column * 2654435761u) ^ (y / 12 * 40503u)) >> 27;
                    noise = noise * 1664525u + 1013904223u;
                    const double value = 128 +
                                         40 * std::sin(sample * 0.11 + channel) *
                                             std::cos(static_cast<double>(y) * 0.07 + channel) +
                                         (block ? 20 : -20) + 2.0 * detail - 32 +
                                         static_cast<double>(noise >> 29);
                    bytes.push_back(static_cast<uint8_t>(std::clamp(value, 0.0, 255.0)));
                }
            }
        }
    }
    return bytes;
}

const FormatFacts& gFacts(int32_t format) {
    return *findFormatFacts(format);
}

struct KnownDump {
    int32_t format = 0;
    int32_t width = 0;
    int32_t height = 0;
    StrideRule rule = {};
    Placement placement = Placement::kRightAfter;
    Padding padding = {};
    size_t frames = 1;
    const char* words = "";  // in the best guess's evidence
    // Guessed right also when every format is tried: the best guess's layout, its format this one
    // or one of the same bytes, and this format's among the first three.
    bool alsoWithoutFormat = false;
};

Layout gLayout(const KnownDump& known) {
    return makeLayout(gFacts(known.format), known.width, known.height, known.rule, known.placement);
}

std::vector<uint8_t> gDump(const KnownDump& known) {
    const Layout layout = gLayout(known);
    const std::vector<uint8_t> tight = gFrames(layout, known.frames);
    return padFrames(layout, tight.data(), known.frames, known.padding);
}

std::string gDescribe(const LayoutGuess& guess) {
    std::string text = "format " + std::to_string(guess.layout.format) + ", " +
                       std::to_string(guess.bufferCount) + " x " +
                       std::to_string(guess.layout.bufferSizeInBytes) + " bytes, score " +
                       std::to_string(guess.score) + ", planes";
    for (const Plane& plane : guess.layout.planes)
        text += " {" + std::to_string(plane.offsetInBytes) + ", " +
                std::to_string(plane.sizeInBytes) + ", " + std::to_string(plane.rowStrideInBytes) +
                "}";
    for (const std::string& line : guess.evidence)
        text += "\n    " + line;
    return text;
}

std::string gDescribe(const std::vector<LayoutGuess>& guesses) {
    std::string text;
    for (const LayoutGuess& guess : guesses)
        text += "\n  " + gDescribe(guess);
    return text;
}

// Formats of one plane and of several, strides tight, aligned and odd, each placement of the
// planes, padding of one byte and of stale data, one buffer and several.
// clang-format off
constexpr KnownDump kKnownDumps[] = {
    {HAL_PIXEL_FORMAT_YCRCB_420_SP, 258, 146, {StrideKind::kAligned, 64}, Placement::kPaddingRows,
     {}, 1, "after 14 padding rows", true},
    {HAL_PIXEL_FORMAT_YCRCB_420_SP, 258, 146, {StrideKind::kTight}, Placement::kRightAfter,
     {}, 3, "the file is 3 buffers"},
    {HAL_PIXEL_FORMAT_YV12, 258, 146, {StrideKind::kAligned, 16}, Placement::kPageAligned,
     {.fill = 0x10}, 2, "on a page boundary", true},
    // 136 luma rows padded to 144, 68 chroma rows to 80: not plane 0's rows halved.
    {HAL_PIXEL_FORMAT_YV12, 258, 136, {StrideKind::kAligned, 32}, Placement::kOwnPaddingRows,
     {}, 1, "plane 2 (Cb) starts after 12 padding rows"},
    {HAL_PIXEL_FORMAT_RGBA_8888, 130, 74, {StrideKind::kOdd}, Placement::kRightAfter,
     {}, 1, "520 and 7 of padding"},
    {HAL_PIXEL_FORMAT_YCBCR_422_I, 258, 146, {StrideKind::kAligned, 32}, Placement::kPaddingRows,
     {.garbage = true}, 2, "rounded up to 32", true},
    {HAL_PIXEL_FORMAT_Y8, 258, 146, {StrideKind::kAligned, 256}, Placement::kPageAligned,
     {}, 1, "commonest padding byte is 0x00"},
    {HAL_PIXEL_FORMAT_RAW16, 258, 146, {StrideKind::kTight}, Placement::kPaddingRows,
     {}, 2, "tight"},
    {HAL_PIXEL_FORMAT_RGB_888, 130, 74, {StrideKind::kAligned, 128}, Placement::kRightAfter,
     {.garbage = true}, 1, "rounded up to 128"},
    // 16-bit words of 10 bits, packed sensor samples, 4:2:2 chroma interleaved (its chroma plane,
    // as large as its luma plane, reads as well as a second frame of Y8 when the format is not
    // given).
    {HAL_PIXEL_FORMAT_YCBCR_P010, 258, 146, {StrideKind::kAligned, 64}, Placement::kPageAligned,
     {}, 1, "on a page boundary", true},
    {HAL_PIXEL_FORMAT_RAW10, 258, 146, {StrideKind::kOdd}, Placement::kRightAfter,
     {}, 2, "325 and 7 of padding", true},
    {HAL_PIXEL_FORMAT_RAW12, 258, 146, {StrideKind::kAligned, 32}, Placement::kRightAfter,
     {.garbage = true}, 1, "rounded up to 32"},
    {HAL_PIXEL_FORMAT_YCBCR_422_SP, 258, 146, {StrideKind::kAligned, 16},
     Placement::kPaddingRows, {}, 1, "after 14 padding rows"},
    // A layout described by its offsets: padding rows below the luma alone, the chroma planes
    // tight after it (the four-character code the table gives I420).
    {0x32315559, 258, 146, {StrideKind::kAligned, 64}, Placement::kFirstPaddingRows,
     {}, 2, "plane 2 (Cr) starts right after plane 1's picture rows"},
};
// clang-format on

TEST(LayoutGuessTest, KnownDumpsAreGuessedRight) {
    for (const KnownDump& known : kKnownDumps) {
        const std::vector<uint8_t> dump = gDump(known);
        const Layout layout = gLayout(known);
        for (const FormatFacts* format :
             {&gFacts(known.format), static_cast<const FormatFacts*>(nullptr)}) {
            if (format == nullptr && !known.alsoWithoutFormat)
                continue;
            const std::vector<LayoutGuess> guesses = guessLayouts(
                {.dump = dump, .format = format, .width = known.width, .height = known.height});
            SCOPED_TRACE("format " + std::to_string(known.format) + " " +
                         std::to_string(known.width) + "x" + std::to_string(known.height) +
                         (format == nullptr ? " not given" : "") + ", true last plane at " +
                         std::to_string(layout.planes.back().offsetInBytes) + ", buffer " +
                         std::to_string(layout.bufferSizeInBytes) + gDescribe(guesses));
            ASSERT_FALSE(guesses.empty());
            if (format != nullptr) {
                EXPECT_TRUE(isLayout(guesses[0], layout));
            } else {
                EXPECT_TRUE(isLayoutOfSameBytes(guesses[0], layout));
                EXPECT_TRUE(std::any_of(
                    guesses.begin(), guesses.begin() + std::min<size_t>(3, guesses.size()),
                    [&](const LayoutGuess& guess) { return isLayout(guess, layout); }));
            }
            std::string evidence;
            for (const std::string& line : guesses[0].evidence)
                evidence += line + "\n";
            EXPECT_NE(evidence.find(known.words), std::string::npos);
            EXPECT_LE(guesses.size(), GuessQuestion{}.maxGuesses);
        }
    }
}

bool gIsPrime(uint64_t value) {
    for (uint64_t divisor = 2; divisor * divisor <= value; ++divisor) {
        if (value % divisor == 0)
            return false;
    }
    return value > 1;
}

uint64_t gPrimeFrom(uint64_t value) {
    while (!gIsPrime(value))
        ++value;
    return value;
}

TEST(LayoutGuessTest, FilesNoLayoutExplainsGiveNothing) {
    const KnownDump& nv21 = kKnownDumps[0];
    const uint64_t tight = gLayout(nv21).tightFrameSizeInBytes;
    std::vector<uint8_t> frames = gDump({.format = nv21.format,
                                         .width = nv21.width,
                                         .height = nv21.height,
                                         .placement = Placement::kRightAfter,
                                         .frames = 6});
    std::vector<uint8_t> noise(frames.size());
    uint32_t state = 7;
    for (uint8_t& byte : noise) {
        state = state * 1664525u + 1013904223u;
        byte = static_cast<uint8_t>(state >> 24);
    }
    struct Unexplained {
        const char* what;
        const std::vector<uint8_t>* bytes;
        uint64_t size;
        int32_t width;
        int32_t height;
    };
    const Unexplained unexplained[] = {
        {"one byte short of a tight frame", &frames, tight - 1, nv21.width, nv21.height},
        {"a prime size just past a tight frame", &frames, gPrimeFrom(tight + 1), nv21.width,
         nv21.height},
        {"a prime size of several frames", &frames, gPrimeFrom(5 * tight), nv21.width, nv21.height},
        {"noise of a prime size", &noise, gPrimeFrom(4 * tight + 1000), nv21.width, nv21.height},
        {"a picture of no width", &frames, tight, 0, nv21.height},
        {"a picture of no height", &frames, tight, nv21.width, 0},
        {"a picture larger than the file", &frames, tight, 1 << 30, 1 << 30},
    };
    for (const Unexplained& file : unexplained) {
        ASSERT_LE(file.size, file.bytes->size());
        const std::span<const uint8_t> dump(file.bytes->data(), file.size);
        // The dump's own format, and every format.
        for (const FormatFacts* format :
             {&gFacts(nv21.format), static_cast<const FormatFacts*>(nullptr)}) {
            const std::vector<LayoutGuess> guesses = guessLayouts(
                {.dump = dump, .format = format, .width = file.width, .height = file.height});
            EXPECT_TRUE(guesses.empty())
                << file.what << (format ? "" : ", any format") << gDescribe(guesses);
        }
    }
    // A format without picture facts has no layout to guess.
    EXPECT_TRUE(guessLayouts({.dump = frames,
                              .format = &gFacts(HAL_PIXEL_FORMAT_BLOB),
                              .width = nv21.width,
                              .height = nv21.height})
                    .empty());
}

// The dump is placed right after an inaccessible page, then right before one: a read outside
// it ends the test.
class GuardedBytes {
  public:
    GuardedBytes(const std::vector<uint8_t>& bytes, bool atEnd) {
        const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
        const size_t pages = (bytes.size() + page - 1) / page;
        mSizeInBytes = (pages + 2) * page;
        mMapping = static_cast<uint8_t*>(mmap(nullptr, mSizeInBytes, PROT_READ | PROT_WRITE,
                                              MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
        EXPECT_NE(mMapping, MAP_FAILED);
        EXPECT_EQ(mprotect(mMapping, page, PROT_NONE), 0);
        EXPECT_EQ(mprotect(mMapping + (pages + 1) * page, page, PROT_NONE), 0);
        mData = atEnd ? mMapping + (pages + 1) * page - bytes.size() : mMapping + page;
        std::copy(bytes.begin(), bytes.end(), mData);
        mBytes = {mData, bytes.size()};
    }
    ~GuardedBytes() { munmap(mMapping, mSizeInBytes); }
    GuardedBytes(const GuardedBytes&) = delete;
    GuardedBytes& operator=(const GuardedBytes&) = delete;

    std::span<const uint8_t> bytes() const { return mBytes; }

  private:
    uint8_t* mMapping = nullptr;
    size_t mSizeInBytes = 0;
    uint8_t* mData = nullptr;
    std::span<const uint8_t> mBytes;
};

// Every format is tried on a dump of three planes with gaps between them.
TEST(LayoutGuessTest, ReadsNothingOutsideTheDump) {
    const KnownDump& known = kKnownDumps[2];
    const std::vector<uint8_t> dump = gDump(known);
    for (const bool atEnd : {false, true}) {
        const GuardedBytes guarded(dump, atEnd);
        const std::vector<LayoutGuess> guesses =
            guessLayouts({.dump = guarded.bytes(), .width = known.width, .height = known.height});
        EXPECT_FALSE(guesses.empty());
    }
}

}  // namespace
}  // namespace mmutils::dump::test
