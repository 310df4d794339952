/*
 * Renders answers as one plain text, which is returned, not printed. Each answer becomes a block
 * numbered from 1: the request, then the status, and after a success also the format, size and a
 * table with one row per plane. A failed answer has its status explained instead and no table. The
 * text ends with a tally of answered and failed requests.
 */
#include "TableReport.h"

#include <string.h>

#include <algorithm>
#include <iterator>

namespace mmutils::layout {
namespace {

// The order here must match the cells gAppendPlaneTable passes. An entry holds at most 19
// characters and the terminator; the longest, pictureBytesPerRow, has 18.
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
        // A cell wider than its heading is kept whole and pushes the rest of its row to the right,
        // so the subtraction below cannot go under zero: "12000" under "rows" takes 5 characters,
        // not 4.
        const size_t width = std::max(strlen(kPlaneColumns[i]), cells[i].size());
        *pOut += "  " + std::string(width - cells[i].size(), ' ') + cells[i];
    }
    *pOut += '\n';
}

std::string gKnown(bool known, uint64_t value) {
    return known ? std::to_string(value) : "-";
}

void gAppendPlaneTable(std::string* pOut, const Answer& answer) {
    std::string headings[std::size(kPlaneColumns)];
    std::copy(std::begin(kPlaneColumns), std::end(kPlaneColumns), headings);
    gAppendPlaneRow(pOut, headings);
    for (size_t i = 0; i < answer.planes.size(); ++i) {
        const AnswerPlane& plane = answer.planes[i];
        // Without facts the components and both picture columns show "-", which keeps unknown
        // apart from a real 0; the other columns are still printed.
        const bool known = plane.facts != nullptr;
        gAppendPlaneRow(
            pOut, {std::to_string(i), known ? plane.facts->components : "-",
                   std::to_string(plane.offsetInBytes), std::to_string(plane.sizeInBytes),
                   std::to_string(plane.rowStrideInBytes), std::to_string(plane.rows),
                   gKnown(known, plane.pictureRows), gKnown(known, plane.pictureBytesPerRow)});
    }
    *pOut += "    " + answer.planeNote + "\n";
    // A second pass, so that these lines follow the complete table and its note instead of
    // splitting the rows.
    for (size_t i = 0; i < answer.planes.size(); ++i) {
        const AnswerPlane& plane = answer.planes[i];
        if (plane.remainderInBytes != 0)
            *pOut += "    plane " + std::to_string(i) + ": sizeInBytes is " +
                     std::to_string(plane.rows) + " rows and " +
                     std::to_string(plane.remainderInBytes) + " bytes\n";
    }
}

}  // namespace

std::string renderTable(const std::vector<Answer>& answers) {
    std::string out;
    size_t failed = 0;
    for (size_t i = 0; i < answers.size(); ++i) {
        const Answer& answer = answers[i];
        const GrallocAllocRequest& request = answer.request;
        if (i != 0)
            out += '\n';
        out += "[" + std::to_string(i + 1) + "] request  format " +
               namedCode(answer.requestFormatName, request.format) + "  usage " +
               namedCode(answer.requestUsageName, request.usage) + "  size " +
               gSize(request.width, request.height) + "\n";
        out += "    answer   " + statusText(answer.status);
        if (answer.status != android::NO_ERROR) {
            ++failed;
            out += ": " + statusMeaning(answer.status) + "\n";
            continue;
        }
        out += "  format " + namedCode(answer.formatName, answer.format) + "  size " +
               gSize(answer.width, answer.height) + "\n";
        gAppendPlaneTable(&out, answer);
    }
    // Three answers of which one failed give "3 requests: 2 answered, 1 failed"; an empty list
    // still gets its line, with zeros.
    out += "\n" + std::to_string(answers.size()) +
           (answers.size() == 1 ? " request: " : " requests: ") +
           std::to_string(answers.size() - failed) + " answered, " + std::to_string(failed) +
           " failed\n";
    return out;
}

}  // namespace mmutils::layout
