// Drives the command-line tool's request parser with arbitrary argument lists: the input split
// at NUL bytes, one argument per piece. Every result is either options or one line of error, and
// every request parsed reads back the same when written as a --request.
#include <inttypes.h>
#include <stddef.h>
#include <stdint.h>
#include <stdio.h>

#include <string>
#include <vector>

#include <mmutils/IGrallocHelper.h>

#include "FuzzSupport.h"
#include "RequestParser.h"

namespace {

// The longest message lists every format name and alias; a request echoed with its format, each
// cut and every byte escaped at worst, fits beside them.
constexpr size_t kMaxErrorBytes = 1536;

using mmutils::GrallocAllocRequest;
using mmutils::IGrallocHelper;
using mmutils::layout::NameTables;
using mmutils::layout::Options;

// Built once, as the tool builds them, from the library's own names.
const NameTables& gNames() {
    static const NameTables names = mmutils::layout::buildNameTables(*IGrallocHelper::singleton());
    return names;
}

// The options, or the error's one line.
struct ParseResult {
    Options options;
    std::string error;
    bool ok() const { return error.empty(); }
};

ParseResult gParse(const std::vector<std::string>& args) {
    ParseResult result;
    result.error = mmutils::layout::parseArguments(args, gNames(), &result.options).message;
    return result;
}

std::vector<std::string> gArguments(const uint8_t* data, size_t size) {
    std::vector<std::string> args(1);
    for (size_t i = 0; i < size; ++i) {
        if (data[i] == '\0')
            args.emplace_back();
        else
            args.back().push_back(static_cast<char>(data[i]));
    }
    return args;
}

bool gSame(const std::vector<GrallocAllocRequest>& a, const std::vector<GrallocAllocRequest>& b) {
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i) {
        if (a[i].format != b[i].format || a[i].usage != b[i].usage || a[i].width != b[i].width ||
            a[i].height != b[i].height)
            return false;
    }
    return true;
}

// The request as one --request of numbers.
std::string gRequestValue(const GrallocAllocRequest& request) {
    char text[64];
    snprintf(text, sizeof(text), "0x%" PRIx32 ":%" PRId32 "x%" PRId32 ":0x%" PRIx32,
             static_cast<uint32_t>(request.format), request.width, request.height,
             static_cast<uint32_t>(request.usage));
    return text;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    gFuzzQuietLog();
    gNames();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::vector<std::string> args = gArguments(data, size);
    const ParseResult result = gParse(args);
    // A scan in between must not change how the same arguments parse: each starts afresh.
    gParse({"--json", "--format"});
    const ParseResult again = gParse(args);
    FUZZ_CHECK(again.error == result.error);
    if (!result.ok()) {
        // One line of a readable length, whatever the arguments hold: echoed arguments are cut.
        FUZZ_CHECK(result.error.find('\n') == std::string::npos);
        FUZZ_CHECK(result.error.size() <= kMaxErrorBytes);
        FUZZ_CHECK(result.options.requests.empty());
        return 0;
    }
    FUZZ_CHECK(gSame(again.options.requests, result.options.requests));
    // Each request takes at least one argument, and has a size of at least one pixel.
    FUZZ_CHECK(result.options.requests.size() <= args.size());
    std::vector<std::string> asRequests;
    for (const GrallocAllocRequest& request : result.options.requests) {
        FUZZ_CHECK(request.width >= 1 && request.height >= 1);
        asRequests.push_back("--request");
        asRequests.push_back(gRequestValue(request));
    }
    // Written back as --request values of numbers, the requests read the same.
    if (!result.options.help && !result.options.version) {
        const ParseResult written = gParse(asRequests);
        FUZZ_CHECK(written.ok() && gSame(written.options.requests, result.options.requests));
    }
    return 0;
}
