// The command line of mmutils-layout: names taken from the library, how options make requests,
// and the one-line errors for bad input.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include <mmutils/IGrallocHelper.h>
#include <mmutils/dump/Formats.h>

#include "BuiltInRequests.h"
#include "DumpArguments.h"
#include "RequestParser.h"
#include "RequestValues.h"

namespace mmutils::layout {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

// Copies by pointer and length, so the whole of the library's string is kept even if it held a
// null byte, and the result can be compared with and joined to std::string.
std::string gText(const android::String8& text) {
    return std::string(text.c_str(), text.size());
}

// Holds no data of its own: the helpers are static, and a test builds its options afresh through
// parse(), so no test depends on another having run first.
class RequestParserTest : public ::testing::Test {
  protected:
    static const NameTables& names() {
        // Built on the first call and then shared by the tests. The tables come from the real
        // library, so the expectations below check the tool's names against the helper that is
        // linked in.
        static const NameTables tables = buildNameTables(*IGrallocHelper::singleton());
        return tables;
    }

    // The options, or the error's one line.
    struct ParseResult {
        // Kept even when parsing fails, so that a test can check that a refused command line left
        // no requests behind.
        Options options;
        // Empty means success. ok() rests on this alone, so a refusal has to carry a message to be
        // seen as one.
        std::string error;
        bool ok() const { return error.empty(); }
    };
    static ParseResult parse(const std::vector<std::string>& args) {
        ParseResult result;
        // The parser writes the options through the pointer and returns its error by value; only
        // the error's text is kept here.
        result.error = parseArguments(args, names(), &result.options).message;
        return result;
    }

    // Each expected name is in the table with its value.
    static void expectNamed(const std::vector<NamedValue>& table,
                            const std::vector<NamedValue>& expected) {
        // Checks one direction only: a table may hold more entries than are expected, but a
        // missing or differently valued one fails.
        for (const NamedValue& name : expected) {
            const auto found =
                std::find_if(table.begin(), table.end(),
                             [&](const NamedValue& entry) { return entry.name == name.name; });
            // Ends this helper before the end iterator could be dereferenced on the next line. It
            // returns from the helper, not from the calling test, which goes on with its later
            // checks.
            ASSERT_NE(found, table.end()) << name.name;
            EXPECT_EQ(found->value, name.value) << name.name;
        }
    }
};

// The order is format, usage, width, height, while --request puts the size before the usage:
// "NV21:1920x1080:3" corresponds to gRequest(0x11, 3, 1920, 1080).
GrallocAllocRequest gRequest(int32_t format, int32_t usage, int32_t width, int32_t height) {
    GrallocAllocRequest request;
    request.format = format;
    request.usage = usage;
    request.width = width;
    request.height = height;
    return request;
}

// Matches two lists of requests position by position, so the order counts. Only format, usage,
// width and height are compared; a field added to the request type would go unnoticed until it is
// added here.
MATCHER_P(RequestsAre, expected, "") {
    // Must come before the loop, which runs over arg's length and uses the same index in expected.
    if (arg.size() != expected.size()) {
        *result_listener << arg.size() << " requests";
        return false;
    }
    for (size_t i = 0; i < arg.size(); ++i) {
        const GrallocAllocRequest& a = arg[i];
        const GrallocAllocRequest& e = expected[i];
        // Reports the first request that differs and stops. The numbers are printed in decimal, so
        // format 0x11 shows up as 17.
        if (a.format != e.format || a.usage != e.usage || a.width != e.width ||
            a.height != e.height) {
            *result_listener << "request " << i << " is format " << a.format << " usage " << a.usage
                             << " " << a.width << "x" << a.height;
            return false;
        }
    }
    return true;
}

TEST_F(RequestParserTest, FormatNamesAreTheLibrarysWithTheToolsAliases) {
    expectNamed(names().formats, {{"RGBA_8888", 0x1},
                                  {"IMPLEMENTATION_DEFINED", 0x22},
                                  {"CAMERA_OPAQUE", 0x111},
                                  {"Y8", 0x20203859},
                                  {"Y16", 0x20363159},
                                  {"YV12", 0x32315659},
                                  {"RAW10", 0x25},
                                  {"RAW12", 0x26},
                                  {"YCBCR_P010", 0x36},
                                  {"NV12", 0x3231564E},
                                  {"I420", 0x32315559}});
    // The library's names, and the table's own for the codes the library does not name.
    for (const NamedValue& entry : names().formats) {
        // Looks the name up again from the code, so a table entry has to agree with what its own
        // value leads to.
        const std::string library = gText(IGrallocHelper::singleton()->formatName(entry.value));
        const char* own = mmutils::dump::findFormatFacts(entry.value)->name;
        // The tool's own name wins where there is one; with none, the entry must carry the
        // library's name exactly, including its case.
        EXPECT_EQ(own != nullptr ? own : library, entry.name);
    }
    // Other names in use, each for exactly one named code.
    expectNamed(names().formatAliases, {{"NV21", 0x11},
                                        {"NV16", 0x10},
                                        {"YUY2", 0x14},
                                        {"YUYV", 0x14},
                                        {"YUV_420_888", 0x23},
                                        {"GREY", 0x20203859}});
    // An alias may share its code with another alias, as YUY2 and YUYV both give 0x14, but it may
    // not equal a format's name. The comparison ignores case because names are accepted in any
    // case: two that differed only in case could not be told apart.
    for (const NamedValue& alias : names().formatAliases) {
        EXPECT_NE(mmutils::dump::findFormatFacts(alias.value), nullptr) << alias.name;
        for (const NamedValue& named : names().formats)
            EXPECT_STRCASENE(alias.name.c_str(), named.name.c_str());
    }
}

TEST_F(RequestParserTest, UsageNamesMapToTheFieldValueTheLibraryPrintsThemFor) {
    const std::vector<NamedValue>& usages = names().usages;
    // Pins the size of the table, so adding or dropping a usage name means changing this number
    // too.
    EXPECT_EQ(usages.size(), 13u);
    // Multi-bit fields: the value the whole field must hold, not one of its bits.
    expectNamed(usages, {{"SW_READ_OFTEN", 0x3},
                         {"SW_READ_RARELY", 0x2},
                         {"SW_WRITE_OFTEN", 0x30},
                         {"HW_CAMERA_ZSL", 0x60000},
                         {"HW_CAMERA_READ", 0x40000},
                         {"HW_VIDEO_ENCODER", 0x10000}});
    // A round trip: the value is handed back to the library, which must print that one name after
    // "0|". A value that filled only part of a field, or touched a second field, would print
    // something else. SW_READ_OFTEN, for instance, needs 0x3, since 0x2 is SW_READ_RARELY.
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
    // The mask decides which names may be combined. HW_CAMERA_ZSL and HW_VIDEO_ENCODER have the
    // masks 0x60000 and 0x10000, which share no bit, so both may be given. A mask of 0xF0000 for
    // the camera would overlap the encoder's bit and make that pair look like a conflict.
    for (const NamedValue& field : fields) {
        const auto found = std::find_if(usages.begin(), usages.end(), [&](const NamedValue& entry) {
            return entry.name == field.name;
        });
        ASSERT_NE(found, usages.end()) << field.name;
        EXPECT_EQ(found->fieldMask, field.fieldMask) << field.name;
    }
}

// One command line and the requests it must give, in order; the label names the case when a check
// fails.
struct RequestCase {
    const char* what;
    std::vector<std::string> args;
    std::vector<GrallocAllocRequest> requests;
};

TEST_F(RequestParserTest, OneRequestInAnyOrderOrSeveralByRequest) {
    // Usage parts are ORed together: SW_WRITE_RARELY|65536|0x100 is 0x20 + 0x10000 + 0x100 =
    // 0x10120, and a repeated name adds nothing. Decimal 842094169 is 0x32315659, the code of
    // YV12. Codes and usage bits may fill 32 bits and are stored in signed fields, so 0xFFFFFFFF
    // reads back as -1 and 0x80000000 as INT32_MIN. Sizes stop at INT32_MAX.
    const RequestCase cases[] = {
        {"usage defaults to 0",
         {"--format", "RGBA_8888", "--size", "64x32"},
         {gRequest(1, 0, 64, 32)}},
        {"the three in any order",
         {"--format", "NV21", "--size", "4000x3000", "--usage", "HW_CAMERA_WRITE|SW_READ_OFTEN"},
         {gRequest(0x11, 0x20003, 4000, 3000)}},
        {"usage first, = form, names in any case",
         {"--usage=0x60000", "--size=16x16", "--format=rgba_8888"},
         {gRequest(1, 0x60000, 16, 16)}},
        {"usage as the library prints it, mixed with numbers",
         {"--size", "5x7", "--format", "842094169", "--usage", "0|SW_WRITE_RARELY|65536|0x100"},
         {gRequest(0x32315659, 0x10120, 5, 7)}},
        {"names of different fields, and one name twice, combine",
         {"--format", "1", "--usage", "SW_READ_OFTEN|HW_CAMERA_ZSL|HW_VIDEO_ENCODER|SW_READ_OFTEN",
          "--size", "1x1"},
         {gRequest(1, 0x70003, 1, 1)}},
        {"hex reaches the top bit",
         {"--usage", "0xFFFFFFFF", "--format", "0x80000000", "--size", "2147483647x1"},
         {gRequest(INT32_MIN, -1, INT32_MAX, 1)}},
        {"several requests, in the order given; aliases in any case",
         {"--request", "NV21:1920x1080:HW_CAMERA_WRITE|SW_READ_OFTEN", "--request=yuy2:2x2",
          "--request", "0x32315659:640x480:0x3"},
         {gRequest(0x11, 0x20003, 1920, 1080), gRequest(0x14, 0, 2, 2),
          gRequest(0x32315659, 3, 640, 480)}},
        {"one --request", {"--request", "YV12:8x8"}, {gRequest(0x32315659, 0, 8, 8)}},
        {"an unambiguous abbreviation", {"--req", "Y8:8x8"}, {gRequest(0x20203859, 0, 8, 8)}},
        {"-- ends the options", {"--format", "1", "--size", "1x1", "--"}, {gRequest(1, 0, 1, 1)}},
    };
    for (const RequestCase& c : cases) {
        const ParseResult result = parse(c.args);
        // Leaves the test at the first command line that is refused, so the cases after it are not
        // run.
        ASSERT_TRUE(result.ok()) << c.what << ": " << result.error;
        EXPECT_THAT(result.options.requests, RequestsAre(c.requests)) << c.what;
    }
}

TEST_F(RequestParserTest, OutputOptionsAndTheLog) {
    // An empty command line is valid and gives no requests; the parser does not fill in the
    // built-in set by itself.
    const ParseResult none = parse({});
    ASSERT_TRUE(none.ok());
    EXPECT_TRUE(none.options.requests.empty());
    EXPECT_FALSE(none.options.json || none.options.showLog || none.options.help ||
                 none.options.version);
    // Unset is kept apart from any number, so a caller can tell that no level was asked for.
    EXPECT_FALSE(none.options.logLevel.has_value());
    EXPECT_TRUE(none.options.svgPath.empty());

    const ParseResult all = parse({"--json", "--loglevel", "3", "--svg", "out.svg"});
    ASSERT_TRUE(all.ok()) << all.error;
    EXPECT_TRUE(all.options.json);
    EXPECT_EQ(all.options.svgPath, "out.svg");
    // Compares an optional with a number, which also fails if the level is unset.
    EXPECT_EQ(all.options.logLevel, 3);
    // A lone dash counts as the option's value and is stored as it stands. The error cases show
    // that it means standard output, which is why it cannot go with --json.
    EXPECT_TRUE(parse({"--svg", "-"}).options.svgPath == "-");

    // The log is off unless asked for; --loglevel asks for it; of -q and -v/--log the last counts.
    struct LogCase {
        std::vector<std::string> args;
        bool shown;
    };
    // -q beats --loglevel in either order, so the level only turns the log on when no -q is in
    // force. Letters after one dash are read from left to right: in -qv the v comes last and the
    // log is shown.
    const LogCase logCases[] = {
        {{"-q"}, false},
        {{"--quiet"}, false},
        {{"-v"}, true},
        {{"--log"}, true},
        {{"--loglevel", "1"}, true},
        {{"--loglevel", "1", "-q"}, false},
        {{"-q", "--loglevel", "1"}, false},
        {{"-v", "-q"}, false},
        {{"-q", "--log"}, true},
        {{"-qv"}, true},
    };
    for (const LogCase& c : logCases) {
        const ParseResult result = parse(c.args);
        ASSERT_TRUE(result.ok()) << ::testing::PrintToString(c.args) << ": " << result.error;
        EXPECT_EQ(result.options.showLog, c.shown) << ::testing::PrintToString(c.args);
    }

    // Help and the version end the parse: what follows is neither used nor an error.
    const ParseResult help = parse({"--json", "-h", "--bogus", "--format"});
    // Succeeds although --bogus is unknown and --format has no value, because the parse stopped at
    // -h. Options before the stop still count, as the -v case below shows.
    ASSERT_TRUE(help.ok()) << help.error;
    EXPECT_TRUE(help.options.help);
    EXPECT_TRUE(parse({"--help"}).options.help);
    EXPECT_TRUE(parse({"-v", "--help"}).options.showLog) << "the help's own queries may be logged";
    // On its own, --svg without a value is an error; here it is never reached.
    const ParseResult version = parse({"--version", "--svg"});
    ASSERT_TRUE(version.ok()) << version.error;
    EXPECT_TRUE(version.options.version);
}

TEST_F(RequestParserTest, TheBuiltInSet) {
    // The order, codes, usages and sizes are all fixed here, so a change to the built-in set must
    // be made in this list as well. The two entries for 0x22 differ only in their usage, 0x60000
    // against 0x10000.
    const std::vector<GrallocAllocRequest> builtIn = builtInRequests();
    EXPECT_THAT(builtIn, RequestsAre(std::vector<GrallocAllocRequest>{
                             gRequest(0x1, 0, 1920, 1080), gRequest(0x32315659, 0, 640, 480),
                             gRequest(0x11, 0, 1920, 1080), gRequest(0x22, 0x60000, 1920, 1080),
                             gRequest(0x22, 0x10000, 1920, 1080), gRequest(0x23, 0, 1280, 720),
                             gRequest(0x20, 0, 4000, 3000), gRequest(0x21, 0, 1048576, 1)}));
}

// Shared by two tests that read the message differently: one looks for it anywhere in the error,
// the other requires the error to begin with it.
struct ErrorCase {
    std::vector<std::string> args;
    const char* message;  // a part of the one line
};

TEST_F(RequestParserTest, BadInputGivesOneLineAndNoRequests) {
    // Which message appears depends on how the text starts: '2x' begins with a digit and is a
    // malformed number, while '-1' is taken for an unknown name. Sizes are decimal only, so
    // '0x480' is width 0 by height 480 and fails as not positive rather than as malformed. In a
    // request, everything after the second colon is the usage, hence '3:4'. 2147483648 is one more
    // than an int32_t holds, and 0x100000000 needs a 33rd bit.
    const ErrorCase cases[] = {
        {{"--format", "NOPE", "--size", "1x1"}, "unknown format 'NOPE'; names: RGBA_8888 "},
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
         "unknown usage name 'SW_READ_SOMETIMES'; names: "},
        {{"--usage", "SW_READ_OFTEN|", "--format", "1", "--size", "1x1"}, "empty usage name"},
        {{"--usage", "1|2x", "--format", "1", "--size", "1x1"}, "malformed usage bits '2x'"},
        {{"--usage", "-1", "--format", "1", "--size", "1x1"}, "unknown usage name '-1'"},
        // Two values for one field would OR into another value (or into one of the two).
        {{"--usage", "SW_READ_OFTEN|SW_READ_RARELY", "--format", "1", "--size", "1x1"},
         "usage names 'SW_READ_OFTEN' and 'SW_READ_RARELY' give one field two values"},
        {{"--usage", "HW_CAMERA_READ|HW_TEXTURE|HW_CAMERA_WRITE", "--format", "1", "--size", "1x1"},
         "usage names 'HW_CAMERA_READ' and 'HW_CAMERA_WRITE' give one field two values"},
        {{"--usage", "sw_write_rarely|0x1|SW_WRITE_OFTEN", "--format", "1", "--size", "1x1"},
         "give one field two values"},
        // One request: each part once, format and size both there.
        {{"--format", "1", "--size", "8x8", "--format", "YV12"},
         "option '--format' is given twice"},
        {{"--size", "8x8", "--format", "1", "--size", "8x8"}, "option '--size' is given twice"},
        {{"--usage", "3", "--format", "1", "--usage", "3", "--size", "8x8"},
         "option '--usage' is given twice"},
        {{"--size", "64x64"}, "--size '64x64' needs a --format"},
        {{"--usage", "3"}, "--usage '3' needs a --format"},
        {{"--format", "YV12", "--usage", "3"}, "--format 'YV12' needs a --size"},
        // Several requests: each whole, and not mixed with the parts of one.
        {{"--request", "NV21"}, "malformed request 'NV21' (expected FORMAT:WxH"},
        {{"--request", "NV21:64"}, "request 'NV21:64': malformed size '64'"},
        {{"--request", "NV22:64x64"}, "request 'NV22:64x64': unknown format 'NV22'"},
        {{"--request", "NV21:64x64:"}, "request 'NV21:64x64:': empty usage name"},
        {{"--request", "NV21:64x64:3:4"}, "malformed usage bits '3:4'"},
        {{"--request", ":64x64"}, "unknown format ''"},
        {{"--request", "NV21:64x64", "--format", "1"}, "--request cannot be mixed with --format"},
        {{"--usage", "3", "--request", "NV21:64x64"}, "--request cannot be mixed with --format"},
        // Options of one value, given twice.
        {{"--svg", "a.svg", "--svg", "b.svg"}, "option '--svg' is given twice"},
        {{"--loglevel", "1", "--loglevel", "1"}, "option '--loglevel' is given twice"},
        {{"--json", "--svg", "-"}, "--json and --svg - would both write to standard output"},
        {{"--bogus"}, "unknown option '--bogus'"},
        {{"--bogus=1"}, "unknown option '--bogus' (try --help)"},
        {{"--s", "1"}, "ambiguous option '--s' (--size, --strides, --svg?)"},
        {{"-x"}, "unknown option '-x'"},
        {{"-qx"}, "unknown option '-x'"},
        {{"--json=yes"}, "option '--json' takes no value"},
        {{"--help=yes"}, "option '--help' takes no value"},
        {{"--format"}, "option '--format' needs a value"},
        {{"--format", "1", "--size"}, "option '--size' needs a value: WxH"},
        {{"--usage"}, "option '--usage' needs a value"},
        {{"--request"}, "option '--request' needs a value: FORMAT:WxH"},
        {{"--svg"}, "option '--svg' needs a value"},
        {{"--svg="}, "option '--svg' needs a file name"},
        {{"--loglevel"}, "option '--loglevel' needs a value"},
        {{"--loglevel", "-1"}, "malformed log level '-1'"},
        {{"--loglevel", "+1"}, "malformed log level '+1'"},
        {{"--loglevel", "0x1"}, "malformed log level '0x1'"},
        {{"--loglevel", "2147483648"}, "malformed log level"},
        {{"RGBA_8888"}, "unexpected argument 'RGBA_8888'"},
        {{"--json", "-"}, "unexpected argument '-'"},
        {{"--", "--json"}, "unexpected argument '--json'"},
        {{"--format", "1", "--size", "1x1", "extra"}, "unexpected argument 'extra'"},
        // Control characters and invalid UTF-8 in an echoed argument are escaped: the message
        // stays one readable line.
        {{"--format", "RGB\nA", "--size", "1x1"}, "unknown format 'RGB\\x0aA'"},
        {{"--bogus\r\n"}, "unknown option '--bogus\\x0d\\x0a'"},
        {{"--format", "1", "--size", "1x1", "\xff\xc3("}, "unexpected argument '\\xff\\xc3('"},
    };
    for (const ErrorCase& c : cases) {
        const ParseResult result = parse(c.args);
        const std::string args = ::testing::PrintToString(c.args);
        // The checks in this loop do not stop the test, so one run shows each command line that
        // misbehaves.
        EXPECT_FALSE(result.ok()) << args;
        EXPECT_THAT(result.error, HasSubstr(c.message)) << args;
        // Not even a newline at the end is allowed; ending the line is left to whoever prints the
        // message.
        EXPECT_THAT(result.error, Not(HasSubstr("\n"))) << args;
        // Holds even where a valid request came before the mistake, as in "--format 1 --size 1x1
        // extra": a refused command line must not leave half its work to be carried out.
        EXPECT_TRUE(result.options.requests.empty()) << args;
    }
}

// The words of a message, split at blanks and semicolons.
std::vector<std::string> gWords(const std::string& text) {
    std::vector<std::string> words;
    std::string word;
    // The added blank ends the last word; without it, a word that runs to the end of the text
    // would be lost. "A; B=C" gives "A" and "B=C", and the blank after the semicolon adds no empty
    // word.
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

// unpack's and pack's values, and options that do not go together, in the words of the layer
// every command reads its arguments through.
TEST_F(RequestParserTest, UnpackAndPackValuesAreRefusedInOneLine) {
    // The first word picks the subcommand, and with it the options that exist: --crop is read by
    // unpack but unknown to pack. Lists of strides and offsets need one value for each plane, so
    // NV12 takes two and I420 three. Frames '2-1' are well formed but reversed, and so get a
    // different message from '1:2', which cannot be read at all.
    const ErrorCase cases[] = {
        {{"unpack", "--strides", "64", "--raw", "out", "dump"},
         "--strides needs a --format and a --size"},
        {{"unpack", "--layout", "l.json", "--offsets", "0", "--raw", "out", "dump"},
         "--layout or --format/--size/--usage, not both"},
        {{"unpack", "--format", "NV12", "--size", "64x48", "--strides", "64", "--raw", "out", "d"},
         "--strides '64' gives 1 value, one for each of the format's 2 planes"},
        {{"pack", "--format", "I420", "--size", "64x48", "--offsets", "0,4096", "--raw", "t",
          "--output", "d"},
         "--offsets '0,4096' gives 2 values, one for each of the format's 3 planes"},
        {{"unpack", "--format", "NV12", "--size", "64x48", "--buffer-size", "4k", "--raw", "o",
          "d"},
         "--buffer-size '4k' is not a number of bytes (decimal or 0x hex)"},
        {{"unpack", "--format", "NV12", "--size", "64x48", "--strides", "64,x", "--raw", "o", "d"},
         "--strides '64,x' is not a list of byte counts (decimal or 0x hex numbers joined with "
         "commas)"},
        {{"unpack", "--format", "NV12", "--size", "64x48", "--strides", "64,,64", "--raw", "o",
          "d"},
         "--strides '64,,64' is not a list of byte counts"},
        {{"unpack", "--format", "NV12", "--size", "64x48", "--usage", "3", "--raw", "o", "d"},
         "--usage '3' picks one of the library's layouts, and this layout is the command line's"},
        {{"unpack", "--format", "NV21", "--size", "64x48", "--bayer", "RGB", "--png", "o", "d"},
         "unknown colour filter order 'RGB'; RGGB, BGGR, GRBG, GBRG"},
        {{"unpack", "--format", "NV21", "--size", "64x48", "--range", "tv", "--png", "o", "d"},
         "unknown range 'tv'; limited or full"},
        {{"pack", "--format", "NV21", "--size", "64x48", "--matrix", "601", "--png", "i",
          "--output", "d"},
         "unknown matrix '601'; BT601 or BT709"},
        {{"unpack", "--format", "NV21", "--size", "64x48", "--frames", "2-1", "--raw", "o", "d"},
         "frames '2-1' end before they start"},
        {{"unpack", "--format", "NV21", "--size", "64x48", "--frames", "1:2", "--raw", "o", "d"},
         "malformed frames '1:2' (expected N, N-M or N-, frames counted from 0)"},
        {{"unpack", "--format", "NV21", "--size", "64x48", "--frames", "-2", "--raw", "o", "d"},
         "malformed frames '-2'"},
        {{"unpack", "--format", "NV21", "--size", "64x48", "--crop", "8x8", "--raw", "o", "d"},
         "malformed rectangle '8x8' (expected WxH+X+Y in decimal pixels, e.g. 640x480+320+240)"},
        {{"unpack", "--format", "NV21", "--size", "64x48", "--crop", "0x8+0+0", "--raw", "o", "d"},
         "rectangle '0x8+0+0' is empty"},
        {{"pack", "--format", "NV21", "--size", "64x48", "--crop", "8x8+0+0", "--raw", "i",
          "--output", "d"},
         "unknown option '--crop' (try mmutils-layout pack --help)"},
    };
    for (const ErrorCase& c : cases) {
        // Fresh for each case, so nothing read from one command line can carry over into the next.
        DumpArguments arguments;
        const dump::Error error = parseDumpArguments(c.args, names(), &arguments);
        const std::string expected = c.message;
        EXPECT_EQ(error.kind, dump::ErrorKind::kBadInput) << expected;
        // Stricter than a search: the message must start with the expected words. A message
        // shorter than that gives a shorter substr and fails the comparison without throwing.
        EXPECT_EQ(error.message.substr(0, expected.size()), expected);
        // Looks at the whole message, including the part after the expected beginning.
        EXPECT_EQ(error.message.find('\n'), std::string::npos) << error.message;
    }
    // And what they read when they are right.
    DumpArguments arguments;
    // One command line that uses each value parser. 96 and 0x60 are the same stride, once in
    // decimal and once in hex, and FULL, bt709 and gbrg show that case does not matter. The layout
    // holds together: 48 luma rows of 96 bytes end at 4608, before the second plane at 8192, whose
    // 24 rows end at 10496, within the 12288 bytes of the buffer.
    const dump::Error error = parseDumpArguments(
        {"unpack",  "--format",  "NV12",      "--size",        "64x48", "--strides",
         "96,0x60", "--offsets", "0,8192",    "--buffer-size", "12288", "--frames",
         "3-",      "--crop",    "32x16+8+4", "--range",       "FULL",  "--matrix",
         "bt709",   "--bayer",   "gbrg",      "--raw",         "o",     "d"},
        names(), &arguments);
    ASSERT_TRUE(error.ok()) << error.message;
    // Must hold before the reference below is taken, since reading an empty optional is undefined.
    ASSERT_TRUE(arguments.layout.description.has_value());
    const dump::LayoutDescription& described = *arguments.layout.description;
    ASSERT_EQ(described.planes.size(), 2u);
    EXPECT_EQ(described.planes[1].rowStrideInBytes, 96u);
    EXPECT_EQ(described.planes[1].offsetInBytes, 8192u);
    // No option on this command line gives a plane's size, so it stays unset instead of being
    // filled with a guess.
    EXPECT_FALSE(described.planes[0].sizeInBytes.has_value());
    EXPECT_EQ(described.bufferSizeInBytes, 12288u);
    const PictureChoice& pictures = arguments.pictures;
    // "3-" has a start and no end. Frames count from 0, so this begins at the fourth one and the
    // last stays unset.
    EXPECT_EQ(pictures.selection.first, 3u);
    EXPECT_FALSE(pictures.selection.last.has_value());
    ASSERT_TRUE(pictures.selection.crop.has_value());
    // "32x16+8+4" is width 32, height 16, left 8, top 4. A left of 8 and a height of 16 show that
    // offsets and sizes were not swapped.
    EXPECT_EQ(pictures.selection.crop->left, 8);
    EXPECT_EQ(pictures.selection.crop->height, 16);
    EXPECT_EQ(pictures.rendering.range, dump::ColourRange::kFull);
    EXPECT_EQ(pictures.rendering.matrix, dump::ColourMatrix::kBt709);
    EXPECT_EQ(pictures.rendering.bayer, dump::BayerOrder::kGbrg);
    // Kept beside the values themselves, so a choice made on the command line can be told from a
    // default that happens to be equal.
    EXPECT_TRUE(pictures.given.range && pictures.given.matrix && pictures.given.bayer);
}

TEST_F(RequestParserTest, UnknownNameErrorsListEveryKnownName) {
    // Works only while rgb565, in any case, is neither a format name nor an alias; adding it as
    // one means picking another unknown word here.
    const std::string formatError = parse({"--format", "rgb565", "--size", "1x1"}).error;
    const std::vector<std::string> formatWords = gWords(formatError);
    // Compares whole words, so a name is not counted as listed just because a longer name contains
    // it.
    for (const NamedValue& entry : names().formats)
        EXPECT_THAT(formatWords, ::testing::Contains(entry.name)) << entry.name;
    for (const NamedValue& alias : names().formatAliases)
        EXPECT_THAT(formatWords, ::testing::Contains(::testing::StartsWith(alias.name + "=")))
            << alias.name;
    // Aliases are listed with the name they stand for: NV21 has code 0x11, whose name in the table
    // is YCrCb_420_SP.
    EXPECT_THAT(formatWords, ::testing::Contains("NV21=YCrCb_420_SP"));

    // No format is given either, yet the error is about the name: a bad usage value is reported
    // ahead of the missing --format.
    const std::string usageError = parse({"--usage", "HW_NOPE"}).error;
    // The blanks on both sides make it a whole-word match. They also require text after the last
    // name in the list, or that name would not be found.
    for (const NamedValue& entry : names().usages)
        EXPECT_THAT(usageError, HasSubstr(" " + entry.name + " ")) << entry.name;
}

// The values a subcommand takes for its request are read as the options read them.
TEST_F(RequestParserTest, OneValueParsesAsItsOptionDoes) {
    // Starts from a value that the parse below does not give, so a parser that reported success
    // without writing its output would be caught.
    int32_t format = -1;
    EXPECT_EQ(parseFormatValue("nv21", names(), &format).message, "");
    EXPECT_EQ(format, 0x11);
    int32_t usage = -1;
    EXPECT_EQ(parseUsageValue("HW_CAMERA_WRITE|0x80000000", names(), &usage).message, "");
    // Compared as unsigned because the top bit makes the stored int32_t negative: 0x20000 |
    // 0x80000000 is 0x80020000.
    EXPECT_EQ(static_cast<uint32_t>(usage), 0x80020000u);
    int32_t width = -1;
    int32_t height = -1;
    EXPECT_EQ(parseSizeValue("1920x1080", &width, &height).message, "");
    EXPECT_EQ(width, 1920);
    EXPECT_EQ(height, 1080);
    // A refused value leaves the output as it was.
    EXPECT_THAT(parseSizeValue("1920x0", &width, &height).message, HasSubstr("not positive"));
    EXPECT_THAT(parseFormatValue("0x1FFFFFFFF", names(), &format).message, HasSubstr("malformed"));
    EXPECT_THAT(parseUsageValue("SW_READ_OFTEN|SW_READ_RARELY", names(), &usage).message,
                HasSubstr("two values"));
    // The format in "NV21:0x0" is good and only the size is refused, so the sevens show that a
    // request is written as a whole or not at all.
    GrallocAllocRequest request = gRequest(7, 7, 7, 7);
    EXPECT_THAT(parseRequestValue("NV21:0x0", names(), &request).message,
                HasSubstr("not positive"));
    EXPECT_EQ(width, 1920);
    // The telling check of the two: the refused "1920x0" had the same width as before, but would
    // have changed the height to 0.
    EXPECT_EQ(height, 1080);
    EXPECT_EQ(format, 0x11);
    EXPECT_EQ(static_cast<uint32_t>(usage), 0x80020000u);
    // Wrapped in one-element lists so that RequestsAre can compare the four fields.
    EXPECT_THAT(std::vector<GrallocAllocRequest>{request},
                RequestsAre(std::vector<GrallocAllocRequest>{gRequest(7, 7, 7, 7)}));
}

TEST_F(RequestParserTest, LongArgumentsAreCutBetweenCharactersWithTheCutMarked) {
    const std::string huge(120000, 'A');
    const std::string error = parse({"--format", huge, "--size", "1x1"}).error;
    // Only the first 64 bytes are echoed. The closing quote comes before the dots, so the mark
    // cannot be taken for part of the argument, and the count is of the full length.
    EXPECT_THAT(error, HasSubstr("'" + std::string(64, 'A') + "'... (cut: 120000 bytes in all)"));
    // The limit covers the list of known names as well, so the message stays short however long
    // the argument is.
    EXPECT_LT(error.size(), 1000u);

    // Two-byte characters after 63 ASCII bytes: the cut falls before the character it would split.
    std::string accented(56, 'a');
    // Adds 200 bytes. With the 7 of "--bogus" and the 56 letters, that makes the 263 bytes
    // reported below. Byte 64 would be the first half of an accented letter, so the echo ends
    // after 63.
    for (int i = 0; i < 100; ++i)
        accented += "\xc3\xa9";
    EXPECT_THAT(parse({"--bogus" + accented}).error,
                HasSubstr("'--bogus" + std::string(56, 'a') + "'... (cut: 263 bytes in all)"));
    // Arguments of the limit's length are echoed whole.
    EXPECT_THAT(parse({"--format", std::string(64, 'B'), "--size", "1x1"}).error,
                HasSubstr("'" + std::string(64, 'B') + "';"));
    // In a request, both the request and its part are cut.
    const std::string request = parse({"--request", huge + ":1x1"}).error;
    // The whole request is the 120000 letters plus the 4 bytes of ":1x1"; the next check finds the
    // format part on its own, with its own count.
    EXPECT_THAT(request, HasSubstr("'" + std::string(64, 'A') + "'... (cut: 120004 bytes in all)"));
    EXPECT_THAT(request, HasSubstr("'" + std::string(64, 'A') + "'... (cut: 120000 bytes in all)"));
}

}  // namespace
}  // namespace mmutils::layout
