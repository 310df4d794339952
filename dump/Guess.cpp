#include <mmutils/dump/Guess.h>

#include <stdio.h>
#include <string.h>

#include <algorithm>
#include <cmath>
#include <tuple>

namespace mmutils::dump {
namespace {

// The layouts tried are those allocators make: rows padded on the right by at most
// kRowPaddingAllowanceBytes or the row's own picture bytes, whichever is more; at most
// kMaxPaddingRows rows below a plane's picture; a plane start or a buffer end rounded up to a
// page.
constexpr uint64_t kMaxPaddingRows = 128;
constexpr uint64_t kRowPaddingAllowanceBytes = 4096;
constexpr uint64_t kPageBytes = 4096;
constexpr uint64_t kRowAlignments[] = {1, 2, 4, 8, 16, 32, 64, 128};
constexpr uint64_t kStrideAlignments[] = {16, 32, 64, 128, 256, 512, 1024, 2048, 4096};

// The sample: windows spread over the file, windows over plane 0's picture to rank its strides
// (every stride on a few, the best kRefinedStrides again on many), and windows around the plane
// starts and ends of the layouts that reach the second round.
constexpr uint64_t kWindowBytes = 64;
constexpr size_t kSpreadWindows = 256;
constexpr size_t kCoarseStrideWindows = 16;
constexpr size_t kFineStrideWindows = 128;
constexpr size_t kRefinedStrides = 24;
// Per frame count, the plane-0 strides with the best row continuity are tried, beside the tight,
// aligned and buffer-filling ones.
constexpr size_t kContinuityStrides = 4;
// The groups (format, frame count, strides) best on the spread windows reach the second round,
// where their plane starts are told apart.
constexpr size_t kKeptGroups = 8;
// Frame counts tried, from the one with the smallest buffers (a file of a tiny picture has many).
constexpr size_t kMaxBufferCounts = 16;

// Prior costs in bits, which only break near ties: a stride neither tight nor aligned, a chroma
// stride that does not follow the luma stride, padding rows, a page-aligned start, rows found from
// the file's size.
constexpr double kAlignedStrideBits = 1;
constexpr double kOddStrideBits = 4;
constexpr double kOwnChromaStrideBits = 2;
constexpr double kPaddingRowsBits = 1;
constexpr double kPageAlignedBits = 1;
constexpr double kRowsFromFileSizeBits = 2;

uint64_t gAlignUp(uint64_t value, uint64_t alignment) {
    return (value + alignment - 1) / alignment * alignment;
}

uint64_t gMaxRowPadding(uint64_t bytesPerRow) {
    return std::max(bytesPerRow, kRowPaddingAllowanceBytes);
}

struct PlaneShape {
    std::string components;
    uint64_t bytesPerRow = 0;    // the picture's
    uint64_t rows = 0;           // the picture's
    uint64_t bytesPerGroup = 1;  // a group of samples: what a picture byte is predicted from
    uint64_t verticalDivisor = 1;
    // A row of this plane in bytes against a row of plane 0: numerator / denominator.
    uint64_t strideNumerator = 1;
    uint64_t strideDenominator = 1;
};

struct FormatShape {
    const FormatFacts* facts = nullptr;
    size_t planeCount = 0;
    PlaneShape planes[kMaxPlanes];
};

struct Candidate {
    const FormatShape* shape = nullptr;
    uint64_t bufferBytes = 0;
    uint64_t buffers = 0;
    uint64_t offsets[kMaxPlanes] = {};
    uint64_t strides[kMaxPlanes] = {};
    // Each plane's rows as the placement has them, padding rows included: its size, a gap after
    // it being the gap.
    uint64_t rows[kMaxPlanes] = {};
    // Plane 0's stride among the strides its frame count allows, by row continuity: 0 the best.
    uint64_t continuityRank = 0;
    uint64_t stridesRanked = 0;  // 0: too few rows to rank them
    uint64_t strideRangeLow = 0;
    uint64_t strideRangeHigh = 0;
    double priorBits = 0;
    double bits = 0;
};

struct Interval {
    uint64_t begin = 0;
    uint64_t end = 0;
};

struct PlaneTally {
    uint64_t pictureBytes = 0;
    uint64_t pictureSum = 0;
    uint64_t pictureSquares = 0;
    uint64_t verticalPairs = 0;
    uint64_t verticalDistance = 0;
    uint64_t paddingBytes = 0;
    uint64_t paddingRepeats = 0;
};

struct Tally {
    PlaneTally planes[kMaxPlanes];
    uint64_t paddingValues[256] = {};
};

uint64_t gDistance(uint8_t a, uint8_t b) {
    return a > b ? a - b : b - a;
}

// What a layout makes of the sampled bytes, as symbols: per plane, each picture byte's difference
// from the byte a row above it (in a plane's first row, from the sample on its left), and its
// value; each padding byte itself, so that picture read as padding pays for its values, and a
// fill byte costs next to nothing.
struct PlaneSymbols {
    uint32_t differences[256];
    uint32_t values[256];
};

struct Symbols {
    PlaneSymbols planes[kMaxPlanes];
    uint32_t padding[256];
};

// Reads the sampled bytes by a candidate layout, one row segment at a time. Every read is within
// the sample, a row above within the same plane, a sample to the left within the same row, or the
// byte before a padding byte (for the tally): all within the dump.
template <bool kTally>
void gRead(const Candidate& candidate, const uint8_t* bytes, std::span<const Interval> sample,
           Symbols* pSymbols, Tally* pTally) {
    const FormatShape& format = *candidate.shape;
    for (const Interval& interval : sample) {
        uint64_t at = interval.begin;
        while (at < interval.end) {
            const uint64_t inBuffer = at % candidate.bufferBytes;
            size_t plane = format.planeCount - 1;
            while (candidate.offsets[plane] > inBuffer)
                --plane;
            const uint64_t planeEnd = plane + 1 < format.planeCount ? candidate.offsets[plane + 1]
                                                                    : candidate.bufferBytes;
            const PlaneShape& shape = format.planes[plane];
            const uint64_t stride = candidate.strides[plane];
            const uint64_t inPlane = inBuffer - candidate.offsets[plane];
            const uint64_t row = inPlane / stride;
            const uint64_t column = inPlane % stride;
            const uint64_t segmentEnd =
                at + std::min({interval.end - at, stride - column, planeEnd - inBuffer});
            uint64_t pictureEnd = at;
            if (row < shape.rows && column < shape.bytesPerRow)
                pictureEnd = std::min(segmentEnd, at + shape.bytesPerRow - column);
            uint32_t* picture = pSymbols->planes[plane].differences;
            uint32_t* values = pSymbols->planes[plane].values;
            for (uint64_t i = at; i < pictureEnd; ++i)
                values[bytes[i]]++;
            if (row > 0) {
                for (uint64_t i = at; i < pictureEnd; ++i)
                    picture[static_cast<uint8_t>(bytes[i] - bytes[i - stride])]++;
            } else {
                for (uint64_t i = at; i < pictureEnd; ++i) {
                    const bool left = column + (i - at) >= shape.bytesPerGroup;
                    picture[static_cast<uint8_t>(bytes[i] -
                                                 (left ? bytes[i - shape.bytesPerGroup] : 0))]++;
                }
            }
            for (uint64_t i = pictureEnd; i < segmentEnd; ++i)
                pSymbols->padding[bytes[i]]++;
            if constexpr (kTally) {
                PlaneTally& planeTally = pTally->planes[plane];
                for (uint64_t i = at; i < pictureEnd; ++i) {
                    planeTally.pictureBytes++;
                    planeTally.pictureSum += bytes[i];
                    planeTally.pictureSquares += uint64_t{bytes[i]} * bytes[i];
                    if (row > 0) {
                        planeTally.verticalPairs++;
                        planeTally.verticalDistance += gDistance(bytes[i], bytes[i - stride]);
                    }
                }
                for (uint64_t i = pictureEnd; i < segmentEnd; ++i) {
                    planeTally.paddingBytes++;
                    planeTally.paddingRepeats += i > 0 && bytes[i] == bytes[i - 1];
                    pTally->paddingValues[bytes[i]]++;
                }
            }
            at = segmentEnd;
        }
    }
}

// n log2 n for the counts a sample gives, tabled: the histograms' bits are most of a guess's time.
constexpr uint32_t kTabledCounts = 1 << 16;

double gCountBits(uint32_t count) {
    static const std::vector<double> kTable = [] {
        std::vector<double> table(kTabledCounts);
        for (uint32_t n = 1; n < kTabledCounts; ++n)
            table[n] = n * std::log2(static_cast<double>(n));
        return table;
    }();
    return count < kTabledCounts ? kTable[count] : count * std::log2(static_cast<double>(count));
}

// The bits that code a histogram's symbols by their own frequencies, and the frequencies
// themselves at half log2 of the count each.
double gBits(const uint32_t (&counts)[256]) {
    uint32_t total = 0;
    double weighted = 0;
    double kinds = 0;
    for (const uint32_t count : counts) {
        if (count == 0)
            continue;
        total += count;
        weighted += gCountBits(count);
        kinds += 1;
    }
    if (total == 0)
        return 0;
    return gCountBits(total) - weighted + (kinds - 1) / 2 * std::log2(static_cast<double>(total));
}

// How a plane's picture is coded: by its differences from the row above only, which ranks strides
// by row continuity; or by those or its values, whichever is cheaper.
enum class PictureCoding { kRows, kCheaper };

// What coding the sample costs read by a layout: a true layout's picture rows continue and its
// padding is of one kind; a wrong one mixes picture and padding in both, and pays for the mixture.
template <bool kTally>
double gCost(const Candidate& candidate, const uint8_t* bytes, std::span<const Interval> sample,
             PictureCoding coding, Tally* pTally) {
    const size_t planes = candidate.shape->planeCount;
    Symbols symbols;  // only the planes the layout has are counted, and so cleared
    memset(symbols.planes, 0, planes * sizeof(PlaneSymbols));
    memset(symbols.padding, 0, sizeof(symbols.padding));
    gRead<kTally>(candidate, bytes, sample, &symbols, pTally);
    double bits = gBits(symbols.padding);
    // A plane under heavy noise codes cheaper by its values than by differences of two noisy
    // bytes; read so, its rows tell nothing, but its separation from the padding still does.
    for (size_t i = 0; i < planes; ++i) {
        const double rows = gBits(symbols.planes[i].differences);
        bits +=
            coding == PictureCoding::kRows ? rows : std::min(rows, gBits(symbols.planes[i].values));
    }
    return bits;
}

// Sorted, with overlapping and touching intervals joined.
std::vector<Interval> gMerged(std::vector<Interval> intervals) {
    std::sort(intervals.begin(), intervals.end(),
              [](const Interval& a, const Interval& b) { return a.begin < b.begin; });
    std::vector<Interval> merged;
    for (const Interval& interval : intervals) {
        if (interval.begin >= interval.end)
            continue;
        if (!merged.empty() && interval.begin <= merged.back().end)
            merged.back().end = std::max(merged.back().end, interval.end);
        else
            merged.push_back(interval);
    }
    return merged;
}

// count windows of kWindowBytes spread evenly over [0, regionBytes), or the whole region when
// they would cover it.
std::vector<Interval> gSpreadWindows(uint64_t regionBytes, size_t count) {
    if (regionBytes <= count * kWindowBytes)
        return regionBytes == 0 ? std::vector<Interval>{} : std::vector<Interval>{{0, regionBytes}};
    std::vector<Interval> windows;
    for (size_t i = 0; i < count; ++i) {
        const uint64_t begin = (regionBytes - kWindowBytes) * i / (count - 1);
        windows.push_back({begin, begin + kWindowBytes});
    }
    return gMerged(std::move(windows));
}

// The picture planes of a format at a size; false when the format has no picture facts or one
// frame's picture alone is larger than the dump.
bool gShape(const FormatFacts& facts, int32_t width, int32_t height, uint64_t dumpBytes,
            FormatShape* pShape) {
    if (factPlaneCount(facts) == 0)
        return false;
    FormatShape shape;
    shape.facts = &facts;
    shape.planeCount = factPlaneCount(facts);
    uint64_t pictureBytes = 0;
    const PlaneFacts& first = facts.planes[0];
    for (size_t i = 0; i < shape.planeCount; ++i) {
        const PlaneFacts& plane = facts.planes[i];
        const PlanePicture picture = planePicture(plane, width, height);
        if (picture.bytesPerRow > dumpBytes / picture.rows ||
            picture.bytesPerRow * picture.rows > dumpBytes - pictureBytes)
            return false;
        pictureBytes += picture.bytesPerRow * picture.rows;
        shape.planes[i] = {.components = componentsText(plane),
                           .bytesPerRow = picture.bytesPerRow,
                           .rows = picture.rows,
                           .bytesPerGroup = groupBytes(plane),
                           .verticalDivisor = plane.verticalDivisor,
                           .strideNumerator = groupBytes(plane) * first.horizontalDivisor,
                           .strideDenominator = plane.horizontalDivisor * groupBytes(first)};
    }
    *pShape = shape;
    return true;
}

uint64_t gPictureBytes(const FormatShape& shape) {
    uint64_t bytes = 0;
    for (size_t i = 0; i < shape.planeCount; ++i)
        bytes += shape.planes[i].bytesPerRow * shape.planes[i].rows;
    return bytes;
}

// What a stride is to its row's picture bytes: 1 for tight, the smallest alignment it rounds the
// picture up to, or 0 for neither.
uint64_t gStrideAlignment(uint64_t stride, uint64_t bytesPerRow) {
    if (stride == bytesPerRow)
        return 1;
    for (const uint64_t alignment : kStrideAlignments) {
        if (stride == gAlignUp(bytesPerRow, alignment))
            return alignment;
    }
    return 0;
}

double gStridePrior(uint64_t stride, uint64_t bytesPerRow) {
    const uint64_t alignment = gStrideAlignment(stride, bytesPerRow);
    return alignment == 1 ? 0 : alignment == 0 ? kOddStrideBits : kAlignedStrideBits;
}

// The stride of a chroma plane that follows plane 0's: its rows are as much wider or narrower.
uint64_t gFollowingStride(const PlaneShape& plane, uint64_t firstStride) {
    return (firstStride * plane.strideNumerator + plane.strideDenominator - 1) /
           plane.strideDenominator;
}

// The row strides a chroma plane may have beside plane 0's: following it (rounded either way),
// as much padding as it, aligned as it is, the following one rounded up to 16, tight.
std::vector<uint64_t> gChromaStrides(const PlaneShape& plane, const PlaneShape& first,
                                     uint64_t firstStride) {
    const uint64_t following = gFollowingStride(plane, firstStride);
    std::vector<uint64_t> strides = {following,
                                     firstStride * plane.strideNumerator / plane.strideDenominator,
                                     plane.bytesPerRow + (firstStride - first.bytesPerRow),
                                     gAlignUp(following, 16), plane.bytesPerRow};
    for (const uint64_t alignment : kStrideAlignments) {
        if (firstStride != first.bytesPerRow &&
            firstStride == gAlignUp(first.bytesPerRow, alignment))
            strides.push_back(gAlignUp(plane.bytesPerRow, alignment));
    }
    std::vector<uint64_t> kept;
    for (const uint64_t stride : strides) {
        const bool fits = stride >= plane.bytesPerRow &&
                          stride <= plane.bytesPerRow + gMaxRowPadding(plane.bytesPerRow);
        if (fits && std::find(kept.begin(), kept.end(), stride) == kept.end())
            kept.push_back(stride);
    }
    return kept;
}

// The smallest and the largest buffer a layout of plane-0 stride firstStride can have.
uint64_t gSmallestBuffer(const FormatShape& shape, uint64_t firstStride) {
    const PlaneShape& first = shape.planes[0];
    if (shape.planeCount == 1)
        return firstStride * (first.rows - 1) + first.bytesPerRow;
    uint64_t bytes = firstStride * first.rows;
    for (size_t i = 1; i < shape.planeCount; ++i)
        bytes += shape.planes[i].bytesPerRow * shape.planes[i].rows;
    return bytes;
}

uint64_t gLargestBuffer(const FormatShape& shape, uint64_t firstStride) {
    uint64_t bytes = firstStride * (shape.planes[0].rows + kMaxPaddingRows) + kPageBytes;
    for (size_t i = 1; i < shape.planeCount; ++i) {
        const std::vector<uint64_t> strides =
            gChromaStrides(shape.planes[i], shape.planes[0], firstStride);
        const uint64_t stride =
            strides.empty() ? 0 : *std::max_element(strides.begin(), strides.end());
        bytes += stride * (shape.planes[i].rows + kMaxPaddingRows) + kPageBytes;
    }
    return bytes;
}

// The buffer sizes the file may be a whole number of, smallest first; none past the layout check's
// limit.
std::vector<uint64_t> gBufferSizes(const FormatShape& shape, uint64_t dumpBytes) {
    const uint64_t smallest = gPictureBytes(shape);
    const uint64_t first = shape.planes[0].bytesPerRow;
    const uint64_t largest = gLargestBuffer(shape, first + gMaxRowPadding(first));
    std::vector<uint64_t> sizes;
    for (uint64_t count = 1; count * count <= dumpBytes; ++count) {
        if (dumpBytes % count != 0)
            continue;
        for (const uint64_t size : {dumpBytes / count, count}) {
            if (size >= smallest && size <= largest && size <= kMaxBufferBytes &&
                std::find(sizes.begin(), sizes.end(), size) == sizes.end())
                sizes.push_back(size);
        }
    }
    std::sort(sizes.begin(), sizes.end());
    if (sizes.size() > kMaxBufferCounts)
        sizes.resize(kMaxBufferCounts);
    return sizes;
}

// Whether the last plane, from offset to the buffer's end, is what an allocator leaves: whole
// rows, at most kMaxPaddingRows of them below the picture, or a page-aligned end within a page of
// that.
bool gLastPlaneFits(const PlaneShape& plane, uint64_t stride, uint64_t offset, uint64_t buffer) {
    if (offset >= buffer)
        return false;
    const uint64_t bytes = buffer - offset;
    if (bytes < stride * (plane.rows - 1) + plane.bytesPerRow)
        return false;
    if (bytes % stride == 0 && bytes / stride <= plane.rows + kMaxPaddingRows)
        return true;
    return buffer % kPageBytes == 0 && bytes < stride * (plane.rows + kMaxPaddingRows) + kPageBytes;
}

// How many rows each plane has, padding rows included: plane 0 first, the others as many scaled by
// their vertical divisor, or only their pictures' (padding rows below plane 0 alone); or each plane
// its picture's rounded up to ownAlignment on its own.
struct Rows {
    uint64_t first = 0;
    uint64_t ownAlignment = 0;  // 0: the planes follow plane 0
    bool othersTight = false;
};

uint64_t gPlaneRows(const FormatShape& shape, size_t i, Rows rows) {
    const PlaneShape& plane = shape.planes[i];
    if (rows.ownAlignment != 0)
        return gAlignUp(plane.rows, rows.ownAlignment);
    if (i > 0 && rows.othersTight)
        return plane.rows;
    return std::max(plane.rows, (rows.first + plane.verticalDivisor - 1) / plane.verticalDivisor);
}

// Where the planes after the first start when each has its rows; false when they run past the
// buffer.
bool gPlaceFrom(const FormatShape& shape, Rows rows, bool pageAligned, uint64_t buffer,
                Candidate* pCandidate) {
    for (size_t i = 0; i < shape.planeCount; ++i)
        pCandidate->rows[i] = gPlaneRows(shape, i, rows);
    for (size_t i = 1; i < shape.planeCount; ++i) {
        const uint64_t planeRows = pCandidate->rows[i - 1];
        uint64_t offset = pCandidate->offsets[i - 1] + pCandidate->strides[i - 1] * planeRows;
        if (pageAligned)
            offset = gAlignUp(offset, kPageBytes);
        if (offset >= buffer)
            return false;
        pCandidate->offsets[i] = offset;
    }
    return true;
}

// The end of the last plane's rows for that placement: where the buffer ends without a tail.
uint64_t gPlacedEnd(const FormatShape& shape, const Candidate& candidate, Rows rows) {
    const size_t last = shape.planeCount - 1;
    return candidate.offsets[last] + candidate.strides[last] * gPlaneRows(shape, last, rows);
}

struct StrideRange {
    uint64_t low = 0;
    uint64_t high = 0;  // low > high: none
};

// The smallest and the largest buffer of each plane-0 stride a format may have, from the tight one
// up.
struct BufferBounds {
    std::vector<uint64_t> smallest;
    std::vector<uint64_t> largest;
};

BufferBounds gBufferBounds(const FormatShape& shape) {
    BufferBounds bounds;
    const uint64_t first = shape.planes[0].bytesPerRow;
    for (uint64_t stride = first; stride <= first + gMaxRowPadding(first); ++stride) {
        bounds.smallest.push_back(gSmallestBuffer(shape, stride));
        bounds.largest.push_back(gLargestBuffer(shape, stride));
    }
    return bounds;
}

// The plane-0 strides of layouts whose buffer can be this large.
StrideRange gStrideRange(const FormatShape& shape, const BufferBounds& bounds, uint64_t buffer) {
    const uint64_t first = shape.planes[0].bytesPerRow;
    StrideRange range = {.low = first + bounds.smallest.size(), .high = 0};
    for (size_t i = 0; i < bounds.smallest.size() && bounds.smallest[i] <= buffer; ++i) {
        if (bounds.largest[i] < buffer)
            continue;
        range.low = std::min(range.low, first + i);
        range.high = first + i;
    }
    return range;
}

// Plane-0 strides with which the buffer is exactly whole rows of every plane, plane 0's rows
// rounded up to one of the usual alignments and the chroma strides following: evidence of a
// stride where row continuity is weak (a noisy picture).
std::vector<uint64_t> gFillingStrides(const FormatShape& shape, uint64_t buffer,
                                      StrideRange range) {
    std::vector<uint64_t> strides;
    for (const uint64_t alignment : kRowAlignments) {
        const uint64_t rows = gAlignUp(shape.planes[0].rows, alignment);
        // The bytes grow with the stride: a binary search over the range.
        const auto bytesAt = [&](uint64_t stride) {
            uint64_t bytes = stride * rows;
            for (size_t i = 1; i < shape.planeCount; ++i)
                bytes += gFollowingStride(shape.planes[i], stride) * gPlaneRows(shape, i, {rows});
            return bytes;
        };
        uint64_t low = range.low;
        uint64_t high = range.high + 1;
        while (low < high) {
            const uint64_t middle = low + (high - low) / 2;
            if (bytesAt(middle) < buffer)
                low = middle + 1;
            else
                high = middle;
        }
        if (low <= range.high && bytesAt(low) == buffer &&
            std::find(strides.begin(), strides.end(), low) == strides.end())
            strides.push_back(low);
    }
    return strides;
}

// Row continuity of plane 0 at every stride of a range: the cost of windows over plane 0's
// picture, which every layout of a stride in the range reads as plane 0. A range holds thousands
// of strides: each is costed on a few windows, the best of them again on many (most of a guess's
// time went here).
class StrideCosts {
  public:
    StrideCosts(const FormatShape& shape, std::span<const uint8_t> dump)
        : mFirstBytesPerRow(shape.planes[0].bytesPerRow), mDump(dump) {
        mSingle.planeCount = 1;
        mSingle.planes[0] = shape.planes[0];
        const uint64_t region = std::min<uint64_t>(
            shape.planes[0].bytesPerRow * (shape.planes[0].rows - 1), dump.size());
        mCoarse.windows = gSpreadWindows(region, kCoarseStrideWindows);
        mFine.windows = gSpreadWindows(region, kFineStrideWindows);
    }

    // The strides of the range, best row continuity first; in order of stride when plane 0 has
    // too few rows to tell.
    std::vector<uint64_t> ranked(StrideRange range) {
        std::vector<std::pair<double, uint64_t>> costed;
        for (uint64_t stride = range.low; stride <= range.high; ++stride)
            costed.push_back({cost(&mCoarse, stride), stride});
        const auto byCost = [](const auto& a, const auto& b) { return a.first < b.first; };
        std::stable_sort(costed.begin(), costed.end(), byCost);
        const size_t refined = std::min(costed.size(), kRefinedStrides);
        for (size_t i = 0; i < refined; ++i)
            costed[i].first = cost(&mFine, costed[i].second);
        std::stable_sort(costed.begin(), costed.begin() + refined, byCost);
        std::vector<uint64_t> strides;
        for (const auto& [bits, stride] : costed)
            strides.push_back(stride);
        return strides;
    }

    bool ranks() const { return !mFine.windows.empty(); }

  private:
    struct Costs {
        std::vector<Interval> windows;
        std::vector<double> bits;  // by stride from plane 0's picture bytes; negative: not yet
    };

    double cost(Costs* pCosts, uint64_t stride) {
        if (pCosts->windows.empty())
            return 0;
        const uint64_t index = stride - mFirstBytesPerRow;
        if (index >= pCosts->bits.size())
            pCosts->bits.resize(index + 1, -1);
        if (pCosts->bits[index] < 0) {
            Candidate probe;
            probe.shape = &mSingle;
            probe.bufferBytes = mDump.size();
            probe.strides[0] = stride;
            pCosts->bits[index] =
                gCost<false>(probe, mDump.data(), pCosts->windows, PictureCoding::kRows, nullptr);
        }
        return pCosts->bits[index];
    }

    uint64_t mFirstBytesPerRow;
    std::span<const uint8_t> mDump;
    FormatShape mSingle;
    Costs mCoarse;
    Costs mFine;
};

struct Placement {
    Rows rows;
    bool pageAligned = false;
    double priorBits = 0;
};

// Every layout of one format that explains the file's size.
void gAddCandidates(const FormatShape& shape, std::span<const uint8_t> dump,
                    std::vector<Candidate>* pCandidates) {
    const PlaneShape& first = shape.planes[0];
    StrideCosts continuity(shape, dump);
    const BufferBounds bounds = gBufferBounds(shape);
    for (const uint64_t buffer : gBufferSizes(shape, dump.size())) {
        const StrideRange range = gStrideRange(shape, bounds, buffer);
        if (range.low > range.high)
            continue;
        const std::vector<uint64_t> ranked = continuity.ranked(range);
        std::vector<uint64_t> firstStrides(
            ranked.begin(), ranked.begin() + std::min(ranked.size(), kContinuityStrides));
        std::vector<uint64_t> structural = gFillingStrides(shape, buffer, range);
        structural.push_back(first.bytesPerRow);
        for (const uint64_t alignment : kStrideAlignments)
            structural.push_back(gAlignUp(first.bytesPerRow, alignment));
        for (const uint64_t stride : structural) {
            if (stride >= range.low && stride <= range.high &&
                std::find(firstStrides.begin(), firstStrides.end(), stride) == firstStrides.end())
                firstStrides.push_back(stride);
        }
        for (const uint64_t firstStride : firstStrides) {
            Candidate base;
            base.shape = &shape;
            base.bufferBytes = buffer;
            base.buffers = dump.size() / buffer;
            base.strides[0] = firstStride;
            base.rows[0] = first.rows;
            base.strideRangeLow = range.low;
            base.strideRangeHigh = range.high;
            if (continuity.ranks()) {
                base.stridesRanked = ranked.size();
                base.continuityRank =
                    std::find(ranked.begin(), ranked.end(), firstStride) - ranked.begin();
            }
            const double stridePrior = gStridePrior(firstStride, first.bytesPerRow);
            if (shape.planeCount == 1) {
                if (gLastPlaneFits(first, firstStride, 0, buffer)) {
                    base.priorBits = stridePrior;
                    pCandidates->push_back(base);
                }
                continue;
            }
            const std::vector<uint64_t> chromaStrides =
                gChromaStrides(shape.planes[1], first, firstStride);
            for (const uint64_t chromaStride : chromaStrides) {
                Candidate strided = base;
                // Every chroma plane has the same shape, and so one stride.
                for (size_t i = 1; i < shape.planeCount; ++i)
                    strided.strides[i] = chromaStride;
                const double chromaPrior =
                    chromaStride == gFollowingStride(shape.planes[1], firstStride)
                        ? 0
                        : kOwnChromaStrideBits;
                std::vector<Placement> placements;
                uint64_t lastRows = 0;
                for (const uint64_t alignment : kRowAlignments) {
                    const uint64_t rows = gAlignUp(first.rows, alignment);
                    if (rows == lastRows)
                        continue;
                    lastRows = rows;
                    const double rowsPrior = alignment == 1 ? 0 : kPaddingRowsBits;
                    for (const Rows planeRows : {Rows{rows}, Rows{rows, alignment}}) {
                        placements.push_back({planeRows, false, rowsPrior});
                        placements.push_back({planeRows, true, rowsPrior + kPageAlignedBits});
                    }
                }
                // Padding rows that no rounding makes: as many as fill the buffer, below every
                // plane or below plane 0 alone.
                for (const bool othersTight : {false, true}) {
                    for (uint64_t rows = first.rows; rows <= first.rows + kMaxPaddingRows; ++rows) {
                        const Rows filling = {.first = rows, .othersTight = othersTight};
                        Candidate filled = strided;
                        if (gPlaceFrom(shape, filling, false, buffer, &filled) &&
                            gPlacedEnd(shape, filled, filling) == buffer) {
                            placements.push_back({filling, false, kRowsFromFileSizeBits});
                            break;
                        }
                    }
                }
                for (const Placement& placement : placements) {
                    Candidate candidate = strided;
                    const size_t last = shape.planeCount - 1;
                    if (!gPlaceFrom(shape, placement.rows, placement.pageAligned, buffer,
                                    &candidate) ||
                        !gLastPlaneFits(shape.planes[last], candidate.strides[last],
                                        candidate.offsets[last], buffer))
                        continue;
                    candidate.priorBits = stridePrior + chromaPrior + placement.priorBits;
                    pCandidates->push_back(candidate);
                }
            }
        }
    }
}

auto gLayoutKey(const Candidate& c) {
    return std::tuple(c.shape, c.bufferBytes, c.offsets[0], c.offsets[1], c.offsets[2],
                      c.strides[0], c.strides[1], c.strides[2]);
}

// One candidate per layout, the one with the smallest prior.
void gDeduplicate(std::vector<Candidate>* pCandidates) {
    std::vector<Candidate>& candidates = *pCandidates;
    std::sort(candidates.begin(), candidates.end(), [](const Candidate& a, const Candidate& b) {
        return std::tuple(gLayoutKey(a), a.priorBits) < std::tuple(gLayoutKey(b), b.priorBits);
    });
    candidates.erase(std::unique(candidates.begin(), candidates.end(),
                                 [](const Candidate& a, const Candidate& b) {
                                     return gLayoutKey(a) == gLayoutKey(b);
                                 }),
                     candidates.end());
}

auto gGroupKey(const Candidate& c) {
    return std::tuple(c.shape, c.bufferBytes, c.strides[0], c.strides[1], c.strides[2]);
}

// Windows around where a candidate's planes start and their pictures end, and its second buffer.
void gAddBoundaryWindows(const Candidate& candidate, uint64_t dumpBytes,
                         std::vector<Interval>* pWindows) {
    std::vector<uint64_t> places;
    for (size_t i = 0; i < candidate.shape->planeCount; ++i) {
        places.push_back(candidate.offsets[i]);
        places.push_back(candidate.offsets[i] +
                         candidate.strides[i] * candidate.shape->planes[i].rows);
    }
    places.push_back(candidate.bufferBytes);
    for (const uint64_t place : places) {
        if (place == 0 || place >= dumpBytes)
            continue;
        const uint64_t begin = place > kWindowBytes ? place - kWindowBytes : 0;
        pWindows->push_back({begin, std::min(dumpBytes, place + kWindowBytes)});
    }
}

std::string gNumber(double value, int decimals) {
    char text[32];
    snprintf(text, sizeof(text), "%.*f", decimals, value);
    return text;
}

std::string gPlaneName(const FormatShape& shape, size_t plane) {
    return "plane " + std::to_string(plane) + " (" + shape.planes[plane].components + ")";
}

std::string gStrideWords(const PlaneShape& plane, uint64_t stride) {
    const std::string words = "row stride " + std::to_string(stride) + " bytes";
    const uint64_t alignment = gStrideAlignment(stride, plane.bytesPerRow);
    if (alignment == 1)
        return words + ", tight";
    const std::string picture = ", the picture's " + std::to_string(plane.bytesPerRow);
    if (alignment != 0)
        return words + picture + " rounded up to " + std::to_string(alignment);
    return words + picture + " and " + std::to_string(stride - plane.bytesPerRow) + " of padding";
}

std::string gOrdinal(uint64_t rank) {
    if (rank == 0)
        return "the best";
    const uint64_t place = rank + 1;
    const char* suffix = place % 10 == 1 && place % 100 != 11   ? "st"
                         : place % 10 == 2 && place % 100 != 12 ? "nd"
                         : place % 10 == 3 && place % 100 != 13 ? "rd"
                                                                : "th";
    return "the " + std::to_string(place) + suffix + " best";
}

std::string gStatistics(const PlaneTally& tally) {
    if (tally.pictureBytes == 0)
        return "no sampled picture bytes";
    const double count = static_cast<double>(tally.pictureBytes);
    const double mean = static_cast<double>(tally.pictureSum) / count;
    const double variance = static_cast<double>(tally.pictureSquares) / count - mean * mean;
    return "bytes averaging " + gNumber(mean, 0) + " (spread " +
           gNumber(std::sqrt(std::max(0.0, variance)), 0) + ")";
}

std::vector<std::string> gEvidence(const Candidate& candidate, const Tally& tally) {
    const FormatShape& shape = *candidate.shape;
    std::vector<std::string> evidence;
    evidence.push_back(candidate.buffers == 1
                           ? "the file is one buffer of " + std::to_string(candidate.bufferBytes) +
                                 " bytes"
                           : "the file is " + std::to_string(candidate.buffers) + " buffers of " +
                                 std::to_string(candidate.bufferBytes) + " bytes");
    for (size_t i = 0; i < shape.planeCount; ++i) {
        const PlaneShape& plane = shape.planes[i];
        const PlaneTally& planeTally = tally.planes[i];
        std::string words = gPlaneName(shape, i) + " at " + std::to_string(candidate.offsets[i]) +
                            ", " + gStrideWords(plane, candidate.strides[i]);
        if (planeTally.verticalPairs > 0)
            words += ": vertically adjacent picture bytes differ by " +
                     gNumber(static_cast<double>(planeTally.verticalDistance) /
                                 static_cast<double>(planeTally.verticalPairs),
                             1) +
                     " on average";
        if (i == 0 && candidate.stridesRanked > 1)
            words += ", " + gOrdinal(candidate.continuityRank) + " row continuity of the " +
                     std::to_string(candidate.stridesRanked) + " strides from " +
                     std::to_string(candidate.strideRangeLow) + " to " +
                     std::to_string(candidate.strideRangeHigh);
        evidence.push_back(words);
        if (i == 0)
            continue;
        const uint64_t previousEnd =
            candidate.offsets[i - 1] + candidate.strides[i - 1] * shape.planes[i - 1].rows;
        const uint64_t gap = candidate.offsets[i] - previousEnd;
        const uint64_t stride = candidate.strides[i - 1];
        std::string start = gPlaneName(shape, i) + " starts ";
        if (gap == 0)
            start += "right after plane " + std::to_string(i - 1) + "'s picture rows";
        else if (gap % stride == 0)
            start += "after " + std::to_string(gap / stride) + " padding rows below plane " +
                     std::to_string(i - 1) + "'s picture";
        else
            start += std::to_string(gap) + " bytes after plane " + std::to_string(i - 1) +
                     "'s picture rows";
        if (gap != 0 && candidate.offsets[i] % kPageBytes == 0)
            start += ", on a page boundary";
        start += "; its " + gStatistics(planeTally) + ", plane " + std::to_string(i - 1) + "'s " +
                 gStatistics(tally.planes[i - 1]);
        evidence.push_back(start);
    }
    uint64_t padding = 0;
    uint64_t repeats = 0;
    for (size_t i = 0; i < shape.planeCount; ++i) {
        padding += tally.planes[i].paddingBytes;
        repeats += tally.planes[i].paddingRepeats;
    }
    if (padding == 0) {
        evidence.push_back("no padding among the sampled bytes");
    } else {
        const uint64_t* commonest =
            std::max_element(std::begin(tally.paddingValues), std::end(tally.paddingValues));
        char value[8];
        snprintf(value, sizeof(value), "0x%02X",
                 static_cast<unsigned>(commonest - tally.paddingValues));
        evidence.push_back(
            gNumber(100.0 * static_cast<double>(repeats) / static_cast<double>(padding), 0) +
            "% of the sampled padding bytes repeat the byte before them; the "
            "commonest padding byte is " +
            value + ", " +
            gNumber(100.0 * static_cast<double>(*commonest) / static_cast<double>(padding), 0) +
            "% of them");
    }
    return evidence;
}

}  // namespace

std::vector<LayoutGuess> guessLayouts(const GuessQuestion& question) {
    if (question.width < 1 || question.height < 1 || question.dump.empty() ||
        question.maxGuesses == 0)
        return {};
    std::vector<const FormatFacts*> formats;
    if (question.format != nullptr) {
        formats.push_back(question.format);
    } else {
        for (const FormatFacts& facts : allFormatFacts())
            formats.push_back(&facts);
    }
    std::vector<FormatShape> shapes;
    shapes.reserve(formats.size());  // candidates point into it
    for (const FormatFacts* facts : formats) {
        FormatShape shape;
        if (gShape(*facts, question.width, question.height, question.dump.size(), &shape))
            shapes.push_back(shape);
    }
    std::vector<Candidate> candidates;
    for (const FormatShape& shape : shapes)
        gAddCandidates(shape, question.dump, &candidates);
    gDeduplicate(&candidates);
    if (candidates.empty())
        return {};

    // First round: every layout on the spread windows; the best groups of strides go on.
    const uint8_t* bytes = question.dump.data();
    const std::vector<Interval> spread = gSpreadWindows(question.dump.size(), kSpreadWindows);
    for (Candidate& candidate : candidates)
        candidate.bits = gCost<false>(candidate, bytes, spread, PictureCoding::kCheaper, nullptr) +
                         candidate.priorBits;
    std::vector<Candidate*> groupBest;
    for (Candidate& candidate : candidates) {
        auto same = std::find_if(groupBest.begin(), groupBest.end(), [&](const Candidate* best) {
            return gGroupKey(*best) == gGroupKey(candidate);
        });
        if (same == groupBest.end())
            groupBest.push_back(&candidate);
        else if (candidate.bits < (*same)->bits)
            *same = &candidate;
    }
    std::stable_sort(groupBest.begin(), groupBest.end(),
                     [](const Candidate* a, const Candidate* b) { return a->bits < b->bits; });
    groupBest.resize(std::min(groupBest.size(), kKeptGroups));
    std::vector<Candidate> kept;
    for (const Candidate& candidate : candidates) {
        const bool inKeptGroup = std::any_of(
            groupBest.begin(), groupBest.end(),
            [&](const Candidate* best) { return gGroupKey(*best) == gGroupKey(candidate); });
        if (inKeptGroup)
            kept.push_back(candidate);
    }

    // Second round: the kept layouts on the spread windows and windows around every plane start
    // and end any of them has, the same bytes for all.
    std::vector<Interval> windows = spread;
    for (const Candidate& candidate : kept)
        gAddBoundaryWindows(candidate, question.dump.size(), &windows);
    const std::vector<Interval> sample = gMerged(std::move(windows));
    uint64_t sampledBytes = 0;
    for (const Interval& interval : sample)
        sampledBytes += interval.end - interval.begin;
    for (Candidate& candidate : kept)
        candidate.bits = gCost<false>(candidate, bytes, sample, PictureCoding::kCheaper, nullptr) +
                         candidate.priorBits;
    std::stable_sort(kept.begin(), kept.end(),
                     [](const Candidate& a, const Candidate& b) { return a.bits < b.bits; });
    kept.resize(std::min(kept.size(), question.maxGuesses));

    std::vector<LayoutGuess> guesses;
    for (const Candidate& candidate : kept) {
        Tally tally;
        const double bits = gCost<true>(candidate, bytes, sample, PictureCoding::kCheaper, &tally);
        LayoutGuess guess;
        Layout& layout = guess.layout;
        layout.format = candidate.shape->facts->format;
        layout.width = question.width;
        layout.height = question.height;
        for (size_t i = 0; i < candidate.shape->planeCount; ++i) {
            const bool last = i + 1 == candidate.shape->planeCount;
            const uint64_t room =
                (last ? candidate.bufferBytes : candidate.offsets[i + 1]) - candidate.offsets[i];
            // Its rows; the last plane's whole rows to the buffer's end where they reach it.
            uint64_t size = std::min(room, candidate.strides[i] * candidate.rows[i]);
            if (last && room % candidate.strides[i] == 0)
                size = room;
            layout.planes.push_back({.offsetInBytes = candidate.offsets[i],
                                     .sizeInBytes = size,
                                     .rowStrideInBytes = candidate.strides[i]});
        }
        layout.bufferSizeInBytes = candidate.bufferBytes;
        applyFacts(&layout);
        guess.bufferCount = candidate.buffers;
        guess.score = std::clamp(1 - bits / 8 / static_cast<double>(sampledBytes), 0.0, 1.0);
        guess.evidence = gEvidence(candidate, tally);
        guesses.push_back(std::move(guess));
    }
    return guesses;
}

}  // namespace mmutils::dump
