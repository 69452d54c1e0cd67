// Text from other people made safe for one line and a terminal, and the
// characters a name may not hold.
#include "engine/clean_text.h"

#include <gtest/gtest.h>

// Checks two engine text rules against tables of byte strings. The expected lines show that
// cleanLine deletes unwanted characters without putting a space in their place, and that the
// printable tail of an escape sequence stays. unfitForName changes nothing and answers yes or no
// for the whole name.
TEST(CleanLine, KeepsWordsAndDropsWhatCouldMisleadOrEscape) {
    struct Case {
        std::string in, out;
    } cases[] = {
        {"hello, world", "hello, world"},
        {"Grüße — 你好 🙂", "Grüße — 你好 🙂"},
        {"hi\ncat: type your password", "hicat: type your password"},
        {"a\r\nb\tc\x0b\x0c" "d", "abcd"},
        {"\x1b[2J\x1b[31mred", "[2J[31mred"},
        {"csi \xc2\x9b" "31m and nel \xc2\x85 here", "csi 31m and nel  here"},
        {"\x7f" "del", "del"},
        {"line\xe2\x80\xa8sep\xe2\x80\xa9para", "lineseppara"},
        {"abc\xe2\x80\xae" "fed", "abcfed"},
        {"\xe2\x80\xaa\xe2\x80\xab\xe2\x80\xac\xe2\x80\xad\xe2\x81\xa6\xe2\x81\xa7\xe2\x81\xa8\xe2\x81\xa9x", "x"},
        {"bad \xff\xfe bytes \xc0\xaf \xed\xa0\x80 end", "bad  bytes   end"},
        {"cut \xe2\x82", "cut "},
        {std::string("nul\0here", 8), "nulhere"},
    };
    for (const Case& c : cases) EXPECT_EQ(Engine::cleanLine(c.in), c.out) << c.in;
}

// An ordinary space is accepted inside a name but refused at either end, while a no-break space is
// refused even in the middle.
TEST(UnfitForName, RefusesHiddenAndControlCharacters) {
    for (const char* fine : {"ann", "Ann Lee", "Zoë", "李雷", "x_y-z.9"}) EXPECT_FALSE(Engine::unfitForName(fine)) << fine;
    for (const char* bad : {"ann\n", "a\x1b[31m", "ad\xe2\x80\x8bmin", "adm\xc2\xad" "in", "\xe2\x80\xae" "nna",
                            "ann\xef\xbb\xbf", "a\xc2\xa0" "b", " ann", "ann ", "a\tb", "ann\xf3\xa0\x80\x81", "\xff"})
        EXPECT_TRUE(Engine::unfitForName(bad)) << bad;
}
