/*
 * Builds a checked BufferLayout either from the library's record or from the JSON text of an
 * earlier answer. Both routes fill a local layout with format, size and planes, then pass it to
 * gCheck, which refuses inconsistent values and derives the picture and total sizes. The caller's
 * layout is assigned only after gCheck succeeds, so a failure leaves it as it was and puts one
 * message, naming the field where there is one, in pError. The JSON route first bounds the nesting
 * depth, then parses, then reads each field through helpers that test its type.
 */
#include "BufferLayout.h"

#include <json/json.h>
#include <system/graphics.h>

#include <ctype.h>
#include <string.h>

#include <algorithm>
#include <memory>

#include "Answer.h"

namespace mmutils::layout {
namespace {

// Deeper documents are refused before jsoncpp reads them: past its own limit it throws (or, built
// without exceptions as on a device, aborts). The tool's answer is four deep.
constexpr int kMaxJsonDepth = 32;
// A status name from a file is shown only when it looks like one.
constexpr size_t kMaxStatusNameBytes = 40;

std::string gNumber(uint64_t value) {
    return std::to_string(value);
}

// Checks a layout whose format, size and planes (offset, size, stride) are set, and fills in the
// rest. Fields are named after prefix, as the --json answer names them.
bool gCheck(const std::string& prefix, BufferLayout* pLayout, std::string* pError) {
    BufferLayout& layout = *pLayout;
    // The width is tested first, so when both are below 1 the message names the width.
    if (layout.width < 1 || layout.height < 1) {
        *pError = prefix + (layout.width < 1 ? "width: " : "height: ") +
                  std::to_string(layout.width < 1 ? layout.width : layout.height) +
                  " is not a picture size (at least 1)";
        return false;
    }
    const FormatFacts* facts = findFormatFacts(layout.format);
    if (facts == nullptr) {
        *pError = prefix + "format: " + formatText(layout) + " is not a format the tool knows";
        return false;
    }
    // A format can be known and still have no picture facts; its planes then get the offset and
    // size checks only.
    const PictureFacts* picture = findPictureFacts(layout.format);
    const size_t factPlanes = factPlaneCount(*facts);
    size_t expectedPlanes = 0;  // 0: any number of planes but none
    // Three cases: a format with picture facts needs exactly the table's number of planes, and
    // facts->planes[i] below relies on that match; a BLOB needs one; another known format needs at
    // least one.
    if (picture != nullptr)
        expectedPlanes = factPlanes;
    else if (layout.format == HAL_PIXEL_FORMAT_BLOB)
        expectedPlanes = 1;
    if (layout.planes.empty() || (expectedPlanes != 0 && layout.planes.size() != expectedPlanes)) {
        *pError = prefix + "planes: " + formatText(layout) + " has " +
                  (expectedPlanes != 0 ? gNumber(expectedPlanes) : "at least 1") + ", the answer " +
                  gNumber(layout.planes.size());
        return false;
    }
    uint64_t endInBytes = 0;
    uint64_t tightInBytes = 0;
    for (size_t i = 0; i < layout.planes.size(); ++i) {
        LayoutPlane& plane = layout.planes[i];
        const std::string field = prefix + "planes[" + std::to_string(i) + "].";
        // Planes must follow each other from offset 0 without gap or overlap: after a first plane
        // of 100 bytes, the second must start at 100.
        if (plane.offsetInBytes != endInBytes) {
            *pError = field + "offsetInBytes: " + gNumber(plane.offsetInBytes) +
                      ", but the planes before it end at " + gNumber(endInBytes);
            return false;
        }
        // Compared by subtraction because the sum of two 64-bit sizes could wrap. endInBytes never
        // exceeds the limit here, as each earlier plane passed this same test.
        if (plane.sizeInBytes > kMaxBufferBytes - endInBytes) {
            *pError = field + "sizeInBytes: " + gNumber(plane.sizeInBytes) +
                      " makes the buffer larger than the tool's limit of " +
                      gNumber(kMaxBufferBytes) + " bytes";
            return false;
        }
        endInBytes += plane.sizeInBytes;
        // Without picture facts the stride is not checked, and the tight frame size stays 0.
        if (picture == nullptr) {
            plane.pictureRows = plane.pictureBytesPerRow = 0;
            continue;
        }
        const PlanePicture inPlane = planePicture(facts->planes[i], layout.width, layout.height);
        plane.pictureRows = inPlane.rows;
        plane.pictureBytesPerRow = inPlane.bytesPerRow;
        if (plane.rowStrideInBytes < plane.pictureBytesPerRow) {
            *pError = field + "rowStrideInBytes: " + gNumber(plane.rowStrideInBytes) +
                      " is less than the picture's " + gNumber(plane.pictureBytesPerRow) +
                      " bytes per row";
            return false;
        }
        // The last row needs its picture bytes only, not its padding. rows and stride are both
        // within the limit here, so the product cannot overflow.
        const bool fits =
            plane.rowStrideInBytes <= plane.sizeInBytes &&
            (plane.pictureRows - 1) * plane.rowStrideInBytes + plane.pictureBytesPerRow <=
                plane.sizeInBytes;
        // For 3 rows of 100 bytes at a stride of 128, the plane needs 2 * 128 + 100 = 356 bytes,
        // not 384. The stride is compared with the size first, so that the product is evaluated
        // only for a stride within the limit.
        if (!fits) {
            *pError = field + "sizeInBytes: " + gNumber(plane.sizeInBytes) +
                      " bytes do not hold the picture's " + gNumber(plane.pictureRows) +
                      " rows of " + gNumber(plane.pictureBytesPerRow) + " bytes at a stride of " +
                      gNumber(plane.rowStrideInBytes);
            return false;
        }
        // Counts picture bytes without row padding: the 3 rows of 100 bytes add 300.
        tightInBytes += plane.pictureRows * plane.pictureBytesPerRow;
    }
    // A plane without picture facts may have size 0 on its own; only the total must not be 0.
    if (endInBytes == 0) {
        *pError = prefix + "planes: the buffer has no bytes";
        return false;
    }
    // Stays null for a format without picture facts, so users of the layout must test it.
    layout.picture = picture;
    layout.bufferSizeInBytes = endInBytes;
    layout.tightFrameSizeInBytes = tightInBytes;
    return true;
}

// How deep arrays and objects nest in text, strings skipped; stops counting past kMaxJsonDepth.
int gJsonDepth(std::string_view text) {
    int depth = 0;
    int deepest = 0;
    bool inString = false;
    // Ends as soon as the limit is passed, so the result is at most kMaxJsonDepth + 1. The text
    // {"a":[1]} gives 2.
    for (size_t i = 0; i < text.size() && deepest <= kMaxJsonDepth; ++i) {
        const char c = text[i];
        if (inString) {
            // Skips the escaped character too, so that \" does not end the string.
            if (c == '\\')
                ++i;
            else if (c == '"')
                inString = false;
        } else if (c == '"') {
            inString = true;
        } else if (c == '[' || c == '{') {
            deepest = std::max(deepest, ++depth);
        } else if (c == ']' || c == '}') {
            // Surplus closing brackets take depth below 0 but leave deepest alone; unbalanced text
            // is for the parser to refuse.
            --depth;
        }
    }
    return deepest;
}

// A member of an object, or null when value is not an object or has no such member. jsoncpp's
// own accessors assert on a value of another type.
const Json::Value* gMember(const Json::Value& value, const char* key) {
    if (!value.isObject())
        return nullptr;
    // find returns null for an absent key and, unlike operator[] on a non-const value, adds no
    // member.
    return value.find(key, key + strlen(key));
}

// Returns false in every case, so a reader can report the field and fail in one statement.
bool gMissing(const std::string& field, std::string* pError) {
    *pError = field + ": missing";
    return false;
}

bool gReadBytes(const Json::Value& object, const char* key, const std::string& path,
                uint64_t* pValue, std::string* pError) {
    const Json::Value* value = gMember(object, key);
    if (value == nullptr)
        return gMissing(path + key, pError);
    // Refuses negative, fractional and too large numbers as well as other types, which is what
    // allows asUInt64 below.
    if (!value->isUInt64()) {
        *pError = path + key + ": not a number of bytes (a whole number from 0)";
        return false;
    }
    *pValue = value->asUInt64();
    return true;
}

bool gReadInt(const Json::Value& object, const char* key, const std::string& path, int32_t* pValue,
              std::string* pError) {
    const Json::Value* value = gMember(object, key);
    if (value == nullptr)
        return gMissing(path + key, pError);
    // isInt also tests the range: 2147483648 is a number but does not fit in 32 signed bits.
    if (!value->isInt()) {
        *pError = path + key + ": not a whole number of 32 bits";
        return false;
    }
    *pValue = value->asInt();
    return true;
}

bool gLooksLikeAName(const std::string& text) {
    if (text.empty() || text.size() > kMaxStatusNameBytes)
        return false;
    // The cast is needed because isalnum is undefined for negative values, which bytes from 0x80
    // up have where char is signed.
    for (const char c : text) {
        if (!isalnum(static_cast<unsigned char>(c)) && c != '_')
            return false;
    }
    return true;
}

}  // namespace

std::string formatText(const BufferLayout& layout) {
    return namedCode(layout.formatName, layout.format);
}

bool layoutFromInfo(const GrallocStaticInfo& info, const std::string& formatName,
                    BufferLayout* pLayout, std::string* pError) {
    BufferLayout layout;
    layout.format = info.format;
    layout.formatName = formatName;
    layout.width = info.width;
    layout.height = info.height;
    // The record holds no offsets, so they are summed here. Once the sum passes the limit it stays
    // at kMaxBufferBytes + 1, as the min keeps the subtraction from wrapping for later planes.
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
    if (!gCheck("the library's answer: ", &layout, pError))
        return false;
    *pLayout = std::move(layout);
    return true;
}

bool layoutFromJson(std::string_view text, const std::function<std::string(int32_t)>& formatName,
                    BufferLayout* pLayout, std::string* pError) {
    // Must come before the parse, which is where too deep a document would throw or abort.
    if (gJsonDepth(text) > kMaxJsonDepth) {
        *pError = "not the tool's answer: arrays and objects nested more than " +
                  std::to_string(kMaxJsonDepth) + " deep";
        return false;
    }
    // The root must be an array or object with nothing after it, and a key may appear once per
    // object; otherwise a later duplicate would silently replace the earlier value.
    Json::CharReaderBuilder builder;
    builder["strictRoot"] = true;
    builder["failIfExtra"] = true;
    builder["rejectDupKeys"] = true;
    builder["allowSpecialFloats"] = false;
    // At 40 this lies above the 32 levels checked above, so the tool's own limit is the one that
    // refuses a document.
    builder["stackLimit"] = kMaxJsonDepth + 8;
    const std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
    Json::Value root;
    std::string errors;
    if (!reader->parse(text.data(), text.data() + text.size(), &root, &errors)) {
        // The parser's message spans lines: kept whole, on one.
        std::string reason;
        // A newline becomes a space unless it comes first or follows a space, and trailing spaces
        // are dropped below: "a\n\nb\n" becomes "a b".
        for (const char c : errors) {
            if (c != '\n')
                reason += c;
            else if (!reason.empty() && reason.back() != ' ')
                reason += ' ';
        }
        while (!reason.empty() && reason.back() == ' ')
            reason.pop_back();
        *pError = "not JSON: " + reason;
        return false;
    }
    // A root that is an array also ends up here as a missing field, because gMember returns null
    // for it.
    const Json::Value* requests = gMember(root, "requests");
    if (requests == nullptr)
        return gMissing("requests", pError);
    if (!requests->isArray()) {
        *pError = "requests: not an array";
        return false;
    }
    if (requests->size() != 1) {
        *pError = "requests: " + std::to_string(requests->size()) +
                  " answers; a layout is the answer to one request";
        return false;
    }
    const Json::Value& answer = (*requests)[0];
    const std::string path = "requests[0].";
    if (!answer.isObject()) {
        *pError = "requests[0]: not an object";
        return false;
    }
    // The status is optional: an answer without one is read as a success. When present, it must be
    // an object with a string name.
    if (const Json::Value* status = gMember(answer, "status")) {
        const Json::Value* name = gMember(*status, "name");
        if (name == nullptr || !name->isString())
            return gMissing(path + "status.name", pError);
        if (name->asString() != "NO_ERROR") {
            // The name comes from the file, so text that is too long or has other characters is
            // shown as "?".
            const std::string shown = gLooksLikeAName(name->asString()) ? name->asString() : "?";
            *pError = path + "status.name: " + shown + ": the request failed, there is no layout";
            return false;
        }
    }
    BufferLayout layout;
    // The || chain stops at the first field that fails, so its message is the one left in pError.
    if (!gReadInt(answer, "format", path, &layout.format, pError) ||
        !gReadInt(answer, "width", path, &layout.width, pError) ||
        !gReadInt(answer, "height", path, &layout.height, pError))
        return false;
    // The name comes from the caller's function, not from any name in the file.
    layout.formatName = formatName(layout.format);
    const Json::Value* planes = gMember(answer, "planes");
    if (planes == nullptr)
        return gMissing(path + "planes", pError);
    if (!planes->isArray()) {
        *pError = path + "planes: not an array";
        return false;
    }
    for (Json::ArrayIndex i = 0; i < planes->size(); ++i) {
        const std::string planePath = path + "planes[" + std::to_string(i) + "].";
        const Json::Value& plane = (*planes)[i];
        // The substr in the message drops the final dot of planePath, leaving for example
        // requests[0].planes[1].
        if (!plane.isObject()) {
            *pError = planePath.substr(0, planePath.size() - 1) + ": not an object";
            return false;
        }
        LayoutPlane read;
        if (!gReadBytes(plane, "offsetInBytes", planePath, &read.offsetInBytes, pError) ||
            !gReadBytes(plane, "sizeInBytes", planePath, &read.sizeInBytes, pError) ||
            !gReadBytes(plane, "rowStrideInBytes", planePath, &read.rowStrideInBytes, pError))
            return false;
        // Only these three values are taken from the file; the picture's rows and bytes per row
        // are worked out again by gCheck.
        layout.planes.push_back(read);
    }
    if (!gCheck(path, &layout, pError))
        return false;
    *pLayout = std::move(layout);
    return true;
}

}  // namespace mmutils::layout
