/*
 * The model of one answer: the request, the library's status, and on success the layout it gave
 * with each plane's offset, the rows its size and stride make, and, from the tool's format table,
 * what the plane holds. The table, the JSON document and the picture each read this model.
 */
#pragma once

#include <stdint.h>

#include <string>
#include <vector>

#include <mmutils/IGrallocHelper.h>
#include <utils/Errors.h>

#include "FormatFacts.h"

namespace mmutils::layout {

struct AnswerPlane {
    uint64_t offsetInBytes = 0;  // the sum of the sizes of the planes before
    uint64_t sizeInBytes = 0;
    uint64_t rowStrideInBytes = 0;
    uint64_t rows = 0;                  // sizeInBytes / rowStrideInBytes (0 for a zero stride)
    uint64_t remainderInBytes = 0;      // what is left over past the last whole row
    const PlaneFacts* facts = nullptr;  // null: the picture within the plane is not known
    uint64_t pictureRows = 0;
    uint64_t pictureBytesPerRow = 0;
};

struct Answer {
    GrallocAllocRequest request;
    std::string requestFormatName;  // formatName of request.format; may be empty
    std::string requestUsageName;   // usageName of request.usage
    android::status_t status = android::NO_ERROR;
    // The rest is meaningful only when status is NO_ERROR.
    int32_t format = 0;      // as the allocator reports it
    std::string formatName;  // formatName of format; may be empty
    int32_t width = 0;
    int32_t height = 0;
    std::vector<AnswerPlane> planes;  // memory order
    bool planeFactsKnown = false;     // every plane has facts
    std::string planeNote;            // what the planes hold in words, or why that is not known
};

// The names an answer carries, as the library gives them.
struct AnswerNames {
    std::string requestFormat;
    std::string requestUsage;
    std::string format;
};

// The answer from the library's status and record. The format table's facts apply when it has
// facts of exactly as many planes as the record has.
Answer makeAnswer(const GrallocAllocRequest& request, android::status_t status,
                  const GrallocStaticInfo& info, const AnswerNames& names);

// Asks the library for the request's layout and its names.
Answer askLibrary(IGrallocHelper& helper, const GrallocAllocRequest& request);

// NO_ERROR, BAD_VALUE, NO_MEMORY, NAME_NOT_FOUND, UNKNOWN_ERROR; "STATUS" for any other number.
std::string statusName(android::status_t status);
// "NAME_NOT_FOUND (-2)".
std::string statusText(android::status_t status);
// What a status means for a request of this tool, in words.
std::string statusMeaning(android::status_t status);
// "RGBA_8888 (0x1)", or the bare hex code when the code has no name.
std::string namedCode(const std::string& name, int32_t code);

}  // namespace mmutils::layout
