/*
 * Turns the words of an unpack or pack command line into DumpArguments, or into one error line for
 * the first thing found wrong. parseDumpArguments feeds getopt_long a table of fixed options and
 * the rows of fileOptions(), and gField maps each returned id to the string that takes the value.
 * Checks that need the whole line, such as a layout file against a request, come after the option
 * loop. getopt_long keeps its position in process-wide variables, so two parses must not run at
 * the same time.
 */
#include "DumpArguments.h"

#include <getopt.h>

#include "Messages.h"
#include "RequestValues.h"
#include "ToolConstants.h"

namespace mmutils::layout {
namespace {

constexpr char kUnpack[] = "unpack";
constexpr char kPack[] = "pack";

// A raw string, so line breaks and indentation reach the user as they stand here. It is written
// out as plain bytes and never used as a printf format, which is why the %d and %03d in it need no
// doubling.
constexpr char kHelp[] = R"(Dumps of buffers:
  mmutils-layout unpack LAYOUT [--y4m FILE] [--png FILE] [--raw FILE] [--jpeg FILE] DUMP
  mmutils-layout pack   LAYOUT (--raw FILE | --y4m FILE | --png FILE) [--fill BYTE] --output DUMP
  LAYOUT is --format F --size WxH [--usage U] (the library's answer on this machine), or
  --layout ANSWER.json, the tool's own --json answer to one request, made where the dump was,
  e.g. adb shell mmutils-layout --json --format NV21 --size 1920x1080 > nv21.json
  Buffers are read and written in the format the answer reports (a flexible request as what it
  resolved to). A DUMP holds whole buffers of the layout back to back, its padding included.
  unpack writes the frames of the DUMP:
    --y4m FILE   as YUV4MPEG2 (30 frames a second written; the rate is not in a dump):
                 YCrCb_420_SP and YV12 4:2:0, YCbCr_422_I 4:2:2, Y8 monochrome
    --png FILE   one picture per frame, FILE a name with the frame's number (%d or %03d, from 0)
                 for a dump of several: YUV as RGB through libyuv with the BT.601 matrix at
                 limited range (Y 16-235, Cb and Cr 16-240); RGBA_8888, BGRA_8888 and RGB_888 as
                 they are, Y8 as 8-bit grey, RAW16 as 16-bit grey samples
    --raw FILE   the frames in the same format without padding, as other tools name the tight
                 forms: nv21, yv12 (Y, then Cr, then Cb), yuyv422, gray, gray16le, rgba, bgra,
                 rgb24
    --jpeg FILE  for BLOB: the JPEG stream of each buffer (a name with %d for several), found
                 by the camera's blob trailer in its last 8 bytes, else from the first
                 start-of-image to the last end-of-image marker
  pack makes a DUMP of such buffers from tight frames (--raw), a Y4M stream (--y4m) or one PNG
  (--png; YUV through libyuv's BT.601 limited-range matrix), every padding byte BYTE (0 to 255,
  decimal or 0x hex; 0 if not given). Formats without picture facts (RAW_OPAQUE, CAMERA_OPAQUE,
  IMPLEMENTATION_DEFINED as the allocator reports it for camera ZSL) are refused, and BLOB but
  for unpack --jpeg. FILE and DUMP may be - (standard input or output). An output that cannot
  be made where it is named is bad input, found before anything is read; the outputs of a run
  are renamed into place only when all are complete, so a failed run leaves every file as it
  was. On a terminal, the frames done show on one line of standard error.
)";

// The ids start at 1000 to stay clear of the characters '?' and ':' that getopt_long returns for
// its own errors. kOptionFile has to stay last: the ids above it belong to the file options, so a
// name added after it would collide with one of them.
enum OptionId {
    kOptionFormat = 1000,
    kOptionSize,
    kOptionUsage,
    kOptionLayout,
    kOptionFill,
    kOptionOutput,
    kOptionHelp,
    kOptionFile,  // kOptionFile + i: the file option i
};

// Builds the getopt table anew for each parse. A null flag pointer in each row makes getopt_long
// return the row's id instead of storing it somewhere.
std::vector<option> gOptions() {
    std::vector<option> options = {
        {"format", required_argument, nullptr, kOptionFormat},
        {"size", required_argument, nullptr, kOptionSize},
        {"usage", required_argument, nullptr, kOptionUsage},
        {"layout", required_argument, nullptr, kOptionLayout},
        {"fill", required_argument, nullptr, kOptionFill},
        {"output", required_argument, nullptr, kOptionOutput},
        {"help", no_argument, nullptr, kOptionHelp},
    };
    // The row's index is carried in its id: the file option at index 2 gets kOptionFile + 2, and
    // gField subtracts kOptionFile to find the row again. Both sides must use the same order of
    // fileOptions().
    for (size_t i = 0; i < fileOptions().size(); ++i)
        options.push_back(
            {fileOptions()[i].name, required_argument, nullptr, kOptionFile + static_cast<int>(i)});
    // getopt_long has no length argument and stops at this row of zeros; without it the search
    // would run off the end of the vector.
    options.push_back({nullptr, 0, nullptr, 0});
    return options;
}

// Looks the name up by id rather than taking it from the command line, since getopt_long also
// accepts an unambiguous abbreviation: the message then still gives the option's full name.
const char* gOptionName(const std::vector<option>& options, int id) {
    for (const option& row : options) {
        if (row.val == id)
            return row.name;
    }
    return "?";
}

// The field an option sets, or null where the command does not take it.
std::string* gField(DumpArguments* pArguments, int id) {
    // Must not be called for --fill or --help: their ids would fall through the switch and give a
    // file index below zero. The option loop deals with both before it gets here.
    DumpArguments& a = *pArguments;
    switch (id) {
        case kOptionFormat:
            return &a.format;
        case kOptionSize:
            return &a.size;
        case kOptionUsage:
            return &a.usage;
        case kOptionLayout:
            return &a.layoutPath;
        case kOptionOutput:
            // Null makes the caller say that --output is not an option of unpack.
            return a.pack ? &a.outputPath : nullptr;
        default:
            break;
    }
    // What is left is a file option. Unpack takes every row, pack just those whose kind has a
    // reader.
    const FileOption& file = fileOptions()[static_cast<size_t>(id - kOptionFile)];
    if (a.pack && dump::outputKindFacts(file.kind).reader == nullptr)
        return nullptr;
    // A second use of the same option gets the path already filled in, and the caller reads that
    // as given twice. Rows are compared by address, so fileOptions() has to return the same table
    // on every call.
    for (FileArgument& given : a.files) {
        if (given.option == &file)
            return &given.path;
    }
    // The returned pointer goes into the vector and lasts until the next push_back, so the caller
    // fills it at once and does not keep it.
    a.files.push_back({.option = &file, .path = ""});
    return &a.files.back().path;
}

}  // namespace

bool isDumpCommand(const std::string& argument) {
    return argument == kUnpack || argument == kPack;
}

// Stops at the first error, and parse.arguments may then be half filled: callers must look at ok()
// before they use it.
DumpParse parseDumpArguments(const std::vector<std::string>& args) {
    DumpParse parse;
    DumpArguments& a = parse.arguments;
    a.pack = !args.empty() && args[0] == kPack;
    const std::string command = a.pack ? kPack : kUnpack;
    // getopt_long wants pointers to writable characters, so the const words are copied. argv
    // points into these copies, so the vector must not grow or be changed while options are read.
    std::vector<std::string> copies = args;
    std::vector<char*> argv;
    for (std::string& arg : copies)
        argv.push_back(arg.data());
    // An argv array ends with a null pointer that argc does not count. The command word itself
    // sits at index 0, where getopt_long expects the program's name and does not look for options.
    argv.push_back(nullptr);
    const int argc = static_cast<int>(copies.size());
    const std::vector<option> options = gOptions();
    bool fillGiven = false;
    // Keeps getopt_long from printing messages of its own; the caller prints parse.error instead.
    opterr = 0;
    optind = 0;  // 0: getopt starts afresh, whatever parsed before
    for (;;) {
        int index = -1;
        // The option string names no short options. Its leading colon makes a missing value come
        // back as ':' rather than '?', so the two errors can be told apart below.
        const int id = getopt_long(argc, argv.data(), ":", options.data(), &index);
        if (id == -1)
            break;
        // optind has moved past the option (and its value) by now.
        const std::string given = argv[optind - 1] != nullptr ? argv[optind - 1] : "";
        if (id == '?') {
            // For an unknown short option optopt holds its letter, so -x is quoted as "-x" even
            // from within a group such as -xyz. For an unknown long option optopt is 0 and the
            // whole word is quoted.
            parse.error = command + ": " +
                          quoted(optopt != 0 ? std::string("-") + char(optopt) : given) +
                          " is not an option of " + command + " (try " + kProgramName + " " +
                          command + " --help)";
            return parse;
        }
        if (id == ':') {
            parse.error = command + ": " + quoted(given) + " needs a value";
            return parse;
        }
        // Returns before the checks on the whole line, so "unpack --help" works without a layout
        // or a dump. An error in a word before --help is still reported first.
        if (id == kOptionHelp) {
            a.help = true;
            return parse;
        }
        if (id == kOptionFill) {
            if (!a.pack) {
                parse.error = "unpack: --fill is pack's";
                return parse;
            }
            // A flag of its own is needed because 0 is both the default and a valid fill byte, so
            // a.fill cannot show whether the option was given.
            if (fillGiven) {
                parse.error = "pack: --fill given twice";
                return parse;
            }
            fillGiven = true;
            if (std::string error = parseFillValue(optarg, &a.fill); !error.empty()) {
                parse.error = "pack: " + error;
                return parse;
            }
            continue;
        }
        std::string* field = gField(&a, id);
        if (field == nullptr) {
            parse.error =
                command + ": --" + gOptionName(options, id) + " is not an option of " + command;
            return parse;
        }
        // A filled string is the only mark that an option was seen. That is why an empty value is
        // refused below: otherwise --format "" followed by --format NV21 would pass as given once.
        if (!field->empty()) {
            parse.error = command + ": --" + gOptionName(options, id) + " given twice";
            return parse;
        }
        *field = optarg;
        if (field->empty()) {
            parse.error =
                command + ": --" + gOptionName(options, id) + " needs a value that is not empty";
            return parse;
        }
    }
    // optind now stands at the first word that is neither an option nor an option's value, so the
    // difference counts the words left over.
    const size_t positional = static_cast<size_t>(argc - optind);
    if (a.pack && positional != 0) {
        parse.error =
            "pack: " + quoted(copies[optind]) + " is not an option (the dump is --output)";
        return parse;
    }
    if (!a.pack && positional != 1) {
        parse.error = positional == 0 ? "unpack: no DUMP to read"
                                      : "unpack: one DUMP, not " + quoted(copies[optind]) +
                                            " and " + quoted(copies[optind + 1]);
        return parse;
    }
    if (!a.pack)
        a.dumpPath = copies[optind];
    std::erase_if(a.files, [](const FileArgument& file) { return file.path.empty(); });
    // Any one of the three makes it a request, so --layout with just --usage is refused as giving
    // both. --usage alone then fails further down for want of --format.
    const bool request = !a.format.empty() || !a.size.empty() || !a.usage.empty();
    if (request && !a.layoutPath.empty()) {
        parse.error = command + ": --layout or --format/--size/--usage, not both";
        return parse;
    }
    if (!request && a.layoutPath.empty()) {
        parse.error = command + ": no layout: give --format F --size WxH, or --layout FILE";
        return parse;
    }
    if (request && (a.format.empty() || a.size.empty())) {
        parse.error = command + (a.format.empty() ? ": no --format" : ": no --size");
        return parse;
    }
    return parse;
}

const char* dumpHelpText() {
    return kHelp;
}

}  // namespace mmutils::layout
