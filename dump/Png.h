/*
 * PNG pictures of a layout's buffers. YUV is converted to 8-bit RGB by libyuv with the BT.601
 * matrix at limited range (Y 16-235, Cb and Cr 16-240), what camera YUV without other colour
 * information is taken to be; RGB formats are written as they are (as RGB or RGBA), luma alone
 * as grey, and sensor samples as grey of their bits. Written by the PngEncoder, a strip of rows
 * converted at a time.
 */
#pragma once

#include <stdint.h>
#include <stdio.h>

#include <string>
#include <vector>

#include <mmutils/dump/Layout.h>

#include "PngEncoder.h"

namespace mmutils::dump {

// Whether the layout's pictures have a PNG form.
bool hasPng(const Layout& layout);

// A buffer's picture as the PNG encoder takes it: its size, colour type and depth, and a fill
// that converts a strip of its rows at a time, on several threads at once. The fill reads the
// layout and the buffer, which must stay as they are until the picture is written.
struct PngSource {
    PngPicture picture;
    PngRowFill fill;
};
PngSource pngSource(const Layout& layout, const uint8_t* buffer);

// One buffer of a layout with a PNG form as a PNG to stream, compressed on the calling thread.
// kNotWritten when the PNG cannot be made or a write to the stream fails.
Error writePng(const Layout& layout, const uint8_t* buffer, FILE* stream);

// A PNG of the layout's size into buffer (layout.bufferSizeInBytes), every byte outside the
// picture fill: as it is for the RGB formats (grey and palette pictures expanded, alpha added
// or dropped), converted by libyuv's BT.601 limited-range matrix for YUV, a grey picture for
// luma alone and sensor samples. kBadInput (one line).
Error readPng(FILE* stream, const Layout& layout, uint8_t fill, uint8_t* buffer);

}  // namespace mmutils::dump
