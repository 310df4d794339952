/*
 * Moves raw sensor samples between their packed plane, 16-bit values and colour pictures.
 * readSensorRow and writeSensorRow hold the packing, one row at a time; demosaic reads through the
 * first and mosaic writes through the second. Both find a pixel's filter colour in the four
 * entries gTile returns, by the parities of its row and column, and shift between a sample's own
 * bits and the top of 16. No state is kept between calls.
 */
#include "Sensor.h"

#include <string.h>

#include <vector>

namespace mmutils::dump {
namespace {

// A row's samples as 16-bit values, the tile's colours, and the picture's size: what the demosaic
// reads.
const uint8_t* gTile(BayerOrder order) {
    for (const BayerOrderName& row : bayerOrderNames()) {
        if (row.order == order)
            return row.colours;
    }
    return bayerOrderNames()[0].colours;
}

// The index past an edge mirrored back into 0..size-1: -1 is 1, size is size - 2.
uint64_t gMirrored(int64_t at, uint64_t size) {
    // Mirroring keeps an index's parity (-1 and 1, or size and size - 2), so a mirrored neighbour
    // still has the colour the filter pattern would have there. With size 1 the result would fall
    // outside the picture.
    if (at < 0)
        return static_cast<uint64_t>(-at);
    if (static_cast<uint64_t>(at) >= size)
        return 2 * size - 2 - static_cast<uint64_t>(at);
    return static_cast<uint64_t>(at);
}

}  // namespace

// The functions below use planes[0] without checking, so this must hold before they are called.
// The count is tested before the plane is indexed.
bool hasSensorSamples(const Layout& layout) {
    return layout.hasPicture() && layout.planes.size() == 1 &&
           layout.planes[0].facts->samples[0] == Component::kRaw;
}

uint32_t sensorBits(const Layout& layout) {
    return layout.planes[0].facts->bitsPerSample;
}

void readSensorRow(const Layout& layout, const uint8_t* buffer, uint64_t row, uint16_t* pSamples) {
    const Plane& plane = layout.planes[0];
    const PlaneFacts& facts = *plane.facts;
    const uint8_t* in = buffer + plane.offsetInBytes + row * plane.rowStrideInBytes;
    const uint64_t width = static_cast<uint64_t>(layout.width);
    if (facts.packedLowBits == 0) {
        for (uint64_t x = 0; x < width; ++x)
            pSamples[x] = static_cast<uint16_t>(in[2 * x] | in[2 * x + 1] << 8);
        return;
    }
    // Each group: its samples' high bytes, then their low bits, sample i's at bit low * i.
    const uint64_t samples = sampleCount(facts);
    const uint64_t bytes = groupBytes(facts);
    const uint32_t low = facts.packedLowBits;
    const uint32_t mask = (1u << low) - 1;
    for (uint64_t x = 0; x < width; ++x) {
        // The division comes first, to give whole groups. In RAW10 (4 samples in 5 bytes, 2 low
        // bits), x = 5 is sample 1 of the group at byte 5: its high bits are in byte 6, its low
        // bits in byte 9 from bit 2.
        const uint8_t* group = in + x / samples * bytes;
        const uint64_t i = x % samples;
        const uint32_t lowBits = group[samples + low * i / 8] >> (low * i % 8) & mask;
        pSamples[x] = static_cast<uint16_t>(uint32_t{group[i]} << low | lowBits);
    }
}

void writeSensorRow(const Layout& layout, const uint16_t* samples, uint64_t row, uint8_t* buffer) {
    const Plane& plane = layout.planes[0];
    const PlaneFacts& facts = *plane.facts;
    uint8_t* out = buffer + plane.offsetInBytes + row * plane.rowStrideInBytes;
    const uint64_t width = static_cast<uint64_t>(layout.width);
    if (facts.packedLowBits == 0) {
        for (uint64_t x = 0; x < width; ++x) {
            out[2 * x] = static_cast<uint8_t>(samples[x]);
            out[2 * x + 1] = static_cast<uint8_t>(samples[x] >> 8);
        }
        return;
    }
    const uint64_t count = sampleCount(facts);
    const uint64_t bytes = groupBytes(facts);
    const uint32_t low = facts.packedLowBits;
    const uint32_t mask = (1u << low) - 1;
    // The low bits are ORed in below, several samples to a byte, so bits left from earlier
    // contents would mix into the new samples.
    memset(out, 0, plane.pictureBytesPerRow);
    for (uint64_t x = 0; x < width; ++x) {
        uint8_t* group = out + x / count * bytes;
        const uint64_t i = x % count;
        group[i] = static_cast<uint8_t>(samples[x] >> low);
        group[count + low * i / 8] |= static_cast<uint8_t>((samples[x] & mask) << (low * i % 8));
    }
}

void demosaic(const Layout& layout, const uint8_t* buffer, BayerOrder order, uint64_t firstRow,
              uint64_t rowCount, uint16_t* pRgb, size_t rgbStrideInSamples) {
    const uint64_t width = static_cast<uint64_t>(layout.width);
    const uint64_t height = static_cast<uint64_t>(layout.height);
    // 10-bit samples move up by 6: 1023 becomes 65472.
    const uint32_t shift = 16 - sensorBits(layout);
    const uint8_t* tile = gTile(order);
    // Three rows of samples at a time: the one above, the row, the one below.
    std::vector<uint16_t> rows(3 * width);
    const auto fill = [&](uint64_t slot, int64_t at) {
        readSensorRow(layout, buffer, gMirrored(at, height), rows.data() + slot * width);
    };
    const int64_t first = static_cast<int64_t>(firstRow);
    fill(first % 3, first - 1);
    fill((first + 1) % 3, first);
    // The rows rotate through three slots, so each step reads one new row. At y = 3 slots 0, 1 and
    // 2 hold rows 2, 3 and 4; at y = 4 row 5 replaces row 2 in slot 0.
    for (uint64_t y = firstRow; y < firstRow + rowCount; ++y) {
        fill((y + 2) % 3, static_cast<int64_t>(y) + 1);
        const uint16_t* around[3] = {rows.data() + (y % 3) * width,
                                     rows.data() + ((y + 1) % 3) * width,
                                     rows.data() + ((y + 2) % 3) * width};
        for (uint64_t x = 0; x < width; ++x) {
            uint32_t sums[3] = {};
            uint32_t counts[3] = {};
            for (int64_t dy = -1; dy <= 1; ++dy) {
                for (int64_t dx = -1; dx <= 1; ++dx) {
                    if (dx == 0 && dy == 0)
                        continue;
                    const uint64_t nx = gMirrored(static_cast<int64_t>(x) + dx, width);
                    const uint8_t colour = tile[((y + 2 + dy) & 1) * 2 + (nx & 1)];
                    sums[colour] += around[dy + 1][nx];
                    ++counts[colour];
                }
            }
            const uint8_t own = tile[(y & 1) * 2 + (x & 1)];
            uint16_t* pixel = pRgb + (y - firstRow) * rgbStrideInSamples + x * 3;
            for (uint8_t c = 0; c < 3; ++c) {
                // The own colour skips the division because its count can be 0: a red pixel's
                // eight neighbours are four green and four blue. Adding half the count rounds to
                // nearest: a sum of 10 over 4 samples gives 3.
                const uint32_t value =
                    c == own ? around[1][x] : (sums[c] + counts[c] / 2) / counts[c];
                pixel[c] = static_cast<uint16_t>(value << shift);
            }
        }
    }
}

void mosaic(const Layout& layout, const uint16_t* rgb, BayerOrder order, uint8_t* buffer) {
    const uint64_t width = static_cast<uint64_t>(layout.width);
    const uint32_t shift = 16 - sensorBits(layout);
    const uint8_t* tile = gTile(order);
    std::vector<uint16_t> samples(width);
    for (uint64_t y = 0; y < static_cast<uint64_t>(layout.height); ++y) {
        // Here rgb has no padding between rows, unlike demosaic's output, which takes a stride.
        // The shift drops the bits below the sample's precision without rounding.
        for (uint64_t x = 0; x < width; ++x)
            samples[x] = rgb[(y * width + x) * 3 + tile[(y & 1) * 2 + (x & 1)]] >> shift;
        writeSensorRow(layout, samples.data(), y, buffer);
    }
}

}  // namespace mmutils::dump
