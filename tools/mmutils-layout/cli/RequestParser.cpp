/*
 * Turns the command's arguments into Options. parseCommandLine goes through them with the joined
 * option table and the take lambda, which fills Options directly or passes layout options on to
 * LayoutParts. Afterwards the log setting is settled and, unless help or version was asked for,
 * the layout parts are completed into either a request or a layout to show. The caller's Options
 * are assigned last, once nothing can fail any more.
 */
#include "RequestParser.h"

#include <iterator>

#include "CommandLine.h"
#include "LayoutOptions.h"
#include "Messages.h"
#include "RequestValues.h"

namespace mmutils::layout {
namespace {

enum OptionId : int {
    // Starts where the layout options' ids end, so that no id occurs twice in the joined table and
    // take's default case can pass the rest to LayoutParts.
    kRequest = kFirstCommandOption,
    kJson,
    kSvg,
    kLog,
    kQuiet,
    kLogLevel,
    kVersion,
    kHelp,
};

constexpr OptionRow kCommandOptions[] = {
    {.id = kRequest,
     .name = "request",
     .value = OptionValue::kText,
     .hint = "FORMAT:WxH or FORMAT:WxH:USAGE",
     .repeatable = true},
    {.id = kJson, .name = "json"},
    {.id = kSvg,
     .name = "svg",
     .value = OptionValue::kFile,
     .hint = "a file to draw the answers in, or - for standard output"},
    {.id = kLog, .name = "log", .shortName = 'v'},
    {.id = kQuiet, .name = "quiet", .shortName = 'q'},
    {.id = kLogLevel, .name = "loglevel", .value = OptionValue::kText, .hint = "a decimal level"},
    {.id = kVersion, .name = "version", .final = true},
    {.id = kHelp, .name = "help", .shortName = 'h', .final = true},
};

// The layout options, then the command's own.
const std::vector<OptionRow>& gOptions() {
    static const std::vector<OptionRow> options = [] {
        std::vector<OptionRow> rows(layoutOptionRows().begin(), layoutOptionRows().end());
        rows.insert(rows.end(), std::begin(kCommandOptions), std::end(kCommandOptions));
        return rows;
    }();
    return options;
}

constexpr char kMixed[] =
    "--request cannot be mixed with --format, --usage, --size, --strides, --offsets, "
    "--buffer-size or --layout";

}  // namespace

dump::Error parseArguments(const std::vector<std::string>& args, const NameTables& names,
                           Options* pOptions) {
    Options options;
    LayoutParts single;
    std::optional<bool> log;
    const auto take = [&](const OptionRow& option, const std::string& value) -> dump::Error {
        dump::Error error;
        switch (option.id) {
            case kRequest: {
                GrallocAllocRequest request;
                error = parseRequestValue(value, names, &request);
                options.requests.push_back(request);
                break;
            }
            case kSvg:
                options.svgPath = value;
                break;
            case kLogLevel: {
                int32_t level = 0;
                error = parseLogLevelValue(value, &level);
                options.logLevel = level;
                break;
            }
            case kJson:
                options.json = true;
                break;
            case kLog:
                log = true;
                break;
            case kQuiet:
                log = false;
                break;
            case kHelp:
                options.help = true;
                break;
            case kVersion:
                options.version = true;
                break;
            default:
                error = single.take(option, value, names);
                break;
        }
        // Tested after each option, so the mix is found whichever of the two ways comes first. An
        // error in the value itself is reported ahead of it.
        if (error.ok() && single.given() && !options.requests.empty())
            error = argumentError(kMixed);
        return error;
    };
    std::vector<std::string> operands;
    const CommandSyntax syntax = {
        .options = gOptions(), .operandsAnywhere = false, .helpHint = "--help"};
    if (dump::Error error = parseCommandLine(syntax, args, take, &operands); !error.ok())
        return error;
    // log stays empty unless -v or -q was read, and the later of them overwrites the earlier. So
    // --loglevel 3 alone shows the log, while --loglevel 3 -q does not.
    options.showLog = log.value_or(options.logLevel.has_value());
    // Help and version skip the checks below, so a lone --format ahead of --help does not fail for
    // want of a --size.
    if (!options.help && !options.version) {
        if (!operands.empty())
            return unexpectedArgument(operands[0], "try --help");
        if (single.given()) {
            LayoutChoice choice;
            if (dump::Error error = single.complete(&choice); !error.ok())
                return error;
            // A request made of --format and --size joins the list that --request fills, so both
            // ways look the same to the caller. A description or a path goes to shown instead and
            // leaves requests empty, since take has refused the mix.
            if (choice.request)
                options.requests.push_back(*choice.request);
            else
                options.shown = std::move(choice);
        }
        if (options.json && options.svgPath == "-")
            return argumentError("--json and --svg - would both write to standard output");
    }
    *pOptions = std::move(options);
    return {};
}

}  // namespace mmutils::layout
