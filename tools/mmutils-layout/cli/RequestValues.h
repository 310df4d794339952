/*
 * The values of a request as the tool's options take them: a format, usage bits, a size, and the
 * three at once as one --request; and the other numbers the options take (a log level, pack's
 * padding byte). Each parse is kBadInput with one line (the value echoed, cut and escaped), the
 * output set only on success. Every command that takes a request takes it by the same options
 * and these parses, so every option reads a value the same way.
 */
#pragma once

#include <stdint.h>

#include <optional>
#include <string>
#include <string_view>

#include <mmutils/IGrallocHelper.h>
#include <mmutils/dump/Error.h>
#include <mmutils/dump/Rendering.h>

#include "CommandLine.h"
#include "NameTables.h"

namespace mmutils::layout {

// A format name as the library prints it or an alias of one (case does not matter), or a 32-bit
// code, decimal or 0x hex.
dump::Error parseFormatValue(std::string_view text, const NameTables& names, int32_t* pFormat);

// Names and numbers joined with '|', OR-ed together; "0|SW_READ_OFTEN" as the library prints it
// reads back to the same bits. Two names that give one field different values are refused: the
// bits would OR into a third value, or into one of the two, silently.
dump::Error parseUsageValue(std::string_view text, const NameTables& names, int32_t* pUsage);

// WxH in decimal pixels, each 1 to 2147483647.
dump::Error parseSizeValue(std::string_view text, int32_t* pWidth, int32_t* pHeight);

// FORMAT:WxH[:USAGE], usage 0 when not given.
dump::Error parseRequestValue(std::string_view text, const NameTables& names,
                              GrallocAllocRequest* pRequest);

// A decimal number from 0 to 2147483647.
dump::Error parseLogLevelValue(std::string_view text, int32_t* pLevel);

// A byte for pack's padding, 0 to 255, decimal or 0x hex.
dump::Error parseFillValue(std::string_view text, uint8_t* pByte);

// How pictures are made of samples: a range (limited, full), a matrix (BT601, BT709) and a
// colour filter order (RGGB, BGGR, GRBG, GBRG), case not mattering.
dump::Error parseRangeValue(std::string_view text, dump::ColourRange* pRange);
dump::Error parseMatrixValue(std::string_view text, dump::ColourMatrix* pMatrix);
dump::Error parseBayerValue(std::string_view text, dump::BayerOrder* pOrder);

// Frames of a dump, counted from 0: N, N-M (N to M) or N- (N to the end).
dump::Error parseFramesValue(std::string_view text, dump::FrameSelection* pSelection);

// A rectangle of the picture: WxH+X+Y, in decimal pixels, X and Y from the top left corner.
dump::Error parseCropValue(std::string_view text, dump::Rectangle* pRectangle);

// compare's tolerance: a difference of samples, decimal, 0 to 65535 (the largest a 16-bit sample
// can differ by).
dump::Error parseToleranceValue(std::string_view text, uint32_t* pTolerance);

// The options of one request, in every command that takes one.
enum RequestOptionId {
    kFormatOption = 1,
    kUsageOption,
    kSizeOption,
};
constexpr OptionRow kFormatRow = {.id = kFormatOption,
                                  .name = "format",
                                  .value = OptionValue::kText,
                                  .hint = "a format name or code"};
constexpr OptionRow kUsageRow = {.id = kUsageOption,
                                 .name = "usage",
                                 .value = OptionValue::kText,
                                 .hint = "usage bits or names joined with |"};
constexpr OptionRow kSizeRow = {
    .id = kSizeOption, .name = "size", .value = OptionValue::kText, .hint = "WxH"};

// One request as --format, --size and --usage give it, each at most once, in any order.
class RequestParts {
  public:
    // The value of one of the three options; other options are not the parts'.
    dump::Error take(const OptionRow& option, const std::string& value, const NameTables& names);
    bool given() const { return mFormat || mUsage || mSize; }
    // The request the parts make, or what it lacks: "--size 'S' needs a --format".
    dump::Error complete(GrallocAllocRequest* pRequest) const;

  private:
    std::optional<std::string> mFormat;
    std::optional<std::string> mUsage;
    std::optional<std::string> mSize;
    GrallocAllocRequest mRequest;
};

}  // namespace mmutils::layout
