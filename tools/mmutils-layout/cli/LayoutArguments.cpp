/*
 * Collects the options that describe one layout and checks that they do so in exactly one way, by
 * a request or by a document. take stores the values as they come, and complete judges them
 * together once all are in.
 */
#include "LayoutArguments.h"

#include "Messages.h"

namespace mmutils::layout {

std::vector<OptionRow> layoutRows() {
    return {kFormatRow,
            kUsageRow,
            kSizeRow,
            {.id = kLayoutFileOption,
             .name = "layout",
             .value = OptionValue::kFile,
             .hint = "the tool's --json answer to one request"}};
}

bool LayoutParts::isLayoutOption(const OptionRow& option) {
    // The test needs the layout's ids to lie together, from kFormatOption to kLayoutFileOption
    // inclusive; a command's own ids start one past that.
    return option.id >= kFormatOption && option.id <= kLayoutFileOption;
}

dump::Error LayoutParts::take(const OptionRow& option, const std::string& value,
                              const NameTables& names) {
    if (option.id == kLayoutFileOption) {
        mPath = value;
        return {};
    }
    return mRequest.take(option, value, names);
}

dump::Error LayoutParts::complete(LayoutArgument* pLayout) const {
    if (mRequest.given() && !mPath.empty())
        return argumentError("--layout or --format/--size/--usage, not both");
    if (!given())
        return argumentError("no layout: give --format F --size WxH, or --layout FILE");
    LayoutArgument layout = {.layoutPath = mPath, .request = {}};
    // Past the two checks above exactly one way was given, so without a request layoutPath is set
    // and request stays empty.
    if (mRequest.given()) {
        GrallocAllocRequest request;
        if (dump::Error error = mRequest.complete(&request); !error.ok())
            return error;
        layout.request = request;
    }
    *pLayout = std::move(layout);
    return {};
}

dump::Error takeOneDump(const std::vector<std::string>& operands, std::string* pDumpPath) {
    // Only the first two operands are quoted, and operands[1] is read only when there are at least
    // two.
    if (operands.size() != 1)
        return argumentError(operands.empty() ? "no DUMP to read"
                                              : "one DUMP, not " + quoted(operands[0]) + " and " +
                                                    quoted(operands[1]));
    *pDumpPath = operands[0];
    return {};
}

}  // namespace mmutils::layout
