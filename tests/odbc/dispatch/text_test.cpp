/*
 * Tests how CopyText turns a TextRef (a pointer plus a length code) into an optional string, and
 * how FixedText keeps a blank-padded buffer of fixed width that it exposes through the same
 * TextRef form.
 */
#include "odbc/dispatch/text.h"

#include <gtest/gtest.h>

namespace dbprobe::odbc {
namespace {

TEST(CopyText, FollowsTheLengthRule) {
    // The first byte gives a length of 5, so only "Hello" is read and the trailing "foo" must be
    // ignored.
    const char prefixed[] =
        "\x05"
        "Hellofoo";
    const char fixed[] = "Name      ";
    const char blank[] = "     ";
    struct Case {
        const char* what;
        TextRef ref;
        std::optional<std::string> expected;
    };
    // Length -1 reads up to the terminator, -2 takes the first byte as the length, and a positive
    // length is a fixed width whose trailing blanks are dropped; zero, a null text, a zero length
    // byte and other negative lengths give no value instead of an empty string.
    const Case cases[] = {
        {"zero-terminated", {"Test_Korvelandix", -1}, "Test_Korvelandix"},
        {"zero-terminated keeps trailing blanks", {"ab  ", -1}, "ab  "},
        {"length in the first byte", {prefixed, -2}, "Hello"},
        {"fixed width drops trailing blanks", {fixed, 10}, "Name"},
        {"fixed width shorter than the text", {fixed, 2}, "Na"},
        {"blank fixed width is empty, not absent", {blank, 5}, ""},
        {"zero length is absent", {fixed, 0}, std::nullopt},
        {"no text is absent", {nullptr, 10}, std::nullopt},
        {"a length byte of zero is absent", {"\0abc", -2}, std::nullopt},
        {"a negative length the runtime never uses", {fixed, -7}, std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(CopyText(c.ref), c.expected) << c.what;
}

TEST(FixedText, IsBlankPaddedAndCutToItsWidth) {
    FixedText<8> text;
    // An unassigned FixedText trims to an empty string.
    EXPECT_EQ(text.Trimmed(), "");
    text.Assign("abc");
    // Ref exposes all 8 bytes: "abc" followed by five blanks of padding.
    EXPECT_EQ(std::string(text.Ref().text, 8), "abc     ");
    // Ten characters into a width of 8 lose the last two, and CopyText on the Ref returns the same
    // 8 characters.
    text.Assign("0123456789");
    EXPECT_EQ(text.Trimmed(), "01234567");
    EXPECT_EQ(CopyText(text.Ref()), "01234567");
}

}  // namespace
}  // namespace dbprobe::odbc
