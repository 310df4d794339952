// What the dump library's tests and the tool's share: requests, the host allocator's layouts and
// a device's, bytes of a pattern, and files.
#pragma once

#include <stdint.h>

#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <mmutils/IGrallocHelper.h>
#include <mmutils/dump/Layout.h>

#include "DeviceLayouts.h"

namespace mmutils::dump::test {

// The library's name of a format code.
inline std::string formatName(int32_t format) {
    return IGrallocHelper::singleton()->formatName(format).c_str();
}

// A layout's format and size, for a failure's message.
inline std::string layoutText(const Layout& layout) {
    return formatText(layout) + " " + std::to_string(layout.width) + "x" +
           std::to_string(layout.height);
}

inline GrallocAllocRequest request(int32_t format, int32_t width, int32_t height) {
    GrallocAllocRequest request;
    request.format = format;
    request.width = width;
    request.height = height;
    return request;
}

// The host allocator's layout for a request, as unpack takes it.
inline Layout hostLayout(int32_t format, int32_t width, int32_t height) {
    Layout layout;
    const Error error = layoutOfRequest(*IGrallocHelper::singleton(),
                                        test::request(format, width, height), &layout);
    EXPECT_TRUE(error.ok()) << error.text();
    return layout;
}

// A layout the command line or a document describes: of the format, tight where planes leave a
// number out.
inline Layout describedLayout(int32_t format, int32_t width, int32_t height,
                              std::vector<PlaneDescription> planes = {},
                              std::optional<uint64_t> bufferSizeInBytes = {}) {
    Layout layout;
    const Error error = describeLayout({.format = format,
                                        .width = width,
                                        .height = height,
                                        .planes = std::move(planes),
                                        .bufferSizeInBytes = bufferSizeInBytes},
                                       *IGrallocHelper::singleton(), &layout);
    EXPECT_TRUE(error.ok()) << error.text();
    return layout;
}

// The same picture with gaps: each plane's rows padded by 64 bytes, each plane starting at the
// next 4096-byte boundary at least 100 bytes past the one before it. The buffer ends with the
// last plane's last row, which holds only its picture bytes: a reader of whole strides would run
// past it.
inline Layout gappedLayout(int32_t format, int32_t width, int32_t height) {
    const Layout tight = describedLayout(format, width, height);
    std::vector<PlaneDescription> planes;
    uint64_t offsetInBytes = 0;
    for (const Plane& plane : tight.planes) {
        const uint64_t stride = plane.pictureBytesPerRow + 64;
        const uint64_t size = (plane.pictureRows - 1) * stride + plane.pictureBytesPerRow;
        offsetInBytes = (offsetInBytes + 100 + 4095) / 4096 * 4096;
        planes.push_back(
            {.offsetInBytes = offsetInBytes, .sizeInBytes = size, .rowStrideInBytes = stride});
        offsetInBytes += size;
    }
    return describedLayout(format, width, height, planes);
}

// The formats of the table with plane facts: the library's, and those only described.
inline std::vector<int32_t> pictureFormats(bool described) {
    std::vector<int32_t> formats;
    for (const FormatFacts& facts : allFormatFacts()) {
        if (factPlaneCount(facts) != 0 && facts.describedOnly == described)
            formats.push_back(facts.format);
    }
    return formats;
}

// kDeviceNv21, a layout the host allocator would never make.
inline Layout deviceLayout() {
    Layout layout;
    const Error error = layoutFromJson(kDeviceNv21, *IGrallocHelper::singleton(), &layout);
    EXPECT_TRUE(error.ok()) << error.text();
    return layout;
}

// Bytes that differ from their neighbours and from frame to frame.
inline std::vector<uint8_t> pattern(size_t size, uint32_t seed) {
    std::vector<uint8_t> bytes(size);
    uint32_t state = seed * 2654435761u + 1;
    for (uint8_t& byte : bytes) {
        state = state * 1664525u + 1013904223u;
        byte = static_cast<uint8_t>(state >> 24);
    }
    return bytes;
}

// The pattern as a tight frame of the layout: a sample's bits below its significant ones (P010's
// low six) are 0, as a writer of the format leaves them.
inline std::vector<uint8_t> tightPattern(const Layout& layout, uint32_t seed) {
    std::vector<uint8_t> bytes = pattern(layout.tightFrameSizeInBytes, seed);
    size_t at = 0;
    for (const Plane& plane : layout.planes) {
        const uint64_t size = plane.pictureRows * plane.pictureBytesPerRow;
        if (plane.facts->shiftBits != 0) {
            for (uint64_t i = 0; i < size; i += 2)
                bytes[at + i] &= static_cast<uint8_t>(0xFF << plane.facts->shiftBits);
        }
        at += size;
    }
    return bytes;
}

inline void writeFile(const std::string& path, const void* data, size_t size) {
    std::ofstream(path, std::ios::binary).write(static_cast<const char*>(data), size);
}

inline std::vector<uint8_t> readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

}  // namespace mmutils::dump::test
