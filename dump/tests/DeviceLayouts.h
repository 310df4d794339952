// Layouts of a device's allocator, as the tool's JSON answers them there, that the host's
// allocator would never make.
#pragma once

namespace mmutils::dump {

// A 2048-byte stride for 1920-wide NV21, and 24 padding rows between the luma and the chroma
// rows.
constexpr char kDeviceNv21[] = R"({"requests": [{
    "format": 17, "formatName": "YCrCb_420_SP", "width": 1920, "height": 1080,
    "status": {"name": "NO_ERROR", "number": 0},
    "planes": [
      {"offsetInBytes": 0, "sizeInBytes": 2260992, "rowStrideInBytes": 2048},
      {"offsetInBytes": 2260992, "sizeInBytes": 1114112, "rowStrideInBytes": 2048}]}]})";

}  // namespace mmutils::dump
