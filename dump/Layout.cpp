/*
 * Builds, checks and crops the layouts of buffers: where each plane lies, how long its rows are
 * and which part of them is picture. A layout comes from the library's answer or from a
 * description with gaps to fill; either way the plain numbers are set first, applyFacts then
 * derives the picture fields from the format table, and checkLayout judges the result. That order
 * matters, since the checks read what applyFacts derived. The functions that return an Error write
 * their output only on success. The rest turns formats and status codes into text for messages.
 */
#include <mmutils/dump/Layout.h>

#include <strings.h>

#include <algorithm>

#include "LibraryText.h"

namespace mmutils::dump {
namespace {

struct StatusRow {
    android::status_t status;
    const char* name;
    const char* meaning;
};

// Statuses with a name and an explanation of their own. One that is not listed still prints,
// through the fallbacks in statusName and statusMeaning.
constexpr StatusRow kStatuses[] = {
    {.status = android::NO_ERROR, .name = "NO_ERROR", .meaning = "answered"},
    {.status = android::BAD_VALUE,
     .name = "BAD_VALUE",
     .meaning = "the library was given no request or no record to fill"},
    {.status = android::NO_MEMORY,
     .name = "NO_MEMORY",
     .meaning = "the allocator refused the request: a format it does not know, or a size past "
                "its limits"},
    {.status = android::NAME_NOT_FOUND,
     .name = "NAME_NOT_FOUND",
     .meaning = "the library has no plane rule for this format"},
    {.status = android::UNKNOWN_ERROR,
     .name = "UNKNOWN_ERROR",
     .meaning = "the library could not read the layout of the buffer the allocator gave"},
};

const StatusRow* gFindStatus(android::status_t status) {
    for (const StatusRow& row : kStatuses) {
        if (row.status == status)
            return &row;
    }
    return nullptr;
}

std::string gNumber(uint64_t value) {
    return std::to_string(value);
}

// Sums and products of byte counts stop just past the limit rather than wrap: the checks then
// refuse them.
uint64_t gCapped(uint64_t value) {
    return std::min(value, kMaxBufferBytes + 1);
}
uint64_t gCappedSum(uint64_t a, uint64_t b) {
    return gCapped(gCapped(a) + gCapped(b));
}
// Divides instead of multiplying to see whether the product passes the cap. Were the cap 10, a = 3
// allows b up to 10 / 3 = 3: b = 4 gives 10, b = 3 gives 9. Testing a first keeps the division
// from a zero, and a product with zero is 0.
uint64_t gCappedProduct(uint64_t a, uint64_t b) {
    return a != 0 && gCapped(b) > (kMaxBufferBytes + 1) / a ? kMaxBufferBytes + 1
                                                            : gCapped(a * gCapped(b));
}

// Gives the path of a plane's field as a document spells it, such as "planes[1].sizeInBytes", so
// that layoutFromJson can put the path of the answer before it.
std::string gPlaneField(size_t index, const char* name) {
    return "planes[" + std::to_string(index) + "]." + name;
}

// The first checks of a layout, before its planes: a picture size, a format of the table and
// its number of planes.
Error gCheckShape(const Layout& layout, size_t planeCount) {
    // When both sides are bad, the width is the one reported. planePicture is given these sizes
    // later, so they are checked here first.
    if (layout.width < 1 || layout.height < 1)
        return Error::of(ErrorKind::kBadLayout,
                         std::to_string(layout.width < 1 ? layout.width : layout.height) +
                             " is not a picture size (at least 1)",
                         layout.width < 1 ? "width" : "height");
    if (layout.facts == nullptr)
        return Error::of(ErrorKind::kBadLayout,
                         formatText(layout) + " is not a format the tool knows", "format");
    // The count comes from the plane facts where there are some, but a byte stream overrides it
    // and has exactly one plane. A format whose count stays 0 may have any number of planes from 1
    // up.
    size_t expectedPlanes = factPlaneCount(*layout.facts);  // 0: any number of planes but none
    if (layout.facts->byteStream)
        expectedPlanes = 1;
    if (planeCount == 0 || (expectedPlanes != 0 && planeCount != expectedPlanes))
        return Error::of(
            ErrorKind::kBadLayout,
            formatText(layout) + " has " +
                (expectedPlanes != 0 ? gNumber(expectedPlanes) : std::string("at least 1")) +
                ", the answer " + gNumber(planeCount),
            "planes");
    return {};
}

// The library's answer, checked as a layout document is: a device's library may answer oddly.
Error gCheckedLayoutOfInfo(IGrallocHelper& helper, const GrallocStaticInfo& info, Layout* pLayout) {
    // The answer is built in a local and moved out after the check, so a refused one leaves the
    // caller's layout as it was.
    Layout layout = layoutOfInfo(info, formatNameOf(helper, info.format));
    if (Error error = checkLayout(layout); !error.ok())
        return error;
    *pLayout = std::move(layout);
    return {};
}

}  // namespace

// Derives what the format table adds to a layout: its facts, each plane's picture rows and bytes
// per row, and the tight frame size. The format, width, height and planes must be set before the
// call, and it must run again after any of them changes, as cropLayout does. Old derived values
// are overwritten, also when the new layout turns out to have no plane facts.
void applyFacts(Layout* pLayout) {
    Layout& layout = *pLayout;
    layout.facts = findFormatFacts(layout.format);
    const size_t factPlanes = layout.facts != nullptr ? factPlaneCount(*layout.facts) : 0;
    // Facts are attached to all planes or to none. The counts must agree before the loop indexes
    // facts->planes with i, and the sizes must be positive before planePicture is asked.
    const bool known = factPlanes != 0 && factPlanes == layout.planes.size() && layout.width > 0 &&
                       layout.height > 0;
    uint64_t tightInBytes = 0;
    for (size_t i = 0; i < layout.planes.size(); ++i) {
        Plane& plane = layout.planes[i];
        plane.facts = known ? &layout.facts->planes[i] : nullptr;
        const PlanePicture picture =
            known ? planePicture(*plane.facts, layout.width, layout.height) : PlanePicture{};
        plane.pictureRows = picture.rows;
        plane.pictureBytesPerRow = picture.bytesPerRow;
        // Adds up picture bytes without the padding at the row ends: two rows of 60 bytes count
        // 120 here, whatever their stride.
        tightInBytes = gCappedSum(tightInBytes, gCappedProduct(picture.rows, picture.bytesPerRow));
    }
    layout.tightFrameSizeInBytes = tightInBytes;
}

// The library's record gives sizes but no offsets, so the planes are laid one after the other:
// sizes of 100 and 50 bytes give offsets 0 and 100 and a buffer of 150. Nothing is checked here; a
// caller that needs a sound layout runs checkLayout on the result.
Layout layoutOfInfo(const GrallocStaticInfo& info, const std::string& formatName) {
    Layout layout;
    layout.format = info.format;
    layout.formatName = formatName;
    layout.width = info.width;
    layout.height = info.height;
    uint64_t offsetInBytes = 0;
    for (size_t i = 0; i < info.planes.size(); ++i) {
        const GrallocStaticInfo::Plane& plane = info.planes[i];
        layout.planes.push_back({.offsetInBytes = offsetInBytes,
                                 .sizeInBytes = plane.sizeInBytes,
                                 .rowStrideInBytes = plane.rowStrideInBytes});
        offsetInBytes = gCappedSum(offsetInBytes, plane.sizeInBytes);
    }
    layout.bufferSizeInBytes = offsetInBytes;
    applyFacts(&layout);
    return layout;
}

// Walks the planes in order, with endInBytes as the end of the last one accepted. applyFacts must
// have run, because the row checks read the picture fields. The error names the first field that
// does not fit, relative to the layout.
Error checkLayout(const Layout& layout) {
    if (Error error = gCheckShape(layout, layout.planes.size()); !error.ok())
        return error;
    uint64_t endInBytes = 0;
    for (size_t i = 0; i < layout.planes.size(); ++i) {
        const Plane& plane = layout.planes[i];
        // Planes must come in rising order without overlap. A gap between them is allowed, so only
        // an offset below the running end is refused.
        if (plane.offsetInBytes < endInBytes)
            return Error::of(ErrorKind::kBadLayout,
                             gNumber(plane.offsetInBytes) + ", but the planes before it end at " +
                                 gNumber(endInBytes),
                             gPlaneField(i, "offsetInBytes"));
        // Must come before the size check: with the offset within the limit, the subtraction there
        // cannot wrap below zero.
        if (plane.offsetInBytes > kMaxBufferBytes)
            return Error::of(ErrorKind::kBadLayout,
                             gNumber(plane.offsetInBytes) + " is past the tool's limit of " +
                                 gNumber(kMaxBufferBytes) + " bytes",
                             gPlaneField(i, "offsetInBytes"));
        if (plane.sizeInBytes > kMaxBufferBytes - plane.offsetInBytes)
            return Error::of(ErrorKind::kBadLayout,
                             gNumber(plane.sizeInBytes) +
                                 " makes the buffer larger than the tool's limit of " +
                                 gNumber(kMaxBufferBytes) + " bytes",
                             gPlaneField(i, "sizeInBytes"));
        endInBytes = plane.offsetInBytes + plane.sizeInBytes;
        // Without facts there is no picture to hold the rows against, so the stride of such a
        // plane is not judged, not even a stride of 0.
        if (plane.facts == nullptr)
            continue;
        if (plane.rowStrideInBytes < plane.pictureBytesPerRow)
            return Error::of(ErrorKind::kBadLayout,
                             gNumber(plane.rowStrideInBytes) + " is less than the picture's " +
                                 gNumber(plane.pictureBytesPerRow) + " bytes per row",
                             gPlaneField(i, "rowStrideInBytes"));
        // The last row needs its picture bytes only, not its padding. With more than one row the
        // stride is at most the size, which is within the limit, so the product cannot overflow.
        const bool fits =
            (plane.pictureRows == 1 || plane.rowStrideInBytes <= plane.sizeInBytes) &&
            (plane.pictureRows - 1) * plane.rowStrideInBytes + plane.pictureBytesPerRow <=
                plane.sizeInBytes;
        // For example, 4 rows of 100 bytes at a stride of 128 need 3 * 128 + 100 = 484 bytes, so a
        // plane of 500 passes although 4 whole rows would take 512.
        if (!fits)
            return Error::of(ErrorKind::kBadLayout,
                             gNumber(plane.sizeInBytes) + " bytes do not hold the picture's " +
                                 gNumber(plane.pictureRows) + " rows of " +
                                 gNumber(plane.pictureBytesPerRow) + " bytes at a stride of " +
                                 gNumber(plane.rowStrideInBytes),
                             gPlaneField(i, "sizeInBytes"));
    }
    // Bytes after the last plane are allowed; a buffer that ends before it is not.
    if (layout.bufferSizeInBytes < endInBytes)
        return Error::of(ErrorKind::kBadLayout,
                         gNumber(layout.bufferSizeInBytes) + ", but the last plane ends at " +
                             gNumber(endInBytes),
                         "bufferSizeInBytes");
    if (layout.bufferSizeInBytes > kMaxBufferBytes)
        return Error::of(ErrorKind::kBadLayout,
                         gNumber(layout.bufferSizeInBytes) +
                             " is larger than the tool's limit of " + gNumber(kMaxBufferBytes) +
                             " bytes",
                         "bufferSizeInBytes");
    // Reached when the planes and the buffer all have size 0, which the checks above let through
    // for planes without facts.
    if (layout.bufferSizeInBytes == 0)
        return Error::of(ErrorKind::kBadLayout, "the buffer has no bytes", "planes");
    return {};
}

// Turns a description, in which a plane's offset, stride and size may each be missing, into a full
// layout. What is given is kept as it is; what is missing is filled in tight, each plane starting
// where the one before it ends. checkLayout then judges given and filled numbers alike.
Error describeLayout(const LayoutDescription& description, IGrallocHelper& helper,
                     Layout* pLayout) {
    Layout layout;
    layout.format = description.format;
    layout.formatName = formatNameOf(helper, description.format);
    layout.width = description.width;
    layout.height = description.height;
    // Set ahead of applyFacts because gCheckShape and the tight defaults below need it.
    layout.facts = findFormatFacts(description.format);
    const size_t factPlanes = layout.facts != nullptr ? factPlaneCount(*layout.facts) : 0;
    // No planes at all means one empty description for each plane of the facts, all to be filled
    // in. For a format without plane facts this list is empty too, and gCheckShape refuses the
    // layout.
    const std::vector<PlaneDescription> tight(factPlanes);
    const std::vector<PlaneDescription>& planes =
        description.planes.empty() ? tight : description.planes;
    if (Error error = gCheckShape(layout, planes.size()); !error.ok())
        return error;
    const auto noTightForm = [&](size_t index, const char* name) {
        return Error::of(ErrorKind::kBadLayout,
                         "missing, and " + formatText(layout) +
                             " has no plane facts to lay the plane out tight by",
                         gPlaneField(index, name));
    };
    uint64_t endInBytes = 0;
    for (size_t i = 0; i < planes.size(); ++i) {
        const PlaneDescription& given = planes[i];
        const PlanePicture picture =
            factPlanes != 0 ? planePicture(layout.facts->planes[i], layout.width, layout.height)
                            : PlanePicture{};
        // Stride and size have no default without plane facts. The offset does, as it follows from
        // the plane before.
        if (factPlanes == 0 && !given.rowStrideInBytes)
            return noTightForm(i, "rowStrideInBytes");
        if (factPlanes == 0 && !given.sizeInBytes)
            return noTightForm(i, "sizeInBytes");
        Plane plane;
        plane.offsetInBytes = given.offsetInBytes.value_or(endInBytes);
        plane.rowStrideInBytes = given.rowStrideInBytes.value_or(picture.bytesPerRow);
        if (given.sizeInBytes) {
            plane.sizeInBytes = *given.sizeInBytes;
        } else {
            // Whole rows, but not past where the next plane starts or the buffer ends when that
            // comes within the last row's padding; sooner, it is what overlaps, and the checks
            // say so of it.
            plane.sizeInBytes = gCappedProduct(picture.rows, plane.rowStrideInBytes);
            const uint64_t pictureEnd = gCappedSum(
                gCappedProduct(picture.rows - 1, plane.rowStrideInBytes), picture.bytesPerRow);
            // The limit for a plane is the next plane's given offset, or for the last plane the
            // given buffer size. Where that is missing too, the plane keeps its whole rows.
            const std::optional<uint64_t> next =
                i + 1 < planes.size() ? planes[i + 1].offsetInBytes : description.bufferSizeInBytes;
            // Two rows of 60 bytes at a stride of 64 make 128 bytes whole, with the picture ending
            // at 124. If the next plane starts 126 bytes on, the size becomes 126. If it starts
            // 100 bytes on, the size stays 128 and checkLayout reports the overlap.
            if (next && *next >= plane.offsetInBytes && *next - plane.offsetInBytes >= pictureEnd)
                plane.sizeInBytes = std::min(plane.sizeInBytes, *next - plane.offsetInBytes);
        }
        endInBytes = gCappedSum(plane.offsetInBytes, plane.sizeInBytes);
        layout.planes.push_back(plane);
    }
    layout.bufferSizeInBytes = description.bufferSizeInBytes.value_or(endInBytes);
    // Fills the picture fields checkLayout reads, so it has to run first.
    applyFacts(&layout);
    if (Error error = checkLayout(layout); !error.ok())
        return error;
    *pLayout = std::move(layout);
    return {};
}

// Makes a layout of part of the picture over the same buffer. The strides and the buffer size stay
// as they are; offsets move to the rectangle's first group, and sizes shrink to its rows.
Error cropLayout(const Layout& layout, const Rectangle& rectangle, Layout* pCrop) {
    const std::string shown = std::to_string(rectangle.width) + "x" +
                              std::to_string(rectangle.height) + "+" +
                              std::to_string(rectangle.left) + "+" + std::to_string(rectangle.top);
    // Must come first: the loop below dereferences each plane's facts.
    if (!layout.hasPicture())
        return Error::of(ErrorKind::kBadInput, formatText(layout) + " has no picture to crop");
    // Summed in 64 bits, since a left edge near the top of the 32-bit range plus a width would
    // overflow. Both ends are exclusive: left 8 and width 8 give 16, which fits a picture 16 wide.
    const int64_t right = int64_t{rectangle.left} + rectangle.width;
    const int64_t bottom = int64_t{rectangle.top} + rectangle.height;
    if (rectangle.width < 1 || rectangle.height < 1 || rectangle.left < 0 || rectangle.top < 0 ||
        right > layout.width || bottom > layout.height)
        return Error::of(ErrorKind::kBadInput,
                         "the rectangle " + shown + " is not inside the picture's " +
                             std::to_string(layout.width) + "x" + std::to_string(layout.height));
    Layout crop = layout;
    crop.width = rectangle.width;
    crop.height = rectangle.height;
    for (size_t i = 0; i < crop.planes.size(); ++i) {
        Plane& plane = crop.planes[i];
        const PlaneFacts& facts = *plane.facts;
        const struct {
            const char* edge;
            int32_t at;
            uint32_t divisor;
            const char* across;
        } edges[] = {{"left", rectangle.left, facts.horizontalDivisor, "across"},
                     {"top", rectangle.top, facts.verticalDivisor, "down"}};
        for (const auto& edge : edges) {
            // An edge inside a group cannot be reached by moving a plane's offset, and the
            // divisions below would round it down. With a divisor of 2, an edge at 3 is refused
            // and one at 4 is two groups in. The cast is sound because negative edges were refused
            // above.
            if (static_cast<uint32_t>(edge.at) % edge.divisor != 0)
                return Error::of(ErrorKind::kBadInput,
                                 "the rectangle " + shown + " has its " + edge.edge + " edge at " +
                                     std::to_string(edge.at) + ", not a multiple of the " +
                                     std::to_string(edge.divisor) + " pixels " + edge.across +
                                     " a group of plane " + std::to_string(i) + " covers");
        }
        // Whole rows down, then whole groups across. With both divisors 2, a stride of 128 and
        // groups of 2 bytes, top 4 and left 6 move the plane by 2 * 128 + 3 * 2 = 262 bytes.
        plane.offsetInBytes +=
            static_cast<uint64_t>(rectangle.top) / facts.verticalDivisor * plane.rowStrideInBytes +
            static_cast<uint64_t>(rectangle.left) / facts.horizontalDivisor * groupBytes(facts);
    }
    // Has to run between setting the new width and height and the loop below, which needs the
    // cropped picture's rows and bytes per row.
    applyFacts(&crop);
    // Each plane's picture rows and no more: the same bytes of the buffer, fewer of them.
    for (Plane& plane : crop.planes)
        plane.sizeInBytes =
            (plane.pictureRows - 1) * plane.rowStrideInBytes + plane.pictureBytesPerRow;
    *pCrop = std::move(crop);
    return {};
}

// Two kinds of failure come out of here: kNoLayout when the library gives no answer, and the error
// of checkLayout when it answers with numbers that do not fit together.
Error layoutOfRequest(IGrallocHelper& helper, const GrallocAllocRequest& request, Layout* pLayout) {
    GrallocStaticInfo info;
    const android::status_t status = helper.query(&request, &info);
    if (status != android::NO_ERROR)
        return {
            .kind = ErrorKind::kNoLayout,
            .message = "the library has no layout for " +
                       namedCode(toStdString(helper.formatName(request.format)), request.format) +
                       " " + std::to_string(request.width) + "x" + std::to_string(request.height) +
                       ": " + statusText(status) + ", " + statusMeaning(status)};
    return gCheckedLayoutOfInfo(helper, info, pLayout);
}

Error layoutOfHandle(IGrallocHelper& helper, buffer_handle_t handle, Layout* pLayout) {
    GrallocStaticInfo info;
    const android::status_t status = helper.query(handle, &info, nullptr);
    if (status != android::NO_ERROR)
        return {.kind = ErrorKind::kNoLayout,
                .message = "the library has no layout for the buffer: " + statusText(status) +
                           ", " + statusMeaning(status)};
    return gCheckedLayoutOfInfo(helper, info, pLayout);
}

// The table's name wins over the library's; the helper is asked when the format is not in the
// table or its row has no name.
std::string formatNameOf(IGrallocHelper& helper, int32_t format) {
    const FormatFacts* facts = findFormatFacts(format);
    if (facts != nullptr && facts->name != nullptr)
        return facts->name;
    return toStdString(helper.formatName(format));
}

// Searches the table in order and returns the first row whose shown name or one of whose aliases
// matches, ignoring case; null when there is none. A name the library has for a format outside the
// table is therefore not found.
const FormatFacts* findFormatNamed(IGrallocHelper& helper, std::string_view name) {
    // Comparing the sizes first rules out a mere prefix and bounds the comparison, as the text of
    // a string_view need not end in a zero byte.
    const auto same = [&](const std::string& other) {
        return other.size() == name.size() &&
               strncasecmp(other.c_str(), name.data(), name.size()) == 0;
    };
    for (const FormatFacts& facts : allFormatFacts()) {
        if (same(formatNameOf(helper, facts.format)))
            return &facts;
        for (const char* alias : facts.aliases) {
            if (alias != nullptr && same(alias))
                return &facts;
        }
    }
    return nullptr;
}

std::string formatText(const Layout& layout) {
    return namedCode(layout.formatName, layout.format);
}

// A format with plane facts must carry a note, because it is turned into a string here without a
// null test. gCheckReading compares a document's note with this text.
std::string planeNote(const Layout& layout) {
    const size_t factPlanes = layout.facts != nullptr ? factPlaneCount(*layout.facts) : 0;
    if (layout.hasPicture())
        return layout.facts->note;
    if (layout.facts != nullptr && factPlanes == 0 && layout.facts->note != nullptr)
        return std::string("no per-plane facts: ") + layout.facts->note;
    return "no per-plane facts for this format and plane count";
}

// An unknown status gets a generic word, and statusText adds the number that tells it apart, as in
// "STATUS (-5)".
std::string statusName(android::status_t status) {
    const StatusRow* row = gFindStatus(status);
    return row != nullptr ? row->name : "STATUS";
}

std::string statusText(android::status_t status) {
    return statusName(status) + " (" + std::to_string(status) + ")";
}

std::string statusMeaning(android::status_t status) {
    const StatusRow* row = gFindStatus(status);
    return row != nullptr ? row->meaning : "a status this tool does not know";
}

// Keeps a failure as part of the answer instead of returning an Error, so that a list of answers
// can hold both kinds. The request and its names are filled in whatever the status; the layout is
// set on success alone and, unlike in layoutOfRequest, is not checked.
Answer askLibrary(IGrallocHelper& helper, const GrallocAllocRequest& request) {
    GrallocStaticInfo info;
    Answer answer;
    answer.status = helper.query(&request, &info);
    answer.asked = AskedRequest{.request = request,
                                .formatName = toStdString(helper.formatName(request.format)),
                                .usageName = toStdString(helper.usageName(request.usage))};
    if (answer.status == android::NO_ERROR)
        answer.layout = layoutOfInfo(info, formatNameOf(helper, info.format));
    return answer;
}

}  // namespace mmutils::dump
