/*
 * Turns answers into one SVG document. renderSvg walks them from top to bottom, and gAppendRequest
 * draws one at the y it is given and returns the height it took, so the running y places what
 * comes next. Within a request the planes are walked in their listed order along with the end of
 * the plane before, and bytes left uncovered become gap bands. Shapes are appended to one string,
 * and SVG paints later ones over earlier ones, so the order of the append calls decides what is
 * visible.
 */
#include "SvgPicture.h"

#include <inttypes.h>
#include <stdio.h>
#include <string.h>

#include <algorithm>

namespace mmutils::layout {

namespace {

using dump::namedCode;

struct ComponentColour {
    const char* components;
    uint32_t rgb;
};

// Looked up by exact name in componentRgb, after trailing digits are cut off, so a name ending in
// a digit would never match a row here. The order of rows does not matter.
constexpr ComponentColour kComponentColours[] = {
    {.components = "Y", .rgb = 0x4E79A7},    {.components = "CrCb", .rgb = 0xF28E2B},
    {.components = "Cr", .rgb = 0xE15759},   {.components = "Cb", .rgb = 0x59A14F},
    {.components = "RGBA", .rgb = 0x76B7B2}, {.components = "BGRA", .rgb = 0x76B7B2},
    {.components = "RGB", .rgb = 0x76B7B2},  {.components = "YCbYCr", .rgb = 0xB07AA1},
    {.components = "RAW", .rgb = 0xEDC948},  {.components = "CbCr", .rgb = 0xF28E2B},
};
constexpr uint32_t kOtherComponentsRgb = 0x9C755F;
constexpr uint32_t kTextRgb = 0x000000;

constexpr double kMargin = 20;
constexpr double kTitleHeight = 40;  // two lines of text above the bands
constexpr double kLineHeight = 16;
constexpr double kBandGap = 12;
constexpr double kRequestGap = 28;
// A band too thin to see (one row of a very wide plane) is drawn this tall, and says so.
constexpr double kMinBandHeight = 6;
constexpr double kLabelGap = 16;
constexpr double kLabelWidth = 430;
// 20 + 960 + 16 + 430 + 20 = 1446 pixels.
constexpr double kCanvasWidth = kMargin + kBandWidth + kLabelGap + kLabelWidth + kMargin;

// The buffer holds '#', six digits and the terminator, so rgb must stay within 0xFFFFFF: 0x4E79A7
// gives "#4E79A7".
std::string gColour(uint32_t rgb) {
    char text[8];
    snprintf(text, sizeof(text), "#%06" PRIX32, rgb);
    return text;
}

std::string gNumber(double value) {
    char text[32];
    snprintf(text, sizeof(text), "%.3f", value);
    return text;
}

// Enough for text between tags. Quotes pass through, so the result does not suit an attribute
// value.
std::string gEscaped(const std::string& text) {
    std::string out;
    for (const char c : text) {
        if (c == '&')
            out += "&amp;";
        else if (c == '<')
            out += "&lt;";
        else if (c == '>')
            out += "&gt;";
        else
            out += c;
    }
    return out;
}

void gAppendRect(std::string* pOut, double x, double y, double width, double height, uint32_t rgb) {
    *pOut += "<rect x=\"" + gNumber(x) + "\" y=\"" + gNumber(y) + "\" width=\"" + gNumber(width) +
             "\" height=\"" + gNumber(height) + "\" fill=\"" + gColour(rgb) + "\"/>\n";
}

void gAppendText(std::string* pOut, double x, double y, const std::string& text) {
    *pOut +=
        "<text x=\"" + gNumber(x) + "\" y=\"" + gNumber(y) + "\">" + gEscaped(text) + "</text>\n";
}

// A band of bytes between planes, or after the last, at y; returns the height it took.
double gAppendGap(std::string* pOut, uint64_t gapInBytes, uint64_t widestRowInBytes, double scale,
                  const char* where, double y) {
    // The caller starts widestRowInBytes at 1, so this never divides by zero. With rows of 2048
    // bytes the scale is 960 / 2048 = 0.46875, and a gap of 4096 bytes is 2 rows or 0.9375 pixels,
    // which is raised to kMinBandHeight.
    const double rows = static_cast<double>(gapInBytes) / static_cast<double>(widestRowInBytes);
    const double height = std::max(rows * scale, kMinBandHeight);
    gAppendRect(pOut, kMargin, y, kBandWidth, height, kGapRgb);
    gAppendText(pOut, kMargin + kBandWidth + kLabelGap, y + 12,
                std::to_string(gapInBytes) + " bytes " + where);
    // A band lower than its line of text still takes the height of that line, or the next label
    // would overlap it: 6 pixels tall gives 16 + 12 = 28.
    return std::max(height, kLineHeight) + kBandGap;
}

// Draws one request, or one described layout, from the top y; returns the height it took.
double gAppendRequest(std::string* pOut, size_t index, const dump::Answer& answer, double top) {
    const std::string number = "[" + std::to_string(index + 1) + "] ";
    if (answer.asked) {
        const dump::AskedRequest& asked = *answer.asked;
        const GrallocAllocRequest& request = asked.request;
        gAppendText(pOut, kMargin, top + 14,
                    number + namedCode(asked.formatName, request.format) + " usage " +
                        namedCode(asked.usageName, request.usage) + " " +
                        std::to_string(request.width) + "x" + std::to_string(request.height));
    } else {
        gAppendText(pOut, kMargin, top + 14,
                    number + dump::formatText(answer.layout) + " " +
                        std::to_string(answer.layout.width) + "x" +
                        std::to_string(answer.layout.height) +
                        ", described: not asked of the library");
    }
    // A failed request has its status in place of the second title line, and its layout is not
    // read.
    if (answer.status != android::NO_ERROR) {
        gAppendText(pOut, kMargin, top + 30,
                    "not answered: " + dump::statusText(answer.status) + ": " +
                        dump::statusMeaning(answer.status));
        return kTitleHeight;
    }
    const dump::Layout& layout = answer.layout;
    // Starting at 1 keeps the division for the scale defined when there are no planes or their
    // strides are 0.
    uint64_t widestRowInBytes = 1;
    for (const dump::Plane& plane : layout.planes)
        widestRowInBytes = std::max<uint64_t>(widestRowInBytes, plane.rowStrideInBytes);
    gAppendText(pOut, kMargin, top + 30,
                std::string(answer.asked ? "answer " : "") + dump::formatText(layout) + " " +
                    std::to_string(layout.width) + "x" + std::to_string(layout.height) + ", " +
                    std::to_string(layout.bufferSizeInBytes) + " bytes; a row of " +
                    std::to_string(widestRowInBytes) + " bytes is drawn " +
                    std::to_string(static_cast<int>(kBandWidth)) + " px wide; grey is padding");
    // Pixels per byte across, and also pixels per row down.
    const double scale = kBandWidth / static_cast<double>(widestRowInBytes);
    double y = top + kTitleHeight;
    // End of the plane drawn last, from the start of the buffer. Gaps come out right when planes
    // are listed by rising offset; a plane that starts before this point gets no gap band.
    uint64_t endInBytes = 0;
    for (size_t i = 0; i < layout.planes.size(); ++i) {
        const dump::Plane& plane = layout.planes[i];
        if (plane.offsetInBytes > endInBytes)
            y += gAppendGap(pOut, plane.offsetInBytes - endInBytes, widestRowInBytes, scale,
                            i == 0 ? "before plane 0" : "between planes", y);
        endInBytes = plane.offsetInBytes + plane.sizeInBytes;
        const std::string components =
            plane.facts != nullptr ? dump::componentsText(*plane.facts) : "";
        // Whole rows, then what is left over as a part row.
        const double width = static_cast<double>(plane.rowStrideInBytes) * scale;
        const double rowsHeight = static_cast<double>(plane.rows()) * scale;
        // The bytes after the last whole row are drawn as one more row, narrower than the rest.
        const double leftOver = plane.remainderInBytes() != 0 ? scale : 0;
        // Thin planes are drawn as a single band of kMinBandHeight: the part row is dropped and
        // the picture fills the full height, as rows could not be told apart.
        const bool thin = rowsHeight + leftOver < kMinBandHeight;
        const double height = thin ? kMinBandHeight : rowsHeight + leftOver;
        if (plane.facts == nullptr) {
            // At least one pixel wide, so that a plane with a stride of 0 still shows.
            gAppendRect(pOut, kMargin, y, std::max(width, 1.0), height, kUnknownRgb);
        } else {
            // The padding goes down first over the whole rows, and the picture is painted on top,
            // which leaves grey to its right and below it.
            gAppendRect(pOut, kMargin, y, width, thin ? height : rowsHeight, kPaddingRgb);
            if (leftOver != 0 && !thin)
                gAppendRect(pOut, kMargin, y + rowsHeight,
                            static_cast<double>(plane.remainderInBytes()) * scale, leftOver,
                            kPaddingRgb);
            // Picture rows and bytes are limited to what the plane holds, so the coloured part
            // cannot stick out of its band.
            const double pictureRows = std::min<double>(plane.pictureRows, plane.rows());
            const double pictureBytes =
                std::min<double>(plane.pictureBytesPerRow, plane.rowStrideInBytes);
            gAppendRect(pOut, kMargin, y, pictureBytes * scale, thin ? height : pictureRows * scale,
                        componentRgb(components));
        }
        const double labelX = kMargin + kBandWidth + kLabelGap;
        const std::string label = components.empty() ? "no per-plane facts" : components;
        gAppendText(pOut, labelX, y + 12,
                    "plane " + std::to_string(i) + ": " + label + ", offset " +
                        std::to_string(plane.offsetInBytes));
        gAppendText(pOut, labelX, y + 12 + kLineHeight,
                    std::to_string(plane.sizeInBytes) + " bytes, stride " +
                        std::to_string(plane.rowStrideInBytes) + ", " +
                        std::to_string(plane.rows()) + " rows" + (thin ? " (drawn taller)" : ""));
        // Two lines of label, and a third when the picture's size is known.
        double labelHeight = 2 * kLineHeight;
        if (plane.facts != nullptr) {
            gAppendText(pOut, labelX, y + 12 + 2 * kLineHeight,
                        "picture " + std::to_string(plane.pictureBytesPerRow) + " bytes x " +
                            std::to_string(plane.pictureRows) + " rows");
            labelHeight += kLineHeight;
        }
        // The taller of band and label decides where the next plane starts, so labels of flat
        // planes do not run into each other.
        y += std::max(height, labelHeight) + kBandGap;
    }
    if (layout.bufferSizeInBytes > endInBytes)
        y += gAppendGap(pOut, layout.bufferSizeInBytes - endInBytes, widestRowInBytes, scale,
                        "after the last plane", y);
    // Takes back the gap added after the last band; renderSvg puts its own kRequestGap between
    // requests.
    return y - kBandGap - top;
}

}  // namespace

// "RAW10" is looked up as "RAW". An empty name, or one of digits alone, becomes empty and gets
// kOtherComponentsRgb.
uint32_t componentRgb(const std::string& components) {
    // The bits a name ends with (RAW10, Y16) do not change its colour.
    const std::string named = components.substr(0, components.find_last_not_of("0123456789") + 1);
    for (const ComponentColour& row : kComponentColours) {
        if (named == row.components)
            return row.rgb;
    }
    return kOtherComponentsRgb;
}

std::string renderSvg(const std::vector<dump::Answer>& answers) {
    // The body is drawn before the header is written, because the header needs the total height.
    std::string body;
    double y = kMargin;
    for (size_t i = 0; i < answers.size(); ++i)
        y += gAppendRequest(&body, i, answers[i], y) + kRequestGap;
    // The gap after the last request is replaced by the bottom margin. One failed request: y goes
    // from 20 to 20 + 40 + 28 = 88, and the height is 88 - 28 + 20 = 80.
    const double height = y - kRequestGap + kMargin;
    std::string out = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
    out += "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" + gNumber(kCanvasWidth) +
           "\" height=\"" + gNumber(height) + "\" viewBox=\"0 0 " + gNumber(kCanvasWidth) + " " +
           gNumber(height) + "\" shape-rendering=\"crispEdges\" font-family=\"sans-serif\" " +
           "font-size=\"13\" fill=\"" + gColour(kTextRgb) + "\">\n";
    // Written before the body, so that it lies behind it.
    gAppendRect(&out, 0, 0, kCanvasWidth, height, kBackgroundRgb);
    return out + body + "</svg>\n";
}

}  // namespace mmutils::layout
