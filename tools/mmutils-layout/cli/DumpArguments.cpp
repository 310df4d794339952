/*
 * Reads the command lines of unpack and pack into one DumpArguments, and builds the help for both.
 * The two commands share a parser function: the first argument picks the option rows, and the take
 * lambda stores each value in the result or passes it on to LayoutParts. The rows for files are
 * generated from the table behind fileOptions(), with ids that encode the position in that table,
 * so parsing, synopsis and help follow it together. Checks across options, such as two readers of
 * standard input, come after parsing, when all the values are known.
 */
#include "DumpArguments.h"

#include <algorithm>

#include "CommandLine.h"
#include "Messages.h"
#include "RequestValues.h"
#include "ToolConstants.h"

namespace mmutils::layout {
namespace {

constexpr char kUnpack[] = "unpack";
constexpr char kPack[] = "pack";

// The parts of the help around the lines the file options give.
constexpr char kLayoutHelp[] =
    R"(  LAYOUT is one of:
    --format F --size WxH [--usage U]
                 the library's answer on this machine
    --format F --size WxH [--strides S0,S1,..] [--offsets O0,O1,..] [--buffer-size N]
                 a layout of your own: each plane's row stride and its offset in bytes (a
                 value for each plane), and the buffer's size. What is not given is tight: a
                 stride of the picture's bytes per row, each plane where the one before it
                 ends, the buffer where the last one does. The formats the library has no
                 plane rule for (NV12, I420, YCBCR_P010, RAW10, RAW12, YCbCr_422_SP, Y16) are
                 always laid out so.
    --layout ANSWER.json
                 the tool's own --json answer to one request, made where the dump was, e.g.
                 adb shell mmutils-layout --json --format NV21 --size 1920x1080 > nv21.json,
                 or a layout of your own in its form (the layout command's --json writes it)
  Buffers are read and written in the format the answer reports (a flexible request as what it
  resolved to). A DUMP holds whole buffers of the layout back to back, its padding included.
  unpack writes the frames of the DUMP:
)";
constexpr char kSelectionHelp[] =
    R"(    --frames N-M only frames N to M, counted from 0 as the PNG names are (N: one frame,
                 N-: from N to the end); frames past the dump's end are bad input
    --crop WxH+X+Y
                 only a rectangle of each picture (Y4M, PNG, raw), its top left corner X
                 pixels across and Y down, on a whole group of each plane (X and Y even for
                 4:2:0, X a multiple of 4 for RAW10)
  How pictures are made of samples, for --png (and --range for the Y4M's header):
    --range R    limited (the default; Y 16-235, Cb and Cr 16-240) or full (0-255)
    --matrix M   BT601 (the default) or BT709
    --bayer ORDER
                 the colour filter in front of a sensor's samples (RAW10, RAW12, RAW16):
                 RGGB, BGGR, GRBG or GBRG. --png is then 16-bit RGB by a bilinear demosaic
                 (each missing colour the mean of its nearest samples), and pack takes each
                 pixel's filter colour of such a picture
)";
constexpr char kPackHelp[] =
    R"(  pack makes a DUMP of such buffers from tight frames (--raw), a Y4M stream (--y4m) or one PNG
  (--png; YUV by --range and --matrix), every padding byte BYTE (0 to 255, decimal or 0x hex; 0
  if not given). Formats without picture facts (RAW_OPAQUE, CAMERA_OPAQUE,
  IMPLEMENTATION_DEFINED as the allocator reports it for camera ZSL) are refused, and BLOB but
  for unpack --jpeg. FILE and DUMP may be - (standard input or output). An output that cannot
  be made where it is named, or that is the DUMP, the layout, the input or another output, is
  bad input, found before it is written; the outputs of a run are renamed into place only when
  all are complete, so a failed run, or one stopped by SIGINT, SIGTERM, SIGHUP or SIGQUIT,
  leaves every file as it was (temporary files, removed, are .mmutils-layout-PID-XXXXXX). On a
  terminal, the frames done show on one line of standard error.
)";
// Where a file option's help starts, past "    --jpeg FILE  ".
constexpr size_t kHelpColumn = 17;

enum OptionId : int {
    kFill = kFirstCommandOption,
    kOutput,
    kFrames,
    kCrop,
    kRange,
    kMatrix,
    kBayer,
    kHelp,
    // This must stay the last id, because the ids from here up are open-ended, one for each row of
    // the file table. With y4m, png, raw and jpeg in that order, --raw has the id kFile + 2.
    kFile,  // kFile + i: the file option i of fileOptions()
};

OptionRow gRow(int id, const char* name, OptionValue value, const char* hint) {
    return {.id = id, .name = name, .value = value, .hint = hint};
}

// The options of unpack or pack, its files among them.
std::vector<OptionRow> gOptions(bool pack) {
    std::vector<OptionRow> options(layoutOptionRows().begin(), layoutOptionRows().end());
    const std::vector<const FileOption*> files = pack ? packInputs() : unpackOutputs();
    // The index runs over the whole table and not over the command's own files, because take turns
    // the id back into a row with fileOptions()[id - kFile]. For pack the first input listed is
    // raw, yet its id is still kFile + 2.
    for (size_t i = 0; i < fileOptions().size(); ++i) {
        const FileOption& file = fileOptions()[i];
        // Rows are matched by address, which works because packInputs() and unpackOutputs() return
        // pointers into the very table that fileOptions() spans. Copies of the rows would not be
        // found.
        if (std::find(files.begin(), files.end(), &file) != files.end())
            options.push_back(gRow(kFile + static_cast<int>(i), file.name, OptionValue::kFile,
                                   pack ? "a file to read, or - for standard input"
                                        : "a file to write, or - for standard output"));
    }
    // Options that belong to one command get no row for the other: unpack has no --fill or
    // --output, and pack no --frames or --crop.
    if (pack) {
        options.push_back(gRow(kFill, "fill", OptionValue::kText, "a byte, 0 to 255"));
        options.push_back(gRow(kOutput, "output", OptionValue::kFile,
                               "the dump to write, or - for standard output"));
    } else {
        options.push_back(gRow(kFrames, "frames", OptionValue::kText, "N, N-M or N-"));
        options.push_back(gRow(kCrop, "crop", OptionValue::kText, "WxH+X+Y"));
    }
    options.push_back(gRow(kRange, "range", OptionValue::kText, "limited or full"));
    options.push_back(gRow(kMatrix, "matrix", OptionValue::kText, "BT601 or BT709"));
    options.push_back(gRow(kBayer, "bayer", OptionValue::kText, "RGGB, BGGR, GRBG or GBRG"));
    options.push_back({.id = kHelp, .name = "help", .final = true});
    return options;
}

// "[--y4m FILE] [--png FILE]" or "(--raw FILE | --y4m FILE)".
std::string gSynopsis(const std::vector<const FileOption*>& files, bool oneOf) {
    std::string text;
    for (const FileOption* file : files) {
        const std::string option = std::string("--") + file->name + " FILE";
        // An empty text marks the first file, which gets the opening bracket or no separator. For
        // pack the result is "(--raw FILE | --y4m FILE | --png FILE)". With oneOf the list must
        // not be empty, or the closing bracket would stand alone.
        text += oneOf ? (text.empty() ? "(" : " | ") + option
                      : (text.empty() ? "" : " ") + ("[" + option + "]");
    }
    return oneOf ? text + ")" : text;
}

}  // namespace

dump::Error parseDumpArguments(const std::vector<std::string>& args, const NameTables& names,
                               DumpArguments* pArguments) {
    DumpArguments a;
    // Any first argument other than "pack", or none, is read as unpack; the caller is expected to
    // have chosen the command already.
    a.pack = !args.empty() && args[0] == kPack;
    const std::string helpHint =
        std::string(kProgramName) + " " + (a.pack ? kPack : kUnpack) + " --help";
    const std::vector<OptionRow> options = gOptions(a.pack);
    LayoutParts parts;
    // The switch handles the ids that belong to the commands, the test after it the open range of
    // file ids, and what remains are the layout's options, whose ids lie below
    // kFirstCommandOption.
    const auto take = [&](const OptionRow& option, const std::string& value) -> dump::Error {
        switch (option.id) {
            case kHelp:
                a.help = true;
                return {};
            case kFill:
                return parseFillValue(value, &a.fill);
            case kOutput:
                a.outputPath = value;
                return {};
            case kFrames:
                return parseFramesValue(value, &a.pictures.selection);
            case kCrop:
                a.pictures.cropText = value;
                // The optional is filled before parsing so that parseCropValue has a rectangle to
                // write into; dereferencing it while empty would be undefined. The text is kept
                // beside it as the user wrote it.
                a.pictures.selection.crop.emplace();
                return parseCropValue(value, &*a.pictures.selection.crop);
            case kRange:
                // The flag keeps a setting that was given apart from a default of the same value:
                // "--range limited" and no --range can leave the same rendering, but differ here.
                // The same holds for matrix and bayer.
                a.pictures.given.range = true;
                return parseRangeValue(value, &a.pictures.rendering.range);
            case kMatrix:
                a.pictures.given.matrix = true;
                return parseMatrixValue(value, &a.pictures.rendering.matrix);
            case kBayer:
                a.pictures.given.bayer = true;
                return parseBayerValue(value, &a.pictures.rendering.bayer);
            default:
                break;
        }
        if (option.id >= kFile) {
            // The pointer goes to a row of a constant table with static storage, so it stays valid
            // however long the arguments are kept.
            a.files.push_back(
                {.option = &fileOptions()[static_cast<size_t>(option.id - kFile)], .path = value});
            return {};
        }
        return parts.take(option, value, names);
    };
    std::vector<std::string> operands;
    const CommandSyntax syntax = {
        .options = options, .operandsAnywhere = true, .helpHint = helpHint.c_str()};
    // The command's name is skipped; the test for empty keeps begin() + 1 from passing the end
    // when there are no arguments.
    const std::vector<std::string> rest(args.begin() + (args.empty() ? 0 : 1), args.end());
    if (dump::Error error = parseCommandLine(syntax, rest, take, &operands); !error.ok())
        return error;
    // This return comes before the checks below so that --help needs neither a layout nor a DUMP.
    if (a.help) {
        *pArguments = std::move(a);
        return {};
    }
    // The dump is pack's output and is named by an option, so a bare operand has no meaning there.
    // For unpack it is the input, and exactly one is required.
    if (a.pack && !operands.empty())
        return unexpectedArgument(operands[0], "the dump is --output");
    if (!a.pack) {
        if (dump::Error error = takeOneDump(operands, &a.dumpPath); !error.ok())
            return error;
    }
    if (dump::Error error = parts.complete(&a.layout); !error.ok())
        return error;
    // Standard input can be read once, so a layout from "-" excludes a DUMP from "-" for unpack
    // and an input file from "-" for pack. The files of unpack are outputs, where "-" is standard
    // output, so they do not conflict.
    if (a.layout.path == "-") {
        if (!a.pack && a.dumpPath == "-")
            return argumentError("--layout - and the DUMP - would both read standard input");
        for (const FileArgument& file : a.files) {
            if (a.pack && file.path == "-")
                return argumentError(std::string("--layout - and --") + file.option->name +
                                     " - would both read standard input");
        }
    }
    *pArguments = std::move(a);
    return {};
}

std::string dumpHelpText() {
    std::string text = "Dumps of buffers:\n";
    const std::string more = "\n         ";
    text += std::string("  ") + kProgramName + " unpack LAYOUT " +
            gSynopsis(unpackOutputs(), false) + more +
            "[--frames N-M] [--crop WxH+X+Y] [--range R] [--matrix M] [--bayer ORDER] DUMP\n";
    text += std::string("  ") + kProgramName + " pack   LAYOUT " + gSynopsis(packInputs(), true) +
            more + "[--range R] [--matrix M] [--bayer ORDER] [--fill BYTE] --output DUMP\n";
    // This block ends with the line that introduces unpack's files, so the loop over the outputs
    // must come directly after it.
    text += kLayoutHelp;
    for (const FileOption* file : unpackOutputs()) {
        std::string line = std::string("    --") + file->name + " FILE";
        // Pads the option to the column where its help starts: "    --y4m FILE" is 14 characters,
        // so 3 spaces follow. The min keeps the unsigned subtraction from wrapping for a longer
        // name, which then gets no padding.
        line += std::string(kHelpColumn - std::min(kHelpColumn, line.size()), ' ');
        for (const char c : std::string(file->help)) {
            line += c;
            // Continuation lines are indented here, so the table's texts hold bare line breaks. A
            // text ending in one would leave a line of spaces in the help.
            if (c == '\n')
                line += std::string(kHelpColumn, ' ');
        }
        text += line + "\n";
    }
    // The limits are read from a default HeldLimits so that the help states the library's own
    // numbers. The shift by 20 turns bytes into whole MiB, rounding down: 3145728 bytes print as
    // 3.
    const dump::HeldLimits held;
    return text + kSelectionHelp + kPackHelp +
           "  A DUMP or input read from a stream holds back at most " + std::to_string(held.files) +
           " temporary files and " + std::to_string(held.bytes >> 20) +
           " MiB;\n  past either the run is refused (standard output is not held back).\n" +
           "  unpack compresses PNGs on every processor it may run on, several frames at once and\n"
           "  each in strips of rows, the files the same whatever their number; " +
           kThreadsVariable + "=N\n  (1 to " + std::to_string(kMaxThreads) +
           ") sets the number of threads, 1 for one.\n";
}

}  // namespace mmutils::layout
