/*
 * Checks a text scanner that reads in blocks, mainly by comparison: the same text goes once
 * through fscanf and once through the scanner, and the outcome, the bits of the value and the
 * characters left unread must agree. Where the stream gives nothing to compare with, as for
 * oversized runs, integers out of range, words and names, the tests state the expected result
 * themselves. Many texts are padded with spaces so that they lie across the end of a block, where
 * the scanner has to refill.
 */
#include "scene/asc_scanner.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace {
struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

// A temporary file holding text, NUL bytes included, open for reading at its start.
File fileWith(const std::string& text)
{
    File file(std::tmpfile());
    EXPECT_TRUE(file);
    std::fwrite(text.data(), 1, text.size(), file.get());
    // Besides going back to the start, this is the repositioning that C demands between writing to
    // a stream and reading from it.
    std::rewind(file.get());
    return file;
}

std::string restOf(std::FILE* file)
{
    std::string rest;
    // c is an int so that the byte 0xFF, which as a char could equal EOF, does not end the loop
    // early.
    for (int c; (c = std::fgetc(file)) != EOF;)
        rest += char(c);
    return rest;
}

std::string restOf(AscScanner& scanner)
{
    std::string rest;
    for (int c; (c = scanner.readChar()) != EOF;)
        rest += char(c);
    return rest;
}

// The scanner's read against the stream conversion of the same text: the same
// outcome, the same bits, and the same characters left unread.
template <typename Value, typename Read>
void expectLikeStream(const std::string& text, const char* format, Read read)
{
    SCOPED_TRACE("\"" + text + "\" (" + std::to_string(text.size()) + " characters)");
    File streamFile = fileWith(text);
    Value expected = -7;
    const int count = std::fscanf(streamFile.get(), format, &expected);
    // The scanner gets its own copy of the text, since reading ahead in blocks would move the
    // position fscanf left.
    File file = fileWith(text);
    AscScanner scanner(file.get());
    Value actual = -7;
    const NumberRead outcome = read(scanner, actual);
    if (count == EOF) {
        EXPECT_EQ(outcome, NumberRead::endOfFile);
    } else if (count == 0) {
        EXPECT_EQ(outcome, NumberRead::unreadable);
    } else {
        ASSERT_EQ(outcome, NumberRead::ok);
        // Comparing bits tells -0 from 0 and lets a NaN equal the same NaN, neither of which == on
        // floats does.
        EXPECT_EQ(std::bit_cast<std::uint32_t>(actual), std::bit_cast<std::uint32_t>(expected))
            << actual << " where the stream reads " << expected;
        EXPECT_EQ(restOf(scanner), restOf(streamFile.get()));
    }
}

void expectNumberLikeStream(const std::string& text)
{
    expectLikeStream<float>(text, "%f", [](AscScanner& scanner, float& v) { return scanner.readNumber(v); });
}

void expectIntegerLikeStream(const std::string& text)
{
    expectLikeStream<std::int32_t>(text, "%d",
                                   [](AscScanner& scanner, std::int32_t& v) { return scanner.readInteger(v); });
}

// Texts at the edges of the float syntax and of rounding. 16777217 is 2^24 + 1, halfway between
// two floats, and goes to the even 16777216, while 16777217.000000001 is just above and goes to
// 16777218. The last text lies just below 1 + 3 * 2^-24, so the nearest float is 1 + 2^-23;
// rounding to double first would land on the halfway point and then go up to 1 + 2^-22.
const char* const numberTexts[] = {
    "0.0",
    "10.0",
    "-38.000000",
    "0.638559",
    "101.994844",
    "  \t\r\n-2.25Z",
    "+1.5",
    "+.5",
    "-.5",
    "1.",
    ".",
    "-.",
    "-",
    "+",
    "+-1",
    "--1",
    "-+1",
    "",
    "   ",
    "X:1.5",
    "1.5Y:2",
    "1,5",
    "00012.5000",
    "-0",
    "-0.000000",
    "1e5",
    "1E5",
    "1e+5x",
    "1e-5",
    "1e",
    "1e+",
    "1e-",
    "1.5e",
    "0e",
    "0.e1",
    ".e5",
    "1e0005",
    "1.5e-50",
    "1e39",
    "-1e39",
    "3.4028235e38",
    "1e-40",
    "1e-45",
    "1.#QNAN",
    "-1.#IND",
    "1.#INF",
    "nan",
    "NaN",
    "-nan",
    "nan(123)",
    "nanx",
    "na",
    "nax",
    "n",
    "inf",
    "-Inf",
    "INFINITY",
    "infinity",
    "infinit",
    "infinite",
    "infx",
    "in",
    "i",
    "0x1p3",
    "0X1P-1",
    "0x1.8p1",
    "0x.8",
    "0x",
    "0xg",
    "-0x",
    "0x1p",
    "0x1e3",
    "0x1e+5",
    "00x1",
    "0x1P+3z",
    "16777216",
    "16777217",
    "16777217.0",
    "-16777219",
    "16777217.000000001",
    "16777217.00000001",
    "6.232817888259888",
    "-34.00968360900879",
    "79.17964553833008",
    "0.1",
    "0.2",
    "0.3",
    "3.14159265358979323846",
    "123456789012345678",
    "1234567890123456789",
    "12345678901234567890",
    "9007199254740993",
    "9007199254740992.5",
    "0.0000000000000000000001",
    "0.00000000000000000000001",
    "1.17549435e-38",
    "1.4e-45",
    "0.000000000000000000000000000000000000000000001",
    "1.000000059604644775390625",
    "1.0000000596046447753906250000000000000000000000001",
    "7.038531e-26",
    "8.589973e9",
    "1.00000017881393432617187499",
};

std::string repeated(char c, int n)
{
    return std::string(std::size_t(n), c);
}
}

TEST(AscScannerTest, NumberReadsAsTheStreamConversionDoes)
{
    for (const char* text : numberTexts) {
        expectNumberLikeStream(text);  // the end of the file ends the text
        expectNumberLikeStream(std::string(" ") + text);
        // The tail also changes what ends the text: the empty string, which alone meets the end of
        // the file, now meets a Y and is unreadable.
        expectNumberLikeStream(std::string(text) + " Y:2");
    }
    expectNumberLikeStream("1." + repeated('3', 400) + " ");
    // The digits alone make 1e-61, far below the float range, and the exponent brings the value
    // back to 0.1.
    expectNumberLikeStream("0." + repeated('0', 60) + "1e60 ");
    expectNumberLikeStream(repeated('9', 100) + " ");
    // The length 5 keeps the NUL and the 2 in the string. The literal is split because \0 directly
    // followed by 2 would be one octal escape.
    expectNumberLikeStream(
        std::string("1.5\0"
                    "2",
                    5));
}

TEST(AscScannerTest, NumberAcrossTheEndOfABlockReadsWhole)
{
    // Each text is placed so that the first block read ends in it.
    for (const char* text : {"-101.994844 ", "1e+5x", "infinity ", "nan(", "0x1p3 ", "1.#QNAN"}) {
        // before is how many characters of the text still fit in the first block. With nan( and
        // before at 3, the parenthesis opens the next block.
        for (int before = 1; before <= int(std::strlen(text)); ++before)
            expectNumberLikeStream(repeated(' ', int(AscScanner::blockSize) - before) + text);
    }
    // The longest text that is read, across the end of the first block.
    const int capacity = AscScanner::numberCapacity;
    expectNumberLikeStream(repeated(' ', int(AscScanner::blockSize) - 100) + "1." + repeated('5', capacity - 2) + " ");
    // Leading zeros count towards the capacity too: capacity - 1 zeros and the 7 just fit, and the
    // value is 7.
    expectIntegerLikeStream(repeated(' ', int(AscScanner::blockSize) - 100) + repeated('0', capacity - 1) + "7 ");
}

// The bytes this process has read from files so far.
long long bytesRead()
{
    // Linux keeps this count for the process; where the file is absent the result stays -1 and the
    // caller skips its test.
    std::FILE* io = std::fopen("/proc/self/io", "r");
    long long count = -1;
    if (io) {
        if (std::fscanf(io, "rchar: %lld", &count) != 1)
            count = -1;
        std::fclose(io);
    }
    return count;
}

TEST(AscScannerTest, NumberPastItsCapacityIsRefusedWhileItIsRead)
{
    if (bytesRead() < 0)
        GTEST_SKIP() << "no /proc/self/io to count the bytes read";
    const int capacity = AscScanner::numberCapacity;
    const int megabytes = 4 << 20;
    struct RunCase {
        const char* name;
        std::string text;
        bool integer;  // a run that "%d" takes whole too
    };
    // The first two runs have capacity + 1 characters, one more than fits. The runs marked false
    // stop being an integer at the point or the e, so an integer read would take just the digit
    // before it and succeed.
    const RunCase cases[] = {
        {"one character too many", "1." + repeated('5', capacity - 1) + " ", false},
        {"one digit too many", repeated('0', capacity) + "7 ", true},
        {"an endless run of digits", repeated('9', megabytes), true},
        {"an endless fraction", "-0." + repeated('0', megabytes) + "1 ", false},
        {"an endless exponent", "1e" + repeated('1', megabytes), false},
        {"leading zeros without end", "-" + repeated('0', megabytes) + "7 ", true},
    };
    for (const RunCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Each read starts past the first block, so that the run begins in a refill.
        const std::string text = repeated(' ', int(AscScanner::blockSize) + 10) + c.text;
        // The number read comes first, then the integer read; for a run marked false the number
        // read is simply repeated.
        for (bool integer : {false, c.integer}) {
            File file = fileWith(text);
            AscScanner scanner(file.get());
            const long long before = bytesRead();
            float number = -7.0f;
            std::int32_t value = -7;
            const NumberRead read = integer ? scanner.readInteger(value) : scanner.readNumber(number);
            // The run is refused once it passes the capacity: at most a block of
            // it is read, and no more than that is ever held.
            const long long read_ = bytesRead() - before;
            EXPECT_EQ(read, NumberRead::unreadable);
            EXPECT_EQ(number, -7.0f);
            EXPECT_EQ(value, -7);
            // The leading spaces fill one block and ten bytes of the next, where the run begins,
            // so three blocks allow one more refill for the run.
            EXPECT_LE(read_, 3 * (long long)(AscScanner::blockSize)) << "of " << text.size();
        }
    }
}

TEST(AscScannerTest, RandomDecimalsRoundAsStrtof)
{
    std::mt19937 random(12345);
    std::vector<std::string> texts;
    std::string all;
    for (int i = 0; i < 20000; ++i) {
        std::string text = random() % 2 ? "-" : "";
        const int digits = 1 + int(random() % 24);
        // The point goes before the digit with this index. With 3 digits, 0 gives .ddd and 2 gives
        // dd.d, while 3 is never reached by the loop and leaves a whole number.
        const int point = int(random() % (digits + 1));
        for (int d = 0; d < digits; ++d) {
            if (d == point)
                text += '.';
            text += char('0' + random() % 10);
        }
        texts.push_back(text);
        all += text + (i % 2 ? "\n" : "  ");
    }
    // All texts share one file and one scanner, so a number that consumed too much or too little
    // would upset the ones after it; hence the assertions stop at the first failure.
    File file = fileWith(all);
    AscScanner scanner(file.get());
    for (const std::string& text : texts) {
        float actual = 0;
        ASSERT_EQ(scanner.readNumber(actual), NumberRead::ok) << text;
        const float expected = std::strtof(text.c_str(), nullptr);
        ASSERT_EQ(std::bit_cast<std::uint32_t>(actual), std::bit_cast<std::uint32_t>(expected)) << text;
    }
}

TEST(AscScannerTest, IntegerReadsAsTheStreamConversionDoes)
{
    for (const char* text : {"0",
                             "7",
                             "+5",
                             "-0",
                             "007",
                             "12abc",
                             "0x10",
                             " \t\r\n-3:",
                             "2147483647",
                             "-2147483648",
                             "-",
                             "+",
                             "- 5",
                             "x",
                             "",
                             "  ",
                             "1.5",
                             "+-3",
                             "123456789",
                             "-123456789:",
                             "1234567890",
                             "-1234567890",
                             "0000000000000012",
                             "-000000000"}) {
        expectIntegerLikeStream(text);
        expectIntegerLikeStream(std::string(" ") + text);
        expectIntegerLikeStream(std::string(text) + " B:2");
    }
    // The split moves from just after the minus sign to just after the 5, where only the colon is
    // left for the next block.
    for (int before = 1; before <= 6; ++before)
        expectIntegerLikeStream(repeated(' ', int(AscScanner::blockSize) - before) + "-12345:");
}

TEST(AscScannerTest, WordReadBeforeARefillIsKept)
{
    // The word ends just before the block does; the integer after it makes the
    // scanner read on, over the bytes the word lay in.
    for (int before = 1; before <= 12; ++before) {
        SCOPED_TRACE(before);
        const int block = int(AscScanner::blockSize);
        // The x tail is a whole block long, so the refill has enough text to overwrite the entire
        // block that held the word.
        File file = fileWith(repeated(' ', block - before) + "Face17 123456789 " + repeated('x', block));
        AscScanner scanner(file.get());
        ASSERT_EQ(scanner.skipToWord("Face"), 0);
        std::int32_t value = 0;
        ASSERT_EQ(scanner.readInteger(value), NumberRead::ok);
        EXPECT_EQ(value, 123456789);
        EXPECT_STREQ(scanner.word(), "Face17");
    }
}

TEST(AscScannerTest, IntegerBeyond32BitsIsUnreadable)
{
    // fscanf has no defined result for integers out of range, so the outcome is spelled out here.
    // The first two texts are one past each limit; 4294967297 is 2^32 + 1 and would become 1 if
    // cut to 32 bits.
    for (const char* text : {"2147483648", "-2147483649", "4294967297", "99999999999999999999999"}) {
        SCOPED_TRACE(text);
        File file = fileWith(text);
        AscScanner scanner(file.get());
        std::int32_t value = 5;
        EXPECT_EQ(scanner.readInteger(value), NumberRead::unreadable);
        EXPECT_EQ(value, 5);
    }
}

struct WordCase {
    std::string text;
    std::vector<std::string> words;  // each followed by white space
    std::string last;                // the word that met the end of the file, if any
};

TEST(AscScannerTest, WordCountsOnlyWhenWhiteSpaceFollows)
{
    // In the fifth text, neither the NUL nor the bytes 0x80 and 0xFF may end a word. In the sixth,
    // 79 of the 200 characters are kept and the rest are dropped, so that Face comes next.
    const WordCase cases[] = {
        {"Tri-mesh, Vertices: 3", {"Tri-mesh,", "Vertices:"}, "3"},
        {"a\tb\r\nc\vd\fe \n", {"a", "b", "c", "d", "e"}, ""},
        {"   ", {}, ""},
        {"", {}, ""},
        {std::string("x\0y z\x80\xff ", 8), {std::string("x\0y", 3), "z\x80\xff"}, ""},
        {repeated('w', 200) + " Face", {repeated('w', 79)}, "Face"},
    };
    for (const WordCase& c : cases) {
        SCOPED_TRACE(c.text);
        File file = fileWith(c.text);
        AscScanner scanner(file.get());
        for (const std::string& word : c.words) {
            ASSERT_TRUE(scanner.readWord());
            // word() is NUL-terminated, so of x, NUL, y only the x shows, and the expected word is
            // cut likewise. That the NUL did not split the word follows from the next one starting
            // with z, not y.
            EXPECT_EQ(std::string(scanner.word(), std::strlen(scanner.word())), word.substr(0, word.find('\0')));
        }
        // The read fails because no white space follows, yet the word that ran into the end stays
        // available from word().
        EXPECT_FALSE(scanner.readWord());
        if (!c.last.empty()) {
            EXPECT_STREQ(scanner.word(), c.last.c_str());
        }
        EXPECT_FALSE(scanner.readWord());
    }
}

TEST(AscScannerTest, SkipToWordMatchesThePrefixOfAWord)
{
    File file =
        fileWith("Vertices: Vertex list: Face0 Faceless" + repeated('x', 100) + std::string(" Fa\0ce Face", 11));
    AscScanner scanner(file.get());
    EXPECT_EQ(scanner.skipToWord("Vertex"), 0);
    EXPECT_STREQ(scanner.word(), "Vertex");
    EXPECT_EQ(scanner.skipToWord("Face"), 0);
    EXPECT_STREQ(scanner.word(), "Face0");
    EXPECT_EQ(scanner.skipToWord("Face"), 0);  // a long word still matches by its start
    // Faceless and 71 of the 100 x make the 79 characters that are kept.
    EXPECT_EQ(scanner.word(), "Faceless" + repeated('x', 71));
    EXPECT_EQ(scanner.skipToWord("Face"), -2);  // "Fa\0ce" does not match, the last word meets the end
}

TEST(AscScannerTest, SkipThroughStopsAfterTheCharacter)
{
    File file = fileWith("Vertex 0:  X:1 " + repeated(' ', int(AscScanner::blockSize) + 1000) + "\"r1\"");
    AscScanner scanner(file.get());
    EXPECT_TRUE(scanner.skipThrough(':'));
    EXPECT_TRUE(scanner.skipThrough(':'));
    EXPECT_EQ(scanner.readChar(), '1');
    EXPECT_TRUE(scanner.skipThrough('"'));
    EXPECT_EQ(scanner.readChar(), 'r');
    EXPECT_FALSE(scanner.skipThrough(':'));
    EXPECT_EQ(scanner.readChar(), EOF);
}

struct NameCase {
    std::string text;
    int length;  // -1 when the file ends before the closing quote
    std::string name;
};

TEST(AscScannerTest, NameRunsToTheQuoteAndKeepsWhatFits)
{
    // The length counts what is stored: 100 characters give 77, and a name with a NUL gives the
    // length before it. In the sixth case the spaces and r1g2b3 fill the block exactly, so the
    // closing quote opens the next one.
    const NameCase cases[] = {
        {"r255g0b0a0\" Face", 10, "r255g0b0a0"},
        {"two words\nand a line\"", 20, "two words\nand a line"},
        {"\"", 0, ""},
        {std::string("ab\0cd\"", 6), 2, "ab"},
        {repeated('n', 100) + "\"", 77, repeated('n', 77)},
        {repeated(' ', int(AscScanner::blockSize) - 6) + "r1g2b3\"", 77, repeated(' ', 77)},
        {"no end", -1, "no end"},
    };
    for (const NameCase& c : cases) {
        SCOPED_TRACE(c.text.substr(0, 40));
        File file = fileWith(c.text);
        AscScanner scanner(file.get());
        char name[78];
        EXPECT_EQ(scanner.readName(name, 77), c.length);
        EXPECT_EQ(std::string(name), c.name);
        if (c.length >= 0) {
            // The quote is still unread even when the name was cut, so the excess characters must
            // have been consumed.
            EXPECT_EQ(scanner.readChar(), '"');
        }
    }
}
