/*
 * What a buffer's samples do not say of the pictures made of them: the range and matrix of YUV,
 * and the colour filter in front of a sensor's samples. And which frames of a dump, and which
 * part of their pictures, a run writes.
 */
#pragma once

#include <stdint.h>

#include <optional>
#include <span>
#include <string_view>

#include <mmutils/dump/Layout.h>

#pragma GCC visibility push(default)

namespace mmutils::dump {

enum class ColourRange {
    kLimited,  // Y 16-235, Cb and Cr 16-240 (at 8 bits): what camera YUV is taken to be
    kFull,     // every code, 0-255 (at 8 bits): the JPEG path's
};

enum class ColourMatrix { kBt601, kBt709 };

// The colours of a colour filter's 2x2 tile, left to right on its top row, then on its second.
enum class BayerOrder { kNone, kRggb, kBggr, kGrbg, kGbrg };

struct Rendering {
    ColourRange range = ColourRange::kLimited;
    ColourMatrix matrix = ColourMatrix::kBt601;
    // kNone: sensor samples make a grey picture; otherwise a colour picture, each colour the
    // filter lacks at a pixel the average of its nearest samples of that colour (bilinear).
    BayerOrder bayer = BayerOrder::kNone;
};

// Which settings a layout's pictures are made by: the range and matrix for YUV pictures (the
// range also for luma alone, as a Y4M's header says it), the colour filter for sensor samples.
struct RenderingUse {
    bool range = false;
    bool matrix = false;
    bool bayer = false;
};
RenderingUse renderingUse(const Layout& layout);

// A colour filter order by its name ("RGGB", case not mattering), and its name; kNone for none.
struct BayerOrderName {
    BayerOrder order;
    const char* name;
    uint8_t colours[4];  // the tile's, as the name reads: 0 red, 1 green, 2 blue
};
std::span<const BayerOrderName> bayerOrderNames();
BayerOrder bayerOrderNamed(std::string_view name);
const char* bayerOrderName(BayerOrder order);

// The order of the filter's tile seen from a pixel left columns across and top rows down.
BayerOrder bayerOrderAt(BayerOrder order, uint32_t left, uint32_t top);

// The frames of a dump a run writes, counted from 0, and the part of their pictures.
struct FrameSelection {
    uint64_t first = 0;
    std::optional<uint64_t> last = {};   // none: to the end of the dump
    std::optional<Rectangle> crop = {};  // none: the whole picture
};

}  // namespace mmutils::dump

#pragma GCC visibility pop
