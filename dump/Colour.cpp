/*
 * Turns RGB pictures into Y, Cb and Cr planes, and picks the libyuv constants for the opposite
 * direction. Both ways look up the same table row by matrix, so a picture written here and read
 * back with those constants uses one matrix and range. Luma is written first at full size, then
 * chroma from block means, with each value scaled to the form's bit depth and clamped as it is
 * stored.
 */
#include "Colour.h"

#include <math.h>

#include <algorithm>

namespace mmutils::dump {
namespace {

struct MatrixRow {
    ColourMatrix matrix;
    double kr;  // the weights of R and B in Y
    double kb;
    const libyuv::YuvConstants* limited;  // mirrored, as mirroredYuvConstants gives them
    const libyuv::YuvConstants* full;
};

const MatrixRow kMatrices[] = {
    {.matrix = ColourMatrix::kBt601,
     .kr = 0.299,
     .kb = 0.114,
     .limited = &libyuv::kYvuI601Constants,
     .full = &libyuv::kYvuJPEGConstants},
    {.matrix = ColourMatrix::kBt709,
     .kr = 0.2126,
     .kb = 0.0722,
     .limited = &libyuv::kYvuH709Constants,
     .full = &libyuv::kYvuF709Constants},
};

// A matrix with no row of its own gets the first row, BT.601, so the order of the table matters.
const MatrixRow& gMatrix(ColourMatrix matrix) {
    for (const MatrixRow& row : kMatrices) {
        if (row.matrix == matrix)
            return row;
    }
    return kMatrices[0];
}

// Rounds to the nearest code, clamps to 0..maximum and writes the low byte first. The clamp is
// needed even for valid colours: full-range 8-bit chroma at its peak is 128 + 255 * 0.5 = 255.5,
// which rounds to 256 and would wrap to 0 in a byte.
void gStore(uint8_t* at, uint32_t bytesPerSample, double value, uint32_t maximum) {
    const uint32_t code = static_cast<uint32_t>(std::clamp(lround(value), 0L, long{maximum}));
    at[0] = static_cast<uint8_t>(code);
    if (bytesPerSample == 2)
        at[1] = static_cast<uint8_t>(code >> 8);
}

}  // namespace

const libyuv::YuvConstants* mirroredYuvConstants(const Rendering& rendering) {
    const MatrixRow& row = gMatrix(rendering.matrix);
    return rendering.range == ColourRange::kFull ? row.full : row.limited;
}

void rgbToPlanar(const uint16_t* rgb, int32_t width, int32_t height, const Rendering& rendering,
                 const PlanarPicture& picture) {
    const MatrixRow& matrix = gMatrix(rendering.matrix);
    const uint32_t bits = picture.form->bitsPerSample;
    // Needs at least 8 bits, or the shift count underflows. At 10 bits a step is 4, so
    // limited-range white is 16 * 4 + 219 * 4 = 940.
    const double step = static_cast<double>(1u << (bits - 8));  // one 8-bit code
    const uint32_t maximum = (1u << bits) - 1;
    const bool full = rendering.range == ColourRange::kFull;
    const double yOffset = full ? 0 : 16 * step;
    const double yScale = full ? maximum : 219 * step;
    const double cScale = full ? maximum : 224 * step;
    const double cOffset = 128 * step;
    const auto sample = [&](int64_t x, int64_t y, int c) {
        return rgb[(static_cast<size_t>(y) * width + x) * 3 + c] / 65535.0;
    };
    const auto luma = [&](double r, double g, double b) {
        return matrix.kr * r + (1 - matrix.kr - matrix.kb) * g + matrix.kb * b;
    };
    const uint32_t bytes = picture.bytesPerSample;
    const ComponentPlane& y = picture.planes[0];
    for (int64_t row = 0; row < height; ++row) {
        for (int64_t x = 0; x < width; ++x) {
            const double value = luma(sample(x, row, 0), sample(x, row, 1), sample(x, row, 2));
            // The planes are declared const but are the destination here, so their memory must be
            // writable.
            gStore(const_cast<uint8_t*>(y.data) + row * y.strideInBytes + x * bytes, bytes,
                   yOffset + yScale * value, maximum);
        }
    }
    if (picture.count != 3)
        return;
    const int64_t across = picture.form->horizontalDivisor;
    const int64_t down = picture.form->verticalDivisor;
    const ComponentPlane& cb = picture.planes[1];
    const ComponentPlane& cr = picture.planes[2];
    // Cb's size bounds the loop for both chroma planes, so Cr must be at least as large.
    for (uint64_t row = 0; row < cb.height; ++row) {
        for (uint64_t column = 0; column < cb.width; ++column) {
            double mean[3] = {};
            int covered = 0;
            for (int64_t dy = 0; dy < down; ++dy) {
                for (int64_t dx = 0; dx < across; ++dx) {
                    const int64_t x = static_cast<int64_t>(column) * across + dx;
                    const int64_t at = static_cast<int64_t>(row) * down + dy;
                    // Blocks at the right and bottom edges may hang over the picture. With width 5
                    // and a divisor of 2, column 2 covers x = 4 and 5, and only 4 counts.
                    if (x >= width || at >= height)
                        continue;
                    for (int c = 0; c < 3; ++c)
                        mean[c] += sample(x, at, c);
                    ++covered;
                }
            }
            // Each block must cover at least one pixel, or this divides zero by zero.
            for (double& value : mean)
                value /= covered;
            const double value = luma(mean[0], mean[1], mean[2]);
            // The divisor brings the difference into -0.5..0.5: pure blue in BT.601 gives (1 -
            // 0.114) / (2 * 0.886) = 0.5.
            const double blue = (mean[2] - value) / (2 * (1 - matrix.kb));
            const double red = (mean[0] - value) / (2 * (1 - matrix.kr));
            const uint64_t offset = column * bytes;
            gStore(const_cast<uint8_t*>(cb.data) + row * cb.strideInBytes + offset, bytes,
                   cOffset + cScale * blue, maximum);
            gStore(const_cast<uint8_t*>(cr.data) + row * cr.strideInBytes + offset, bytes,
                   cOffset + cScale * red, maximum);
        }
    }
}

}  // namespace mmutils::dump
