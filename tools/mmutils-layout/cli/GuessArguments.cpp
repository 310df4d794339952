/*
 * Reads the command line of guess into a GuessArguments: one DUMP, a required size and an optional
 * format. The parser calls the take lambda for each option, and what must be present is checked
 * once parsing has succeeded. The caller's object is written only at the end, so an error leaves
 * it unchanged.
 */
#include "GuessArguments.h"

#include "CommandLine.h"
#include "LayoutOptions.h"
#include "Messages.h"
#include "RequestValues.h"

namespace mmutils::layout {
namespace {

enum OptionId : int {
    kJson = kFirstCommandOption,
    kHelp,
};

// The format and size rows are shared with the layout options, but usage and layout are left out,
// as the layout is what guess looks for. take therefore needs no case for them, and its default
// can only be --help.
constexpr OptionRow kOptions[] = {
    kFormatRow,
    kSizeRow,
    {.id = kJson, .name = "json"},
    {.id = kHelp, .name = "help", .final = true},
};

constexpr char kHelpText[] =
    R"(
  mmutils-layout guess [--format F] --size WxH [--json] DUMP
  guess reads a DUMP nobody described (a regular file; only a sample of its bytes is read) and
  prints the layouts that explain it, best first, each with its score (how cheaply it codes the
  sampled bytes: 1 is every byte foretold) and the evidence in words: how the picture's rows
  continue at its strides, where each plane's statistics start, the file as a whole number of
  buffers, what the padding holds. Without --format every format with picture facts is tried.
  --json writes the best as a layout document for unpack --layout, with every guess beside it
  under "guesses". Exit status 1, and "no layout explains this file", when none does.
)";

}  // namespace

dump::Error parseGuessArguments(const std::vector<std::string>& args, const NameTables& names,
                                GuessArguments* pArguments) {
    GuessArguments a;
    // Records that --size was given, since a width and height of 0 are merely the starting values.
    bool sized = false;
    const auto take = [&](const OptionRow& option, const std::string& value) -> dump::Error {
        switch (option.id) {
            case kFormatOption: {
                // The value is parsed into a local and stored only on success; a.format stays
                // empty otherwise, which stands for trying every format.
                int32_t format = 0;
                if (dump::Error error = parseFormatValue(value, names, &format); !error.ok())
                    return error;
                a.format = format;
                return {};
            }
            case kSizeOption:
                sized = true;
                return parseSizeValue(value, &a.width, &a.height);
            case kJson:
                a.json = true;
                return {};
            default:
                a.help = true;
                return {};
        }
    };
    const std::string helpHint = std::string(kProgramName) + " guess --help";
    const CommandSyntax syntax = {
        .options = kOptions, .operandsAnywhere = true, .helpHint = helpHint.c_str()};
    std::vector<std::string> operands;
    const std::vector<std::string> rest(args.begin() + (args.empty() ? 0 : 1), args.end());
    if (dump::Error error = parseCommandLine(syntax, rest, take, &operands); !error.ok())
        return error;
    // Help skips both checks. The DUMP is checked first, so a command line lacking both it and
    // --size is told about the DUMP.
    if (!a.help) {
        if (dump::Error error = takeOneDump(operands, &a.dumpPath); !error.ok())
            return error;
        if (!sized)
            return argumentError("no --size: give the picture's WxH");
    }
    *pArguments = std::move(a);
    return {};
}

std::string guessHelpText() {
    return kHelpText;
}

}  // namespace mmutils::layout
