#include "CommandLine.h"

#include <getopt.h>

#include <string_view>

#include "Messages.h"

namespace mmutils::layout {
namespace {

// getopt_long's code of an option: its short name where it has one, so that both forms give the
// same code; past every character's otherwise.
constexpr int kFirstLongCode = 256;

int gCode(std::span<const OptionRow> options, size_t index) {
    return options[index].shortName != 0 ? options[index].shortName
                                         : kFirstLongCode + static_cast<int>(index);
}

const OptionRow* gRowOf(std::span<const OptionRow> options, int code) {
    for (size_t i = 0; i < options.size(); ++i) {
        if (gCode(options, i) == code)
            return &options[i];
    }
    return nullptr;
}

std::string gName(const OptionRow& option) {
    return std::string("--") + option.name;
}

// What the scan found wrong in the argument it stopped at. getopt_long says a value is missing
// with ':', anything else with '?'; which of the two a value given to an option that takes none
// is told with differs between C libraries, so that is asked of the option itself.
dump::Error gScanError(const CommandSyntax& syntax, int result, char** argv) {
    const OptionRow* known = gRowOf(syntax.options, optopt);
    if (known != nullptr && known->value == OptionValue::kNone)
        return argumentError("option " + quoted(gName(*known)) + " takes no value");
    if (result == ':' && known != nullptr)
        return argumentError("option " + quoted(gName(*known)) + " needs a value: " + known->hint);
    const std::string tryHelp = std::string(" (try ") + syntax.helpHint + ")";
    if (optopt != 0)
        return argumentError("unknown option " +
                             quoted(std::string("-") + static_cast<char>(optopt)) + tryHelp);
    const std::string_view argument = argv[optind - 1];
    const std::string_view name = argument.substr(0, argument.find('='));
    std::string candidates;
    for (const OptionRow& option : syntax.options) {
        if (name.size() > 2 && std::string_view(option.name).starts_with(name.substr(2)))
            candidates += (candidates.empty() ? "" : ", ") + gName(option);
    }
    if (!candidates.empty())
        return argumentError("ambiguous option " + quoted(name) + " (" + candidates + "?)");
    return argumentError("unknown option " + quoted(name) + tryHelp);
}

}  // namespace

dump::Error parseCommandLine(const CommandSyntax& syntax, const std::vector<std::string>& args,
                             const OptionHandler& take, std::vector<std::string>* pOperands) {
    std::vector<option> longOptions;
    // '+': the scan stops at the first argument that is not an option; ':': a missing value is
    // told apart from an unknown option.
    std::string shortOptions = syntax.operandsAnywhere ? ":" : "+:";
    for (size_t i = 0; i < syntax.options.size(); ++i) {
        const OptionRow& row = syntax.options[i];
        const int hasValue = row.value == OptionValue::kNone ? no_argument : required_argument;
        longOptions.push_back({row.name, hasValue, nullptr, gCode(syntax.options, i)});
        if (row.shortName != 0)
            shortOptions += std::string(1, row.shortName) + (hasValue ? ":" : "");
    }
    longOptions.push_back({nullptr, 0, nullptr, 0});

    std::vector<std::string> copies = {"mmutils-layout"};
    copies.insert(copies.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& copy : copies)
        argv.push_back(copy.data());
    argv.push_back(nullptr);
    const int argc = static_cast<int>(copies.size());

    std::vector<const OptionRow*> given;
    // 0 starts the scan afresh, as the C libraries document, forgetting any scan before.
    optind = 0;
    opterr = 0;
    for (int code = 0; (code = getopt_long(argc, argv.data(), shortOptions.c_str(),
                                           longOptions.data(), nullptr)) != -1;) {
        if (code == '?' || code == ':')
            return gScanError(syntax, code, argv.data());
        const OptionRow& row = *gRowOf(syntax.options, code);
        const std::string value = optarg != nullptr ? optarg : "";
        if (row.value != OptionValue::kNone && !row.repeatable) {
            for (const OptionRow* earlier : given) {
                if (earlier == &row)
                    return givenTwice(row);
            }
            given.push_back(&row);
        }
        if (row.value == OptionValue::kFile && value.empty())
            return argumentError("option " + quoted(gName(row)) +
                                 " needs a file name, not an empty text");
        if (dump::Error error = take(row, value); !error.ok())
            return error;
        if (row.final)
            break;
    }
    // getopt_long has moved every operand behind the options it scanned: read them from its
    // argument vector, not from args, whose order they may not be in.
    pOperands->clear();
    for (int i = optind; i < argc; ++i)
        pOperands->push_back(argv[i]);
    return {};
}

dump::Error unexpectedArgument(const std::string& argument, const std::string& hint) {
    return argumentError("unexpected argument " + quoted(argument) + " (" + hint + ")");
}

dump::Error takeOneDump(const std::vector<std::string>& operands, std::string* pDumpPath) {
    if (operands.size() != 1)
        return argumentError(operands.empty() ? "no DUMP to read"
                                              : "one DUMP, not " + quoted(operands[0]) + " and " +
                                                    quoted(operands[1]));
    *pDumpPath = operands[0];
    return {};
}

dump::Error givenTwice(const OptionRow& option) {
    return argumentError("option " + quoted(gName(option)) + " is given twice");
}

}  // namespace mmutils::layout
