/*
 * Renders the answers either as a text table or as a JSON document. Both forms get their plane
 * figures from readPlanes, which gives each plane an offset and a reading, so they show the same
 * numbers. The offsets and readings run parallel to info.planes and are indexed together with it.
 * For a failed answer both forms stop after the request and the status.
 */
#include "LayoutReport.h"

#include <inttypes.h>
#include <stdio.h>
#include <string.h>

#include <algorithm>
#include <iterator>

#include <json/json.h>

#include "FormatFacts.h"

namespace mmutils::layout {

namespace {

struct StatusRow {
    android::status_t status;
    const char* name;
};

// A status without a row here is still reported, under the general name statusName falls back to.
constexpr StatusRow kStatusNames[] = {
    {.status = android::NO_ERROR, .name = "NO_ERROR"},
    {.status = android::BAD_VALUE, .name = "BAD_VALUE"},
    {.status = android::NO_MEMORY, .name = "NO_MEMORY"},
    {.status = android::NAME_NOT_FOUND, .name = "NAME_NOT_FOUND"},
    {.status = android::UNKNOWN_ERROR, .name = "UNKNOWN_ERROR"},
};

// The number of headings also fixes the number of cells in a row. The cells in gAppendPlaneTable
// must keep this order: a cell left out at the end of that list would compile and print as blank.
// The inner length of 20 must hold the longest heading and its terminator, now 18 + 1.
constexpr char kPlaneColumns[][20] = {"plane",       "components",        "offsetInBytes",
                                      "sizeInBytes", "rowStrideInBytes",  "rows",
                                      "pictureRows", "pictureBytesPerRow"};

std::string gSize(int32_t width, int32_t height) {
    return std::to_string(width) + "x" + std::to_string(height);
}

// Right-aligned under its column heading, two blanks between columns.
void gAppendPlaneRow(std::string* pOut, const std::string (&cells)[std::size(kPlaneColumns)]) {
    *pOut += "   ";
    for (size_t i = 0; i < std::size(kPlaneColumns); ++i) {
        // Taking the larger width keeps the unsigned subtraction below from wrapping. Under
        // "rows", 4 wide, the cell "240" gets one blank of padding; a cell longer than its heading
        // gets none and pushes the rest of its line to the right.
        const size_t width = std::max(strlen(kPlaneColumns[i]), cells[i].size());
        *pOut += "  " + std::string(width - cells[i].size(), ' ') + cells[i];
    }
    *pOut += '\n';
}

// What the planes hold in words, or why the tool cannot say.
std::string gPlaneNote(const ReadPlanes& read) {
    if (read.facts != nullptr)
        return read.facts->note;
    // The format has a row but no plane facts, and the row's own note gives the reason. What
    // remains for the last return is a format without a row, or one whose facts were not applied
    // to this number of planes.
    if (read.formatRow != nullptr && read.formatRow->planeCount == 0)
        return std::string("no per-plane facts: ") + read.formatRow->note;
    return "no per-plane facts for this format and plane count";
}

// A dash keeps an unknown figure apart from a real 0.
std::string gKnown(bool known, uint64_t value) {
    return known ? std::to_string(value) : "-";
}

void gAppendPlaneTable(std::string* pOut, const GrallocStaticInfo& info) {
    std::string headings[std::size(kPlaneColumns)];
    // The headings become strings so that they pass through the same function as the data rows and
    // line up with them.
    std::copy(std::begin(kPlaneColumns), std::end(kPlaneColumns), headings);
    gAppendPlaneRow(pOut, headings);
    const ReadPlanes read = readPlanes(info);
    for (size_t i = 0; i < info.planes.size(); ++i) {
        const GrallocStaticInfo::Plane& plane = info.planes[i];
        const PlaneReading& reading = read.readings[i];
        // Decided for each plane, and it guards the read of components as well as the two picture
        // figures.
        const bool known = reading.facts != nullptr;
        gAppendPlaneRow(
            pOut, {std::to_string(i), known ? reading.facts->components : "-",
                   std::to_string(read.offsets[i]), std::to_string(plane.sizeInBytes),
                   std::to_string(plane.rowStrideInBytes), std::to_string(reading.rows),
                   gKnown(known, reading.pictureRows), gKnown(known, reading.pictureBytesPerRow)});
    }
    *pOut += "    " + gPlaneNote(read) + "\n";
    // A second pass, so that these lines follow the whole table and its note instead of splitting
    // the rows. With 3 rows and a remainder of 100, plane 0 gets "sizeInBytes is 3 rows and 100
    // bytes".
    for (size_t i = 0; i < info.planes.size(); ++i) {
        if (read.readings[i].remainderInBytes != 0)
            *pOut += "    plane " + std::to_string(i) + ": sizeInBytes is " +
                     std::to_string(read.readings[i].rows) + " rows and " +
                     std::to_string(read.readings[i].remainderInBytes) + " bytes\n";
    }
}

// read must come from readPlanes for the same info, because its offsets and readings are indexed
// by info's planes without a bounds check.
Json::Value gJsonPlanes(const GrallocStaticInfo& info, const ReadPlanes& read) {
    Json::Value planes(Json::arrayValue);
    for (size_t i = 0; i < info.planes.size(); ++i) {
        const GrallocStaticInfo::Plane& plane = info.planes[i];
        const PlaneReading& reading = read.readings[i];
        Json::Value& out = planes.append(Json::Value(Json::objectValue));
        out["offsetInBytes"] = Json::UInt64{read.offsets[i]};
        out["sizeInBytes"] = Json::UInt64{plane.sizeInBytes};
        out["rowStrideInBytes"] = Json::UInt64{plane.rowStrideInBytes};
        out["rows"] = Json::UInt64{reading.rows};
        // The stride is tested too, so a plane with stride 0 is reported as false even when its
        // remainder is 0.
        out["rowsDivide"] = plane.rowStrideInBytes != 0 && reading.remainderInBytes == 0;
        // Planes without facts lack the three keys below; a reader of the document has to allow
        // for that.
        if (reading.facts == nullptr)
            continue;
        out["components"] = reading.facts->components;
        out["pictureRows"] = Json::UInt64{reading.pictureRows};
        out["pictureBytesPerRow"] = Json::UInt64{reading.pictureBytesPerRow};
    }
    return planes;
}

Json::Value gJsonAnswer(const Answer& answer) {
    const GrallocAllocRequest& request = answer.request;
    Json::Value out(Json::objectValue);
    Json::Value& asked = out["request"];
    asked["format"] = request.format;
    asked["formatName"] = answer.requestFormatName;
    // Written unsigned because usage is a set of bits: with only bit 31 set it appears as
    // 2147483648, not as a negative number.
    asked["usage"] = Json::UInt{static_cast<uint32_t>(request.usage)};
    asked["usageName"] = answer.requestUsageName;
    asked["width"] = request.width;
    asked["height"] = request.height;
    out["status"]["name"] = statusName(answer.status);
    out["status"]["number"] = answer.status;
    // The info is read only after this test, so a failed answer contributes no format, size or
    // planes.
    if (answer.status != android::NO_ERROR)
        return out;
    const GrallocStaticInfo& info = answer.info;
    out["format"] = info.format;
    out["formatName"] = answer.reportedFormatName;
    out["width"] = info.width;
    out["height"] = info.height;
    // Read once and used for both the planes and planeFacts, so the two describe the same reading.
    const ReadPlanes read = readPlanes(info);
    out["planes"] = gJsonPlanes(info, read);
    out["planeFacts"]["known"] = read.facts != nullptr;
    out["planeFacts"]["note"] = gPlaneNote(read);
    return out;
}

}  // namespace

std::string statusName(android::status_t status) {
    for (const StatusRow& row : kStatusNames) {
        if (row.status == status)
            return row.name;
    }
    // Says only that this is a status; statusText adds the number that tells such codes apart.
    return "STATUS";
}

// The number follows even a known name, as in "NO_ERROR (0)"; a code without a row, say -1234,
// reads "STATUS (-1234)".
std::string statusText(android::status_t status) {
    return statusName(status) + " (" + std::to_string(status) + ")";
}

std::string namedCode(const std::string& name, int32_t code) {
    // The longest text is "0x", eight digits and the terminator, 11 bytes, so snprintf does not
    // cut it.
    char hex[16];
    snprintf(hex, sizeof(hex), "0x%" PRIx32, static_cast<uint32_t>(code));
    // Code 34 without a name gives "0x22", and with the name N it gives "N (0x22)". A negative
    // code prints as its 32-bit pattern: -1 is "0xffffffff".
    return name.empty() ? hex : name + " (" + hex + ")";
}

// Offsets are not taken from info but summed, on the assumption that the planes lie back to back
// in the order listed. Sizes of 1000, 500 and 500 bytes give offsets 0, 1000 and 1500.
ReadPlanes readPlanes(const GrallocStaticInfo& info) {
    ReadPlanes read = {.facts = factsForPlanes(info.format, info.planes.size()),
                       .formatRow = findFormatFacts(info.format),
                       .offsets = {},
                       .readings = {}};
    uint64_t offsetInBytes = 0;
    for (size_t i = 0; i < info.planes.size(); ++i) {
        const GrallocStaticInfo::Plane& plane = info.planes[i];
        // Stored before this plane's size is added, so the first offset is 0 and each later one is
        // the end of the plane before.
        read.offsets.push_back(offsetInBytes);
        read.readings.push_back(readPlane(read.facts, i, plane.sizeInBytes, plane.rowStrideInBytes,
                                          info.width, info.height));
        offsetInBytes += plane.sizeInBytes;
    }
    return read;
}

std::string renderTable(const std::vector<Answer>& answers) {
    std::string out;
    size_t failed = 0;
    for (size_t i = 0; i < answers.size(); ++i) {
        const Answer& answer = answers[i];
        const GrallocAllocRequest& request = answer.request;
        if (i != 0)
            out += '\n';
        // Numbered from 1, in the order of the answers.
        out += "[" + std::to_string(i + 1) + "] request  format " +
               namedCode(answer.requestFormatName, request.format) + "  usage " +
               namedCode(answer.requestUsageName, request.usage) + "  size " +
               gSize(request.width, request.height) + "\n";
        out += "    answer   " + statusText(answer.status);
        if (answer.status != android::NO_ERROR) {
            // Counted here for the closing line, where the answered count is the total less this
            // one.
            ++failed;
            out += '\n';
            continue;
        }
        out += "  format " + namedCode(answer.reportedFormatName, answer.info.format) + "  size " +
               gSize(answer.info.width, answer.info.height) + "\n";
        gAppendPlaneTable(&out, answer.info);
    }
    // Three answers with one failure end in "3 requests: 2 answered, 1 failed". An empty list
    // still gets this line, with zeros.
    out += "\n" + std::to_string(answers.size()) +
           " requests: " + std::to_string(answers.size() - failed) + " answered, " +
           std::to_string(failed) + " failed\n";
    return out;
}

std::string renderJson(const std::vector<Answer>& answers) {
    Json::Value root(Json::objectValue);
    // Set to an array up front, so that no answers give an empty list in the document and not
    // null.
    Json::Value& requests = root["requests"] = Json::Value(Json::arrayValue);
    for (const Answer& answer : answers)
        requests.append(gJsonAnswer(answer));
    Json::StreamWriterBuilder builder;
    builder["indentation"] = "  ";
    return Json::writeString(builder, root) + "\n";
}

}  // namespace mmutils::layout
