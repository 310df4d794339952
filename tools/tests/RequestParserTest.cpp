// The command line of mmutils-layout: names taken from the library, how options group into
// requests, and the one-line errors for bad input.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include <mmutils/IGrallocHelper.h>

#include "RequestParser.h"

namespace mmutils::layout {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

std::string gText(const android::String8& text) {
    return std::string(text.c_str(), text.size());
}

class RequestParserTest : public ::testing::Test {
  protected:
    static const NameTables& names() {
        static const NameTables tables = buildNameTables(
            [](int code) { return gText(IGrallocHelper::singleton()->formatName(code)); },
            [](int bits) { return gText(IGrallocHelper::singleton()->usageName(bits)); });
        return tables;
    }

    static ParseResult parse(const std::vector<std::string>& args) {
        return parseArguments(args, names());
    }

    // Each expected name is in the table with its value.
    static void expectNamed(const std::vector<NamedValue>& table,
                            const std::vector<NamedValue>& expected) {
        for (const NamedValue& name : expected) {
            const auto found =
                std::find_if(table.begin(), table.end(),
                             [&](const NamedValue& entry) { return entry.name == name.name; });
            ASSERT_NE(found, table.end()) << name.name;
            EXPECT_EQ(found->value, name.value) << name.name;
        }
    }
};

GrallocAllocRequest gRequest(int32_t format, int32_t usage, int32_t width, int32_t height) {
    GrallocAllocRequest request;
    request.format = format;
    request.usage = usage;
    request.width = width;
    request.height = height;
    return request;
}

MATCHER_P(RequestsAre, expected, "") {
    if (arg.size() != expected.size()) {
        *result_listener << arg.size() << " requests";
        return false;
    }
    for (size_t i = 0; i < arg.size(); ++i) {
        const GrallocAllocRequest& a = arg[i];
        const GrallocAllocRequest& e = expected[i];
        if (a.format != e.format || a.usage != e.usage || a.width != e.width ||
            a.height != e.height) {
            *result_listener << "request " << i << " is format " << a.format << " usage " << a.usage
                             << " " << a.width << "x" << a.height;
            return false;
        }
    }
    return true;
}

TEST_F(RequestParserTest, FormatNamesAreTheLibrarysSeventeenIncludingFourCharacterCodes) {
    EXPECT_EQ(names().formats.size(), 17u);
    expectNamed(names().formats, {{"RGBA_8888", 0x1},
                                  {"IMPLEMENTATION_DEFINED", 0x22},
                                  {"CAMERA_OPAQUE", 0x111},
                                  {"Y8", 0x20203859},
                                  {"Y16", 0x20363159},
                                  {"YV12", 0x32315659}});
    // Other names in use, each for exactly one named code.
    expectNamed(names().formatAliases, {{"NV21", 0x11},
                                        {"NV16", 0x10},
                                        {"YUY2", 0x14},
                                        {"YUYV", 0x14},
                                        {"YUV_420_888", 0x23},
                                        {"GREY", 0x20203859}});
    for (const NamedValue& alias : names().formatAliases) {
        EXPECT_FALSE(gText(IGrallocHelper::singleton()->formatName(alias.value)).empty())
            << alias.name;
        for (const NamedValue& named : names().formats)
            EXPECT_STRCASENE(alias.name.c_str(), named.name.c_str());
    }
}

TEST_F(RequestParserTest, UsageNamesMapToTheFieldValueTheLibraryPrintsThemFor) {
    const std::vector<NamedValue>& usages = names().usages;
    EXPECT_EQ(usages.size(), 13u);
    // Multi-bit fields: the value the whole field must hold, not one of its bits.
    expectNamed(usages, {{"SW_READ_OFTEN", 0x3},
                         {"SW_READ_RARELY", 0x2},
                         {"SW_WRITE_OFTEN", 0x30},
                         {"HW_CAMERA_ZSL", 0x60000},
                         {"HW_CAMERA_READ", 0x40000},
                         {"HW_VIDEO_ENCODER", 0x10000}});
    for (const NamedValue& entry : usages) {
        EXPECT_EQ(gText(IGrallocHelper::singleton()->usageName(entry.value)), "0|" + entry.name)
            << entry.name;
    }
    // A field is every bit the name depends on: the camera field's two bits, not its nibble.
    const NamedValue fields[] = {{"SW_READ_OFTEN", 0x3, 0xF},
                                 {"SW_WRITE_RARELY", 0x20, 0xF0},
                                 {"HW_CAMERA_ZSL", 0x60000, 0x60000},
                                 {"HW_CAMERA_WRITE", 0x20000, 0x60000},
                                 {"HW_VIDEO_ENCODER", 0x10000, 0x10000},
                                 {"HW_TEXTURE", 0x100, 0x100}};
    for (const NamedValue& field : fields) {
        const auto found = std::find_if(usages.begin(), usages.end(), [&](const NamedValue& entry) {
            return entry.name == field.name;
        });
        ASSERT_NE(found, usages.end()) << field.name;
        EXPECT_EQ(found->fieldMask, field.fieldMask) << field.name;
    }
}

struct GroupingCase {
    const char* what;
    std::vector<std::string> args;
    std::vector<GrallocAllocRequest> requests;
};

TEST_F(RequestParserTest, EachSizeCompletesARequestWithTheCurrentFormatAndUsage) {
    const GroupingCase cases[] = {
        {"usage defaults to 0",
         {"--format", "RGBA_8888", "--size", "64x32"},
         {gRequest(1, 0, 64, 32)}},
        {"format and usage stay in force",
         {"--format", "0x11", "--usage", "SW_READ_OFTEN|HW_TEXTURE", "--size", "1x2", "--size",
          "3x4"},
         {gRequest(0x11, 0x103, 1, 2), gRequest(0x11, 0x103, 3, 4)}},
        {"each given anew replaces the last; = form; names in any case",
         {"--format", "YV12", "--size", "8x8", "--format=rgba_8888", "--usage=0x60000",
          "--size=16x16", "--usage", "0", "--size", "2x2"},
         {gRequest(0x32315659, 0, 8, 8), gRequest(1, 0x60000, 16, 16), gRequest(1, 0, 2, 2)}},
        {"usage as the library prints it, mixed with numbers",
         {"--format", "842094169", "--usage", "0|SW_WRITE_RARELY|65536|0x100", "--size", "5x7"},
         {gRequest(0x32315659, 0x10120, 5, 7)}},
        {"aliases in any case stand for their named code",
         {"--format", "nv21", "--size", "2x2", "--format", "YUYV", "--size", "2x2", "--format=Yuy2",
          "--size", "4x4"},
         {gRequest(0x11, 0, 2, 2), gRequest(0x14, 0, 2, 2), gRequest(0x14, 0, 4, 4)}},
        {"names of different fields, and one name twice, combine",
         {"--format", "1", "--usage", "SW_READ_OFTEN|HW_CAMERA_ZSL|HW_VIDEO_ENCODER|SW_READ_OFTEN",
          "--size", "1x1"},
         {gRequest(1, 0x70003, 1, 1)}},
        {"hex reaches the top bit",
         {"--usage", "0xFFFFFFFF", "--format", "0x80000000", "--size", "2147483647x1"},
         {gRequest(INT32_MIN, -1, INT32_MAX, 1)}},
    };
    for (const GroupingCase& c : cases) {
        const ParseResult result = parse(c.args);
        ASSERT_TRUE(result.ok()) << c.what << ": " << result.error;
        EXPECT_THAT(result.options.requests, RequestsAre(c.requests)) << c.what;
    }
}

TEST_F(RequestParserTest, OutputOptionsAndTheBuiltInSet) {
    const ParseResult none = parse({});
    ASSERT_TRUE(none.ok());
    EXPECT_TRUE(none.options.requests.empty());
    EXPECT_FALSE(none.options.json || none.options.quiet || none.options.help);
    EXPECT_FALSE(none.options.logLevel.has_value());

    EXPECT_TRUE(none.options.svgPath.empty());

    const ParseResult all = parse({"--json", "-q", "--loglevel", "3", "--svg", "out.svg"});
    ASSERT_TRUE(all.ok()) << all.error;
    EXPECT_TRUE(all.options.json);
    EXPECT_EQ(all.options.svgPath, "out.svg");
    EXPECT_TRUE(all.options.quiet);
    EXPECT_EQ(all.options.logLevel, 3);
    EXPECT_TRUE(parse({"--quiet"}).options.quiet);

    // Help ends the parse: what follows it is neither used nor an error.
    const ParseResult help = parse({"--json", "-h", "--bogus", "--format"});
    ASSERT_TRUE(help.ok()) << help.error;
    EXPECT_TRUE(help.options.help);
    EXPECT_TRUE(parse({"--help"}).options.help);

    const std::vector<GrallocAllocRequest> builtIn = builtInRequests();
    EXPECT_THAT(builtIn, RequestsAre(std::vector<GrallocAllocRequest>{
                             gRequest(0x1, 0, 1920, 1080), gRequest(0x32315659, 0, 640, 480),
                             gRequest(0x11, 0, 1920, 1080), gRequest(0x22, 0x60000, 1920, 1080),
                             gRequest(0x22, 0x10000, 1920, 1080), gRequest(0x23, 0, 1280, 720),
                             gRequest(0x20, 0, 4000, 3000), gRequest(0x21, 0, 1048576, 1)}));
}

struct ErrorCase {
    std::vector<std::string> args;
    const char* message;  // a part of the one line
};

TEST_F(RequestParserTest, BadInputGivesOneLineAndNoRequests) {
    const ErrorCase cases[] = {
        {{"--format", "NOPE", "--size", "1x1"},
         "unknown format 'NOPE'; formats with a plane rule: RGBA_8888"},
        {{"--format", "12abc", "--size", "1x1"}, "malformed format code '12abc'"},
        {{"--format", "0x", "--size", "1x1"}, "malformed format code '0x'"},
        {{"--format", "0x100000000", "--size", "1x1"}, "malformed format code"},
        {{"--format", "1", "--size", "64"}, "malformed size '64'"},
        {{"--format", "1", "--size", "64x"}, "malformed size"},
        {{"--format", "1", "--size", "x64"}, "malformed size"},
        {{"--format", "1", "--size", "64x32x1"}, "malformed size"},
        {{"--format", "1", "--size", "64X32"}, "malformed size"},
        {{"--format", "1", "--size", " 64x32"}, "malformed size"},
        {{"--format", "1", "--size", "+64x32"}, "malformed size"},
        {{"--format", "1", "--size", "-1x5"}, "malformed size"},
        {{"--format", "1", "--size", "0x480"}, "size '0x480' is not positive"},
        {{"--format", "1", "--size", "64x0"}, "is not positive"},
        {{"--format", "1", "--size", "2147483648x1"}, "is too large"},
        {{"--format", "1", "--size", "1x99999999999999999999999"}, "is too large"},
        {{"--usage", "SW_READ_SOMETIMES", "--format", "1", "--size", "1x1"},
         "unknown usage name 'SW_READ_SOMETIMES'; known names: "},
        {{"--usage", "SW_READ_OFTEN|", "--format", "1", "--size", "1x1"}, "empty usage name"},
        {{"--usage", "1|2x", "--format", "1", "--size", "1x1"}, "malformed usage bits '2x'"},
        // Two values for one field would OR into another value (or into one of the two).
        {{"--usage", "SW_READ_OFTEN|SW_READ_RARELY", "--format", "1", "--size", "1x1"},
         "usage names 'SW_READ_OFTEN' and 'SW_READ_RARELY' give one field two values"},
        {{"--usage", "HW_CAMERA_READ|HW_TEXTURE|HW_CAMERA_WRITE", "--format", "1", "--size", "1x1"},
         "usage names 'HW_CAMERA_READ' and 'HW_CAMERA_WRITE' give one field two values"},
        {{"--usage", "sw_write_rarely|0x1|SW_WRITE_OFTEN", "--format", "1", "--size", "1x1"},
         "give one field two values"},
        {{"--bogus"}, "unknown option '--bogus'"},
        {{"-x"}, "unknown option '-x'"},
        {{"--json=yes"}, "option '--json' takes no value"},
        {{"--format"}, "option '--format' needs a value"},
        {{"--format", "1", "--size"}, "option '--size' needs a value: WxH"},
        {{"--usage"}, "option '--usage' needs a value"},
        {{"--svg"}, "option '--svg' needs a value"},
        {{"--svg="}, "option '--svg' needs a file name"},
        {{"--loglevel"}, "option '--loglevel' needs a value"},
        {{"--loglevel", "-1"}, "malformed log level '-1'"},
        {{"--loglevel", "2147483648"}, "malformed log level"},
        {{"RGBA_8888"}, "unexpected argument 'RGBA_8888'"},
        {{"--size", "64x64", "--format", "1"}, "--size '64x64' has no --format before it"},
        {{"--format", "1", "--size", "8x8", "--format", "YV12"},
         "--format 'YV12' is not followed by a --size"},
        {{"--format", "1", "--size", "8x8", "--usage", "3"},
         "--usage '3' is not followed by a --size"},
        // Control characters in an echoed argument are escaped: the message stays one line.
        {{"--format", "RGB\nA", "--size", "1x1"}, "unknown format 'RGB\\x0aA'"},
        {{"--bogus\r\n"}, "unknown option '--bogus\\x0d\\x0a'"},
    };
    for (const ErrorCase& c : cases) {
        const ParseResult result = parse(c.args);
        const std::string args = ::testing::PrintToString(c.args);
        EXPECT_FALSE(result.ok()) << args;
        EXPECT_THAT(result.error, HasSubstr(c.message)) << args;
        EXPECT_THAT(result.error, Not(HasSubstr("\n"))) << args;
        EXPECT_TRUE(result.options.requests.empty()) << args;
    }
}

// The words of a message, split at blanks and semicolons.
std::vector<std::string> gWords(const std::string& text) {
    std::vector<std::string> words;
    std::string word;
    for (const char c : text + " ") {
        if (c != ' ' && c != ';') {
            word += c;
        } else if (!word.empty()) {
            words.push_back(word);
            word.clear();
        }
    }
    return words;
}

TEST_F(RequestParserTest, UnknownNameErrorsListEveryKnownName) {
    const std::string formatError = parse({"--format", "rgb565", "--size", "1x1"}).error;
    const std::vector<std::string> formatWords = gWords(formatError);
    for (const NamedValue& entry : names().formats)
        EXPECT_THAT(formatWords, ::testing::Contains(entry.name)) << entry.name;
    EXPECT_THAT(formatWords, ::testing::Contains("NV21=YCrCb_420_SP"));
    // The formats every request of which fails are set apart from the ones that are answered.
    const size_t without = formatError.find("named, without a plane rule (NAME_NOT_FOUND):");
    ASSERT_NE(without, std::string::npos) << formatError;
    EXPECT_THAT(gWords(formatError.substr(without, formatError.find(';', without) - without)),
                ::testing::IsSupersetOf({"RGBX_8888", "RGB_565", "YCbCr_422_SP", "Y16"}));
    EXPECT_THAT(formatError.substr(0, without), Not(HasSubstr("RGB_565")));

    const std::string usageError = parse({"--usage", "HW_NOPE"}).error;
    for (const NamedValue& entry : names().usages)
        EXPECT_THAT(usageError, HasSubstr(" " + entry.name + " ")) << entry.name;
}

TEST_F(RequestParserTest, LongArgumentsAreCutBetweenCharactersWithTheCutMarked) {
    const std::string huge(120000, 'A');
    const std::string error = parse({"--format", huge, "--size", "1x1"}).error;
    EXPECT_THAT(error, HasSubstr("'" + std::string(64, 'A') + "'... (cut: 120000 bytes in all)"));
    EXPECT_LT(error.size(), 1000u);

    // Two-byte characters after 63 ASCII bytes: the cut falls before the character it would split.
    std::string accented(56, 'a');
    for (int i = 0; i < 100; ++i)
        accented += "\xc3\xa9";
    EXPECT_THAT(parse({"--bogus" + accented}).error,
                HasSubstr("'--bogus" + std::string(56, 'a') + "'... (cut: 263 bytes in all)"));
    // Arguments of the limit's length are echoed whole.
    EXPECT_THAT(parse({"--format", std::string(64, 'B'), "--size", "1x1"}).error,
                HasSubstr("'" + std::string(64, 'B') + "';"));
}

}  // namespace
}  // namespace mmutils::layout
