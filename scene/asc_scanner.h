#pragma once
// The reading primitives of the mesh loader: white-space separated words,
// decimal integers, floats, skips through a character and quoted names, read
// from an open file through one block buffer. Each primitive consumes exactly
// the characters that the C library's formatted read of the same conversion
// consumes ("%s", "%d", "%f", "%[^\"]") and gives the same value, so a mesh
// reads the same as through the stream functions, at the speed of its bytes.
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

// How a number read ended: with a value, on characters that hold no number, or
// at the end of the file before any character of a number.
enum class NumberRead { ok, unreadable, endOfFile };

class AscScanner {
public:
    static constexpr int wordCapacity = 79;  // characters of a word that are kept

    // Reads from the file's current position; the caller keeps the file open
    // while the scanner reads and closes it afterwards.
    explicit AscScanner(std::FILE* file);
    AscScanner(const AscScanner&) = delete;
    AscScanner& operator=(const AscScanner&) = delete;

    // Skips white space and reads the run of characters up to the next white
    // space ("%s"), keeping its first wordCapacity characters in word(). False
    // when the read reached the end of the file, even when it produced a word:
    // a word counts only when white space follows it. A longer word is read
    // whole; only its start is kept.
    bool readWord();
    // The kept characters of the last word read, terminated; empty before the first.
    const char* word() const { return word_; }
    // Reads words until one begins with prefix, compared case-sensitively over
    // the prefix's length: 0 when such a word was read, -2 at the end of the file.
    int skipToWord(std::string_view prefix);

    // "%d": white space, an optional sign, decimal digits. A value that does not
    // fit 32 bits is unreadable; value changes only on ok.
    NumberRead readInteger(std::int32_t& value);
    // "%f" into a float: an optional sign, then "nan", "inf", "infinity" in any
    // case, a hexadecimal number after 0x, or digits with a point and an
    // exponent; rounded once to the nearest float. value changes only on ok.
    NumberRead readNumber(float& value);

    // Reads characters up to and including the next c; false at the end of the file.
    bool skipThrough(char c);
    // "%[^\"]": reads every character up to the next double quote, which is
    // left unread; line breaks belong to the name. Keeps at most capacity
    // characters in name, and none from the first NUL on, so name holds the
    // text that a terminated copy would. Returns the length kept, or -1 when
    // the file ends first.
    int readName(char* name, int capacity);
    // One character, or EOF.
    int readChar();

private:
    // The next character without reading it, or EOF.
    int peek() { return next_ < end_ || readMore() ? *next_ : EOF; }
    // Keeps the unread bytes, moved to the front of the block, and reads more
    // of the file behind them; the block grows when they fill it. False when the
    // file has no more bytes.
    bool readMore();
    // True when a character other than white space follows.
    bool skipWhiteSpace();
    // Reads the usual number of a mesh file, such as "-12.345678": a sign, at
    // most 19 digits and a point, and no exponent. False, with nothing read,
    // for every other text and for the rare values it cannot round exactly.
    bool readShortDecimal(float& value);
    // The unread text that runEnd measures, in one piece of memory: the block
    // is extended while the run reaches its end. Returns where the run stops.
    template <class RunEnd>
    const unsigned char* wholeRun(RunEnd runEnd);

    std::FILE* file_;
    std::vector<unsigned char> block_;
    const unsigned char* next_;
    const unsigned char* end_;
    bool atEnd_;
    int wordLength_;
    char word_[wordCapacity + 1];
    std::string number_;  // the rarer texts that strtof converts, terminated
};
