/*
 * Converts between a buffer arranged as a BufferLayout says and the Y, Cb, Cr planes of a
 * YUV4MPEG2 frame. gPlanes derives the plane sizes from the sample arrangement for both
 * directions, so writer and reader agree on them. The writer hands out runs of bytes and uses its
 * own memory where the buffer's bytes are padded or in another order; the reader takes a whole
 * frame into its own memory first, then spreads it over the buffer. Both need a layout for which
 * hasY4m is true, and next needs a successful open before it.
 */
#include "Y4m.h"

#include <errno.h>
#include <stdlib.h>
#include <string.h>

#include <libyuv/convert.h>
#include <libyuv/convert_from.h>
#include <libyuv/planar_functions.h>

#include "Echo.h"
#include "TightFrame.h"

namespace mmutils::layout {
namespace {

// Static storage matters here: frame() hands out a pointer to these bytes, which has to stay valid
// after it returns.
constexpr char kFrameHeader[] = "FRAME\n";
constexpr char kStreamMagic[] = "YUV4MPEG2";
// Longer header lines are refused; the parameters this tool writes take fewer than 64 bytes.
constexpr size_t kMaxHeaderBytes = 1024;
// The rate written: a dump says nothing of it, and 30 is what camera streams run at most.
constexpr char kFrameRate[] = "30:1";

// The Y4M planes of a layout's picture: Y of width x height, and Cb and Cr of
// chromaWidth x chromaHeight (none for monochrome).
struct Y4mPlanes {
    size_t width;
    size_t height;
    size_t chromaWidth;
    size_t chromaHeight;
    size_t lumaBytes() const { return width * height; }
    size_t chromaBytes() const { return chromaWidth * chromaHeight; }
};

// Halved chroma sizes round up, so an odd last column or row keeps its chroma sample: a 5x3
// picture has 3x2 chroma in 4:2:0 and 3x3 in 4:2:2. An arrangement not listed counts as luma only.
// The layout's picture must not be null.
Y4mPlanes gPlanes(const BufferLayout& layout) {
    const size_t width = static_cast<size_t>(layout.width);
    const size_t height = static_cast<size_t>(layout.height);
    switch (layout.picture->arrangement) {
        case SampleArrangement::kLumaThenCrCb:
        case SampleArrangement::kLumaCrCbPlanes:
            return {width, height, (width + 1) / 2, (height + 1) / 2};
        case SampleArrangement::kLumaChromaPairs:
            return {width, height, (width + 1) / 2, height};
        default:
            return {width, height, 0, 0};
    }
}

int gInt(uint64_t value) {
    return static_cast<int>(value);
}

// A plane's picture as one run: in the buffer when its rows are tight, else copied to copy.
ByteRun gPlaneRun(const uint8_t* buffer, const LayoutPlane& plane, uint8_t* copy) {
    const uint8_t* rows = buffer + plane.offsetInBytes;
    const size_t size = plane.pictureRows * plane.pictureBytesPerRow;
    // Rows of 1920 picture bytes at a stride of 1920 are handed out in place; at a stride of 2048
    // they are copied, so copy needs room for size bytes.
    if (plane.rowStrideInBytes == plane.pictureBytesPerRow)
        return {rows, size};
    copyPlaneToTight(buffer, plane, copy);
    return {copy, size};
}

// One line up to '\n' (not kept); false at the end of the stream, or past kMaxHeaderBytes.
bool gReadLine(FILE* stream, std::string* pLine, bool* pTooLong) {
    pLine->clear();
    *pTooLong = false;
    // Reading byte by byte stops right behind the newline, where a frame's plane data begins. A
    // stream that ends before a newline gives false but leaves the bytes read in *pLine, which is
    // how next() tells a cut header from the end.
    for (int c = getc(stream); c != EOF; c = getc(stream)) {
        if (c == '\n')
            return true;
        // A line of exactly 1024 bytes still passes; one more byte before the newline makes it too
        // long.
        if (pLine->size() == kMaxHeaderBytes) {
            *pTooLong = true;
            return false;
        }
        pLine->push_back(static_cast<char>(c));
    }
    return false;
}

// Whether a stream's colour space (its C parameter) is the layout's. The 4:2:0 variants differ
// only in where chroma sits between the luma samples, which the planes do not record.
bool gSameColourSpace(const std::string& stream, const char* layout) {
    if (stream == layout)
        return true;
    return strcmp(layout, "420jpeg") == 0 &&
           (stream == "420" || stream == "420mpeg2" || stream == "420paldv");
}

bool gParsePositive(const std::string& text, size_t* pValue) {
    // Nine digits at most, so the largest value, 999999999, fits even a 32-bit unsigned long. The
    // digit check also refuses the signs and leading blanks strtoul would accept.
    if (text.empty() || text.size() > 9 ||
        text.find_first_not_of("0123456789") != std::string::npos)
        return false;
    *pValue = strtoul(text.c_str(), nullptr, 10);
    return *pValue > 0;
}

}  // namespace

// The condition for everything else here: the other functions read layout.picture, and the header
// and open also y4mColourSpace, without testing for null.
bool hasY4m(const BufferLayout& layout) {
    return layout.picture != nullptr && layout.picture->y4mColourSpace != nullptr;
}

// For 1920x1080 in 4:2:0 this is 2073600 + 2 * 518400 = 3110400 bytes.
size_t y4mPictureSize(const BufferLayout& layout) {
    const Y4mPlanes planes = gPlanes(layout);
    return planes.lumaBytes() + 2 * planes.chromaBytes();
}

// The memory is sized once for a full frame, even if frame() can later point into the buffer for
// some or all planes.
Y4mWriter::Y4mWriter(const BufferLayout& layout)
    : mLayout(layout), mPlanes(y4mPictureSize(layout)) {}

// Ip declares progressive pictures and A1:1 square pixels.
std::string Y4mWriter::header() const {
    return std::string(kStreamMagic) + " W" + std::to_string(mLayout.width) + " H" +
           std::to_string(mLayout.height) + " F" + kFrameRate + " Ip A1:1 C" +
           mLayout.picture->y4mColourSpace + "\n";
}

const std::vector<ByteRun>& Y4mWriter::frame(const uint8_t* buffer) {
    const Y4mPlanes planes = gPlanes(mLayout);
    uint8_t* y = mPlanes.data();
    uint8_t* cb = y + planes.lumaBytes();
    uint8_t* cr = cb + planes.chromaBytes();
    const int chromaWidth = gInt(planes.chromaWidth);
    const std::vector<LayoutPlane>& in = mLayout.planes;
    // The runs of the previous call end here, and the conversions below overwrite the memory they
    // may point to, so a caller must have written them out by now.
    mRuns.clear();
    mRuns.push_back({reinterpret_cast<const uint8_t*>(kFrameHeader), strlen(kFrameHeader)});
    switch (mLayout.picture->arrangement) {
        case SampleArrangement::kLumaThenCrCb:
            mRuns.push_back(gPlaneRun(buffer, in[0], y));
            // Cr comes first in each pair: it goes where SplitUVPlane puts the first.
            libyuv::SplitUVPlane(buffer + in[1].offsetInBytes, gInt(in[1].rowStrideInBytes), cr,
                                 chromaWidth, cb, chromaWidth, chromaWidth,
                                 gInt(planes.chromaHeight));
            // cr starts where cb ends in mPlanes, so one run of twice the chroma size covers both
            // in stream order.
            mRuns.push_back({cb, 2 * planes.chromaBytes()});
            break;
        case SampleArrangement::kLumaCrCbPlanes:
            mRuns.push_back(gPlaneRun(buffer, in[0], y));
            // The buffer holds Cr as plane 1 and Cb as plane 2, while the stream wants Cb first;
            // hence index 2 before index 1.
            mRuns.push_back(gPlaneRun(buffer, in[2], cb));
            mRuns.push_back(gPlaneRun(buffer, in[1], cr));
            break;
        case SampleArrangement::kLumaChromaPairs:
            // Luma and chroma share one plane here, so no part can be used in place: all three
            // planes are unpacked into mPlanes and leave as a single run.
            libyuv::YUY2ToI422(buffer + in[0].offsetInBytes, gInt(in[0].rowStrideInBytes), y,
                               mLayout.width, cb, chromaWidth, cr, chromaWidth, mLayout.width,
                               mLayout.height);
            mRuns.push_back({y, mPlanes.size()});
            break;
        default:
            mRuns.push_back(gPlaneRun(buffer, in[0], y));
            break;
    }
    return mRuns;
}

Y4mReader::~Y4mReader() {
    // Standard input is not the reader's to close. A file that opened but failed a later check in
    // open is closed here too.
    if (mStream != nullptr && mStream != stdin)
        fclose(mStream);
}

bool Y4mReader::open(const std::string& path, const BufferLayout& layout, std::string* pError) {
    // Set before anything can fail, since each error message of open and next starts with it or
    // contains it.
    mName = "--y4m " + quoted(path);
    mStream = path == "-" ? stdin : fopen(path.c_str(), "rbe");
    if (mStream == nullptr) {
        *pError = "cannot read " + mName + ": " + strerror(errno);
        return false;
    }
    std::string line;
    bool tooLong = false;
    const bool read = gReadLine(mStream, &line, &tooLong);
    // The magic must be the whole line or be followed by a blank, so "YUV4MPEG2X" is refused.
    if (!read || line.compare(0, strlen(kStreamMagic), kStreamMagic) != 0 ||
        (line.size() > strlen(kStreamMagic) && line[strlen(kStreamMagic)] != ' ')) {
        *pError = mName + ": not a YUV4MPEG2 stream (its first line must begin with " +
                  kStreamMagic + ")";
        return false;
    }
    // Zero means not given: gParsePositive refuses a 0 in the header, so a missing W or H shows up
    // in the size comparison below.
    size_t width = 0;
    size_t height = 0;
    std::string colourSpace = "420jpeg";  // what a stream without a C parameter holds
    // Splits the line at blanks. In "YUV4MPEG2 W640 H480" the first token starts at 10 and ends
    // before 14, and the next starts at 15. Parameters other than C, W and H are skipped, and of a
    // repeated one the last counts.
    for (size_t start = strlen(kStreamMagic) + 1; start < line.size();) {
        size_t end = line.find(' ', start);
        if (end == std::string::npos)
            end = line.size();
        const std::string token = line.substr(start, end - start);
        start = end + 1;
        if (token.empty())
            continue;
        if (token[0] == 'C') {
            colourSpace = token.substr(1);
        } else if ((token[0] == 'W' && !gParsePositive(token.substr(1), &width)) ||
                   (token[0] == 'H' && !gParsePositive(token.substr(1), &height))) {
            *pError = mName + ": the header's " + quoted(token) + " is not a picture size";
            return false;
        }
    }
    if (width != static_cast<size_t>(layout.width) ||
        height != static_cast<size_t>(layout.height)) {
        *pError = mName + ": its pictures are " + std::to_string(width) + "x" +
                  std::to_string(height) + ", the layout's " + std::to_string(layout.width) + "x" +
                  std::to_string(layout.height);
        return false;
    }
    if (!gSameColourSpace(colourSpace, layout.picture->y4mColourSpace)) {
        *pError = mName + ": its colour space is " + quoted("C" + colourSpace) + ", the layout's " +
                  formatText(layout) + " is C" + layout.picture->y4mColourSpace;
        return false;
    }
    // Only the address is kept, so the layout must outlive the calls to next. It is set after all
    // checks have passed.
    mLayout = &layout;
    mPlanes.resize(y4mPictureSize(layout));
    mFrames = 0;
    return true;
}

// The buffer is written only once a complete frame has been read; on kEnd and kError it keeps its
// former content. Frames are counted from 0 in the messages.
Y4mReader::Next Y4mReader::next(uint8_t fill, uint8_t* buffer, std::string* pError) {
    const std::string frame = "frame " + std::to_string(mFrames);
    std::string line;
    bool tooLong = false;
    if (!gReadLine(mStream, &line, &tooLong)) {
        // A proper end falls exactly between two frames: no byte of a further header, no read
        // error, and at least one frame before it. A stream with a header but no frame is an
        // error.
        if (line.empty() && !tooLong && !ferror(mStream) && mFrames != 0)
            return Next::kEnd;
        if (line.empty() && !tooLong && !ferror(mStream)) {
            *pError = mName + ": no frame";
            return Next::kError;
        }
        *pError = mName + ": " + frame + ": " +
                  (ferror(mStream) ? strerror(errno) : "its header is cut short");
        return Next::kError;
    }
    // Parameters may follow FRAME after a blank; they are accepted and ignored.
    if (line.compare(0, 5, "FRAME") != 0 || (line.size() > 5 && line[5] != ' ')) {
        *pError = mName + ": " + frame + " does not begin with FRAME";
        return Next::kError;
    }
    const size_t got = fread(mPlanes.data(), 1, mPlanes.size(), mStream);
    if (got != mPlanes.size()) {
        *pError = mName + ": " + frame + " ends after " + std::to_string(got) + " of its " +
                  std::to_string(mPlanes.size()) + " bytes";
        return Next::kError;
    }
    ++mFrames;

    const BufferLayout& layout = *mLayout;
    const Y4mPlanes planes = gPlanes(layout);
    const uint8_t* y = mPlanes.data();
    const uint8_t* cb = y + planes.lumaBytes();
    const uint8_t* cr = cb + planes.chromaBytes();
    const int chromaWidth = gInt(planes.chromaWidth);
    const std::vector<LayoutPlane>& out = layout.planes;
    auto plane = [&](const LayoutPlane& to, const uint8_t* from) {
        copyPlaneToBuffer(from, to, buffer);
    };
    // The fill has to come before the planes are written, as it covers the whole buffer and would
    // otherwise wipe the picture.
    memset(buffer, fill, layout.bufferSizeInBytes);
    switch (layout.picture->arrangement) {
        case SampleArrangement::kLumaThenCrCb:
            plane(out[0], y);
            // MergeUVPlane puts its first source first in each pair; passing cr there gives the
            // Cr, Cb order that frame() takes apart.
            libyuv::MergeUVPlane(cr, chromaWidth, cb, chromaWidth, buffer + out[1].offsetInBytes,
                                 gInt(out[1].rowStrideInBytes), chromaWidth,
                                 gInt(planes.chromaHeight));
            break;
        case SampleArrangement::kLumaCrCbPlanes:
            plane(out[0], y);
            // The stream's second plane is Cb and the buffer's is Cr, so the two change places,
            // the reverse of what frame() does.
            plane(out[1], cr);
            plane(out[2], cb);
            break;
        case SampleArrangement::kLumaChromaPairs:
            // Weaves the three planes back into the single packed one, the inverse of YUY2ToI422
            // in frame().
            libyuv::I422ToYUY2(y, layout.width, cb, chromaWidth, cr, chromaWidth,
                               buffer + out[0].offsetInBytes, gInt(out[0].rowStrideInBytes),
                               layout.width, layout.height);
            break;
        default:
            plane(out[0], y);
            break;
    }
    return Next::kFrame;
}

}  // namespace mmutils::layout
