/*
 * Parses the text of single option values, from formats, usages and sizes to frame ranges and crop
 * rectangles. The parse functions write their output only on success and otherwise return an
 * argumentError that quotes the text. Numbers are read by small helpers over std::from_chars, and
 * the integer type a parser picks sets the range it accepts. RequestParts gathers --format, --size
 * and --usage one by one, and its complete checks that format and size were both given before it
 * hands out the request.
 */
#include "RequestValues.h"

#include <string.h>
#include <strings.h>

#include <algorithm>
#include <charconv>
#include <limits>
#include <vector>

#include "Messages.h"

namespace mmutils::layout {
namespace {

// The whole of text as a number of type T in base; false for anything else (a sign, blanks,
// trailing text, a value out of T's range).
template <typename T>
bool gWholeNumber(std::string_view text, int base, T* pValue) {
    // For 12ab, from_chars stores 12 and only the end position shows the leftover text. Reading
    // into a local keeps *pValue unchanged in that case too.
    T value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, base);
    if (text.empty() || error != std::errc() || end != text.data() + text.size())
        return false;
    *pValue = value;
    return true;
}

// The whole of text as an unsigned number of type T, decimal or 0x hex; false for anything else.
template <typename T>
bool gDecimalOrHex(std::string_view text, T* pValue) {
    const bool hex = text.starts_with("0x") || text.starts_with("0X");
    return gWholeNumber(hex ? text.substr(2) : text, hex ? 16 : 10, pValue);
}

// A 32-bit code or bit set, decimal or 0x hex; hex reaches the codes with the top bit set.
bool gCode(std::string_view text, int32_t* pCode) {
    // Read as unsigned and then cast, because reading into an int32_t would refuse 0x80000000 and
    // above; 0xFFFFFFFF comes out as -1.
    uint32_t value = 0;
    if (!gDecimalOrHex(text, &value))
        return false;
    *pCode = static_cast<int32_t>(value);
    return true;
}

// The first character alone decides between a number and a name, so 0xZZ is reported as a
// malformed code and not as an unknown name.
bool gLooksNumeric(std::string_view text) {
    return !text.empty() && text[0] >= '0' && text[0] <= '9';
}

// Decimal digits only, for the parts of a size.
bool gAllDigits(std::string_view text) {
    return !text.empty() && text.find_first_not_of("0123456789") == std::string_view::npos;
}

}  // namespace

dump::Error parseFormatValue(std::string_view text, const NameTables& names, int32_t* pFormat) {
    if (gLooksNumeric(text)) {
        if (!gCode(text, pFormat))
            return argumentError("malformed format code " + quoted(text) +
                                 " (expected a 32-bit number, decimal or 0x hex)");
        return {};
    }
    // Format names are tried before aliases, so a name wins over an alias of the same spelling.
    const NamedValue* named = findName(names.formats, text);
    if (named == nullptr)
        named = findName(names.formatAliases, text);
    if (named == nullptr)
        return argumentError(
            "unknown format " + quoted(text) + "; names: " + joined(namesOf(names.formats)) +
            "; aliases: " + joined(aliasesOf(names)) + " (or a code, decimal or 0x hex)");
    *pFormat = named->value;
    return {};
}

dump::Error parseUsageValue(std::string_view text, const NameTables& names, int32_t* pUsage) {
    uint32_t bits = 0;
    std::vector<const NamedValue*> namedParts;
    size_t start = 0;
    while (true) {
        const size_t end = std::min(text.find('|', start), text.size());
        const std::string_view part = text.substr(start, end - start);
        int32_t partBits = 0;
        // This also catches an empty text, a bar at either end and two bars in a row.
        if (part.empty())
            return argumentError("empty usage name in " + quoted(text));
        if (gLooksNumeric(part)) {
            if (!gCode(part, &partBits))
                return argumentError("malformed usage bits " + quoted(part) +
                                     " (expected a 32-bit number, decimal or 0x hex)");
        } else if (const NamedValue* named = findName(names.usages, part)) {
            for (const NamedValue* earlier : namedParts) {
                // The parts are joined with OR, so two values of one field would blend into a
                // third: 0x1 and 0x2 under the mask 0xF would give 0x3. Repeating a name is
                // allowed, since the values are equal. Parts given as numbers are not compared
                // with the names.
                if ((earlier->fieldMask & named->fieldMask) != 0 && earlier->value != named->value)
                    return argumentError("usage names " + quoted(earlier->name) + " and " +
                                         quoted(named->name) + " give one field two values in " +
                                         quoted(text));
            }
            namedParts.push_back(named);
            partBits = named->value;
        } else {
            return argumentError("unknown usage name " + quoted(part) +
                                 "; names: " + joined(namesOf(names.usages)) +
                                 " (or bits, decimal or 0x hex, joined with |)");
        }
        bits |= static_cast<uint32_t>(partBits);
        if (end == text.size())
            break;
        start = end + 1;
    }
    *pUsage = static_cast<int32_t>(bits);
    return {};
}

dump::Error parseSizeValue(std::string_view text, int32_t* pWidth, int32_t* pHeight) {
    const size_t x = text.find('x');
    // Without an x, the whole text becomes the width and the height stays empty, which the digit
    // check refuses. In 1x2x3 the height is 2x3 and fails the same check.
    const std::string_view widthText = text.substr(0, x);
    const std::string_view heightText =
        x == std::string_view::npos ? std::string_view() : text.substr(x + 1);
    // This comes before the numbers are read because from_chars into an int32_t takes a leading
    // minus. Once it has passed, only the range can fail, so 2147483648x1 is reported as too large
    // and not as malformed.
    if (!gAllDigits(widthText) || !gAllDigits(heightText))
        return argumentError("malformed size " + quoted(text) +
                             " (expected WxH in decimal pixels, e.g. 1920x1080)");
    int32_t width = 0;
    int32_t height = 0;
    if (!gWholeNumber(widthText, 10, &width) || !gWholeNumber(heightText, 10, &height))
        return argumentError("size " + quoted(text) +
                             " is too large: width and height must be at most 2147483647");
    if (width == 0 || height == 0)
        return argumentError("size " + quoted(text) +
                             " is not positive: width and height must be at least 1");
    *pWidth = width;
    *pHeight = height;
    return {};
}

dump::Error parseRequestValue(std::string_view text, const NameTables& names,
                              GrallocAllocRequest* pRequest) {
    const size_t first = text.find(':');
    const size_t second = first == std::string_view::npos ? first : text.find(':', first + 1);
    if (first == std::string_view::npos)
        return argumentError("malformed request " + quoted(text) +
                             " (expected FORMAT:WxH or FORMAT:WxH:USAGE, e.g. NV21:1920x1080)");
    GrallocAllocRequest request;
    dump::Error error = parseFormatValue(text.substr(0, first), names, &request.format);
    // With no second colon, second is npos and the length runs far past the end, which substr cuts
    // back. For NV21:1920x1080, first is 4 and the size is the nine characters from position 5.
    if (error.ok())
        error = parseSizeValue(text.substr(first + 1, second - first - 1), &request.width,
                               &request.height);
    // Without a usage part, request.usage keeps the value a new GrallocAllocRequest has. A third
    // colon is not split on and stays in the usage text.
    if (error.ok() && second != std::string_view::npos)
        error = parseUsageValue(text.substr(second + 1), names, &request.usage);
    if (!error.ok())
        return argumentError("request " + quoted(text) + ": " + error.message);
    *pRequest = request;
    return {};
}

dump::Error parseLogLevelValue(std::string_view text, int32_t* pLevel) {
    int32_t level = 0;
    if (!gAllDigits(text) || !gWholeNumber(text, 10, &level))
        return argumentError("malformed log level " + quoted(text) +
                             " (expected a decimal number, 0 to 2147483647)");
    *pLevel = level;
    return {};
}

dump::Error parseFillValue(std::string_view text, uint8_t* pByte) {
    // At most three digits after any 0x, as a byte is written.
    const size_t digits = text.size() - (text.starts_with("0x") || text.starts_with("0X") ? 2 : 0);
    // The digit limit refuses padded forms: 0x0FF passes with three digits, while 0255 has four
    // and fails although its value would fit. The upper bound comes from reading into a uint8_t,
    // so 256 fails there.
    if (digits > 3 || !gDecimalOrHex(text, pByte))
        return argumentError("--fill " + quoted(text) +
                             " is not a byte (0 to 255, decimal or 0x hex)");
    return {};
}

dump::Error parseToleranceValue(std::string_view text, uint32_t* pTolerance) {
    // Read through a uint16_t so that from_chars itself refuses 65536 and above.
    uint16_t tolerance = 0;
    if (!gAllDigits(text) || !gWholeNumber(text, 10, &tolerance))
        return argumentError("--tolerance " + quoted(text) +
                             " is not a difference of samples (a decimal number, 0 to 65535)");
    *pTolerance = tolerance;
    return {};
}

namespace {

template <typename T>
struct NamedSetting {
    const char* name;
    T value;
};

constexpr NamedSetting<dump::ColourRange> kRanges[] = {{"limited", dump::ColourRange::kLimited},
                                                       {"full", dump::ColourRange::kFull}};
constexpr NamedSetting<dump::ColourMatrix> kMatrices[] = {{"BT601", dump::ColourMatrix::kBt601},
                                                          {"BT709", dump::ColourMatrix::kBt709}};

template <typename T, size_t N>
dump::Error gSetting(std::string_view text, const NamedSetting<T> (&settings)[N], const char* what,
                     T* pValue) {
    std::string names;
    for (const NamedSetting<T>& setting : settings) {
        // The lengths must agree before strncasecmp is asked, or lim would match limited. The
        // names passed over are gathered on the way, so that a miss can list the whole table, as
        // in "limited or full".
        if (text.size() == strlen(setting.name) &&
            strncasecmp(text.data(), setting.name, text.size()) == 0) {
            *pValue = setting.value;
            return {};
        }
        names += std::string(names.empty() ? "" : " or ") + setting.name;
    }
    return argumentError(std::string("unknown ") + what + " " + quoted(text) + "; " + names);
}

// The decimal number at the start of text, and how many characters it takes; 0 for none or for
// one past 32 bits.
template <typename T>
size_t gLeadingNumber(std::string_view text, T* pValue) {
    // When the text is digits to its end, find_first_not_of gives npos and min turns that into the
    // length. The range is that of T, so frame numbers may use 64 bits.
    const size_t digits = std::min(text.find_first_not_of("0123456789"), text.size());
    return digits != 0 && gWholeNumber(text.substr(0, digits), 10, pValue) ? digits : 0;
}

}  // namespace

dump::Error parseRangeValue(std::string_view text, dump::ColourRange* pRange) {
    return gSetting(text, kRanges, "range", pRange);
}

dump::Error parseMatrixValue(std::string_view text, dump::ColourMatrix* pMatrix) {
    return gSetting(text, kMatrices, "matrix", pMatrix);
}

dump::Error parseBayerValue(std::string_view text, dump::BayerOrder* pOrder) {
    const dump::BayerOrder order = dump::bayerOrderNamed(text);
    // kNone stands for a name that was not found, so it cannot itself be chosen.
    if (order == dump::BayerOrder::kNone) {
        std::string names;
        for (const dump::BayerOrderName& row : dump::bayerOrderNames())
            names += std::string(names.empty() ? "" : ", ") + row.name;
        return argumentError("unknown colour filter order " + quoted(text) + "; " + names);
    }
    *pOrder = order;
    return {};
}

dump::Error parseFramesValue(std::string_view text, dump::FrameSelection* pSelection) {
    uint64_t first = 0;
    uint64_t last = 0;
    const size_t firstDigits = gLeadingNumber(text, &first);
    const std::string_view rest = text.substr(firstDigits);
    const size_t lastDigits = rest.starts_with("-") ? gLeadingNumber(rest.substr(1), &last) : 0;
    const bool one = firstDigits != 0 && rest.empty();
    const bool open = firstDigits != 0 && rest == "-";
    // For 5-9, rest is -9 and lastDigits is 1, and 1 + 1 equals the length of rest. 5-9x leaves a
    // character over and fits none of the three forms; nor does -9, which has no first number.
    const bool closed = firstDigits != 0 && lastDigits != 0 && lastDigits + 1 == rest.size();
    if (!one && !open && !closed)
        return argumentError("malformed frames " + quoted(text) +
                             " (expected N, N-M or N-, frames counted from 0)");
    // Equal ends are allowed: 3-3 gives the same selection as 3.
    if (closed && last < first)
        return argumentError("frames " + quoted(text) + " end before they start");
    pSelection->first = first;
    // A single frame has last equal to first, and an open range has no last.
    pSelection->last = one      ? std::optional<uint64_t>(first)
                       : closed ? std::optional<uint64_t>(last)
                                : std::nullopt;
    return {};
}

dump::Error parseCropValue(std::string_view text, dump::Rectangle* pRectangle) {
    dump::Rectangle rectangle;
    // The position after the last number read, or 0 when a number is missing or out of range; a
    // number takes at least one character, so 0 is free to mean failure. For 640x480+320+240 it
    // goes 3, 7, 11, 15, and 15 is the length of the text.
    size_t at = gLeadingNumber(text, &rectangle.width);
    const auto part = [&](char separator, int32_t* pValue) {
        if (at == 0 || at >= text.size() || text[at] != separator)
            return false;
        const size_t digits = gLeadingNumber(text.substr(at + 1), pValue);
        at = digits != 0 ? at + 1 + digits : 0;
        return digits != 0;
    };
    if (!part('x', &rectangle.height) || !part('+', &rectangle.left) ||
        !part('+', &rectangle.top) || at != text.size())
        return argumentError("malformed rectangle " + quoted(text) +
                             " (expected WxH+X+Y in decimal pixels, e.g. 640x480+320+240)");
    if (rectangle.width == 0 || rectangle.height == 0)
        return argumentError("rectangle " + quoted(text) + " is empty");
    *pRectangle = rectangle;
    return {};
}

dump::Error RequestParts::take(const OptionRow& option, const std::string& value,
                               const NameTables& names) {
    switch (option.id) {
        case kFormatOption:
            // The texts are kept beside the parsed values: complete tells from them whether format
            // and size were given and quotes them in its messages.
            mFormat = value;
            return parseFormatValue(value, names, &mRequest.format);
        case kUsageOption:
            mUsage = value;
            return parseUsageValue(value, names, &mRequest.usage);
        case kSizeOption:
            mSize = value;
            return parseSizeValue(value, &mRequest.width, &mRequest.height);
        default:
            return {};
    }
}

dump::Error RequestParts::complete(GrallocAllocRequest* pRequest) const {
    // With neither a format nor a size, *mUsage is read, so at least one of the three options must
    // have been taken before this call; LayoutParts::complete asks given() first. A missing
    // --usage is no error.
    if (!mFormat)
        return argumentError((mSize ? "--size " + quoted(*mSize) : "--usage " + quoted(*mUsage)) +
                             " needs a --format");
    if (!mSize)
        return argumentError("--format " + quoted(*mFormat) + " needs a --size");
    *pRequest = mRequest;
    return {};
}

}  // namespace mmutils::layout
