#include "FileOptions.h"

namespace mmutils::layout {
namespace {

// What pack reads, the plainest first.
constexpr dump::OutputKind kPackInputs[] = {dump::OutputKind::kTightRaw, dump::OutputKind::kY4m,
                                            dump::OutputKind::kPng};

constexpr FileOption kFileOptions[] = {
    {.name = "y4m",
     .kind = dump::OutputKind::kY4m,
     .help = "as YUV4MPEG2 (30 frames a second written; the rate is not in a dump):\n"
             "YCrCb_420_SP and YV12 4:2:0, YCbCr_422_I 4:2:2, Y8 monochrome"},
    {.name = "png",
     .kind = dump::OutputKind::kPng,
     .help = "one picture per frame, FILE a name with the frame's number (%d or %03d, from 0)\n"
             "for a dump of several: YUV as RGB through libyuv with the BT.601 matrix at\n"
             "limited range (Y 16-235, Cb and Cr 16-240); RGBA_8888, BGRA_8888 and RGB_888 as\n"
             "they are, Y8 as 8-bit grey, RAW16 as 16-bit grey samples"},
    {.name = "raw",
     .kind = dump::OutputKind::kTightRaw,
     .help = "the frames in the same format without padding, as other tools name the tight\n"
             "forms: nv21, yv12 (Y, then Cr, then Cb), yuyv422, gray, gray16le, rgba, bgra,\n"
             "rgb24"},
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
