/*
 * Runs shownText over a table of texts and compares each result byte for byte. Printable ASCII
 * other than the backslash and well-formed UTF-8 come back unchanged, while control characters,
 * the backslash and each byte of a malformed sequence become \x and two hex digits.
 */
#include "scene/outside_text.h"

#include <gtest/gtest.h>

namespace {
struct ShownCase {
    const char* name;
    std::string outside;
    std::string shown;
};
// The zero byte needs the length 4, or the string would end before it. Some literals are split
// because a hex escape would swallow a following digit. \xc2\x9b is well-formed UTF-8 but means
// U+009B, a control.
const ShownCase shownCases[] = {
    {"plain text stays", "model 2.obj", "model 2.obj"},
    {"a newline and a carriage return", "a\nb\r", "a\\x0ab\\x0d"},
    {"an escape sequence that clears the screen", "\x1b[2Jx", "\\x1b[2Jx"},
    {"a bell, a delete and a zero byte", std::string("\a\x7f\0z", 4), "\\x07\\x7f\\x00z"},
    {"a backslash stands for itself only escaped", "a\\x0a", "a\\x5cx0a"},
    {"UTF-8 characters stay", "mod\xc3\xa8le \xe2\x82\xac \xf0\x9f\x99\x82",
     "mod\xc3\xa8le \xe2\x82\xac \xf0\x9f\x99\x82"},
    {"a C1 control written in UTF-8",
     "\xc2\x9b"
     "2J",
     "\\xc2\\x9b2J"},
    {"a C1 control as a raw byte",
     "\x9b"
     "2J",
     "\\x9b2J"},
    {"an overlong slash", "\xc0\xaf", "\\xc0\\xaf"},
    {"a surrogate", "\xed\xa0\x80", "\\xed\\xa0\\x80"},
    {"a sequence cut at the end", "a\xe2\x82", "a\\xe2\\x82"},
    {"beyond U+10FFFF", "\xf4\x90\x80\x80", "\\xf4\\x90\\x80\\x80"},
};

TEST(OutsideText, ControlCharactersAreEscapedAndTheRestKept)
{
    for (const ShownCase& c : shownCases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(shownText(c.outside), c.shown);
    }
}
}
