/*
 * What mmutils-layout prints for its answers: a table for people, or one JSON document for
 * scripts. Pure: the texts are returned, the names come in with the answers.
 */
#pragma once

#include <string>
#include <vector>

#include <mmutils/IGrallocHelper.h>
#include <utils/Errors.h>

#include "FormatFacts.h"

namespace mmutils::layout {

struct Answer {
    GrallocAllocRequest request;
    std::string requestFormatName;  // formatName of request.format; may be empty
    std::string requestUsageName;   // usageName of request.usage
    android::status_t status = android::NO_ERROR;
    GrallocStaticInfo info;          // meaningful only when status is NO_ERROR
    std::string reportedFormatName;  // formatName of info.format; may be empty
};

// NO_ERROR, BAD_VALUE, NO_MEMORY, NAME_NOT_FOUND, UNKNOWN_ERROR; "STATUS" for any other number.
std::string statusName(android::status_t status);
// "NAME_NOT_FOUND (-2)".
std::string statusText(android::status_t status);
// "RGBA_8888 (0x1)", or the bare hex code when the code has no name.
std::string namedCode(const std::string& name, int32_t code);

// An answer's planes read with the facts of its format, each with its offset in the buffer.
struct ReadPlanes {
    const FormatFacts* facts;       // null when the format has none for these planes
    const FormatFacts* formatRow;   // the format's row, for its note; null for an unnamed code
    std::vector<uint64_t> offsets;  // the sum of the sizes of the planes before
    std::vector<PlaneReading> readings;
};
ReadPlanes readPlanes(const GrallocStaticInfo& info);

// Per request: the request, the status and reported format and size, and a table of planes with
// offsetInBytes (the sum of the sizes of the planes before), sizeInBytes, rowStrideInBytes, the
// rows they make, and (from the format's facts) the components and the picture's rows and bytes
// per row; then what the planes hold in words. Ends with a count of answered and failed requests.
std::string renderTable(const std::vector<Answer>& answers);

// {"requests": [{"request": {...}, "status": {"name", "number"}, and on success "format",
// "formatName", "width", "height", "planeFacts": {"known", "note"}, "planes": [{offsetInBytes,
// sizeInBytes, rowStrideInBytes, rows, rowsDivide, and when known components, pictureRows,
// pictureBytesPerRow}]}]}
std::string renderJson(const std::vector<Answer>& answers);

}  // namespace mmutils::layout
