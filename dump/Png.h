/*
 * PNG pictures of a layout's buffers. YUV is converted to 8-bit RGB by libyuv with the BT.601
 * matrix at limited range (Y 16-235, Cb and Cr 16-240), what camera YUV without other colour
 * information is taken to be; RGB formats are written as they are (as RGB or RGBA), luma alone
 * as grey, and sensor samples as grey of their bits.
 */
#pragma once

#include <stdint.h>
#include <stdio.h>

#include <string>
#include <vector>

#include <mmutils/dump/Layout.h>

namespace mmutils::dump {

// Whether the layout's pictures have a PNG form.
bool hasPng(const Layout& layout);

// One buffer of a layout with a PNG form as a PNG to stream. scratch is the conversion's
// memory, kept across calls. kNotWritten when libpng fails; the stream's own write errors are
// the caller's to find.
Error writePng(const Layout& layout, const uint8_t* buffer, FILE* stream,
               std::vector<uint8_t>* pScratch);

// A PNG of the layout's size into buffer (layout.bufferSizeInBytes), every byte outside the
// picture fill: as it is for the RGB formats (grey and palette pictures expanded, alpha added
// or dropped), converted by libyuv's BT.601 limited-range matrix for YUV, a grey picture for
// luma alone and sensor samples. kBadInput (one line).
Error readPng(FILE* stream, const Layout& layout, uint8_t fill, uint8_t* buffer);

}  // namespace mmutils::dump
