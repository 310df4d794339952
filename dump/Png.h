/*
 * PNG pictures of a layout's buffers. YUV is converted to 8-bit RGB by libyuv with the matrix and
 * range the rendering gives (BT.601 at limited range, Y 16-235 and Cb and Cr 16-240, unless it
 * says otherwise: what camera YUV without other colour information is taken to be); RGB formats
 * are written as they are (as RGB or RGBA), luma alone as grey, and a sensor's samples as 16-bit
 * grey or, through the rendering's colour filter, 16-bit RGB, their bits moved to the high bits
 * of 16 and the PNG's sBIT chunk saying how many there are.
 */
#pragma once

#include <stdint.h>
#include <stdio.h>

#include <string>
#include <vector>

#include <mmutils/dump/Layout.h>
#include <mmutils/dump/Rendering.h>

namespace mmutils::dump {

// Whether the layout's pictures have a PNG form.
bool hasPng(const Layout& layout);

// One buffer of a layout with a PNG form as a PNG to stream. scratch is the conversion's
// memory, kept across calls. kNotWritten when libpng fails; the stream's own write errors are
// the caller's to find. A colour filter needs a picture of at least 2x2: kBadInput.
Error writePng(const Layout& layout, const Rendering& rendering, const uint8_t* buffer,
               FILE* stream, std::vector<uint8_t>* pScratch);

// A PNG of the layout's size into buffer (layout.bufferSizeInBytes), every byte outside the
// picture fill: as it is for the RGB formats (grey and palette pictures expanded, alpha added
// or dropped), converted to YUV by the rendering's matrix and range, a grey picture for luma
// alone and sensor samples (or a colour one through the rendering's colour filter, each pixel's
// sample its filter colour), samples of fewer bits than the file's taken from its high bits.
// kBadInput (one line).
Error readPng(FILE* stream, const Layout& layout, const Rendering& rendering, uint8_t fill,
              uint8_t* buffer);

}  // namespace mmutils::dump
