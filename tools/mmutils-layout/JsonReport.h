/*
 * The answers as one JSON document for scripts.
 */
#pragma once

#include <string>
#include <vector>

#include "Answer.h"

namespace mmutils::layout {

// {"requests": [{"request": {format, formatName, usage (unsigned), usageName, width, height},
// "status": {name, number, and on a failure meaning}, and on success "format", "formatName",
// "width", "height", "planeFacts": {known, note}, "planes": [{offsetInBytes, sizeInBytes,
// rowStrideInBytes, rows, rowsDivide, and when known components, pictureRows,
// pictureBytesPerRow}]}]}
std::string renderJson(const std::vector<Answer>& answers);

}  // namespace mmutils::layout
