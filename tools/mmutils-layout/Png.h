/*
 * PNG pictures of a layout's buffers. YUV is converted to 8-bit RGB by libyuv with the BT.601
 * matrix at limited range (Y 16-235, Cb and Cr 16-240), what camera YUV without other colour
 * information is taken to be; RGBA_8888, BGRA_8888 and RGB_888 are written as they are, Y8 as
 * 8-bit grey, RAW16 as 16-bit grey.
 */
#pragma once

#include <stdint.h>
#include <stdio.h>

#include <string>
#include <vector>

#include "BufferLayout.h"

namespace mmutils::layout {

// One buffer of a layout with picture facts as a PNG to stream. scratch is the conversion's
// memory, kept across calls. False with *pError when libpng fails; the stream's own write errors
// are the caller's to find.
bool writePng(const BufferLayout& layout, const uint8_t* buffer, FILE* stream,
              std::vector<uint8_t>* pScratch, std::string* pError);

// A PNG of the layout's size into buffer (layout.bufferSizeInBytes), every byte outside the
// picture fill: as it is for the RGB formats (grey and palette pictures expanded, alpha added
// or dropped), converted by libyuv's BT.601 limited-range matrix for YUV, a grey picture for Y8
// and RAW16. False with *pError (one line, name as the user gave the file).
bool readPng(const std::string& name, FILE* stream, const BufferLayout& layout, uint8_t fill,
             uint8_t* buffer, std::string* pError);

}  // namespace mmutils::layout
