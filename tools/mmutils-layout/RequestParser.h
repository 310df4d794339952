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
    uint32_t fieldMask = 0;  // usage names: the bits of the field whose value this is
};

// The names --format and --usage accept, each with the code or bits it stands for.
struct NameTables {
    std::vector<NamedValue> formats;        // ascending code
    std::vector<NamedValue> formatAliases;  // other names of named codes, in the order of codes
    std::vector<NamedValue> usages;         // in the order the library prints them
};

// Format candidates are the codes 0 to 0xFFF and the platform's four-character codes; a code is
// named when formatName gives it a non-empty text, and its aliases are the tool's. A usage name
// is the one name usageName gives a single field value (a nibble shifted into place), the
// smallest such value winning; its field is every bit whose change takes the name away.
NameTables buildNameTables(const std::function<std::string(int)>& formatName,
                           const std::function<std::string(int)>& usageName);

// The names --format accepts in groups: with a plane rule, named without one, and the aliases
// (as "ALIAS=NAME"). Groups without names are left out.
struct NameGroup {
    const char* heading;
    std::vector<std::string> names;
};
std::vector<NameGroup> formatNameGroups(const NameTables& names);

struct Options {
    std::vector<GrallocAllocRequest> requests;  // empty when none was given: the built-in set
    bool json = false;
    std::string svgPath;  // where to draw the answers; empty: no picture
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
