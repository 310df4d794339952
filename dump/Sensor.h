/*
 * A sensor's raw samples, one plane of them: read a row at a time into 16-bit values and written
 * back, whatever their packing (RAW16's 16-bit words, RAW10's and RAW12's high bytes followed by
 * a byte of low bits); and made a colour picture of through the colour filter in front of them
 * (a bilinear demosaic), or a colour picture made samples again (the filter's colour at each
 * pixel).
 */
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <mmutils/dump/Layout.h>
#include <mmutils/dump/Rendering.h>

namespace mmutils::dump {

// Whether a layout's picture is a sensor's samples: one plane of raw samples.
bool hasSensorSamples(const Layout& layout);

// The bits a sample of such a layout has (10 for RAW10).
uint32_t sensorBits(const Layout& layout);

// Row row of the picture: layout.width samples, each its value (its bits the lowest), from the
// buffer, and back. Writing touches only the bytes of the row's groups; samples a group holds
// past the picture's width are written 0.
void readSensorRow(const Layout& layout, const uint8_t* buffer, uint64_t row, uint16_t* pSamples);
void writeSensorRow(const Layout& layout, const uint16_t* samples, uint64_t row, uint8_t* buffer);

// Rows firstRow to firstRow + rowCount - 1 of the picture in colour, through a filter of the
// order (not kNone) in front of the samples: R, G and B of each pixel, row i of them at
// pRgb + i * rgbStrideInSamples, each the sample's value moved to the high bits of 16. A
// pixel's own colour is its sample; each other colour the rounded mean of the samples of that
// colour among its eight neighbours, the picture mirrored at its edges (the row or column past an
// edge is the one before it). The picture must be at least 2x2.
void demosaic(const Layout& layout, const uint8_t* buffer, BayerOrder order, uint64_t firstRow,
              uint64_t rowCount, uint16_t* pRgb, size_t rgbStrideInSamples);

// The inverse, as far as it goes: each pixel's sample is its filter colour of rgb (R, G and B
// of each pixel, 16 bits, the sample's bits the highest), written into the buffer's plane.
void mosaic(const Layout& layout, const uint16_t* rgb, BayerOrder order, uint8_t* buffer);

}  // namespace mmutils::dump
