// What the dump library's tests and the tool's share: requests, the host allocator's layouts and
// a device's, bytes of a pattern, and files.
#pragma once

#include <stdint.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <mmutils/IGrallocHelper.h>
#include <mmutils/dump/Layout.h>

#include "DeviceLayouts.h"

namespace mmutils::dump::test {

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

inline void writeFile(const std::string& path, const void* data, size_t size) {
    std::ofstream(path, std::ios::binary).write(static_cast<const char*>(data), size);
}

inline std::vector<uint8_t> readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

}  // namespace mmutils::dump::test
