/*
 * The values of a request as the tool's options take them: a format, usage bits, a size, and the
 * three at once as one --request; and the other numbers the options take (a log level, pack's
 * padding byte). Each parse returns one line of error (the value echoed, cut and
 * escaped) or an empty text, with the output set only then. Any command that takes a request
 * parses it with these, so every option reads a value the same way.
 */
#pragma once

#include <stdint.h>

#include <string>
#include <string_view>

#include <mmutils/IGrallocHelper.h>

#include "NameTables.h"

namespace mmutils::layout {

// A format name as the library prints it or an alias of one (case does not matter), or a 32-bit
// code, decimal or 0x hex.
std::string parseFormatValue(std::string_view text, const NameTables& names, int32_t* pFormat);

// Names and numbers joined with '|', OR-ed together; "0|SW_READ_OFTEN" as the library prints it
// reads back to the same bits. Two names that give one field different values are refused: the
// bits would OR into a third value, or into one of the two, silently.
std::string parseUsageValue(std::string_view text, const NameTables& names, int32_t* pUsage);

// WxH in decimal pixels, each 1 to 2147483647.
std::string parseSizeValue(std::string_view text, int32_t* pWidth, int32_t* pHeight);

// FORMAT:WxH[:USAGE], usage 0 when not given.
std::string parseRequestValue(std::string_view text, const NameTables& names,
                              GrallocAllocRequest* pRequest);

// A decimal number from 0 to 2147483647.
std::string parseLogLevelValue(std::string_view text, int32_t* pLevel);

// A byte for pack's padding, 0 to 255, decimal or 0x hex.
std::string parseFillValue(std::string_view text, uint8_t* pByte);

}  // namespace mmutils::layout
