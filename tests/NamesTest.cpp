// Format and usage names through the public interface.
#include <stdint.h>

#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <mmutils/IGrallocHelper.h>

#include "support/FormatNameTable.h"

namespace {

using mmutils::IGrallocHelper;

// The text is copied into a std::string before the return expression ends, so it outlives the
// String8 the helper hands back.
std::string formatText(int format) {
    return IGrallocHelper::singleton()->formatName(format).c_str();
}

std::string usageText(int usage) {
    return IGrallocHelper::singleton()->usageName(usage).c_str();
}

// The text must not be null, since both the comparison and PrintTo read it as a C string. A code
// without a name carries "" instead.
struct NameCase {
    int code;
    const char* text;
};

// GoogleTest finds this by argument-dependent lookup when it prints a case. Under std::hex a
// negative int appears as its two's complement, so -1 is shown as 0xffffffff.
void PrintTo(const NameCase& c, std::ostream* os) {
    *os << std::hex << "0x" << c.code << " -> \"" << c.text << "\"";
}

class FormatNameTest : public ::testing::TestWithParam<NameCase> {};

TEST_P(FormatNameTest, NamesTheCode) {
    EXPECT_EQ(formatText(GetParam().code), GetParam().text);
}

// Each table row becomes one case, so a row added to the table is tested without a change here.
std::vector<NameCase> namedFormats() {
    std::vector<NameCase> cases;
    for (const mmutils::testing::FormatNameRow& row : mmutils::testing::kNamedFormats)
        cases.push_back({row.format, row.text});
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Table, FormatNameTest, ::testing::ValuesIn(namedFormats()));

// Codes next to named ones: the comparison is on the whole value, and an unnamed code gives the
// empty text, neither a placeholder nor the number.
INSTANTIATE_TEST_SUITE_P(Unnamed, FormatNameTest,
                         ::testing::Values(NameCase{0, ""}, NameCase{6, ""}, NameCase{15, ""},
                                           NameCase{18, ""}, NameCase{19, ""}, NameCase{0x15, ""},
                                           NameCase{0x1F, ""}, NameCase{0x25, ""}, NameCase{37, ""},
                                           NameCase{0x110, ""}, NameCase{0x112, ""},
                                           NameCase{0x1001, ""}, NameCase{0x20203858, ""},
                                           NameCase{0x32315658, ""}, NameCase{-1, ""},
                                           NameCase{static_cast<int>(0x80000001u), ""},
                                           NameCase{INT32_MIN, ""}));

// Only the table's codes have names, whichever way a code comes close to one: every small code,
// every named code with one bit changed, and a spread of codes over the whole 32-bit range.
TEST(FormatNameSweep, OnlyTheTableCodesHaveNames) {
    // The reference answer comes from a plain scan of the table. The sweep cannot simply demand an
    // empty text, because a changed bit may lead to another named code: 0x22 with bit 0 changed is
    // 0x23, and both have names.
    auto expected = [](int32_t code) -> std::string {
        for (const mmutils::testing::FormatNameRow& row : mmutils::testing::kNamedFormats) {
            if (row.format == code)
                return row.text;
        }
        return "";
    };
    std::vector<int32_t> codes;
    for (int32_t code = -0x10000; code <= 0x10000; ++code)
        codes.push_back(code);
    for (const mmutils::testing::FormatNameRow& row : mmutils::testing::kNamedFormats) {
        for (int bit = 0; bit < 32; ++bit)
            codes.push_back(static_cast<int32_t>(static_cast<uint32_t>(row.format) ^ (1u << bit)));
    }
    uint32_t spread = 1;
    // Unsigned arithmetic wraps modulo 2^32. With an odd increment and a multiplier one above a
    // multiple of 4, the sequence repeats only after 2^32 steps, so these 2^20 codes all differ.
    // They are also the same in each run, which makes a failure repeatable.
    for (int i = 0; i < (1 << 20); ++i) {
        spread = spread * 1664525u + 1013904223u;
        codes.push_back(static_cast<int32_t>(spread));
    }
    size_t wrong = 0;
    for (int32_t code : codes) {
        const std::string text = formatText(code);
        // The counter moves only on a mismatch, and only the first ten are printed; the rest still
        // count towards the final check without flooding the report.
        if (text != expected(code) && ++wrong <= 10)
            ADD_FAILURE() << std::hex << "0x" << code << " -> \"" << text << "\"";
    }
    EXPECT_EQ(wrong, 0u);
}

TEST(FormatNameCopies, ChangingOneResultLeavesLaterResultsAlone) {
    IGrallocHelper* helper = IGrallocHelper::singleton();
    // Two results are taken before either is changed. If they shared storage, the append would
    // show up in the second; if the append reached the helper's own text, it would show up in the
    // fresh lookup at the end.
    android::String8 first = helper->formatName(0x111);
    const android::String8 second = helper->formatName(0x111);
    EXPECT_STREQ(first.c_str(), second.c_str());

    first.append("_CHANGED");
    EXPECT_STREQ(first.c_str(), "CAMERA_OPAQUE_CHANGED");
    EXPECT_STREQ(second.c_str(), "CAMERA_OPAQUE");
    EXPECT_EQ(formatText(0x111), "CAMERA_OPAQUE");
}

TEST(FormatNameCopies, ChangingAnEmptyResultLeavesLaterResultsEmpty) {
    android::String8 unnamed = IGrallocHelper::singleton()->formatName(0x25);
    unnamed.append("x");
    EXPECT_EQ(formatText(0x25), "");
}

// A type of its own keeps the usage cases apart: instantiated on FormatNameTest, they would be fed
// to formatName.
class UsageNameTest : public ::testing::TestWithParam<NameCase> {};

TEST_P(UsageNameTest, NamesTheFieldsAndBits) {
    EXPECT_EQ(usageText(GetParam().code), GetParam().text);
}

// The text starts with "0" and each name found adds "|NAME". For 0x933 the low digit 3 gives
// SW_READ_OFTEN, the next digit 3 gives SW_WRITE_OFTEN, and 0x900 splits into 0x100 (HW_TEXTURE)
// and 0x800 (HW_COMPOSER). For -1 both software fields hold 0xF, which has no name, so the text
// goes straight to the camera field.
INSTANTIATE_TEST_SUITE_P(
    Cases, UsageNameTest,
    ::testing::Values(
        NameCase{0, "0"},
        // Read and write fields are named only for the values 2 and 3 (0x20 and 0x30).
        NameCase{0x1, "0"}, NameCase{0x4, "0"}, NameCase{0xF, "0"},
        NameCase{0x2, "0|SW_READ_RARELY"}, NameCase{0x3, "0|SW_READ_OFTEN"}, NameCase{0x10, "0"},
        NameCase{0xF0, "0"}, NameCase{0x20, "0|SW_WRITE_RARELY"},
        NameCase{0x30, "0|SW_WRITE_OFTEN"}, NameCase{0x22, "0|SW_READ_RARELY|SW_WRITE_RARELY"},
        NameCase{0x933, "0|SW_READ_OFTEN|SW_WRITE_OFTEN|HW_TEXTURE|HW_COMPOSER"},
        // The camera field is tested as a whole.
        NameCase{0x60000, "0|HW_CAMERA_ZSL"}, NameCase{0x40000, "0|HW_CAMERA_READ"},
        NameCase{0x20000, "0|HW_CAMERA_WRITE"},
        NameCase{0x11F00, "0|HW_TEXTURE|HW_RENDER|HW_2D|HW_COMPOSER|HW_FB|HW_VIDEO_ENCODER"},
        NameCase{0x60333, "0|SW_READ_OFTEN|SW_WRITE_OFTEN|HW_CAMERA_ZSL|HW_TEXTURE|HW_RENDER"},
        // Bits without a name are passed over in silence.
        NameCase{0x2000, "0"}, NameCase{0x4000, "0"}, NameCase{0x8000, "0"}, NameCase{0x80000, "0"},
        NameCase{0x100000, "0"}, NameCase{0x40000000, "0"},
        NameCase{static_cast<int>(0x80000000u), "0"}, NameCase{static_cast<int>(0xFFF8E000u), "0"},
        NameCase{-1,
                 "0|HW_CAMERA_ZSL|HW_TEXTURE|HW_RENDER|HW_2D|HW_COMPOSER|HW_FB|"
                 "HW_VIDEO_ENCODER"}));

TEST(UsageNameCopies, EachCallBuildsItsOwnText) {
    android::String8 first = IGrallocHelper::singleton()->usageName(0x933);
    first.append("|EXTRA");
    EXPECT_EQ(usageText(0x933), "0|SW_READ_OFTEN|SW_WRITE_OFTEN|HW_TEXTURE|HW_COMPOSER");
}

}  // namespace
