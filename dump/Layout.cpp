#include <mmutils/dump/Layout.h>

#include <algorithm>

namespace mmutils::dump {
namespace {

struct StatusRow {
    android::status_t status;
    const char* name;
    const char* meaning;
};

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

std::string gToString(const android::String8& text) {
    return std::string(text.c_str(), text.size());
}

// The library's answer, checked as a layout document is: a device's library may answer oddly.
Error gCheckedLayoutOfInfo(IGrallocHelper& helper, const GrallocStaticInfo& info, Layout* pLayout) {
    Layout layout = layoutOfInfo(info, gToString(helper.formatName(info.format)));
    if (Error error = checkLayout(layout); !error.ok())
        return error;
    *pLayout = std::move(layout);
    return {};
}

}  // namespace

void applyFacts(Layout* pLayout) {
    Layout& layout = *pLayout;
    layout.facts = findFormatFacts(layout.format);
    const size_t factPlanes = layout.facts != nullptr ? factPlaneCount(*layout.facts) : 0;
    const bool known = factPlanes != 0 && factPlanes == layout.planes.size() && layout.width > 0 &&
                       layout.height > 0;
    uint64_t endInBytes = 0;
    uint64_t tightInBytes = 0;
    for (size_t i = 0; i < layout.planes.size(); ++i) {
        Plane& plane = layout.planes[i];
        plane.facts = known ? &layout.facts->planes[i] : nullptr;
        const PlanePicture picture =
            known ? planePicture(*plane.facts, layout.width, layout.height) : PlanePicture{};
        plane.pictureRows = picture.rows;
        plane.pictureBytesPerRow = picture.bytesPerRow;
        // Saturates rather than wraps: the check then refuses the size.
        const uint64_t offset = std::min(plane.offsetInBytes, kMaxBufferBytes + 1);
        endInBytes = std::min(offset + std::min(plane.sizeInBytes, kMaxBufferBytes + 1),
                              kMaxBufferBytes + 1);
        tightInBytes += std::min(picture.rows * picture.bytesPerRow, kMaxBufferBytes + 1);
    }
    layout.bufferSizeInBytes = endInBytes;
    layout.tightFrameSizeInBytes = tightInBytes;
}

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
        // Saturates rather than wraps: the check then refuses the size.
        offsetInBytes =
            plane.sizeInBytes > kMaxBufferBytes - std::min(offsetInBytes, kMaxBufferBytes)
                ? kMaxBufferBytes + 1
                : offsetInBytes + plane.sizeInBytes;
    }
    applyFacts(&layout);
    return layout;
}

Error checkLayout(const Layout& layout) {
    if (layout.width < 1 || layout.height < 1)
        return Error::of(ErrorKind::kBadLayout,
                         std::to_string(layout.width < 1 ? layout.width : layout.height) +
                             " is not a picture size (at least 1)",
                         layout.width < 1 ? "width" : "height");
    if (layout.facts == nullptr)
        return Error::of(ErrorKind::kBadLayout,
                         formatText(layout) + " is not a format the tool knows", "format");
    size_t expectedPlanes = factPlaneCount(*layout.facts);  // 0: any number of planes but none
    if (layout.facts->byteStream)
        expectedPlanes = 1;
    if (layout.planes.empty() || (expectedPlanes != 0 && layout.planes.size() != expectedPlanes))
        return Error::of(
            ErrorKind::kBadLayout,
            formatText(layout) + " has " +
                (expectedPlanes != 0 ? gNumber(expectedPlanes) : std::string("at least 1")) +
                ", the answer " + gNumber(layout.planes.size()),
            "planes");
    uint64_t endInBytes = 0;
    for (size_t i = 0; i < layout.planes.size(); ++i) {
        const Plane& plane = layout.planes[i];
        const std::string field = "planes[" + std::to_string(i) + "].";
        if (plane.offsetInBytes != endInBytes)
            return Error::of(ErrorKind::kBadLayout,
                             gNumber(plane.offsetInBytes) + ", but the planes before it end at " +
                                 gNumber(endInBytes),
                             field + "offsetInBytes");
        if (plane.sizeInBytes > kMaxBufferBytes - endInBytes)
            return Error::of(ErrorKind::kBadLayout,
                             gNumber(plane.sizeInBytes) +
                                 " makes the buffer larger than the tool's limit of " +
                                 gNumber(kMaxBufferBytes) + " bytes",
                             field + "sizeInBytes");
        endInBytes += plane.sizeInBytes;
        if (plane.facts == nullptr)
            continue;
        if (plane.rowStrideInBytes < plane.pictureBytesPerRow)
            return Error::of(ErrorKind::kBadLayout,
                             gNumber(plane.rowStrideInBytes) + " is less than the picture's " +
                                 gNumber(plane.pictureBytesPerRow) + " bytes per row",
                             field + "rowStrideInBytes");
        // The last row needs its picture bytes only, not its padding. rows and stride are both
        // within the limit here, so the product cannot overflow.
        const bool fits =
            plane.rowStrideInBytes <= plane.sizeInBytes &&
            (plane.pictureRows - 1) * plane.rowStrideInBytes + plane.pictureBytesPerRow <=
                plane.sizeInBytes;
        if (!fits)
            return Error::of(ErrorKind::kBadLayout,
                             gNumber(plane.sizeInBytes) + " bytes do not hold the picture's " +
                                 gNumber(plane.pictureRows) + " rows of " +
                                 gNumber(plane.pictureBytesPerRow) + " bytes at a stride of " +
                                 gNumber(plane.rowStrideInBytes),
                             field + "sizeInBytes");
    }
    if (endInBytes == 0)
        return Error::of(ErrorKind::kBadLayout, "the buffer has no bytes", "planes");
    return {};
}

Error layoutOfRequest(IGrallocHelper& helper, const GrallocAllocRequest& request, Layout* pLayout) {
    GrallocStaticInfo info;
    const android::status_t status = helper.query(&request, &info);
    if (status != android::NO_ERROR)
        return {.kind = ErrorKind::kNoLayout,
                .message = "the library has no layout for " +
                           namedCode(gToString(helper.formatName(request.format)), request.format) +
                           " " + std::to_string(request.width) + "x" +
                           std::to_string(request.height) + ": " + statusText(status) + ", " +
                           statusMeaning(status)};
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

std::string formatText(const Layout& layout) {
    return namedCode(layout.formatName, layout.format);
}

std::string planeNote(const Layout& layout) {
    const size_t factPlanes = layout.facts != nullptr ? factPlaneCount(*layout.facts) : 0;
    if (layout.hasPicture())
        return layout.facts->note;
    if (layout.facts != nullptr && factPlanes == 0 && layout.facts->note != nullptr)
        return std::string("no per-plane facts: ") + layout.facts->note;
    return "no per-plane facts for this format and plane count";
}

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

Answer askLibrary(IGrallocHelper& helper, const GrallocAllocRequest& request) {
    GrallocStaticInfo info;
    Answer answer;
    answer.status = helper.query(&request, &info);
    answer.asked = AskedRequest{.request = request,
                                .formatName = gToString(helper.formatName(request.format)),
                                .usageName = gToString(helper.usageName(request.usage))};
    if (answer.status == android::NO_ERROR)
        answer.layout = layoutOfInfo(info, gToString(helper.formatName(info.format)));
    return answer;
}

}  // namespace mmutils::dump
