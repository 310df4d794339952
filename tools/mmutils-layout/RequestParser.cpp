/*
 * Turns the command line into a ParseResult: filled options, or default options with one error
 * text. parseArguments() runs getopt_long and passes each option to gTake(), or to gScanError()
 * when the scan itself fails; the first error ends the parse. A request given in parts is gathered
 * in a SingleRequest and joins the list only after the scan, once gCompleteSingle() finds it
 * complete. getopt_long keeps its position in global variables, so two parses must not run at the
 * same time.
 */
#include "RequestParser.h"

#include <getopt.h>

#include "Messages.h"
#include "RequestValues.h"
#include "ToolConstants.h"

namespace mmutils::layout {
namespace {

// Options without a short form have codes past every character's.
enum OptionCode : int {
    // The codes of options with a short form must match the letters in kShortOptions, so that -v
    // and --log reach the same case.
    kHelp = 'h',
    kQuiet = 'q',
    kLog = 'v',
    kFormat = 256,
    kUsage,
    kSize,
    kRequest,
    kJson,
    kSvg,
    kLogLevel,
    kVersion,
};

// The all-null last row ends the table for getopt_long; loops over the table here skip it by its
// null name.
constexpr option kLongOptions[] = {
    {"format", required_argument, nullptr, kFormat},
    {"usage", required_argument, nullptr, kUsage},
    {"size", required_argument, nullptr, kSize},
    {"request", required_argument, nullptr, kRequest},
    {"json", no_argument, nullptr, kJson},
    {"svg", required_argument, nullptr, kSvg},
    {"log", no_argument, nullptr, kLog},
    {"quiet", no_argument, nullptr, kQuiet},
    {"loglevel", required_argument, nullptr, kLogLevel},
    {"version", no_argument, nullptr, kVersion},
    {"help", no_argument, nullptr, kHelp},
    {nullptr, 0, nullptr, 0},
};
// '+': the scan stops at the first argument that is not an option; ':': a missing value is told
// apart from an unknown option.
constexpr char kShortOptions[] = "+:hqv";

// Null for a code without a row, such as the optopt of 0 that an unknown long option leaves.
const option* gFindOption(int code) {
    for (const option& entry : kLongOptions) {
        if (entry.name != nullptr && entry.val == code)
            return &entry;
    }
    return nullptr;
}

// The code must have a row in kLongOptions, since the result of the lookup is used unchecked.
// Short options are named by their long form: 'v' gives "--log".
std::string gOptionName(int code) {
    return std::string("--") + gFindOption(code)->name;
}

const char* gValueHint(int code) {
    switch (code) {
        case kFormat:
            return "a format name or code";
        case kUsage:
            return "usage bits or names joined with |";
        case kSize:
            return "WxH";
        case kRequest:
            return "FORMAT:WxH or FORMAT:WxH:USAGE";
        case kSvg:
            return "a file to draw the answers in, or - for standard output";
        // Of the options that take a value, only --loglevel is left for this case.
        default:
            return "a decimal level";
    }
}

// What the scan found wrong in the argument it stopped at. getopt_long says a value is missing
// with ':', anything else with '?'; which of the two a value given to an option that takes none
// is told with differs between C libraries, so that is asked of the option itself.
std::string gScanError(int result, char** argv) {
    // optopt holds the code of the option at fault, or 0 when a long name was unknown or
    // ambiguous.
    const option* known = gFindOption(optopt);
    if (known != nullptr && known->has_arg == no_argument)
        return "option " + quoted(gOptionName(optopt)) + " takes no value";
    if (result == ':' && known != nullptr)
        return "option " + quoted(gOptionName(optopt)) + " needs a value: " + gValueHint(optopt);
    // A nonzero code that got this far is the letter of an unknown short option.
    if (optopt != 0)
        return "unknown option " + quoted(std::string("-") + static_cast<char>(optopt)) +
               " (try --help)";
    // After a failed long option optind is already past it, so the argument at fault is the one
    // before. Its name is cut at '=', so "--s=1" is looked up as "--s".
    const std::string_view argument = argv[optind - 1];
    const std::string_view name = argument.substr(0, argument.find('='));
    std::string candidates;
    for (const option& entry : kLongOptions) {
        // Collects the options that the typed name could be short for: "--s" gives "--size,
        // --svg". A unique prefix is accepted by getopt_long and does not come here.
        if (entry.name != nullptr && name.size() > 2 &&
            std::string_view(entry.name).starts_with(name.substr(2)))
            candidates += std::string(candidates.empty() ? "" : ", ") + "--" + entry.name;
    }
    if (!candidates.empty())
        return "ambiguous option " + quoted(name) + " (" + candidates + "?)";
    return "unknown option " + quoted(name) + " (try --help)";
}

// The parts of one request as they are given, each at most once.
struct SingleRequest {
    // The texts are kept beside the parsed request to tell which parts were given, to find repeats
    // and to quote them in errors.
    std::optional<std::string> formatText;
    std::optional<std::string> usageText;
    std::optional<std::string> sizeText;
    GrallocAllocRequest request;
    bool given() const { return formatText || usageText || sizeText; }
};

constexpr char kMixed[] = "--request cannot be mixed with --format, --usage or --size";

// Takes the value of one option into result and single; an error text, or empty.
std::string gTake(int code, const char* value, const NameTables& names, SingleRequest* pSingle,
                  ParseResult* pResult, std::optional<bool>* pLog) {
    Options& options = pResult->options;
    // Gives an error text when the option was seen before. The cases below parse the value only if
    // this is empty, so a repeat is reported ahead of a bad value.
    const auto once = [&](bool given) {
        return given ? "option " + quoted(gOptionName(code)) + " is given twice" : std::string();
    };
    std::string error;
    switch (code) {
        case kFormat:
            error = once(pSingle->formatText.has_value());
            if (error.empty())
                error = parseFormatValue(value, names, &pSingle->request.format);
            pSingle->formatText = value;
            break;
        case kUsage:
            error = once(pSingle->usageText.has_value());
            if (error.empty())
                error = parseUsageValue(value, names, &pSingle->request.usage);
            pSingle->usageText = value;
            break;
        case kSize:
            error = once(pSingle->sizeText.has_value());
            if (error.empty())
                error = parseSizeValue(value, &pSingle->request.width, &pSingle->request.height);
            pSingle->sizeText = value;
            break;
        // Unlike the other options with a value, --request may be repeated, and the requests keep
        // their order. One that fails to parse is pushed too, but the error makes the caller drop
        // all options.
        case kRequest: {
            GrallocAllocRequest request;
            error = parseRequestValue(value, names, &request);
            options.requests.push_back(request);
            break;
        }
        case kSvg:
            // An empty svgPath stands for "not given", so an empty value has to be refused or a
            // second --svg would go unnoticed.
            error = once(!options.svgPath.empty());
            if (error.empty() && *value == '\0')
                error = "option '--svg' needs a file name, not an empty text";
            options.svgPath = value;
            break;
        case kLogLevel: {
            error = once(options.logLevel.has_value());
            int32_t level = 0;
            if (error.empty())
                error = parseLogLevelValue(value, &level);
            options.logLevel = level;
            break;
        }
        case kJson:
            options.json = true;
            break;
        // --log and --quiet write the same value, so the later one wins.
        case kLog:
            *pLog = true;
            break;
        case kQuiet:
            *pLog = false;
            break;
        case kHelp:
            options.help = true;
            break;
        case kVersion:
            options.version = true;
            break;
    }
    if (error.empty() && pSingle->given() && code == kRequest)
        error = kMixed;
    // Checked after every option, so the mix is found in either order: --size before --request, or
    // --request before --size.
    if (error.empty() && pSingle->given() && !options.requests.empty())
        error = kMixed;
    return error;
}

// One request from its parts, or what is missing.
std::string gCompleteSingle(const SingleRequest& single, Options* pOptions) {
    // No parts is no error, even if there was no --request either; the request list is then empty.
    if (!single.given())
        return {};
    // Reached with a size, a usage or both; the size is the one named when both are there. A
    // missing --usage is not an error.
    if (!single.formatText)
        return (single.sizeText ? "--size " + quoted(*single.sizeText)
                                : "--usage " + quoted(*single.usageText)) +
               " needs a --format";
    if (!single.sizeText)
        return "--format " + quoted(*single.formatText) + " needs a --size";
    pOptions->requests.push_back(single.request);
    return {};
}

}  // namespace

ParseResult parseArguments(const std::vector<std::string>& args, const NameTables& names) {
    // getopt_long takes argv[0] for the program's name and skips it, so a name is put before the
    // arguments. All copies are in place before pointers to them are taken, because a growing
    // vector would move the strings.
    std::vector<std::string> copies = {kProgramName};
    copies.insert(copies.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& copy : copies)
        argv.push_back(copy.data());
    argv.push_back(nullptr);
    const int argc = static_cast<int>(copies.size());

    ParseResult result;
    SingleRequest single;
    std::optional<bool> log;
    // 0 starts the scan afresh, as the C libraries document, forgetting any scan before.
    optind = 0;
    // Keeps getopt_long from printing its own messages, as errors are returned as text.
    opterr = 0;
    int code = 0;
    while ((code = getopt_long(argc, argv.data(), kShortOptions, kLongOptions, nullptr)) != -1) {
        std::string error = code == '?' || code == ':'
                                ? gScanError(code, argv.data())
                                : gTake(code, optarg, names, &single, &result, &log);
        if (!error.empty())
            return {.options = {}, .error = std::move(error)};
        // Help or the version is all that will happen: what follows is not read.
        if (result.options.help || result.options.version)
            break;
    }
    // The last --log or --quiet decides; without either, giving a level turns the log on. So
    // "--loglevel 3" shows it and "--loglevel 3 -q" does not.
    result.options.showLog = log.value_or(result.options.logLevel.has_value());
    // Returns before the checks for completeness, so "--size 64x64 --help" gives help and not a
    // complaint about the missing format.
    if (result.options.help || result.options.version)
        return result;
    if (optind < argc)
        return {.options = {},
                .error = "unexpected argument " + quoted(argv[optind]) + " (try --help)"};
    if (std::string error = gCompleteSingle(single, &result.options); !error.empty())
        return {.options = {}, .error = std::move(error)};
    // Waits until the scan is over, as the two options can come in either order.
    if (result.options.json && result.options.svgPath == "-")
        return {.options = {}, .error = "--json and --svg - would both write to standard output"};
    return result;
}

}  // namespace mmutils::layout
