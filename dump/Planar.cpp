#include "Planar.h"

#include <string.h>

#include <libyuv/convert_argb.h>
#include <libyuv/convert_from_argb.h>
#include <libyuv/planar_functions.h>

namespace mmutils::dump {
namespace {

constexpr PlanarForm kPlanarForms[] = {
    {.horizontalDivisor = 2,
     .verticalDivisor = 2,
     .bitsPerSample = 8,
     .y4mColourSpace = "420jpeg",
     .y4mAlsoRead = {"420", "420mpeg2", "420paldv"},
     .toRgb = libyuv::I420ToRGB24Matrix,
     .toRgbaOf16 = nullptr},
    {.horizontalDivisor = 2,
     .verticalDivisor = 1,
     .bitsPerSample = 8,
     .y4mColourSpace = "422",
     .y4mAlsoRead = {},
     .toRgb = libyuv::I422ToRGB24Matrix,
     .toRgbaOf16 = nullptr},
    {.horizontalDivisor = 2,
     .verticalDivisor = 2,
     .bitsPerSample = 10,
     .y4mColourSpace = "420p10",
     .y4mAlsoRead = {},
     .toRgb = nullptr,
     .toRgbaOf16 = libyuv::I010ToARGBMatrix},
    {.horizontalDivisor = 0,
     .verticalDivisor = 0,
     .bitsPerSample = 8,
     .y4mColourSpace = "mono",
     .y4mAlsoRead = {},
     .toRgb = nullptr,
     .toRgbaOf16 = nullptr},
    {.horizontalDivisor = 0,
     .verticalDivisor = 0,
     .bitsPerSample = 16,
     .y4mColourSpace = "mono16",
     .y4mAlsoRead = {},
     .toRgb = nullptr,
     .toRgbaOf16 = nullptr},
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

// A sample of one byte, or of a 16-bit little-endian word with its bits shift above the lowest,
// from the buffer to a component's place (its bits the lowest), or back.
template <bool kSplit>
void gMoveSample(uint8_t* in, uint8_t* out, uint32_t bytesPerSample, uint32_t shift) {
    if (bytesPerSample == 1) {
        if (kSplit)
            *out = *in;
        else
            *in = *out;
        return;
    }
    if (kSplit) {
        const uint32_t value = (uint32_t{in[0]} | uint32_t{in[1]} << 8) >> shift;
        out[0] = static_cast<uint8_t>(value);
        out[1] = static_cast<uint8_t>(value >> 8);
    } else {
        const uint32_t value = (uint32_t{out[0]} | uint32_t{out[1]} << 8) << shift;
        in[0] = static_cast<uint8_t>(value);
        in[1] = static_cast<uint8_t>(value >> 8);
    }
}

// Each sample of a plane's groups to its component's place, or back: the general form, for any
// group the table describes.
// rows is the first of rowCount rows of the plane; the components' rows are theirs.
template <bool kSplit>
void gMoveGroups(const Plane& plane, uint8_t* rows, uint64_t rowCount,
                 const PlanarPicture& picture) {
    const PlaneFacts& facts = *plane.facts;
    const size_t samples = sampleCount(facts);
    const uint32_t bytes = facts.bytesPerSample;
    SamplePlace places[kMaxGroupSamples];
    gSamplePlaces(facts, places);
    const uint64_t groups = plane.pictureBytesPerRow / groupBytes(facts);
    for (uint64_t row = 0; row < rowCount; ++row) {
        uint8_t* in = rows + row * plane.rowStrideInBytes;
        for (uint64_t group = 0; group < groups; ++group) {
            for (size_t i = 0; i < samples; ++i) {
                const SamplePlace& place = places[i];
                const ComponentPlane& component = picture.planes[place.index];
                const uint64_t x = group * place.count + place.first;
                if (x >= component.width)
                    continue;
                uint8_t* sample = const_cast<uint8_t*>(component.data) +
                                  row * component.strideInBytes + x * bytes;
                gMoveSample<kSplit>(in + (group * samples + i) * bytes, sample, bytes,
                                    facts.shiftBits);
            }
        }
    }
}

// Whether a plane's one component is its samples as they are: read where it lies.
bool gAsItIs(const PlaneFacts& facts) {
    return sampleCount(facts) == 1 && facts.shiftBits == 0;
}

// Whether a plane interleaves two components a byte each: libyuv's pair split and merge.
bool gBytePair(const PlaneFacts& facts) {
    return sampleCount(facts) == 2 && facts.bytesPerSample == 1 &&
           facts.samples[0] != facts.samples[1];
}

// Each plane at its place in tight, in the planar order, at a stride of its width.
void gPlaceTight(PlanarPicture* pPicture, const uint8_t* tight) {
    for (size_t j = 0; j < pPicture->count; ++j) {
        ComponentPlane& plane = pPicture->planes[j];
        plane.data = tight;
        plane.strideInBytes = plane.width * pPicture->bytesPerSample;
        tight += plane.strideInBytes * plane.height;
    }
}

}  // namespace

uint64_t PlanarPicture::sizeInBytes() const {
    uint64_t size = 0;
    for (size_t j = 0; j < count; ++j)
        size += planes[j].width * planes[j].height * bytesPerSample;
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
    const PlaneFacts& first = *layout.planes[0].facts;
    for (const Plane& plane : layout.planes) {
        const PlaneFacts& facts = *plane.facts;
        if (facts.packedLowBits != 0 || facts.bytesPerSample > 2 ||
            facts.bytesPerSample != first.bytesPerSample ||
            facts.bitsPerSample != first.bitsPerSample || facts.shiftBits != first.shiftBits ||
            (facts.bytesPerSample == 1) != (facts.bitsPerSample == 8))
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
    picture.bytesPerSample = first.bytesPerSample;
    uint64_t divisors[kNotPlanar][2] = {};
    for (size_t j = 0; j < picture.count; ++j) {
        const PlaneFacts& facts = *found[j].plane->facts;
        if (facts.horizontalDivisor % found[j].count != 0)
            return {};
        divisors[j][0] = facts.horizontalDivisor / found[j].count;
        divisors[j][1] = facts.verticalDivisor;
        picture.planes[j] = {.component = kOrder[j],
                             .width = divideRoundingUp(layout.width, divisors[j][0]),
                             .height = divideRoundingUp(layout.height, divisors[j][1]),
                             .verticalDivisor = divisors[j][1]};
    }
    if (divisors[0][0] != 1 || divisors[0][1] != 1)
        return {};
    if (chroma && (divisors[2][0] != divisors[1][0] || divisors[2][1] != divisors[1][1]))
        return {};
    for (const PlanarForm& form : kPlanarForms) {
        if (divisors[1][0] == form.horizontalDivisor && divisors[1][1] == form.verticalDivisor &&
            first.bitsPerSample == form.bitsPerSample) {
            picture.form = &form;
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
        if (gAsItIs(facts)) {
            first.data = rows;
            first.strideInBytes = plane.rowStrideInBytes;
            continue;
        }
        if (gBytePair(facts)) {
            const ComponentPlane& second = picture.planes[gIndex(facts.samples[1])];
            // libyuv's pair split, several times faster than the general loop, keeps unpack
            // a dump of interleaved chroma to Y4M within its goal beside cp (scripts/bench.sh).
            libyuv::SplitUVPlane(rows, libyuvInt(plane.rowStrideInBytes),
                                 const_cast<uint8_t*>(first.data), libyuvInt(first.width),
                                 const_cast<uint8_t*>(second.data), libyuvInt(second.width),
                                 libyuvInt(first.width), libyuvInt(first.height));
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
        if (gAsItIs(facts)) {
            for (uint64_t row = 0; row < first.height; ++row)
                memcpy(rows + row * plane.rowStrideInBytes, first.data + row * first.strideInBytes,
                       first.width * facts.bytesPerSample);
            continue;
        }
        if (gBytePair(facts)) {
            const ComponentPlane& second = picture.planes[gIndex(facts.samples[1])];
            libyuv::MergeUVPlane(first.data, libyuvInt(first.strideInBytes), second.data,
                                 libyuvInt(second.strideInBytes), rows,
                                 libyuvInt(plane.rowStrideInBytes), libyuvInt(first.width),
                                 libyuvInt(first.height));
        } else {
            gMoveGroups<false>(plane, rows, first.height, picture);
        }
    }
}

}  // namespace mmutils::dump
