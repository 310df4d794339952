/*
 * The layout of one buffer as unpack and pack use it: the format the answer reports, its size,
 * and each plane's offset, size and stride, with the picture rows the format's facts place in
 * it. Built from the library's answer on this machine, or read from the tool's own --json answer
 * (made on a device, say), and checked the same way either way: a layout that passes is safe to
 * read and write by, byte for byte.
 */
#pragma once

#include <stdint.h>

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include <mmutils/IGrallocHelper.h>

#include "FormatFacts.h"

namespace mmutils::layout {

// A larger buffer is refused: unpack and pack hold one buffer in memory.
constexpr uint64_t kMaxBufferBytes = uint64_t{1} << 30;

struct LayoutPlane {
    uint64_t offsetInBytes = 0;
    uint64_t sizeInBytes = 0;
    uint64_t rowStrideInBytes = 0;
    // From the format's facts; 0 for a format without them.
    uint64_t pictureRows = 0;
    uint64_t pictureBytesPerRow = 0;
};

struct BufferLayout {
    int32_t format = 0;
    std::string formatName;  // the name the answer gives, else the code in hex
    int32_t width = 0;
    int32_t height = 0;
    std::vector<LayoutPlane> planes;
    const PictureFacts* picture = nullptr;  // null: no picture facts (BLOB among them)
    uint64_t bufferSizeInBytes = 0;         // the planes' sizes added up
    uint64_t tightFrameSizeInBytes = 0;     // the planes' picture bytes; 0 without picture facts
};

// "NAME (0xCODE)", as the tool's messages name a format.
std::string formatText(const BufferLayout& layout);

// The library's answer, checked as a --layout file is (a device's library may answer oddly).
// False with *pError, one line naming the field.
bool layoutFromInfo(const GrallocStaticInfo& info, const std::string& formatName,
                    BufferLayout* pLayout, std::string* pError);

// The tool's --json answer to one request. The format is named by formatName (the library's
// names, which are the same on every machine), not by the file. False with *pError, one line
// naming the field as a path in the document (requests[0].planes[1].rowStrideInBytes).
bool layoutFromJson(std::string_view text, const std::function<std::string(int32_t)>& formatName,
                    BufferLayout* pLayout, std::string* pError);

}  // namespace mmutils::layout
