/*
 * A picture of the memory of each answered request, as SVG: its planes as bands in memory order,
 * drawn to scale (one scale per request, the same across and down: a row of the widest plane is
 * kBandWidth pixels wide, and a row is as tall as a byte is wide), the picture in the colour of
 * the plane's components and the padding (right of each row, below the last picture row) in
 * kPaddingRgb. Each band is labelled to its right with its components, size and stride. Bytes
 * between planes, and after the last, are a band of kGapRgb of their own, as many rows tall as
 * they would fill of the widest plane.
 */
#pragma once

#include <stdint.h>

#include <string>
#include <vector>

#include <mmutils/dump/Layout.h>

namespace mmutils::layout {

constexpr double kBandWidth = 960;
constexpr uint32_t kBackgroundRgb = 0xFFFFFF;
constexpr uint32_t kPaddingRgb = 0xD9D9D9;
// A plane whose picture the tool cannot place: its whole band.
constexpr uint32_t kUnknownRgb = 0xBAB0AC;
// Bytes of the buffer outside every plane: between planes, after the last.
constexpr uint32_t kGapRgb = 0xF1E8D8;

// The fill of a picture holding these components ("Y", "CrCb", ...).
uint32_t componentRgb(const std::string& components);

std::string renderSvg(const std::vector<dump::Answer>& answers);

}  // namespace mmutils::layout
