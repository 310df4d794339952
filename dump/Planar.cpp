#include "Planar.h"

#include <string.h>

#include <libyuv/convert_argb.h>
#include <libyuv/convert_from_argb.h>
#include <libyuv/planar_functions.h>

namespace mmutils::dump {
namespace {

constexpr Subsampling kSubsamplings[] = {
    {.horizontalDivisor = 2,
     .verticalDivisor = 2,
     .y4mColourSpace = "420jpeg",
     .y4mAlsoRead = {"420", "420mpeg2", "420paldv"},
     .toRgb = libyuv::I420ToRAW,
     .fromBgra = libyuv::ARGBToI420},
    {.horizontalDivisor = 2,
     .verticalDivisor = 1,
     .y4mColourSpace = "422",
     .y4mAlsoRead = {},
     .toRgb = libyuv::I422ToRAW,
     .fromBgra = libyuv::ARGBToI422},
};

// The planar order; a component's place in it is its index in PlanarPicture::planes.
constexpr Component kOrder[] = {Component::kY, Component::kCb, Component::kCr};
constexpr size_t kNotPlanar = 3;

size_t gIndex(Component component) {
    for (size_t i = 0; i < kNotPlanar; ++i) {
        if (kOrder[i] == component)
            return i;
    }
    return kNotPlanar;
}

uint64_t gDivideRoundingUp(int32_t value, uint64_t divisor) {
    return (static_cast<uint64_t>(value) + divisor - 1) / divisor;
}

int gInt(uint64_t value) {
    return static_cast<int>(value);
}

// Where each sample of a plane's group goes in the planar picture: the component's index, and
// its column for group g at g * count + first.
struct SamplePlace {
    size_t index;
    uint64_t count;  // how many of the group's samples are of this component
    uint64_t first;  // how many come before this one
};

void gSamplePlaces(const PlaneFacts& facts, SamplePlace* pPlaces) {
    const size_t samples = sampleCount(facts);
    for (size_t i = 0; i < samples; ++i) {
        SamplePlace& place = pPlaces[i];
        place = {.index = gIndex(facts.samples[i]), .count = 0, .first = 0};
        for (size_t j = 0; j < samples; ++j) {
            if (facts.samples[j] == facts.samples[i]) {
                place.first += j < i;
                ++place.count;
            }
        }
    }
}

// Each sample of a plane's groups to its component's place, or back: the general form, for any
// group the table describes.
// rows is the first of rowCount rows of the plane; the components' rows are theirs.
template <bool kSplit>
void gMoveGroups(const Plane& plane, uint8_t* rows, uint64_t rowCount,
                 const PlanarPicture& picture) {
    const size_t samples = sampleCount(*plane.facts);
    SamplePlace places[kMaxGroupSamples];
    gSamplePlaces(*plane.facts, places);
    const uint64_t groups = plane.pictureBytesPerRow / samples;
    for (uint64_t row = 0; row < rowCount; ++row) {
        uint8_t* in = rows + row * plane.rowStrideInBytes;
        for (uint64_t group = 0; group < groups; ++group) {
            for (size_t i = 0; i < samples; ++i) {
                const SamplePlace& place = places[i];
                const ComponentPlane& component = picture.planes[place.index];
                const uint64_t x = group * place.count + place.first;
                if (x >= component.width)
                    continue;
                uint8_t* sample =
                    const_cast<uint8_t*>(component.data) + row * component.strideInBytes + x;
                if (kSplit)
                    *sample = in[group * samples + i];
                else
                    in[group * samples + i] = *sample;
            }
        }
    }
}

// Each plane at its place in tight, in the planar order, at a stride of its width.
void gPlaceTight(PlanarPicture* pPicture, const uint8_t* tight) {
    for (size_t j = 0; j < pPicture->count; ++j) {
        ComponentPlane& plane = pPicture->planes[j];
        plane.data = tight;
        plane.strideInBytes = plane.width;
        tight += plane.width * plane.height;
    }
}

}  // namespace

uint64_t PlanarPicture::sizeInBytes() const {
    uint64_t size = 0;
    for (size_t j = 0; j < count; ++j)
        size += planes[j].width * planes[j].height;
    return size;
}

PlanarPicture planarShape(const Layout& layout) {
    if (!layout.hasPicture())
        return {};
    // The plane of each component, and how many of a group's samples it has.
    struct Found {
        const Plane* plane = nullptr;
        uint64_t count = 0;
    } found[kNotPlanar];
    for (const Plane& plane : layout.planes) {
        if (plane.facts->bytesPerSample != 1)
            return {};
        for (size_t i = 0; i < sampleCount(*plane.facts); ++i) {
            const size_t index = gIndex(plane.facts->samples[i]);
            if (index == kNotPlanar ||
                (found[index].plane != nullptr && found[index].plane != &plane))
                return {};
            found[index].plane = &plane;
            ++found[index].count;
        }
    }
    const bool chroma = found[1].plane != nullptr;
    if (found[0].plane == nullptr || chroma != (found[2].plane != nullptr))
        return {};
    PlanarPicture picture;
    picture.count = chroma ? 3 : 1;
    uint64_t divisors[kNotPlanar][2] = {};
    for (size_t j = 0; j < picture.count; ++j) {
        const PlaneFacts& facts = *found[j].plane->facts;
        if (facts.horizontalDivisor % found[j].count != 0)
            return {};
        divisors[j][0] = facts.horizontalDivisor / found[j].count;
        divisors[j][1] = facts.verticalDivisor;
        picture.planes[j] = {.component = kOrder[j],
                             .width = gDivideRoundingUp(layout.width, divisors[j][0]),
                             .height = gDivideRoundingUp(layout.height, divisors[j][1]),
                             .verticalDivisor = divisors[j][1]};
    }
    if (divisors[0][0] != 1 || divisors[0][1] != 1)
        return {};
    if (!chroma)
        return picture;
    for (const Subsampling& subsampling : kSubsamplings) {
        if (divisors[1][0] == subsampling.horizontalDivisor &&
            divisors[1][1] == subsampling.verticalDivisor && divisors[2][0] == divisors[1][0] &&
            divisors[2][1] == divisors[1][1]) {
            picture.chroma = &subsampling;
            return picture;
        }
    }
    return {};
}

PlanarPicture planarRows(const Layout& layout, uint64_t firstRow, uint64_t rowCount) {
    PlanarPicture picture = planarShape(layout);
    for (size_t j = 0; j < picture.count; ++j) {
        ComponentPlane& plane = picture.planes[j];
        plane.firstRow = firstRow / plane.verticalDivisor;
        plane.height = (firstRow + rowCount + plane.verticalDivisor - 1) / plane.verticalDivisor -
                       plane.firstRow;
    }
    return picture;
}

PlanarPicture tightComponents(const Layout& layout, const uint8_t* tight) {
    PlanarPicture picture = planarShape(layout);
    gPlaceTight(&picture, tight);
    return picture;
}

PlanarPicture splitComponents(const Layout& layout, const uint8_t* buffer, uint8_t* tight) {
    return splitComponentRows(layout, buffer, 0, static_cast<uint64_t>(layout.height), tight);
}

PlanarPicture splitComponentRows(const Layout& layout, const uint8_t* buffer, uint64_t firstRow,
                                 uint64_t rowCount, uint8_t* tight) {
    PlanarPicture picture = planarRows(layout, firstRow, rowCount);
    gPlaceTight(&picture, tight);
    for (const Plane& plane : layout.planes) {
        const PlaneFacts& facts = *plane.facts;
        // The plane's rows are its components' rows.
        ComponentPlane& first = picture.planes[gIndex(facts.samples[0])];
        const uint8_t* rows =
            buffer + plane.offsetInBytes + first.firstRow * plane.rowStrideInBytes;
        if (sampleCount(facts) == 1) {
            first.data = rows;
            first.strideInBytes = plane.rowStrideInBytes;
            continue;
        }
        const ComponentPlane& second = picture.planes[gIndex(facts.samples[1])];
        if (sampleCount(facts) == 2 && first.component != second.component) {
            // libyuv's pair split, several times faster than the general loop, keeps unpack
            // a dump of interleaved chroma to Y4M within its goal beside cp (scripts/bench.sh).
            libyuv::SplitUVPlane(rows, gInt(plane.rowStrideInBytes),
                                 const_cast<uint8_t*>(first.data), gInt(first.width),
                                 const_cast<uint8_t*>(second.data), gInt(second.width),
                                 gInt(first.width), gInt(first.height));
        } else {
            gMoveGroups<true>(plane, const_cast<uint8_t*>(rows), first.height, picture);
        }
    }
    return picture;
}

void mergeComponents(const Layout& layout, const PlanarPicture& picture, uint8_t* buffer) {
    for (const Plane& plane : layout.planes) {
        uint8_t* rows = buffer + plane.offsetInBytes;
        const PlaneFacts& facts = *plane.facts;
        const ComponentPlane& first = picture.planes[gIndex(facts.samples[0])];
        if (sampleCount(facts) == 1) {
            for (uint64_t row = 0; row < first.height; ++row)
                memcpy(rows + row * plane.rowStrideInBytes, first.data + row * first.strideInBytes,
                       first.width);
            continue;
        }
        const ComponentPlane& second = picture.planes[gIndex(facts.samples[1])];
        if (sampleCount(facts) == 2 && first.component != second.component)
            libyuv::MergeUVPlane(first.data, gInt(first.strideInBytes), second.data,
                                 gInt(second.strideInBytes), rows, gInt(plane.rowStrideInBytes),
                                 gInt(first.width), gInt(first.height));
        else
            gMoveGroups<false>(plane, rows, first.height, picture);
    }
}

}  // namespace mmutils::dump
