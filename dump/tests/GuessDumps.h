// Dumps of known layouts, for the guess's tests and its accuracy table: the layout an allocator
// would make of a format at a size by a stride rule and a plane placement, and tight frames laid
// out in it with their padding.
#pragma once

#include <stdint.h>
#include <string.h>

#include <algorithm>
#include <vector>

#include <mmutils/dump/Formats.h>
#include <mmutils/dump/Guess.h>
#include <mmutils/dump/Layout.h>

#include "TightFrame.h"

namespace mmutils::dump::test {

enum class StrideKind { kTight, kAligned, kOdd };

struct StrideRule {
    StrideKind kind = StrideKind::kTight;
    uint64_t alignment = 0;  // kAligned: plane 0's stride is its picture rounded up to this
};

// Where the planes after the first start, and where a buffer ends.
enum class Placement {
    kRightAfter,        // each plane right after the rows of the picture before it
    kPaddingRows,       // plane 0's rows rounded up to kPaddingRowAlignment, the others' following
    kOwnPaddingRows,    // each plane's rows rounded up to kOwnPaddingRowAlignment on their own
    kFirstPaddingRows,  // plane 0's rows rounded up to kPaddingRowAlignment, the others' tight
    kPageAligned,       // each plane start and each buffer end rounded up to a page
};

constexpr uint64_t kPaddingRowAlignment = 32;
constexpr uint64_t kOwnPaddingRowAlignment = 16;
// An odd stride: every row this many bytes wider than its picture.
constexpr uint64_t kOddPaddingBytes = 7;
constexpr uint64_t kMadePageBytes = 4096;

inline uint64_t alignUp(uint64_t value, uint64_t alignment) {
    return (value + alignment - 1) / alignment * alignment;
}

// The layout as unpack takes it: each plane its rows, a gap before a plane (a page's rounding)
// in its offset, and one after the last in the buffer's size.
inline Layout makeLayout(const FormatFacts& facts, int32_t width, int32_t height, StrideRule rule,
                         Placement placement) {
    Layout layout;
    layout.format = facts.format;
    layout.width = width;
    layout.height = height;
    const PlaneFacts& first = facts.planes[0];
    uint64_t firstRows = 0;
    uint64_t firstStride = 0;
    uint64_t end = 0;
    for (size_t i = 0; i < factPlaneCount(facts); ++i) {
        const PlaneFacts& plane = facts.planes[i];
        const PlanePicture picture = planePicture(plane, width, height);
        Plane made;
        if (rule.kind == StrideKind::kTight) {
            made.rowStrideInBytes = picture.bytesPerRow;
        } else if (rule.kind == StrideKind::kOdd) {
            made.rowStrideInBytes = picture.bytesPerRow + kOddPaddingBytes;
        } else if (i == 0) {
            made.rowStrideInBytes = alignUp(picture.bytesPerRow, rule.alignment);
        } else {
            // A chroma row is as much wider or narrower than a luma row as its picture is.
            const uint64_t numerator =
                uint64_t{plane.bytesPerSample} * sampleCount(plane) * first.horizontalDivisor;
            const uint64_t denominator =
                uint64_t{plane.horizontalDivisor} * first.bytesPerSample * sampleCount(first);
            made.rowStrideInBytes = std::max(
                (firstStride * numerator + denominator - 1) / denominator, picture.bytesPerRow);
        }
        uint64_t rows = picture.rows;
        if (placement == Placement::kOwnPaddingRows) {
            rows = alignUp(picture.rows, kOwnPaddingRowAlignment);
        } else if (i == 0) {
            firstStride = made.rowStrideInBytes;
            if (placement == Placement::kPaddingRows || placement == Placement::kFirstPaddingRows)
                rows = alignUp(picture.rows, kPaddingRowAlignment);
            firstRows = rows;
        } else if (placement == Placement::kPaddingRows) {
            rows = std::max(picture.rows,
                            (firstRows + plane.verticalDivisor - 1) / plane.verticalDivisor);
        }
        made.offsetInBytes =
            placement == Placement::kPageAligned ? alignUp(end, kMadePageBytes) : end;
        made.sizeInBytes = made.rowStrideInBytes * rows;
        end = made.offsetInBytes + made.sizeInBytes;
        layout.planes.push_back(made);
    }
    layout.bufferSizeInBytes =
        placement == Placement::kPageAligned ? alignUp(end, kMadePageBytes) : end;
    applyFacts(&layout);
    return layout;
}

// What fills the padding: one byte everywhere, or bytes that never repeat a pattern (stale data).
struct Padding {
    bool garbage = false;
    uint8_t fill = 0;
};

// frames tight frames of the layout's format (each plane's picture rows back to back), laid out
// as buffers of the layout.
inline std::vector<uint8_t> padFrames(const Layout& layout, const uint8_t* tight, size_t frames,
                                      Padding padding) {
    std::vector<uint8_t> dump(layout.bufferSizeInBytes * frames, padding.fill);
    if (padding.garbage) {
        uint32_t state = 0x9E3779B9u;
        for (uint8_t& byte : dump) {
            state = state * 1664525u + 1013904223u;
            byte = static_cast<uint8_t>(state >> 24);
        }
    }
    for (size_t frame = 0; frame < frames; ++frame) {
        for (const Plane& plane : layout.planes) {
            copyPlaneToBuffer(tight, plane, dump.data() + frame * layout.bufferSizeInBytes);
            tight += plane.pictureRows * plane.pictureBytesPerRow;
        }
    }
    return dump;
}

// Whether a guess is the layout the dump was made with: its buffer size, and every plane's offset
// and stride. A plane's size past its picture rows (padding rows or a gap after them) changes no
// byte a reader takes.
inline bool isLayout(const LayoutGuess& guess, const Layout& layout) {
    const Layout& guessed = guess.layout;
    if (guessed.format != layout.format || guessed.bufferSizeInBytes != layout.bufferSizeInBytes ||
        guessed.planes.size() != layout.planes.size())
        return false;
    for (size_t i = 0; i < guessed.planes.size(); ++i) {
        const Plane& a = guessed.planes[i];
        const Plane& b = layout.planes[i];
        if (a.offsetInBytes != b.offsetInBytes || a.rowStrideInBytes != b.rowStrideInBytes)
            return false;
    }
    return true;
}

// Whether two formats lay their bytes out alike: as many planes, each of groups of as many
// bytes covering as many pixels (NV21 and NV12, YV12 and I420, RGBA_8888 and BGRA_8888, RAW16 and
// Y16). Nothing in a dump tells them apart.
inline bool sameBytes(const FormatFacts& a, const FormatFacts& b) {
    if (factPlaneCount(a) != factPlaneCount(b))
        return false;
    for (size_t i = 0; i < factPlaneCount(a); ++i) {
        const PlaneFacts& pa = a.planes[i];
        const PlaneFacts& pb = b.planes[i];
        if (pa.horizontalDivisor != pb.horizontalDivisor ||
            pa.verticalDivisor != pb.verticalDivisor || groupBytes(pa) != groupBytes(pb) ||
            pa.bytesPerSample != pb.bytesPerSample)
            return false;
    }
    return true;
}

// Whether a guess is the layout the dump was made with but perhaps for its format, which may be
// one of the same bytes.
inline bool isLayoutOfSameBytes(const LayoutGuess& guess, const Layout& layout) {
    LayoutGuess asMade = guess;
    asMade.layout.format = layout.format;
    return isLayout(asMade, layout) &&
           sameBytes(*findFormatFacts(guess.layout.format), *findFormatFacts(layout.format));
}

}  // namespace mmutils::dump::test
