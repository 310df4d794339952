/*
 * Writes a layout's pictures as a YUV4MPEG2 stream and reads such a stream back into buffers. The
 * writer gives the header as a string and each frame as a list of byte runs, to be output in
 * order, which avoids copying planes that are already tight. The reader needs a successful open
 * before next: open matches the header to the layout and sizes mPlanes, and each next reads one
 * frame into mPlanes and merges it into the buffer.
 */
#include "Y4m.h"

#include <errno.h>
#include <stdlib.h>
#include <string.h>

#include "Planar.h"

namespace mmutils::dump {
namespace {

constexpr char kFrameHeader[] = "FRAME\n";
constexpr char kStreamMagic[] = "YUV4MPEG2";
// Longer header lines are refused; the parameters this tool writes take fewer than 64 bytes.
constexpr size_t kMaxHeaderBytes = 1024;
// The rate written: a dump says nothing of it, and 30 is what camera streams run at most.
constexpr char kFrameRate[] = "30:1";

// One line up to '\n' (not kept); false at the end of the stream, or past kMaxHeaderBytes.
bool gReadLine(FILE* stream, std::string* pLine, bool* pTooLong) {
    pLine->clear();
    *pTooLong = false;
    for (int c = getc(stream); c != EOF; c = getc(stream)) {
        if (c == '\n')
            return true;
        // The limit is tested before appending, so a line of exactly 1024 bytes passes and a
        // further byte other than the newline sets pTooLong.
        if (pLine->size() == kMaxHeaderBytes) {
            *pTooLong = true;
            return false;
        }
        pLine->push_back(static_cast<char>(c));
    }
    return false;
}

// The C parameter of the layout's pictures.
const char* gColourSpace(const PlanarPicture& picture) {
    return picture.form->y4mColourSpace;
}

// Whether a stream's colour space (its C parameter) is the picture's.
bool gSameColourSpace(const std::string& stream, const PlanarPicture& picture) {
    if (stream == gColourSpace(picture))
        return true;
    for (const char* other : picture.form->y4mAlsoRead) {
        if (other != nullptr && stream == other)
            return true;
    }
    return false;
}

bool gParsePositive(const std::string& text, size_t* pValue) {
    // Nine digits at most keep the number below 2^32, so strtoul cannot overflow. Signs and spaces
    // are refused here too, which strtoul alone would accept.
    if (text.empty() || text.size() > 9 ||
        text.find_first_not_of("0123456789") != std::string::npos)
        return false;
    *pValue = strtoul(text.c_str(), nullptr, 10);
    return *pValue > 0;
}

}  // namespace

bool hasY4m(const Layout& layout) {
    return planarShape(layout).count != 0;
}

size_t y4mPictureSize(const Layout& layout) {
    return planarShape(layout).sizeInBytes();
}

Y4mWriter::Y4mWriter(const Layout& layout, ColourRange range)
    : mLayout(layout), mRange(range), mPlanes(y4mPictureSize(layout)) {}

std::string Y4mWriter::header() const {
    return std::string(kStreamMagic) + " W" + std::to_string(mLayout.width) + " H" +
           std::to_string(mLayout.height) + " F" + kFrameRate + " Ip A1:1 C" +
           gColourSpace(planarShape(mLayout)) +
           " XCOLORRANGE=" + (mRange == ColourRange::kFull ? "FULL" : "LIMITED") + "\n";
}

const std::vector<ByteRun>& Y4mWriter::frame(const uint8_t* buffer) {
    // mPlanes is the scratch memory for the split. The planes returned may lie there or in the
    // buffer, so both must stay unchanged while the runs are in use.
    const PlanarPicture picture = splitComponents(mLayout, buffer, mPlanes.data());
    mRuns.clear();
    mRuns.push_back({reinterpret_cast<const uint8_t*>(kFrameHeader), strlen(kFrameHeader)});
    uint8_t* copy = mPlanes.data();
    for (size_t j = 0; j < picture.count; ++j) {
        const ComponentPlane& plane = picture.planes[j];
        const size_t rowBytes = plane.width * picture.bytesPerSample;
        const size_t size = rowBytes * plane.height;
        // A plane of the buffer with padding between its rows is copied to its place.
        if (plane.strideInBytes != rowBytes) {
            for (uint64_t row = 0; row < plane.height; ++row)
                memcpy(copy + row * rowBytes, plane.data + row * plane.strideInBytes, rowBytes);
            mRuns.push_back({copy, size});
        } else {
            mRuns.push_back({plane.data, size});
        }
        // The place advances even for a plane that was not copied, so each component has its own
        // fixed range in mPlanes.
        copy += size;
    }
    return mRuns;
}

Error Y4mReader::open(FILE* stream, const Layout& layout) {
    mStream = stream;
    std::string line;
    bool tooLong = false;
    const bool read = gReadLine(mStream, &line, &tooLong);
    // The magic must end the line or be followed by a space, so YUV4MPEG2X is refused.
    if (!read || line.compare(0, strlen(kStreamMagic), kStreamMagic) != 0 ||
        (line.size() > strlen(kStreamMagic) && line[strlen(kStreamMagic)] != ' '))
        return Error::of(ErrorKind::kBadInput,
                         std::string("not a YUV4MPEG2 stream (its first line must begin with ") +
                             kStreamMagic + ")");
    size_t width = 0;
    size_t height = 0;
    std::string colourSpace = "420jpeg";  // what a stream without a C parameter holds
    // Parameters may come in any order, and those other than C, W and H are ignored. A missing W
    // or H leaves 0, which fails the size comparison below.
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
            return Error::of(ErrorKind::kBadInput,
                             "the header's " + quoted(token) + " is not a picture size");
        }
    }
    if (width != static_cast<size_t>(layout.width) || height != static_cast<size_t>(layout.height))
        return Error::of(ErrorKind::kBadInput, "its pictures are " + std::to_string(width) + "x" +
                                                   std::to_string(height) + ", the layout's " +
                                                   std::to_string(layout.width) + "x" +
                                                   std::to_string(layout.height));
    const PlanarPicture picture = planarShape(layout);
    if (!gSameColourSpace(colourSpace, picture))
        return Error::of(ErrorKind::kBadInput, "its colour space is " + quoted("C" + colourSpace) +
                                                   ", the layout's " + formatText(layout) +
                                                   " is C" + gColourSpace(picture));
    // Only the address is kept, so the layout must outlive the calls to next. It is set once all
    // checks have passed.
    mLayout = &layout;
    mPlanes.resize(picture.sizeInBytes());
    mFrames = 0;
    return {};
}

NextFrame Y4mReader::next(uint8_t fill, uint8_t* buffer, Error* pError) {
    const std::string frame = "frame " + std::to_string(mFrames);
    std::string line;
    bool tooLong = false;
    if (!gReadLine(mStream, &line, &tooLong)) {
        // The end is a normal one only between frames: no byte of a header line read, no stream
        // error and at least one frame before it. A stream with no frames is an error.
        if (line.empty() && !tooLong && !ferror(mStream) && mFrames != 0)
            return NextFrame::kEnd;
        if (line.empty() && !tooLong && !ferror(mStream)) {
            *pError = Error::of(ErrorKind::kBadInput, "no frame");
            return NextFrame::kError;
        }
        *pError = ferror(mStream)
                      ? Error{.kind = ErrorKind::kCannotRead, .message = strerror(errno)}
                      : Error::of(ErrorKind::kBadInput, frame + ": its header is cut short");
        return NextFrame::kError;
    }
    // Parameters after FRAME are accepted and ignored, while a word such as FRAMES is refused.
    if (line.compare(0, 5, "FRAME") != 0 || (line.size() > 5 && line[5] != ' ')) {
        *pError = Error::of(ErrorKind::kBadInput, frame + " does not begin with FRAME");
        return NextFrame::kError;
    }
    // A frame does not state its length; the size comes from the layout that open matched. A wrong
    // size would make the next header be read from the middle of picture data.
    const size_t got = fread(mPlanes.data(), 1, mPlanes.size(), mStream);
    if (got != mPlanes.size()) {
        *pError = Error::of(ErrorKind::kBadInput, frame + " ends after " + std::to_string(got) +
                                                      " of its " + std::to_string(mPlanes.size()) +
                                                      " bytes");
        return NextFrame::kError;
    }
    // Counted only once complete, so an error message names the failing frame by its index from 0.
    ++mFrames;

    // The buffer is first written here, so kEnd and kError leave it as it was. The fill must
    // precede the merge, or it would erase the picture.
    memset(buffer, fill, mLayout->bufferSizeInBytes);
    mergeComponents(*mLayout, tightComponents(*mLayout, mPlanes.data()), buffer);
    return NextFrame::kFrame;
}

}  // namespace mmutils::dump
