/*
 * Turns the arguments after "compare" into two layouts, two dump paths and the settings of the
 * report. parseCompareArguments runs the command-line parser once for each stretch of arguments up
 * to an operand, and its take lambda hands each layout option to the LayoutParts of the DUMP still
 * to come. The layouts are completed, and the uses of standard input counted, after the last
 * argument is read. Results gather in a local CompareArguments that is moved out on success, so an
 * error leaves the caller's object as it was.
 */
#include "CompareArguments.h"

#include <algorithm>

#include "CommandLine.h"
#include "Messages.h"
#include "RequestValues.h"

namespace mmutils::layout {
namespace {

// These ids start where the layout's end, so that one comparison in take tells the two groups
// apart.
enum OptionId : int {
    kTolerance = kFirstCommandOption,
    kDiff,
    kJson,
    kHelp,
};

std::vector<OptionRow> gOptions() {
    std::vector<OptionRow> options(layoutOptionRows().begin(), layoutOptionRows().end());
    options.push_back({.id = kTolerance,
                       .name = "tolerance",
                       .value = OptionValue::kText,
                       .hint = "a difference of samples, 0 to 65535"});
    options.push_back({.id = kDiff,
                       .name = "diff",
                       .value = OptionValue::kFile,
                       .hint = "a PNG to write, with %d for several frames"});
    options.push_back({.id = kJson, .name = "json"});
    options.push_back({.id = kHelp, .name = "help", .final = true});
    return options;
}

constexpr char kHelpText[] =
    R"(
  mmutils-layout compare LAYOUT DUMP [LAYOUT] DUMP [--tolerance N] [--diff FILE] [--json]
  compare reads two dumps, each after its own LAYOUT (the second DUMP takes the first one's when
  it has none), of one picture size and one family of formats (the same components at the same
  sampling and bits: NV21, YV12 and the other 4:2:0 8-bit YUV formats are one family), and
  compares them frame by frame, component by component (Y, Cb, Cr; R, G, B, A; RAW): PSNR, the
  largest difference, how many samples differ past the tolerance (--tolerance N, 0 if not
  given) and the first that does. A dump with more frames than the other is compared as far as
  both go, and the report says so. --diff FILE writes a grey PNG of where each frame differs
  (black: no difference past the tolerance; a quarter of white: one step; white: the frame's
  largest), FILE with %d for several frames. --json writes the report as one JSON document.
  Exit status 0 when the dumps are equal within the tolerance, 1 when they differ.
)";

}  // namespace

dump::Error parseCompareArguments(const std::vector<std::string>& args, const NameTables& names,
                                  CompareArguments* pArguments) {
    CompareArguments a;
    const std::vector<OptionRow> options = gOptions();
    const std::string helpHint = std::string(kProgramName) + " compare --help";
    // The operands end the options of the layout before them: the arguments are read in turn,
    // the layout options up to each DUMP for it, the others anywhere, each at most once.
    const CommandSyntax syntax = {
        .options = options, .operandsAnywhere = false, .helpHint = helpHint.c_str()};
    LayoutParts parts[2];
    size_t dumps = 0;
    std::vector<int> given;
    const auto take = [&](const OptionRow& option, const std::string& value) -> dump::Error {
        if (option.id < kFirstCommandOption) {
            // dumps is both the number of DUMPs read and the index of the layout being given: 0
            // before the first DUMP, 1 before the second. At 2 there is no entry of parts left, so
            // this check must come before the indexing below.
            if (dumps == 2)
                return argumentError("option " + quoted(std::string("--") + option.name) +
                                     " after the second DUMP: a layout goes before its DUMP");
            return parts[dumps].take(option, value, names);
        }
        if (option.value != OptionValue::kNone) {
            // A second --diff or --tolerance is refused instead of silently replacing the first.
            // Options without a value are not recorded, since giving --json twice sets the same
            // flag.
            if (std::find(given.begin(), given.end(), option.id) != given.end())
                return givenTwice(option);
            given.push_back(option.id);
        }
        switch (option.id) {
            case kTolerance:
                return parseToleranceValue(value, &a.tolerance);
            case kDiff:
                a.diffPath = value;
                return {};
            case kJson:
                a.json = true;
                return {};
            default:
                a.help = true;
                return {};
        }
    };
    std::vector<std::string> rest(args.begin() + (args.empty() ? 0 : 1), args.end());
    // Each round takes one DUMP and parses again what followed it. With "--format NV21 --size
    // 64x32 a.bin b.bin" the first round fills parts[0] and takes a.bin, the second starts at
    // b.bin and takes it, and the third finds no operand and ends the loop with dumps at 2.
    for (;;) {
        std::vector<std::string> operands;
        if (dump::Error error = parseCommandLine(syntax, rest, take, &operands); !error.ok())
            return error;
        if (a.help || operands.empty())
            break;
        if (dumps == 2)
            return unexpectedArgument(operands[0], "compare takes two DUMPs");
        a.dumpPaths[dumps++] = operands[0];
        rest.assign(operands.begin() + 1, operands.end());
    }
    // Help is answered before the DUMPs and layouts are checked, so "compare --help" succeeds with
    // neither.
    if (a.help) {
        *pArguments = std::move(a);
        return {};
    }
    if (dumps < 2)
        return argumentError(dumps == 0 ? "no DUMP to compare: give LAYOUT DUMP [LAYOUT] DUMP"
                                        : "one DUMP: compare takes two, each after its layout");
    for (size_t i = 0; i < 2; ++i) {
        // The copy relies on the first layout having been completed in the round before, so the
        // loop must run in this order.
        if (i == 1 && !parts[1].given()) {
            a.layouts[1] = a.layouts[0];
            continue;
        }
        // The path goes into the message because there are two layouts, and the error alone would
        // not tell which is incomplete.
        if (dump::Error error = parts[i].complete(&a.layouts[i]); !error.ok())
            return argumentError("DUMP " + quoted(a.dumpPaths[i]) + ": " + error.message);
    }
    // Standard input is one stream: one of the files may be it.
    std::vector<std::string> readers;
    for (size_t i = 0; i < 2; ++i) {
        // A second layout copied from the first has the same path "-" but is not another read of
        // the stream, so it counts only when it was given itself.
        if (a.layouts[i].path == "-" && (i == 0 || parts[1].given()))
            readers.push_back(std::string("the ") + (i == 0 ? "first" : "second") + " --layout -");
        if (a.dumpPaths[i] == "-")
            readers.push_back(std::string("the ") + (i == 0 ? "first" : "second") + " DUMP -");
    }
    // Up to four uses can be collected, two layouts and two DUMPs; the message names the first
    // two.
    if (readers.size() > 1)
        return argumentError(readers[0] + " and " + readers[1] + " would both read standard input");
    *pArguments = std::move(a);
    return {};
}

std::string compareHelpText() {
    return kHelpText;
}

}  // namespace mmutils::layout
