/*
 * unpack and pack: between dumps of padded buffers and the files other tools read. Each returns
 * the tool's exit status and says anything but success in one line on standard error; on bad
 * input nothing is written, and an output that cannot be written whole leaves nothing behind
 * (the pictures this run already wrote are removed too).
 */
#pragma once

#include <stdint.h>

#include <string>

#include "BufferLayout.h"

namespace mmutils::layout {

struct UnpackOptions {
    std::string dumpPath = {};
    // Empty: not asked. --png and --jpeg may hold a frame number, as printf's %d or %03d (%%
    // for a percent sign), counted from 0; a dump of several frames needs one.
    std::string y4mPath = {};
    std::string pngPath = {};
    std::string rawPath = {};
    std::string jpegPath = {};
};

struct PackOptions {
    // Exactly one of the three.
    std::string rawPath = {};
    std::string y4mPath = {};
    std::string pngPath = {};
    uint8_t fill = 0;  // every byte of the buffers outside the picture
    std::string outputPath = {};
};

int runUnpack(const BufferLayout& layout, const UnpackOptions& options);
int runPack(const BufferLayout& layout, const PackOptions& options);

}  // namespace mmutils::layout
