/*
 * PNG pictures of a layout's buffers. YUV is converted to 8-bit RGB by libyuv with the matrix and
 * range the rendering gives (BT.601 at limited range, Y 16-235 and Cb and Cr 16-240, unless it
 * says otherwise: what camera YUV without other colour information is taken to be); RGB formats
 * are written as they are (as RGB or RGBA), luma alone as grey, and a sensor's samples as 16-bit
 * grey or, through the rendering's colour filter, 16-bit RGB, their bits moved to the high bits
 * of 16 and the PNG's sBIT chunk saying how many there are. Written by the PngEncoder, a strip
 * of rows converted at a time.
 */
#pragma once

#include <stdint.h>
#include <stdio.h>

#include <string>
#include <vector>

#include <mmutils/dump/Layout.h>
#include <mmutils/dump/Rendering.h>

#include "PngEncoder.h"

namespace mmutils::dump {

// Whether the layout's pictures have a PNG form.
bool hasPng(const Layout& layout);

// A buffer's picture as the PNG encoder takes it: its size, colour type and depth, and a fill
// that converts a strip of its rows at a time, on several threads at once. The fill reads the
// layout, the rendering and the buffer, which must stay as they are until the picture is
// written. A colour filter needs a picture of at least 2x2: kBadInput, and no source.
struct PngSource {
    PngPicture picture;
    PngRowFill fill;
};
Error pngSource(const Layout& layout, const Rendering& rendering, const uint8_t* buffer,
                PngSource* pSource);

// One buffer of a layout with a PNG form as a PNG to stream, compressed on the calling thread.
// kNotWritten when the PNG cannot be made or a write to the stream fails; kBadInput as for
// pngSource.
Error writePng(const Layout& layout, const Rendering& rendering, const uint8_t* buffer,
               FILE* stream);

// A PNG of the layout's size into buffer (layout.bufferSizeInBytes), every byte outside the
// picture fill: as it is for the RGB formats (grey and palette pictures expanded, alpha added
// or dropped), converted to YUV by the rendering's matrix and range, a grey picture for luma
// alone and sensor samples (or a colour one through the rendering's colour filter, each pixel's
// sample its filter colour), samples of fewer bits than the file's taken from its high bits.
// kBadInput (one line).
Error readPng(FILE* stream, const Layout& layout, const Rendering& rendering, uint8_t fill,
              uint8_t* buffer);

}  // namespace mmutils::dump
