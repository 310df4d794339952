/*
 * Command line of mmutils-layout: turns the arguments into allocation requests and options, or
 * into one error message. Pure: no I/O, no library call; the names it accepts come in through
 * NameTables, which the caller builds from the library's own naming operations.
 */
#pragma once

#include <stdint.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <mmutils/IGrallocHelper.h>

namespace mmutils::layout {

struct NamedValue {
    std::string name;
    int32_t value;
};

// The names --format and --usage accept, each with the code or bits it stands for.
struct NameTables {
    std::vector<NamedValue> formats;  // ascending code
    std::vector<NamedValue> usages;   // in the order the library prints them
};

// Format candidates are the codes 0 to 0xFFF and the platform's four-character codes; a code is
// named when formatName gives it a non-empty text. A usage name is the one name usageName gives
// a single field value (a nibble shifted into place), the smallest such value winning.
NameTables buildNameTables(const std::function<std::string(int)>& formatName,
                           const std::function<std::string(int)>& usageName);

struct Options {
    std::vector<GrallocAllocRequest> requests;  // empty when none was given: the built-in set
    bool json = false;
    bool quiet = false;
    bool help = false;
    std::optional<int32_t> logLevel;
};

struct ParseResult {
    Options options;
    std::string error;  // one line, no trailing newline; empty on success
    bool ok() const { return error.empty(); }
};

// args excludes the program name. Options group into requests as follows: --format and --usage
// set the current format and usage (usage starts at 0) and stay in force; each --size completes
// one request with them. A --size before any --format, and a --format or --usage not followed by a
// --size, are errors. Parsing stops at the first error, and at --help.
ParseResult parseArguments(const std::vector<std::string>& args, const NameTables& names);

// What a run without requests answers: the requests camera and media code makes most.
std::vector<GrallocAllocRequest> builtInRequests();

}  // namespace mmutils::layout
