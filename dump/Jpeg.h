/*
 * The JPEG stream in a BLOB buffer as a camera writes it: the stream from the start of the
 * buffer, and in the buffer's last 8 bytes a trailer that gives its length (a 16-bit
 * little-endian id 0x00FF, two bytes of padding, then the stream's size in bytes as a 32-bit
 * little-endian number). Without the trailer, the stream is taken from the first start-of-image
 * marker to the last end-of-image marker.
 */
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <string>

#include <mmutils/dump/Error.h>

namespace mmutils::dump {

struct JpegStream {
    const uint8_t* data = nullptr;
    size_t size = 0;
    bool fromTrailer = false;  // found through the trailer, not by its markers
};

// kBadInput when the trailer's size points outside the buffer or at bytes that are not a JPEG
// stream, or, without a trailer, when the buffer holds no stream.
Error findJpeg(const uint8_t* buffer, size_t size, JpegStream* pStream);

}  // namespace mmutils::dump
