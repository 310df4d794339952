/*
 * Renders a finished comparison of two dumps as text; the comparing itself is done before. The
 * text runs from a line for each dump, through a table with rows for each frame and then for all
 * frames together, to a closing sentence with the verdict. Table rows, the headings among them, go
 * through gAppendRow(), which takes its columns from kColumns. Components are matched by index:
 * entry c of a frame or of the totals is described by comparison.components[c].
 */
#include "CompareReport.h"

#include <stdio.h>

#include <algorithm>
#include <cmath>
#include <iterator>

#include "Messages.h"

namespace mmutils::layout {
namespace {

struct Column {
    const char* heading;
    size_t width;  // wide enough for most values: a 16-bit PSNR, a 4000x3000 picture's count
};
// The cells passed to gAppendRow() follow this order. The last width is 0, so that column is as
// wide as its text and starts right after the separator.
constexpr Column kColumns[] = {{"frame", 5},   {"component", 9}, {"psnr", 6},
                               {"largest", 7}, {"differing", 9}, {"first difference", 0}};

// Right-aligned under its heading but for the last, two blanks between columns.
void gAppendRow(std::string* pOut, const std::string (&cells)[std::size(kColumns)]) {
    std::string row = "  ";
    for (size_t i = 0; i < std::size(kColumns); ++i) {
        // A cell too long for its column widens it in this row only: a count of 10 digits under
        // "differing", 9 wide, moves the rest of the row one place right.
        const size_t width = std::max(kColumns[i].width, cells[i].size());
        row += "  " + std::string(width - cells[i].size(), ' ') + cells[i];
    }
    // Empty cells at the end, as in the "all" rows, would otherwise leave trailing blanks.
    while (!row.empty() && row.back() == ' ')
        row.pop_back();
    *pOut += row + "\n";
}

// Dumps without any error have an infinite PSNR. It is spelled out here because printf may write
// "inf" or "infinity", depending on the C library.
std::string gPsnr(double meanSquaredError, uint32_t bits) {
    const double value = dump::psnr(meanSquaredError, bits);
    if (std::isinf(value))
        return "inf";
    char text[32];
    snprintf(text, sizeof(text), "%.2f", value);
    return text;
}

std::string gSample(const dump::SampleDifference& sample) {
    return "x " + std::to_string(sample.x) + " y " + std::to_string(sample.y) + ": " +
           std::to_string(sample.a) + " in a, " + std::to_string(sample.b) + " in b";
}

// Writes a row for each component. withFrame is for the totals, whose first column says "all": the
// frame of the first difference then has to be named in the last column. The cell stays empty for
// a component with no first difference.
void gAppendComponents(std::string* pOut, const std::string& frame,
                       const dump::Comparison& comparison,
                       const std::vector<dump::ComponentDifference>& components, bool withFrame) {
    for (size_t c = 0; c < components.size(); ++c) {
        const dump::ComponentDifference& difference = components[c];
        const dump::ComponentShape& shape = comparison.components[c];
        std::string first;
        if (difference.first)
            first = (withFrame ? "frame " + std::to_string(difference.firstFrame) + ", " : "") +
                    gSample(*difference.first);
        gAppendRow(pOut, {frame, dump::componentName(shape.component),
                          gPsnr(difference.meanSquaredError(), shape.bitsPerSample),
                          std::to_string(difference.largest), std::to_string(difference.differing),
                          first});
    }
}

std::string gDump(const char* which, const std::string& name, const dump::Layout& layout,
                  uint64_t frames) {
    return std::string(which) + ": " + quoted(name) + "  " + dump::formatText(layout) + " " +
           std::to_string(layout.width) + "x" + std::to_string(layout.height) + ", " +
           std::to_string(frames) + (frames == 1 ? " frame\n" : " frames\n");
}

}  // namespace

std::string renderComparison(const dump::Comparison& comparison, const dump::Layout& a,
                             const std::string& nameA, const dump::Layout& b,
                             const std::string& nameB) {
    std::string out = gDump("a", nameA, a, comparison.framesA) +
                      gDump("b", nameB, b, comparison.framesB) + "compared as " +
                      dump::familyText(a) + ", tolerance " + std::to_string(comparison.tolerance) +
                      "\n";
    if (comparison.framesA != comparison.framesB)
        out += "the dumps have " + std::to_string(comparison.framesA) + " and " +
               std::to_string(comparison.framesB) + " frames: the first " +
               std::to_string(comparison.frames.size()) + " compared\n";
    out += "\n";
    std::string headings[std::size(kColumns)];
    std::transform(std::begin(kColumns), std::end(kColumns), headings,
                   [](const Column& column) { return std::string(column.heading); });
    gAppendRow(&out, headings);
    // The combined rows use the first component's sample depth for all of them, and there must be
    // at least one component.
    const uint32_t bits = comparison.components[0].bitsPerSample;
    for (size_t f = 0; f < comparison.frames.size(); ++f) {
        const dump::FrameDifference& frame = comparison.frames[f];
        gAppendComponents(&out, std::to_string(f), comparison, frame.components, false);
        // With a single component the combined row would only repeat the one above it.
        if (frame.components.size() > 1)
            gAppendRow(&out, {std::to_string(f), "all", gPsnr(frame.meanSquaredError(), bits), "",
                              "", ""});
    }
    gAppendComponents(&out, "all", comparison, comparison.totals, true);
    if (comparison.totals.size() > 1)
        gAppendRow(&out, {"all", "all", gPsnr(comparison.meanSquaredError(), bits), "", "", ""});

    uint64_t differing = 0;
    for (const dump::ComponentDifference& total : comparison.totals)
        differing += total.differing;
    out += "\n";
    if (comparison.equal())
        return out + "the dumps are equal within the tolerance\n";
    // Unequal dumps without a differing sample can only differ in their number of frames.
    // Returning here also keeps comparison.first from being read below when no sample differs.
    if (differing == 0)
        return out +
               "the dumps differ in their frame count; the frames compared are equal within "
               "the tolerance\n";
    const dump::FirstDifference& first = *comparison.first;
    return out + "the dumps differ: " + std::to_string(differing) +
           (differing == 1 ? " sample" : " samples") + " past the tolerance; the first in frame " +
           std::to_string(first.frame) + ", " +
           dump::componentName(comparison.components[first.component].component) + " " +
           gSample(first.sample) + "\n";
}

}  // namespace mmutils::layout
