/*
 * The command lines of unpack and pack, read through the tool's command-line layer:
 *   mmutils-layout unpack LAYOUT OUTPUTS [PICTURES] [--frames N-M] [--crop WxH+X+Y] DUMP
 *   mmutils-layout pack   LAYOUT INPUT [PICTURES] [--fill BYTE] --output DUMP
 *   LAYOUT: as LayoutOptions.h says; PICTURES: --range R, --matrix M, --bayer ORDER
 * The outputs and the input are the rows of the table of file options (FileOptions.h). The DUMP
 * may stand anywhere among the options.
 */
#pragma once

#include <stdint.h>

#include <optional>
#include <string>
#include <vector>

#include <mmutils/IGrallocHelper.h>
#include <mmutils/dump/Error.h>

#include "FileOptions.h"
#include "LayoutOptions.h"
#include "NameTables.h"

namespace mmutils::layout {

// How the pictures of a run are made, and which: --range, --matrix, --bayer, --frames, --crop.
struct PictureChoice {
    dump::Rendering rendering;
    dump::RenderingUse given;        // which of the rendering's settings were given
    dump::FrameSelection selection;  // unpack's
    std::string cropText;            // --crop as given
};

struct DumpArguments {
    bool pack = false;
    bool help = false;
    LayoutChoice layout;
    std::string dumpPath;             // unpack's DUMP
    std::vector<FileArgument> files;  // unpack's outputs, pack's input
    uint8_t fill = 0;
    std::string outputPath;  // pack's --output
    PictureChoice pictures;
};

// args: the command ("unpack" or "pack") and what follows it. kBadInput, one line without the
// command's name.
dump::Error parseDumpArguments(const std::vector<std::string>& args, const NameTables& names,
                               DumpArguments* pArguments);

// What --help says of the two commands.
std::string dumpHelpText();

}  // namespace mmutils::layout
