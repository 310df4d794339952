/*
 * A dump's layout as every command that reads dumps takes it on the command line:
 *   --format F --size WxH [--usage U]   the library's answer on this machine
 *   --layout ANSWER.json                 a layout document, the tool's --json answer
 */
#pragma once

#include <optional>
#include <string>
#include <vector>

#include <mmutils/IGrallocHelper.h>
#include <mmutils/dump/Error.h>

#include "CommandLine.h"
#include "NameTables.h"
#include "RequestValues.h"

namespace mmutils::layout {

struct LayoutArgument {
    std::string layoutPath;                      // --layout; empty: the request
    std::optional<GrallocAllocRequest> request;  // --format, --size and --usage
};

constexpr int kLayoutFileOption = kSizeOption + 1;
// Past the layout's option ids: where a command's own ids may start.
constexpr int kFirstCommandOption = kLayoutFileOption + 1;

// The options of one layout, in the order the help lists them.
std::vector<OptionRow> layoutRows();

// One layout as its options give it, each at most once, in any order.
class LayoutParts {
  public:
    // Whether the option is one of the layout's.
    static bool isLayoutOption(const OptionRow& option);
    // The value of one of the layout's options.
    dump::Error take(const OptionRow& option, const std::string& value, const NameTables& names);
    bool given() const { return mRequest.given() || !mPath.empty(); }
    // The layout the options make, or what is wrong with them: both ways given, neither, a
    // request without its format or size.
    dump::Error complete(LayoutArgument* pLayout) const;

  private:
    RequestParts mRequest;
    std::string mPath;
};

// The one DUMP among a command's operands, or what is wrong: none, or more than one.
dump::Error takeOneDump(const std::vector<std::string>& operands, std::string* pDumpPath);

}  // namespace mmutils::layout
