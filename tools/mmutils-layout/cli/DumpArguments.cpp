#include "DumpArguments.h"

#include <algorithm>

#include "CommandLine.h"
#include "Messages.h"
#include "RequestValues.h"

namespace mmutils::layout {
namespace {

constexpr char kUnpack[] = "unpack";
constexpr char kPack[] = "pack";

// The parts of the help around the lines the file options give.
constexpr char kLayoutHelp[] =
    R"(  LAYOUT is --format F --size WxH [--usage U] (the library's answer on this machine), or
  --layout ANSWER.json, the tool's own --json answer to one request, made where the dump was,
  e.g. adb shell mmutils-layout --json --format NV21 --size 1920x1080 > nv21.json
  Buffers are read and written in the format the answer reports (a flexible request as what it
  resolved to). A DUMP holds whole buffers of the layout back to back, its padding included.
  unpack writes the frames of the DUMP:
)";
constexpr char kPackHelp[] =
    R"(  pack makes a DUMP of such buffers from tight frames (--raw), a Y4M stream (--y4m) or one PNG
  (--png; YUV through libyuv's BT.601 limited-range matrix), every padding byte BYTE (0 to 255,
  decimal or 0x hex; 0 if not given). Formats without picture facts (RAW_OPAQUE, CAMERA_OPAQUE,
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
    kHelp,
    kFile,  // kFile + i: the file option i of fileOptions()
};

OptionRow gRow(int id, const char* name, OptionValue value, const char* hint) {
    return {.id = id, .name = name, .value = value, .hint = hint};
}

// The options of unpack or pack, its files among them.
std::vector<OptionRow> gOptions(bool pack) {
    std::vector<OptionRow> options = layoutRows();
    const std::vector<const FileOption*> files = pack ? packInputs() : unpackOutputs();
    for (size_t i = 0; i < fileOptions().size(); ++i) {
        const FileOption& file = fileOptions()[i];
        if (std::find(files.begin(), files.end(), &file) != files.end())
            options.push_back(gRow(kFile + static_cast<int>(i), file.name, OptionValue::kFile,
                                   pack ? "a file to read, or - for standard input"
                                        : "a file to write, or - for standard output"));
    }
    if (pack) {
        options.push_back(gRow(kFill, "fill", OptionValue::kText, "a byte, 0 to 255"));
        options.push_back(gRow(kOutput, "output", OptionValue::kFile,
                               "the dump to write, or - for standard output"));
    }
    options.push_back({.id = kHelp, .name = "help", .final = true});
    return options;
}

// "[--y4m FILE] [--png FILE]" or "(--raw FILE | --y4m FILE)".
std::string gSynopsis(const std::vector<const FileOption*>& files, bool oneOf) {
    std::string text;
    for (const FileOption* file : files) {
        const std::string option = std::string("--") + file->name + " FILE";
        text += oneOf ? (text.empty() ? "(" : " | ") + option
                      : (text.empty() ? "" : " ") + ("[" + option + "]");
    }
    return oneOf ? text + ")" : text;
}

}  // namespace

dump::Error parseDumpArguments(const std::vector<std::string>& args, const NameTables& names,
                               DumpArguments* pArguments) {
    DumpArguments a;
    a.pack = !args.empty() && args[0] == kPack;
    const std::string helpHint =
        std::string(kProgramName) + " " + (a.pack ? kPack : kUnpack) + " --help";
    const std::vector<OptionRow> options = gOptions(a.pack);
    LayoutParts parts;
    const auto take = [&](const OptionRow& option, const std::string& value) -> dump::Error {
        if (LayoutParts::isLayoutOption(option))
            return parts.take(option, value, names);
        switch (option.id) {
            case kHelp:
                a.help = true;
                return {};
            case kFill:
                return parseFillValue(value, &a.fill);
            case kOutput:
                a.outputPath = value;
                return {};
            default:
                break;
        }
        a.files.push_back(
            {.option = &fileOptions()[static_cast<size_t>(option.id - kFile)], .path = value});
        return {};
    };
    std::vector<std::string> operands;
    const CommandSyntax syntax = {
        .options = options, .operandsAnywhere = true, .helpHint = helpHint.c_str()};
    const std::vector<std::string> rest(args.begin() + (args.empty() ? 0 : 1), args.end());
    if (dump::Error error = parseCommandLine(syntax, rest, take, &operands); !error.ok())
        return error;
    if (a.help) {
        *pArguments = std::move(a);
        return {};
    }
    if (a.pack && !operands.empty())
        return unexpectedArgument(operands[0], "the dump is --output");
    if (!a.pack) {
        if (dump::Error error = takeOneDump(operands, &a.dumpPath); !error.ok())
            return error;
    }
    if (dump::Error error = parts.complete(&a.layout); !error.ok())
        return error;
    if (a.layout.layoutPath == "-") {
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
    text += std::string("  ") + kProgramName + " unpack LAYOUT " +
            gSynopsis(unpackOutputs(), false) + " DUMP\n";
    text += std::string("  ") + kProgramName + " pack   LAYOUT " + gSynopsis(packInputs(), true) +
            " [--fill BYTE] --output DUMP\n";
    text += kLayoutHelp;
    for (const FileOption* file : unpackOutputs()) {
        std::string line = std::string("    --") + file->name + " FILE";
        line += std::string(kHelpColumn - std::min(kHelpColumn, line.size()), ' ');
        for (const char c : std::string(file->help)) {
            line += c;
            if (c == '\n')
                line += std::string(kHelpColumn, ' ');
        }
        text += line + "\n";
    }
    const dump::HeldLimits held;
    return text + kPackHelp + "  A DUMP or input read from a stream holds back at most " +
           std::to_string(held.files) + " temporary files and " + std::to_string(held.bytes >> 20) +
           " MiB;\n  past either the run is refused (standard output is not held back).\n";
}

}  // namespace mmutils::layout
