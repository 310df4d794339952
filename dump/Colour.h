/*
 * YUV and RGB by a matrix and a range: libyuv's constants for the way there, and the way back,
 * which libyuv has for only some of them, worked out here for every one.
 */
#pragma once

#include <stdint.h>

#include <libyuv/convert_argb.h>

#include <mmutils/dump/Rendering.h>

#include "Planar.h"

namespace mmutils::dump {

// libyuv's constants for the matrix and range, mirrored: given Cr where it takes U and Cb where
// it takes V, its conversions to B G R (A) bytes write R G B (A).
const libyuv::YuvConstants* mirroredYuvConstants(const Rendering& rendering);

// Y, Cb and Cr of a picture in R G B (16-bit samples, rows of width * 3 of them) into the planes
// of picture (its data where they are to go, at its form's subsampling and bits): each chroma
// sample of the mean R G B of the pixels it covers.
void rgbToPlanar(const uint16_t* rgb, int32_t width, int32_t height, const Rendering& rendering,
                 const PlanarPicture& picture);

}  // namespace mmutils::dump
