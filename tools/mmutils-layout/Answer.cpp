/*
 * Turns the library's reply to one layout request into an Answer, and puts statuses and format
 * codes into words. askLibrary runs the query, collects the names and hands both to makeAnswer,
 * which works from its arguments and the format table alone. Plane offsets, row counts and
 * remainders are derived here from the sizes and strides; picture rows and bytes are added only
 * when the table matches the record.
 */
#include "Answer.h"

#include <inttypes.h>
#include <stdio.h>

namespace mmutils::layout {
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

// Null for a status not in the table; statusName and statusMeaning then fall back to fixed texts.
const StatusRow* gFindStatus(android::status_t status) {
    for (const StatusRow& row : kStatuses) {
        if (row.status == status)
            return &row;
    }
    return nullptr;
}

std::string gToString(const android::String8& text) {
    return std::string(text.c_str(), text.size());
}

}  // namespace

Answer makeAnswer(const GrallocAllocRequest& request, android::status_t status,
                  const GrallocStaticInfo& info, const AnswerNames& names) {
    Answer answer;
    answer.request = request;
    answer.requestFormatName = names.requestFormat;
    answer.requestUsageName = names.requestUsage;
    answer.status = status;
    // info is not read for a failed query; the layout fields keep their defaults.
    if (status != android::NO_ERROR)
        return answer;
    answer.format = info.format;
    answer.formatName = names.format;
    answer.width = info.width;
    answer.height = info.height;

    const FormatFacts* row = findFormatFacts(info.format);
    const size_t factPlanes = row != nullptr ? factPlaneCount(*row) : 0;
    // Equal plane counts keep row->planes[i] in the loop below within the known facts, and a
    // non-zero factPlanes implies that row is not null.
    answer.planeFactsKnown =
        factPlanes != 0 && factPlanes == info.planes.size() && info.width > 0 && info.height > 0;
    if (answer.planeFactsKnown)
        answer.planeNote = row->note;
    else if (row != nullptr && factPlanes == 0 && row->note != nullptr)
        answer.planeNote = std::string("no per-plane facts: ") + row->note;
    else
        answer.planeNote = "no per-plane facts for this format and plane count";

    uint64_t offsetInBytes = 0;
    for (size_t i = 0; i < info.planes.size(); ++i) {
        AnswerPlane plane;
        // Planes are taken as lying back to back: sizes of 100 and 50 bytes give offsets 0 and
        // 100.
        plane.offsetInBytes = offsetInBytes;
        plane.sizeInBytes = info.planes[i].sizeInBytes;
        plane.rowStrideInBytes = info.planes[i].rowStrideInBytes;
        // A zero stride cannot be divided by, so rows and remainder then stay 0. With 1000 bytes
        // and a stride of 300, rows is 3 and the remainder 100.
        if (plane.rowStrideInBytes != 0) {
            plane.rows = plane.sizeInBytes / plane.rowStrideInBytes;
            plane.remainderInBytes = plane.sizeInBytes % plane.rowStrideInBytes;
        }
        if (answer.planeFactsKnown) {
            plane.facts = &row->planes[i];
            const PlanePicture picture = planePicture(*plane.facts, info.width, info.height);
            plane.pictureRows = picture.rows;
            plane.pictureBytesPerRow = picture.bytesPerRow;
        }
        answer.planes.push_back(plane);
        offsetInBytes += plane.sizeInBytes;
    }
    return answer;
}

Answer askLibrary(IGrallocHelper& helper, const GrallocAllocRequest& request) {
    GrallocStaticInfo info;
    const android::status_t status = helper.query(&request, &info);
    // The request's names are fetched whatever the status, so a failed answer can still show them;
    // info.format is looked up only on success.
    const AnswerNames names = {
        .requestFormat = gToString(helper.formatName(request.format)),
        .requestUsage = gToString(helper.usageName(request.usage)),
        .format = status == android::NO_ERROR ? gToString(helper.formatName(info.format)) : ""};
    return makeAnswer(request, status, info, names);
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

std::string namedCode(const std::string& name, int32_t code) {
    char hex[16];
    // The cast makes a negative code print as its bit pattern: -1 gives 0xffffffff. That longest
    // text takes 11 bytes with its final null, so it fits in hex.
    snprintf(hex, sizeof(hex), "0x%" PRIx32, static_cast<uint32_t>(code));
    return name.empty() ? hex : name + " (" + hex + ")";
}

}  // namespace mmutils::layout
