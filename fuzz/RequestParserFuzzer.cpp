// Drives the command-line tool's request parser with arbitrary argument lists: the input split
// at NUL bytes, one argument per piece. Every result is either options or one line of error.
#include <stddef.h>
#include <stdint.h>

#include <string>
#include <vector>

#include <mmutils/IGrallocHelper.h>

#include "FuzzSupport.h"
#include "RequestParser.h"

namespace {

// The longest message lists every format name; three echoed arguments, each cut and every byte
// escaped at worst, fit beside it.
constexpr size_t kMaxErrorBytes = 1024;

using mmutils::IGrallocHelper;
using mmutils::layout::NameTables;
using mmutils::layout::ParseResult;

// Built once, as the tool builds them, from the library's own names.
const NameTables& gNames() {
    static const NameTables names = mmutils::layout::buildNameTables(
        [](int format) {
            return std::string(IGrallocHelper::singleton()->formatName(format).c_str());
        },
        [](int usage) {
            return std::string(IGrallocHelper::singleton()->usageName(usage).c_str());
        });
    return names;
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

size_t gCount(const std::vector<std::string>& args, const std::string& prefix) {
    size_t count = 0;
    for (const std::string& arg : args)
        count += arg.compare(0, prefix.size(), prefix) == 0;
    return count;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    gFuzzQuietLog();
    gNames();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::vector<std::string> args = gArguments(data, size);
    const ParseResult result = mmutils::layout::parseArguments(args, gNames());
    if (!result.ok()) {
        // One line of a readable length, whatever the arguments hold: echoed arguments are cut.
        FUZZ_CHECK(result.error.find('\n') == std::string::npos);
        FUZZ_CHECK(result.error.size() <= kMaxErrorBytes);
        return 0;
    }
    // Each request is completed by one --size, given as an option or as its value.
    FUZZ_CHECK(result.options.requests.size() <= gCount(args, "--size"));

    // The same arguments always parse the same way.
    const ParseResult again = mmutils::layout::parseArguments(args, gNames());
    FUZZ_CHECK(again.ok() && again.options.requests.size() == result.options.requests.size());
    for (size_t i = 0; i < result.options.requests.size(); ++i) {
        const mmutils::GrallocAllocRequest& a = result.options.requests[i];
        const mmutils::GrallocAllocRequest& b = again.options.requests[i];
        FUZZ_CHECK(a.format == b.format && a.usage == b.usage && a.width == b.width &&
                   a.height == b.height);
    }
    return 0;
}
