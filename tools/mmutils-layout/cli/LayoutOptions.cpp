/*
 * Collects the options that say which layout a command works with and settles them into one
 * choice. LayoutParts::take receives them one at a time, parses strides, offsets and the buffer
 * size at once and hands --format, --size and --usage to RequestParts. When the options have been
 * read, complete checks which of them go together and fills a LayoutChoice with a request, a
 * description built plane by plane, or a document's path.
 */
#include "LayoutOptions.h"

#include <charconv>

#include <mmutils/dump/Formats.h>

#include "Messages.h"

namespace mmutils::layout {
namespace {

constexpr OptionRow kLayoutOptions[] = {
    kFormatRow,
    kUsageRow,
    kSizeRow,
    {.id = kStridesOption,
     .name = "strides",
     .value = OptionValue::kText,
     .hint = "row strides in bytes, one a plane, joined with commas"},
    {.id = kOffsetsOption,
     .name = "offsets",
     .value = OptionValue::kText,
     .hint = "plane offsets in bytes, one a plane, joined with commas"},
    {.id = kBufferSizeOption,
     .name = "buffer-size",
     .value = OptionValue::kText,
     .hint = "the buffer's size in bytes"},
    {.id = kLayoutFileOption,
     .name = "layout",
     .value = OptionValue::kFile,
     .hint = "the tool's --json answer to one request"},
};

// A count of bytes, decimal or 0x hex.
bool gBytes(std::string_view text, uint64_t* pValue) {
    // from_chars takes neither a 0x prefix nor, for an unsigned type, a sign, so the prefix is cut
    // off first. A bare 0x leaves no digits and fails, as do trailing text such as 64k and a value
    // past 64 bits.
    const bool hex = text.starts_with("0x") || text.starts_with("0X");
    const std::string_view digits = hex ? text.substr(2) : text;
    const auto [end, error] =
        std::from_chars(digits.data(), digits.data() + digits.size(), *pValue, hex ? 16 : 10);
    return !digits.empty() && error == std::errc() && end == digits.data() + digits.size();
}

dump::Error gByteList(const OptionRow& option, const std::string& text,
                      std::vector<uint64_t>* pValues) {
    pValues->clear();
    for (size_t start = 0;;) {
        // When no comma is left, find gives npos and min turns it into the end of the text, which
        // ends the loop after this piece. 4096,0x800 yields 4096 and 2048; an empty text or a
        // trailing comma leaves an empty piece, which gBytes refuses.
        const size_t end = std::min(text.find(',', start), text.size());
        uint64_t value = 0;
        if (!gBytes(std::string_view(text).substr(start, end - start), &value))
            return argumentError(std::string("--") + option.name + " " + quoted(text) +
                                 " is not a list of byte counts (decimal or 0x hex numbers "
                                 "joined with commas)");
        pValues->push_back(value);
        if (end == text.size())
            return {};
        start = end + 1;
    }
}

}  // namespace

std::span<const OptionRow> layoutOptionRows() {
    return kLayoutOptions;
}

dump::Error LayoutParts::take(const OptionRow& option, const std::string& value,
                              const NameTables& names) {
    switch (option.id) {
        case kStridesOption:
            mDescribed = true;
            mStrides = value;
            return gByteList(option, value, &mStrideValues);
        case kOffsetsOption:
            mDescribed = true;
            mOffsets = value;
            return gByteList(option, value, &mOffsetValues);
        case kBufferSizeOption: {
            mDescribed = true;
            uint64_t bytes = 0;
            if (!gBytes(value, &bytes))
                return argumentError("--buffer-size " + quoted(value) +
                                     " is not a number of bytes (decimal or 0x hex)");
            mBufferSize = bytes;
            return {};
        }
        case kLayoutFileOption:
            mPath = value;
            return {};
        case kUsageOption:
            // Kept here as well as parsed in mRequest, so that complete can quote it when it turns
            // down --usage for a described layout.
            mUsage = value;
            return mRequest.take(option, value, names);
        default:
            return mRequest.take(option, value, names);
    }
}

dump::Error LayoutParts::complete(LayoutChoice* pChoice) const {
    if (mPath && requestGiven())
        return argumentError("--layout or --format/--size/--usage, not both");
    if (mPath) {
        *pChoice = {.request = {}, .description = {}, .path = *mPath};
        return {};
    }
    if (!given())
        return argumentError("no layout: give --format F --size WxH, or --layout FILE");
    GrallocAllocRequest request;
    // given() holds and there is no path, so at least one describing option was taken; when
    // neither list is set, it was --buffer-size.
    if (!mRequest.given()) {
        const char* option = mStrides ? "--strides" : mOffsets ? "--offsets" : "--buffer-size";
        return argumentError(std::string(option) + " needs a --format and a --size");
    }
    if (dump::Error error = mRequest.complete(&request); !error.ok())
        return error;
    const dump::FormatFacts* facts = dump::findFormatFacts(request.format);
    // A format with no entry in the facts table still goes to the library as a request, as long as
    // no describing option was given; one marked describedOnly goes on to the description even
    // without such an option.
    if (!mDescribed && (facts == nullptr || !facts->describedOnly)) {
        *pChoice = {.request = request, .description = {}, .path = {}};
        return {};
    }
    if (mUsage)
        return argumentError("--usage " + quoted(*mUsage) +
                             " picks one of the library's layouts, and this layout is the command "
                             "line's");
    dump::LayoutDescription description;
    description.format = request.format;
    description.width = request.width;
    description.height = request.height;
    const size_t planes = facts != nullptr ? dump::factPlaneCount(*facts) : 0;
    const struct {
        const char* option;
        const std::optional<std::string>& text;
        const std::vector<uint64_t>& values;
    } lists[] = {{"--strides", mStrides, mStrideValues}, {"--offsets", mOffsets, mOffsetValues}};
    for (const auto& list : lists) {
        // planes is 0 when the format has no facts, and then there is no count to check against.
        // For a format of two planes, --strides 1920 is refused because it gives one value.
        if (list.text && planes != 0 && list.values.size() != planes)
            return argumentError(std::string(list.option) + " " + quoted(*list.text) + " gives " +
                                 std::to_string(list.values.size()) +
                                 (list.values.size() == 1 ? " value" : " values") +
                                 ", one for each of the format's " + std::to_string(planes) +
                                 " planes");
    }
    // Without a known count the strides set it: 4096,2048 makes two planes, and no strides at all
    // still makes one. A plane for which a list has no value keeps its default stride or offset.
    description.planes.resize(planes != 0 ? planes : std::max(mStrideValues.size(), size_t{1}));
    for (size_t i = 0; i < description.planes.size(); ++i) {
        if (i < mStrideValues.size())
            description.planes[i].rowStrideInBytes = mStrideValues[i];
        if (i < mOffsetValues.size())
            description.planes[i].offsetInBytes = mOffsetValues[i];
    }
    description.bufferSizeInBytes = mBufferSize;
    *pChoice = {.request = {}, .description = description, .path = {}};
    return {};
}

}  // namespace mmutils::layout
