/*
 * Which layout a command works with, as its options say. Every command that takes a layout takes
 * it by these options and in these words:
 *   the library's answer to a request      --format F --size WxH [--usage U]
 *   a layout the command line describes    --format F --size WxH with any of --strides S0,S1,..,
 *                                          --offsets O0,O1,.. and --buffer-size N, each plane
 *                                          tight where they say nothing; a format the library
 *                                          has no plane rule for is always described so
 *   a layout document                      --layout FILE
 */
#pragma once

#include <stdint.h>

#include <optional>
#include <span>
#include <string>
#include <vector>

#include <mmutils/IGrallocHelper.h>
#include <mmutils/dump/Error.h>
#include <mmutils/dump/Layout.h>

#include "CommandLine.h"
#include "NameTables.h"
#include "RequestValues.h"

namespace mmutils::layout {

enum LayoutOptionId {
    kStridesOption = kSizeOption + 1,
    kOffsetsOption,
    kBufferSizeOption,
    kLayoutFileOption,
    kFirstCommandOption,  // where a command's own options start
};

// --format, --usage, --size, --strides, --offsets, --buffer-size and --layout.
std::span<const OptionRow> layoutOptionRows();

struct LayoutChoice {
    std::optional<GrallocAllocRequest> request;          // the library's answer to it
    std::optional<dump::LayoutDescription> description;  // the command line's layout
    std::string path;                                    // a layout document
};

class LayoutParts {
  public:
    // The value of one of the options; other options are not the parts'.
    dump::Error take(const OptionRow& option, const std::string& value, const NameTables& names);
    // Whether any of them was given; whether any but --layout was (a request's or a
    // description's), which --request does not go with.
    bool given() const { return mRequest.given() || mDescribed || mPath; }
    bool requestGiven() const { return mRequest.given() || mDescribed; }
    // The layout the parts choose, or what they lack or what does not go together.
    dump::Error complete(LayoutChoice* pChoice) const;

  private:
    RequestParts mRequest;
    std::optional<std::string> mUsage;  // as given, for a message
    bool mDescribed = false;            // --strides, --offsets or --buffer-size given
    std::optional<std::string> mStrides;
    std::optional<std::string> mOffsets;
    std::vector<uint64_t> mStrideValues;
    std::vector<uint64_t> mOffsetValues;
    std::optional<uint64_t> mBufferSize;
    std::optional<std::string> mPath;
};

}  // namespace mmutils::layout
