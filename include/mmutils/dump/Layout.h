/*
 * The layout of one buffer: the format the library reports, its size, and each plane's offset,
 * size and row stride, with what the format's facts say each plane holds. Made from the gralloc
 * library's answer (for a request or a buffer handle), or described: by a layout document, the
 * JSON answer mmutils-layout writes (the document's writer and reader are here side by side), or
 * by the few numbers a command line gives, tight where they say nothing. A described layout may
 * leave gaps between its planes and after the last one.
 * A layout that passes checkLayout is safe to read and write buffers by, byte for byte.
 */
#pragma once

#include <stdint.h>

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <mmutils/IGrallocHelper.h>
#include <mmutils/dump/Error.h>
#include <mmutils/dump/Formats.h>
#include <utils/Errors.h>

#pragma GCC visibility push(default)

namespace mmutils::dump {

// A larger buffer is refused: readers and writers hold a buffer in memory.
constexpr uint64_t kMaxBufferBytes = uint64_t{1} << 30;

struct Plane {
    uint64_t offsetInBytes = 0;  // from the buffer's start
    uint64_t sizeInBytes = 0;
    uint64_t rowStrideInBytes = 0;
    const PlaneFacts* facts = nullptr;  // null: what the plane holds is not known
    uint64_t pictureRows = 0;           // from the facts; 0 without them
    uint64_t pictureBytesPerRow = 0;

    // sizeInBytes / rowStrideInBytes (0 for a zero stride), and the bytes past the last whole row.
    uint64_t rows() const { return rowStrideInBytes != 0 ? sizeInBytes / rowStrideInBytes : 0; }
    uint64_t remainderInBytes() const {
        return rowStrideInBytes != 0 ? sizeInBytes % rowStrideInBytes : 0;
    }
};

struct Layout {
    int32_t format = 0;
    std::string formatName;  // the gralloc library's name of format; empty for a code without one
    int32_t width = 0;
    int32_t height = 0;
    std::vector<Plane> planes;           // memory order
    const FormatFacts* facts = nullptr;  // the format's row; null for a code the table lacks
    uint64_t bufferSizeInBytes = 0;      // where the last plane ends, or past it
    uint64_t tightFrameSizeInBytes = 0;  // the planes' picture bytes; 0 without plane facts

    // Every plane has facts: the layout has a picture that can be read and written.
    bool hasPicture() const { return !planes.empty() && planes[0].facts != nullptr; }
};

// The planes as the facts place them: a layout with format, width, height and each plane's
// offset, size and stride set gets its facts (when the format's row has facts of as many planes,
// and the size is at least 1x1), picture rows and sizes. Any numbers are taken; sizes saturate.
// bufferSizeInBytes is left as it is.
void applyFacts(Layout* pLayout);

// The library's answer as a layout, each plane starting where the one before it ends, the buffer
// ending where the last one does. Not checked: any answer has a layout to show.
Layout layoutOfInfo(const GrallocStaticInfo& info, const std::string& formatName);

// The checks a layout passes before buffers are read or written by it, in this order: a picture
// size of at least 1x1, a format of the table with its number of planes; for each plane, its
// start at or past the end of the one before it, its end within kMaxBufferBytes, its row stride
// at least the picture's bytes per row, and its bytes holding the picture's rows (the last row
// needs its picture bytes only); the buffer ending at or past the last plane, within
// kMaxBufferBytes, and not empty. kBadLayout with the field named ("planes[1].rowStrideInBytes").
Error checkLayout(const Layout& layout);

// ---- described layouts ----

// What a description says of one plane; each number may be left out.
struct PlaneDescription {
    std::optional<uint64_t> offsetInBytes = {};  // left out: where the plane before it ends
    // Left out: the stride times the picture's rows, or up to where the next plane starts, or the
    // buffer ends, when that comes sooner.
    std::optional<uint64_t> sizeInBytes = {};
    std::optional<uint64_t> rowStrideInBytes = {};  // left out: the picture's bytes per row
};

struct LayoutDescription {
    int32_t format = 0;
    int32_t width = 0;
    int32_t height = 0;
    std::vector<PlaneDescription> planes = {};       // empty: each plane of the format, left out
    std::optional<uint64_t> bufferSizeInBytes = {};  // left out: where the last plane ends
};

// The layout a description gives, checked by checkLayout; what it leaves out is tight. A format
// without plane facts has no tight form: each of its planes must give its stride and size.
// kBadLayout with the field named as checkLayout names it ("planes[1].offsetInBytes"); the
// layout is set only on success.
Error describeLayout(const LayoutDescription& description, IGrallocHelper& helper, Layout* pLayout);

// A crop of a layout's picture: the layout of the rectangle's picture in the same buffer, each
// plane starting at the rectangle's first group. The rectangle lies in the picture, its left and
// top edges on a whole group of every plane; kBadInput naming what does not.
struct Rectangle {
    int32_t left = 0;
    int32_t top = 0;
    int32_t width = 0;
    int32_t height = 0;
};
Error cropLayout(const Layout& layout, const Rectangle& rectangle, Layout* pCrop);

// A format's name: the table's own, or else the library's; empty for a code neither names.
std::string formatNameOf(IGrallocHelper& helper, int32_t format);
// The table's row of a format by a name or an alias, case not mattering; null for none.
const FormatFacts* findFormatNamed(IGrallocHelper& helper, std::string_view name);

// The library's layout of a request or of a buffer handle, checked. kNoLayout when the library
// has none (the message gives its status), kBadLayout when the answer fails the checks.
Error layoutOfRequest(IGrallocHelper& helper, const GrallocAllocRequest& request, Layout* pLayout);
Error layoutOfHandle(IGrallocHelper& helper, buffer_handle_t handle, Layout* pLayout);

// "NAME (0xCODE)", as messages name a layout's format.
std::string formatText(const Layout& layout);
// What the planes hold in words, or why that is not known.
std::string planeNote(const Layout& layout);

// NO_ERROR, BAD_VALUE, NO_MEMORY, NAME_NOT_FOUND, UNKNOWN_ERROR; "STATUS" for any other number.
std::string statusName(android::status_t status);
// "NAME_NOT_FOUND (-2)".
std::string statusText(android::status_t status);
// What a status of the library means for a request, in words.
std::string statusMeaning(android::status_t status);

// ---- layout documents ----

// What was asked, as an answer records it.
struct AskedRequest {
    GrallocAllocRequest request;
    std::string formatName;  // the library's name of request.format; may be empty
    std::string usageName;   // the library's text of request.usage
};

// One answer of a layout document: what was asked (none for a buffer handle's layout), the
// library's status, and on success the layout.
struct Answer {
    std::optional<AskedRequest> asked;
    android::status_t status = android::NO_ERROR;
    Layout layout;  // meaningful when status is NO_ERROR
};

// Asks the library for a request's layout (not checked) and its names.
Answer askLibrary(IGrallocHelper& helper, const GrallocAllocRequest& request);

// The document: {"requests": [ANSWER, ...]}, each ANSWER {"request": {format, formatName, usage
// (unsigned), usageName, width, height}, "status": {name, number, and on a failure meaning}, and
// on success "format", "formatName", "width", "height", "bufferSizeInBytes", "planeFacts":
// {known, note}, "planes": [{offsetInBytes, sizeInBytes, rowStrideInBytes, rows, rowsDivide, and
// when known components, pictureRows, pictureBytesPerRow}]}; keys in alphabetical order,
// indented, ending in a newline. A described layout's answer has no request.
std::string answersJson(std::span<const Answer> answers);

// A layout document of one answered request, read and checked. Of the answer it reads the
// format (a code, or a name or alias as a string), width, height, bufferSizeInBytes and each
// plane's offsetInBytes, sizeInBytes and rowStrideInBytes, as a description: any of these but the
// format and size may be left out. What the tool writes besides (formatName, rows, components,
// the request, the status, ...) may be left out too, and where it is given it must agree with
// the layout; a key the document has no place for is refused. The format is named by helper's
// names, not by the file. kBadLayout with the field as a path in the document
// (requests[0].planes[1].rowStrideInBytes), or without a field where the document is no layout
// document at all (not JSON, too deep). The layout is set only on success.
Error layoutFromJson(std::string_view text, IGrallocHelper& helper, Layout* pLayout);

// The same from a file ("-": standard input) of at most a megabyte: kCannotRead (the reason)
// when it cannot be read or is larger.
Error readLayoutFile(const std::string& path, IGrallocHelper& helper, Layout* pLayout);

}  // namespace mmutils::dump

#pragma GCC visibility pop
