#include "RequestParser.h"

#include <stdio.h>
#include <strings.h>

#include <algorithm>
#include <iterator>

#include <system/graphics.h>

#include "Echo.h"
#include "FormatFacts.h"

namespace mmutils::layout {

namespace {

constexpr int32_t kLastSmallFormatCode = 0xFFF;
// Codes made of letters rather than counted: no small range reaches them.
constexpr int32_t kFourCharacterFormats[] = {HAL_PIXEL_FORMAT_Y8, HAL_PIXEL_FORMAT_Y16,
                                             HAL_PIXEL_FORMAT_YV12};
constexpr char kUsagePrefix[] = "0|";

struct ParserState {
    explicit ParserState(const NameTables& tables) : names(tables) {}

    const NameTables& names;
    Options options;
    std::optional<int32_t> format;
    int32_t usage = 0;
    std::string unusedGrouping;  // the last --format or --usage that no --size has used yet
};

// Each handler returns an error message, or an empty text when the value was taken.
using OptionHandler = std::string (*)(ParserState&, const std::string&);

struct OptionRow {
    const char* longName;
    const char* shortName;  // nullptr when there is none
    bool takesValue;
    const char* valueHint;  // what the value looks like, for the missing-value message
    OptionHandler handle;
};

std::string gJoinNames(const std::vector<NamedValue>& table) {
    std::string joined;
    for (const NamedValue& entry : table) {
        if (!joined.empty())
            joined += ' ';
        joined += entry.name;
    }
    return joined;
}

std::string gJoinGroups(const std::vector<NameGroup>& groups) {
    std::string joined;
    for (const NameGroup& group : groups) {
        joined += std::string(joined.empty() ? "" : "; ") + group.heading + ":";
        for (const std::string& name : group.names)
            joined += " " + name;
    }
    return joined;
}

const NamedValue* gFindName(const std::vector<NamedValue>& table, const std::string& name) {
    const auto found = std::find_if(table.begin(), table.end(), [&](const NamedValue& entry) {
        return strcasecmp(entry.name.c_str(), name.c_str()) == 0;
    });
    return found != table.end() ? &*found : nullptr;
}

bool gIsDecimalDigit(char c) {
    return c >= '0' && c <= '9';
}

int gHexDigitValue(char c) {
    if (gIsDecimalDigit(c))
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// Digits only (no sign, no blanks), at most limit. False on anything else.
bool gParseUnsigned(const std::string& text, int base, uint64_t limit, uint64_t* pValue) {
    if (text.empty())
        return false;
    uint64_t value = 0;
    for (const char c : text) {
        const int digit = base == 16 ? gHexDigitValue(c) : (gIsDecimalDigit(c) ? c - '0' : -1);
        if (digit < 0)
            return false;
        value = value * base + digit;
        if (value > limit)
            return false;
    }
    *pValue = value;
    return true;
}

// A 32-bit code or bit set, decimal or 0x hex; hex reaches the codes with the top bit set.
bool gParseCode(const std::string& text, int32_t* pCode) {
    const bool hex = text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
    uint64_t value = 0;
    if (!gParseUnsigned(hex ? text.substr(2) : text, hex ? 16 : 10, UINT32_MAX, &value))
        return false;
    *pCode = static_cast<int32_t>(static_cast<uint32_t>(value));
    return true;
}

bool gLooksNumeric(const std::string& text) {
    return !text.empty() && gIsDecimalDigit(text[0]);
}

std::string gHandleFormat(ParserState& state, const std::string& value) {
    int32_t code = 0;
    if (gLooksNumeric(value)) {
        if (!gParseCode(value, &code))
            return "malformed format code " + quoted(value) +
                   " (expected a 32-bit number, decimal or 0x hex)";
    } else if (const NamedValue* named = gFindName(state.names.formats, value)) {
        code = named->value;
    } else if (const NamedValue* alias = gFindName(state.names.formatAliases, value)) {
        code = alias->value;
    } else {
        return "unknown format " + quoted(value) + "; " +
               gJoinGroups(formatNameGroups(state.names)) + " (or a code, decimal or 0x hex)";
    }
    state.format = code;
    state.unusedGrouping = "--format " + quoted(value);
    return {};
}

// Names and numbers joined with '|', OR-ed together; "0|SW_READ_OFTEN" as the library prints it
// reads back to the same bits. Two names that give one field different values are refused: the
// bits would OR into a third value, or into one of the two, silently.
std::string gHandleUsage(ParserState& state, const std::string& value) {
    uint32_t bits = 0;
    std::vector<const NamedValue*> namedParts;
    size_t start = 0;
    while (true) {
        const size_t end = std::min(value.find('|', start), value.size());
        const std::string part = value.substr(start, end - start);
        int32_t partBits = 0;
        if (part.empty())
            return "empty usage name in " + quoted(value);
        if (gLooksNumeric(part)) {
            if (!gParseCode(part, &partBits))
                return "malformed usage bits " + quoted(part) +
                       " (expected a 32-bit number, decimal or 0x hex)";
        } else if (const NamedValue* named = gFindName(state.names.usages, part)) {
            for (const NamedValue* earlier : namedParts) {
                if ((earlier->fieldMask & named->fieldMask) != 0 && earlier->value != named->value)
                    return "usage names " + quoted(earlier->name) + " and " + quoted(named->name) +
                           " give one field two values in " + quoted(value);
            }
            namedParts.push_back(named);
            partBits = named->value;
        } else {
            return "unknown usage name " + quoted(part) +
                   "; known names: " + gJoinNames(state.names.usages) +
                   " (or bits, decimal or 0x hex, joined with |)";
        }
        bits |= static_cast<uint32_t>(partBits);
        if (end == value.size())
            break;
        start = end + 1;
    }
    state.usage = static_cast<int32_t>(bits);
    state.unusedGrouping = "--usage " + quoted(value);
    return {};
}

bool gAllDecimalDigits(const std::string& text) {
    return !text.empty() && std::all_of(text.begin(), text.end(), gIsDecimalDigit);
}

std::string gHandleSize(ParserState& state, const std::string& value) {
    const size_t x = value.find('x');
    const std::string widthText = x == std::string::npos ? value : value.substr(0, x);
    const std::string heightText = x == std::string::npos ? std::string() : value.substr(x + 1);
    if (!gAllDecimalDigits(widthText) || !gAllDecimalDigits(heightText))
        return "malformed size " + quoted(value) +
               " (expected WxH in decimal pixels, e.g. 1920x1080)";
    uint64_t width = 0;
    uint64_t height = 0;
    if (!gParseUnsigned(widthText, 10, INT32_MAX, &width) ||
        !gParseUnsigned(heightText, 10, INT32_MAX, &height)) {
        return "size " + quoted(value) +
               " is too large: width and height must be at most 2147483647";
    }
    if (width == 0 || height == 0)
        return "size " + quoted(value) + " is not positive: width and height must be at least 1";
    if (!state.format)
        return "--size " + quoted(value) + " has no --format before it";
    GrallocAllocRequest request;
    request.format = *state.format;
    request.usage = state.usage;
    request.width = static_cast<int32_t>(width);
    request.height = static_cast<int32_t>(height);
    state.options.requests.push_back(request);
    state.unusedGrouping.clear();
    return {};
}

std::string gHandleLogLevel(ParserState& state, const std::string& value) {
    uint64_t level = 0;
    if (!gParseUnsigned(value, 10, INT32_MAX, &level))
        return "malformed log level " + quoted(value) +
               " (expected a decimal number, 0 to 2147483647)";
    state.options.logLevel = static_cast<int32_t>(level);
    return {};
}

std::string gHandleSvg(ParserState& state, const std::string& value) {
    if (value.empty())
        return "option '--svg' needs a file name, not an empty text";
    state.options.svgPath = value;
    return {};
}

std::string gHandleJson(ParserState& state, const std::string&) {
    state.options.json = true;
    return {};
}

std::string gHandleQuiet(ParserState& state, const std::string&) {
    state.options.quiet = true;
    return {};
}

std::string gHandleHelp(ParserState& state, const std::string&) {
    state.options.help = true;
    return {};
}

constexpr OptionRow kOptions[] = {
    {.longName = "--format",
     .shortName = nullptr,
     .takesValue = true,
     .valueHint = "a format name or code",
     .handle = gHandleFormat},
    {.longName = "--usage",
     .shortName = nullptr,
     .takesValue = true,
     .valueHint = "usage bits or names joined with |",
     .handle = gHandleUsage},
    {.longName = "--size",
     .shortName = nullptr,
     .takesValue = true,
     .valueHint = "WxH",
     .handle = gHandleSize},
    {.longName = "--loglevel",
     .shortName = nullptr,
     .takesValue = true,
     .valueHint = "a decimal level",
     .handle = gHandleLogLevel},
    {.longName = "--svg",
     .shortName = nullptr,
     .takesValue = true,
     .valueHint = "a file to draw the answers in",
     .handle = gHandleSvg},
    {.longName = "--json",
     .shortName = nullptr,
     .takesValue = false,
     .valueHint = nullptr,
     .handle = gHandleJson},
    {.longName = "--quiet",
     .shortName = "-q",
     .takesValue = false,
     .valueHint = nullptr,
     .handle = gHandleQuiet},
    {.longName = "--help",
     .shortName = "-h",
     .takesValue = false,
     .valueHint = nullptr,
     .handle = gHandleHelp},
};

const OptionRow* gFindOption(const std::string& name) {
    for (const OptionRow& row : kOptions) {
        if (name == row.longName || (row.shortName != nullptr && name == row.shortName))
            return &row;
    }
    return nullptr;
}

// Takes the option at args[*pIndex] and its value (from "--name=value" or the next argument),
// advancing *pIndex past what it used.
std::string gParseOne(ParserState& state, const std::vector<std::string>& args, size_t* pIndex) {
    const std::string& arg = args[*pIndex];
    ++*pIndex;
    if (arg.size() < 2 || arg[0] != '-')
        return "unexpected argument " + quoted(arg) + " (try --help)";
    const size_t equals = arg.rfind("--", 0) == 0 ? arg.find('=') : std::string::npos;
    const std::string name = arg.substr(0, equals);
    const OptionRow* row = gFindOption(name);
    if (row == nullptr)
        return "unknown option " + quoted(name) + " (try --help)";
    if (!row->takesValue) {
        if (equals != std::string::npos)
            return "option " + quoted(name) + " takes no value";
        return row->handle(state, {});
    }
    if (equals != std::string::npos)
        return row->handle(state, arg.substr(equals + 1));
    if (*pIndex == args.size())
        return "option " + quoted(name) + " needs a value: " + row->valueHint;
    return row->handle(state, args[(*pIndex)++]);
}

struct BuiltInRequest {
    int32_t format;
    int32_t usage;
    int32_t width;
    int32_t height;
};

constexpr uint32_t kUsageCameraZsl = 0x60000;
constexpr uint32_t kUsageVideoEncoder = 0x10000;

constexpr BuiltInRequest kBuiltInRequests[] = {
    {.format = HAL_PIXEL_FORMAT_RGBA_8888, .usage = 0, .width = 1920, .height = 1080},
    {.format = HAL_PIXEL_FORMAT_YV12, .usage = 0, .width = 640, .height = 480},
    {.format = HAL_PIXEL_FORMAT_YCRCB_420_SP, .usage = 0, .width = 1920, .height = 1080},
    {.format = HAL_PIXEL_FORMAT_IMPLEMENTATION_DEFINED,
     .usage = kUsageCameraZsl,
     .width = 1920,
     .height = 1080},
    {.format = HAL_PIXEL_FORMAT_IMPLEMENTATION_DEFINED,
     .usage = kUsageVideoEncoder,
     .width = 1920,
     .height = 1080},
    {.format = HAL_PIXEL_FORMAT_YCBCR_420_888, .usage = 0, .width = 1280, .height = 720},
    {.format = HAL_PIXEL_FORMAT_RAW16, .usage = 0, .width = 4000, .height = 3000},
    {.format = HAL_PIXEL_FORMAT_BLOB, .usage = 0, .width = 1048576, .height = 1},
};

}  // namespace

NameTables buildNameTables(const std::function<std::string(int)>& formatName,
                           const std::function<std::string(int)>& usageName) {
    NameTables tables;
    std::vector<int32_t> formatCandidates;
    for (int32_t code = 0; code <= kLastSmallFormatCode; ++code)
        formatCandidates.push_back(code);
    formatCandidates.insert(formatCandidates.end(), std::begin(kFourCharacterFormats),
                            std::end(kFourCharacterFormats));
    for (const int32_t code : formatCandidates) {
        std::string name = formatName(code);
        if (!name.empty())
            tables.formats.push_back({.name = std::move(name), .value = code});
    }
    for (const NamedValue& entry : tables.formats) {
        const FormatFacts* facts = findFormatFacts(entry.value);
        for (size_t i = 0; facts != nullptr && i < kMaxAliases && facts->aliases[i] != nullptr; ++i)
            tables.formatAliases.push_back({.name = facts->aliases[i], .value = entry.value});
    }

    constexpr size_t kPrefixLength = sizeof(kUsagePrefix) - 1;
    for (uint32_t shift = 0; shift < 32; shift += 4) {
        for (uint32_t nibble = 1; nibble <= 0xF; ++nibble) {
            const int32_t bits = static_cast<int32_t>(nibble << shift);
            const std::string text = usageName(bits);
            if (text.rfind(kUsagePrefix, 0) != 0 ||
                text.find('|', kPrefixLength) != std::string::npos)
                continue;  // no name, or several
            const std::string name = text.substr(kPrefixLength);
            if (gFindName(tables.usages, name) != nullptr)
                continue;
            uint32_t fieldMask = 0;
            for (uint32_t bit = 0; bit < 32; ++bit) {
                const uint32_t flipped = static_cast<uint32_t>(bits) ^ (1u << bit);
                const std::string flippedText = usageName(static_cast<int32_t>(flipped)) + "|";
                if (flippedText.find("|" + name + "|") == std::string::npos)
                    fieldMask |= 1u << bit;
            }
            tables.usages.push_back({.name = name, .value = bits, .fieldMask = fieldMask});
        }
    }
    return tables;
}

std::vector<NameGroup> formatNameGroups(const NameTables& names) {
    std::vector<NameGroup> groups = {
        {.heading = "formats with a plane rule", .names = {}},
        {.heading = "named, without a plane rule (NAME_NOT_FOUND)", .names = {}},
        {.heading = "aliases", .names = {}}};
    for (const NamedValue& entry : names.formats) {
        const FormatFacts* facts = findFormatFacts(entry.value);
        groups[facts != nullptr && facts->hasPlaneRule ? 0 : 1].names.push_back(entry.name);
    }
    for (const NamedValue& alias : names.formatAliases) {
        const auto named =
            std::find_if(names.formats.begin(), names.formats.end(),
                         [&](const NamedValue& entry) { return entry.value == alias.value; });
        groups[2].names.push_back(alias.name + "=" + named->name);
    }
    std::erase_if(groups, [](const NameGroup& group) { return group.names.empty(); });
    return groups;
}

ParseResult parseArguments(const std::vector<std::string>& args, const NameTables& names) {
    ParserState state(names);
    for (size_t index = 0; index < args.size();) {
        std::string error = gParseOne(state, args, &index);
        if (!error.empty())
            return {.options = {}, .error = std::move(error)};
        // Help is all that will happen: what follows it is not read.
        if (state.options.help)
            return {.options = std::move(state.options), .error = {}};
    }
    if (!state.unusedGrouping.empty())
        return {.options = {}, .error = state.unusedGrouping + " is not followed by a --size"};
    return {.options = std::move(state.options), .error = {}};
}

std::vector<GrallocAllocRequest> builtInRequests() {
    std::vector<GrallocAllocRequest> requests;
    for (const BuiltInRequest& row : kBuiltInRequests) {
        GrallocAllocRequest request;
        request.usage = row.usage;
        request.format = row.format;
        request.width = row.width;
        request.height = row.height;
        requests.push_back(request);
    }
    return requests;
}

}  // namespace mmutils::layout
