/*
 * Writes answers as indented text. renderTable walks them, prints the request or the described
 * layout, and hands each layout it shows to appendPlaneTable, which the report on guesses calls
 * too. That function lines up the rows with gAppendPlaneRow, then walks the planes a second time
 * to put part rows and gaps into words. Requests that failed get a status line and no table.
 */
#include "TableReport.h"

#include <string.h>

#include <algorithm>
#include <iterator>

namespace mmutils::layout {
namespace {

using dump::namedCode;

// The headings also fix the number of cells in a row and the least width of each column. An entry
// has room for 19 characters; "pictureBytesPerRow" takes 18.
constexpr char kPlaneColumns[][20] = {"plane",       "components",        "offsetInBytes",
                                      "sizeInBytes", "rowStrideInBytes",  "rows",
                                      "pictureRows", "pictureBytesPerRow"};

std::string gSize(int32_t width, int32_t height) {
    return std::to_string(width) + "x" + std::to_string(height);
}

// Right-aligned under its column heading, two blanks between columns.
void gAppendPlaneRow(std::string* pOut, const std::string (&cells)[std::size(kPlaneColumns)]) {
    *pOut += "   ";
    // Cells are padded, never cut. A value longer than its heading widens its own row alone, so
    // the cells after it shift right of their headings. Under "plane", "0" gets four blanks before
    // it.
    for (size_t i = 0; i < std::size(kPlaneColumns); ++i) {
        const size_t width = std::max(strlen(kPlaneColumns[i]), cells[i].size());
        *pOut += "  " + std::string(width - cells[i].size(), ' ') + cells[i];
    }
    *pOut += '\n';
}

// A dash marks a value that needs the format's facts, so it is not mistaken for a real 0.
std::string gKnown(bool known, uint64_t value) {
    return known ? std::to_string(value) : "-";
}

}  // namespace

void appendPlaneTable(std::string* pOut, const dump::Layout& layout) {
    std::string headings[std::size(kPlaneColumns)];
    // The headings go through the same row function as the values, which keeps both aligned by one
    // rule.
    std::copy(std::begin(kPlaneColumns), std::end(kPlaneColumns), headings);
    gAppendPlaneRow(pOut, headings);
    for (size_t i = 0; i < layout.planes.size(); ++i) {
        const dump::Plane& plane = layout.planes[i];
        const bool known = plane.facts != nullptr;
        gAppendPlaneRow(
            pOut, {std::to_string(i), known ? dump::componentsText(*plane.facts) : "-",
                   std::to_string(plane.offsetInBytes), std::to_string(plane.sizeInBytes),
                   std::to_string(plane.rowStrideInBytes), std::to_string(plane.rows()),
                   gKnown(known, plane.pictureRows), gKnown(known, plane.pictureBytesPerRow)});
    }
    *pOut += "    " + dump::planeNote(layout) + "\n";
    // End of the plane before, starting at 0 so that bytes ahead of plane 0 are reported too. It
    // relies on planes listed by rising offset; a plane starting before this point gets no line.
    uint64_t endInBytes = 0;
    for (size_t i = 0; i < layout.planes.size(); ++i) {
        const dump::Plane& plane = layout.planes[i];
        if (plane.remainderInBytes() != 0)
            *pOut += "    plane " + std::to_string(i) + ": sizeInBytes is " +
                     std::to_string(plane.rows()) + " rows and " +
                     std::to_string(plane.remainderInBytes()) + " bytes\n";
        if (plane.offsetInBytes > endInBytes)
            *pOut += "    plane " + std::to_string(i) + " starts " +
                     std::to_string(plane.offsetInBytes - endInBytes) + " bytes after " +
                     (i == 0 ? "the buffer does\n" : "the plane before it ends\n");
        endInBytes = plane.offsetInBytes + plane.sizeInBytes;
    }
    if (layout.bufferSizeInBytes > endInBytes)
        *pOut += "    the buffer ends " + std::to_string(layout.bufferSizeInBytes - endInBytes) +
                 " bytes after the last plane\n";
}

std::string renderTable(const std::vector<dump::Answer>& answers) {
    std::string out;
    // Both counters leave out described layouts, so the numbers in the last line add up to the
    // requests made.
    size_t failed = 0;
    size_t requests = 0;
    for (size_t i = 0; i < answers.size(); ++i) {
        const dump::Answer& answer = answers[i];
        if (i != 0)
            out += '\n';
        if (!answer.asked) {
            const dump::Layout& layout = answer.layout;
            out += "[" + std::to_string(i + 1) + "] layout   format " + dump::formatText(layout) +
                   "  size " + gSize(layout.width, layout.height) +
                   ", described: not asked of the library\n";
            appendPlaneTable(&out, layout);
            continue;
        }
        ++requests;
        const dump::AskedRequest& asked = *answer.asked;
        const GrallocAllocRequest& request = asked.request;
        out += "[" + std::to_string(i + 1) + "] request  format " +
               namedCode(asked.formatName, request.format) + "  usage " +
               namedCode(asked.usageName, request.usage) + "  size " +
               gSize(request.width, request.height) + "\n";
        out += "    answer   " + dump::statusText(answer.status);
        // The layout of a failed request is not read; the loop goes on to the next answer.
        if (answer.status != android::NO_ERROR) {
            ++failed;
            out += ": " + dump::statusMeaning(answer.status) + "\n";
            continue;
        }
        const dump::Layout& layout = answer.layout;
        out += "  format " + dump::formatText(layout) + "  size " +
               gSize(layout.width, layout.height) + "\n";
        appendPlaneTable(&out, layout);
    }
    // With described layouts alone, or no answers, there is nothing to count and the closing line
    // is left out.
    if (requests == 0)
        return out;
    out += "\n" + std::to_string(requests) + (requests == 1 ? " request: " : " requests: ") +
           std::to_string(requests - failed) + " answered, " + std::to_string(failed) + " failed\n";
    return out;
}

}  // namespace mmutils::layout
