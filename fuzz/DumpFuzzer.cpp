// Drives the reading of unpack's inputs: a --layout JSON document, then a dump of that layout.
// The input is the document, a NUL byte, and the dump's bytes. Every document gives a checked
// layout (gaps between its planes allowed, never an overlap) or one line of error; every dump of
// a checked layout is refused whole or read buffer by buffer into tight frames, Y4M, PNG (a
// sensor's through a colour filter) and JPEG, and a crop of its picture the buffer's first bytes
// choose, without a read outside the buffer.
#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include <mmutils/IGrallocHelper.h>
#include <system/graphics.h>

#include <mmutils/dump/Frames.h>
#include <mmutils/dump/Layout.h>
#include <mmutils/dump/Rendering.h>

#include "FuzzSupport.h"
#include "Jpeg.h"
#include "Png.h"
#include "Sensor.h"
#include "TightFrame.h"
#include "Y4m.h"

namespace {

using namespace mmutils::dump;

// PNG encoding is the slowest step; small pictures still take every path through it.
constexpr uint64_t kMaxPngBytes = 4096;

void gCheckLayout(const Layout& layout) {
    uint64_t end = 0;
    uint64_t tight = 0;
    for (const Plane& plane : layout.planes) {
        // Gaps between planes, never an overlap.
        FUZZ_CHECK(plane.offsetInBytes >= end);
        end = plane.offsetInBytes + plane.sizeInBytes;
        if (plane.pictureRows == 0)
            continue;
        // The last picture byte of the plane lies inside it.
        FUZZ_CHECK(plane.rowStrideInBytes >= plane.pictureBytesPerRow);
        FUZZ_CHECK((plane.pictureRows - 1) * plane.rowStrideInBytes + plane.pictureBytesPerRow <=
                   plane.sizeInBytes);
        tight += plane.pictureRows * plane.pictureBytesPerRow;
    }
    FUZZ_CHECK(end <= layout.bufferSizeInBytes && layout.bufferSizeInBytes <= kMaxBufferBytes);
    FUZZ_CHECK(tight == layout.tightFrameSizeInBytes);
}

// A rectangle of the picture the bytes choose, its corner on a whole group of every plane.
bool gCrop(const Layout& layout, const uint8_t* choice, Layout* pCrop) {
    uint32_t across = 1;
    uint32_t down = 1;
    for (const Plane& plane : layout.planes) {
        across = std::max(across, plane.facts->horizontalDivisor);
        down = std::max(down, plane.facts->verticalDivisor);
    }
    const int32_t left =
        choice[0] % layout.width / static_cast<int32_t>(across) * static_cast<int32_t>(across);
    const int32_t top =
        choice[1] % layout.height / static_cast<int32_t>(down) * static_cast<int32_t>(down);
    const Rectangle rectangle = {.left = left,
                                 .top = top,
                                 .width = 1 + choice[2] % (layout.width - left),
                                 .height = 1 + choice[3] % (layout.height - top)};
    const Error error = cropLayout(layout, rectangle, pCrop);
    FUZZ_CHECK(error.ok());
    return true;
}

void gReadBuffer(const Layout& layout, const uint8_t* buffer, FILE* sink) {
    if (!layout.hasPicture()) {
        JpegStream jpeg;
        const Error error = findJpeg(buffer, layout.bufferSizeInBytes, &jpeg);
        if (error.ok()) {
            FUZZ_CHECK(jpeg.data >= buffer && jpeg.size >= 2);
            FUZZ_CHECK(jpeg.data + jpeg.size <= buffer + layout.bufferSizeInBytes);
        } else {
            FUZZ_CHECK(!error.message.empty() && error.message.find('\n') == std::string::npos);
        }
        return;
    }
    std::vector<uint8_t> tight(layout.tightFrameSizeInBytes);
    copyToTight(layout, buffer, tight.data());
    std::vector<uint8_t> again(layout.bufferSizeInBytes);
    copyToBuffer(layout, tight.data(), 0, again.data());
    std::vector<uint8_t> back(tight.size());
    copyToTight(layout, again.data(), back.data());
    FUZZ_CHECK(back == tight);
    if (hasY4m(layout)) {
        Y4mWriter writer(layout, ColourRange::kFull);
        size_t bytes = 0;
        for (const ByteRun& run : writer.frame(buffer)) {
            // Touches every byte, so a run outside its memory is found.
            fwrite(run.data, 1, run.size, sink);
            bytes += run.size;
        }
        FUZZ_CHECK(bytes == strlen("FRAME\n") + y4mPictureSize(layout));
    }
    if (layout.bufferSizeInBytes <= kMaxPngBytes && hasPng(layout)) {
        const Rendering rendering = {
            .matrix = ColourMatrix::kBt709,
            .bayer = hasSensorSamples(layout) && layout.width > 1 && layout.height > 1
                         ? BayerOrder::kGrbg
                         : BayerOrder::kNone};
        FUZZ_CHECK(writePng(layout, rendering, buffer, sink).ok());
    }
    // A crop reads the same buffer, within it.
    Layout crop;
    if (layout.bufferSizeInBytes >= 4 && gCrop(layout, buffer, &crop)) {
        std::vector<uint8_t> cropped(crop.tightFrameSizeInBytes);
        copyToTight(crop, buffer, cropped.data());
        if (hasY4m(crop)) {
            Y4mWriter writer(crop, ColourRange::kLimited);
            for (const ByteRun& run : writer.frame(buffer))
                fwrite(run.data, 1, run.size, sink);
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    gFuzzQuietLog();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const uint8_t* end = static_cast<const uint8_t*>(memchr(data, '\0', size));
    const size_t textSize = end != nullptr ? static_cast<size_t>(end - data) : size;
    const std::string text(reinterpret_cast<const char*>(data), textSize);
    Layout layout;
    Error error = layoutFromJson(text, *mmutils::IGrallocHelper::singleton(), &layout);
    if (!error.ok()) {
        FUZZ_CHECK(!error.text().empty() && error.text().find('\n') == std::string::npos);
        return 0;
    }
    gCheckLayout(layout);
    if (end == nullptr)
        return 0;

    const int fd = memfd_create("dump", MFD_CLOEXEC);
    FUZZ_CHECK(fd >= 0);
    const size_t dumpSize = size - textSize - 1;
    FUZZ_CHECK(write(fd, end + 1, dumpSize) == static_cast<ssize_t>(dumpSize));
    FUZZ_CHECK(lseek(fd, 0, SEEK_SET) == 0);
    DumpReader reader;
    if ((error = reader.open(fd, layout, FrameKind::kBuffers)).ok()) {
        FUZZ_CHECK(reader.frameCount() * layout.bufferSizeInBytes == dumpSize);
        FILE* sink = fopen("/dev/null", "we");
        FUZZ_CHECK(sink != nullptr);
        const uint8_t* buffer = nullptr;
        uint64_t frames = 0;
        while (reader.next(&buffer, &error) == NextFrame::kFrame) {
            gReadBuffer(layout, buffer, sink);
            ++frames;
        }
        FUZZ_CHECK(frames == reader.frameCount());
        fclose(sink);
    } else {
        FUZZ_CHECK(dumpSize % layout.bufferSizeInBytes != 0 || dumpSize == 0);
        FUZZ_CHECK(!error.message.empty() && error.message.find('\n') == std::string::npos);
    }
    close(fd);
    return 0;
}
