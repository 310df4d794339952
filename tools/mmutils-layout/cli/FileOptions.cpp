/*
 * Holds the table that ties each file option to an output kind and its help text, and gives three
 * views of it. fileOptions() spans the whole table, while unpackOutputs() and packInputs() return
 * pointers to its rows in the order their command lists them. The views share the same constant
 * rows, so callers may compare rows by address and keep the pointers.
 */
#include "FileOptions.h"

namespace mmutils::layout {
namespace {

// What pack reads, the plainest first.
constexpr dump::OutputKind kPackInputs[] = {dump::OutputKind::kTightRaw, dump::OutputKind::kY4m,
                                            dump::OutputKind::kPng};

// The order of the rows is the order of unpack's outputs in the help, and a row's position is also
// what the option ids of unpack and pack are computed from.
constexpr FileOption kFileOptions[] = {
    {.name = "y4m",
     .kind = dump::OutputKind::kY4m,
     .help = "as YUV4MPEG2 (30 frames a second written; the rate is not in a dump), with the\n"
             "range in its header: 4:2:0 of YCrCb_420_SP, NV12, YV12 and I420, 10-bit 4:2:0\n"
             "(C420p10) of YCBCR_P010, 4:2:2 of YCbCr_422_I and YCbCr_422_SP, monochrome of\n"
             "Y8 and, 16-bit, of Y16"},
    {.name = "png",
     .kind = dump::OutputKind::kPng,
     .help = "one picture per frame, FILE a name with the frame's number (%d or %03d, from 0)\n"
             "for a dump of several: YUV as 8-bit RGB through libyuv by --range and --matrix;\n"
             "RGBA_8888, BGRA_8888 and RGB_888 as they are, Y8 as 8-bit grey, Y16 as 16-bit\n"
             "grey; a sensor's samples (RAW10, RAW12, RAW16) as 16-bit grey, or with --bayer\n"
             "16-bit RGB, their bits moved to the high bits of 16 (RAW10's times 64, RAW12's\n"
             "times 16, the PNG's sBIT saying how many; RAW16's as they are)"},
    {.name = "raw",
     .kind = dump::OutputKind::kTightRaw,
     .help = "the frames in the same format without padding, the tight forms FFmpeg's\n"
             "-pix_fmt names nv21, nv12, nv16 (YCbCr_422_SP), yuv420p (I420), p010le,\n"
             "yuyv422, gray, gray16le (Y16), bayer_rggb16le and its other orders (RAW16),\n"
             "rgba, bgra and rgb24; YV12 is yuv420p with its chroma planes swapped; RAW10 and\n"
             "RAW12 stay packed"},
    {.name = "jpeg",
     .kind = dump::OutputKind::kJpeg,
     .help = "for BLOB: the JPEG stream of each buffer (a name with %d for several), found\n"
             "by the camera's blob trailer in its last 8 bytes, else from the first\n"
             "start-of-image to the last end-of-image marker"},
};

}  // namespace

std::vector<const FileOption*> unpackOutputs() {
    std::vector<const FileOption*> options;
    for (const FileOption& option : kFileOptions)
        options.push_back(&option);
    return options;
}

std::vector<const FileOption*> packInputs() {
    std::vector<const FileOption*> options;
    // The outer loop runs over the kinds, so the result follows kPackInputs and not the table:
    // raw, y4m, png from rows ordered y4m, png, raw. A kind without a row would add nothing; jpeg
    // is left out because its kind is not listed.
    for (const dump::OutputKind kind : kPackInputs) {
        for (const FileOption& option : kFileOptions) {
            if (option.kind == kind)
                options.push_back(&option);
        }
    }
    return options;
}

std::span<const FileOption> fileOptions() {
    return kFileOptions;
}

}  // namespace mmutils::layout
