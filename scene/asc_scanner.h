#pragma once
// The reading primitives of the mesh loader: white-space separated words,
// decimal integers, floats, skips through a character and quoted names, read
// from an open file through one block buffer. Each primitive consumes exactly
// the characters that the C library's formatted read of the same conversion
// consumes ("%s", "%d", "%f", "%[^\"]") and gives the same value, so a mesh
// reads the same as through the stream functions, at the speed of its bytes.
// What a read gives depends only on the bytes from where it starts, so
// several scanners may read one file at different places at once.
#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

// How a number read ended: with a value, on characters that hold no number, or
// at the end of the file before any character of a number.
enum class NumberRead { ok, unreadable, endOfFile };

class AscScanner {
public:
    static constexpr int wordCapacity = 79;  // characters of a word that are kept
    // The longest text of a number that is read: room for the exact decimal
    // expansion of any double. A longer one is unreadable, found so once this
    // many characters have been read; no more of it is read or held.
    static constexpr int numberCapacity = 4096;
    static constexpr std::size_t blockSize = std::size_t(1) << 18;  // bytes read from the file at a time

    // Reads the open file from byte start on, by its position alone, so the
    // file's own position is neither used nor moved. The caller keeps the file
    // open while the scanner reads and closes it afterwards.
    AscScanner(int descriptor, std::uint64_t start);
    // Reads from the stream's current position.
    explicit AscScanner(std::FILE* file);
    AscScanner(const AscScanner&) = delete;
    AscScanner& operator=(const AscScanner&) = delete;

    // Skips white space and reads the run of characters up to the next white
    // space ("%s"), keeping its first wordCapacity characters in word(). False
    // when the read reached the end of the file, even when it produced a word:
    // a word counts only when white space follows it. A longer word is read
    // whole; only its start is kept.
    bool readWord()
    {
        if (!skipWhiteSpace())
            return false;
        const unsigned char* p = next_;
        while (p < end_ && !isWhiteSpace(*p))
            ++p;
        if (p == end_)
            return readWordAcrossBlocks();
        // The word stays where it lies; word() copies it only when it is asked for.
        wordAt_ = next_;
        wordLength_ = int(p - next_);
        next_ = p;
        return true;
    }
    // The kept characters of the last word read, terminated; empty before the first.
    const char* word()
    {
        keepWord();
        return word_;
    }
    // Reads words until one begins with prefix, compared case-sensitively over
    // the prefix's length: 0 when such a word was read, -2 at the end of the file.
    // With a giveUp prefix, a word that begins with it ends the search first: -3.
    int skipToWord(std::string_view prefix, std::string_view giveUp = {})
    {
        for (;;) {
            if (!readWord())
                return -2;
            if (wordBegins(prefix))
                return 0;
            if (!giveUp.empty() && wordBegins(giveUp))
                return -3;
        }
    }
    // Whether the last word read begins with prefix.
    bool wordBegins(std::string_view prefix) const
    {
        // Bytes are compared, NULs of the word included: a prefix holds none, so a
        // word with a NUL inside the prefix's length never matches, as with strncmp.
        if (std::size_t(wordLength_) < prefix.size())
            return false;
        std::size_t i = 0;
        while (i < prefix.size() && wordAt_[i] == static_cast<unsigned char>(prefix[i]))
            ++i;
        return i == prefix.size();
    }

    // "%d": white space, an optional sign, decimal digits. A value that does not
    // fit 32 bits, or a text longer than numberCapacity, is unreadable; value
    // changes only on ok.
    NumberRead readInteger(std::int32_t& value)
    {
        if (!skipWhiteSpace())
            return NumberRead::endOfFile;
        // The usual forms, "-12" and "345", are read here; a '+', a sign without
        // digits, more than nine digits and digits that may go on past the block
        // are read in full.
        const bool negative = *next_ == '-';
        const unsigned char* digits = next_ + negative;
        const unsigned char* p = digits;
        const unsigned char* limit = end_ - digits > 9 ? digits + 9 : end_;
        std::uint32_t magnitude = 0;
        for (; p < limit && isDigit(*p); ++p)
            magnitude = magnitude * 10 + std::uint32_t(*p - '0');
        if (p == digits || p == end_ || isDigit(*p))
            return readIntegerInFull(value);
        next_ = p;
        value = negative ? -std::int32_t(magnitude) : std::int32_t(magnitude);
        return NumberRead::ok;
    }
    // "%f" into a float: an optional sign, then "nan", "inf", "infinity" in any
    // case, a hexadecimal number after 0x, or digits with a point and an
    // exponent; rounded once to the nearest float. A text longer than
    // numberCapacity is unreadable; value changes only on ok.
    NumberRead readNumber(float& value)
    {
        if (!skipWhiteSpace())
            return NumberRead::endOfFile;
        if (readShortDecimal(value))
            return NumberRead::ok;
        return readNumberInFull(value);
    }

    // Reads characters up to and including the next c; false at the end of the file.
    bool skipThrough(char c)
    {
        // Most skips end within a few characters; a longer one, such as the edge
        // flags before a material name, is searched for many bytes at a time.
        const unsigned char* p = next_;
        const unsigned char* near = end_ - next_ > 8 ? next_ + 8 : end_;
        while (p < near && *p != static_cast<unsigned char>(c))
            ++p;
        if (p == near && p < end_)
            p = find(p, c);
        if (p == end_)
            return skipThroughAcrossBlocks(c);
        next_ = p + 1;
        return true;
    }
    // "%[^\"]": reads every character up to the next double quote, which is
    // left unread; line breaks belong to the name. Keeps at most capacity
    // characters in name, and none from the first NUL on, so name holds the
    // text that a terminated copy would. Returns the length kept, or -1 when
    // the file ends first.
    int readName(char* name, int capacity)
    {
        const unsigned char* p = next_;
        const unsigned char* near = end_ - next_ > 8 ? next_ + 8 : end_;
        while (p < near && *p != '"')
            ++p;
        if (p == near && p < end_)
            p = find(p, '"');
        if (p == end_)
            return readNameAcrossBlocks(name, capacity);
        std::size_t length = std::size_t(std::min<std::ptrdiff_t>(p - next_, capacity));
        if (const void* nul = std::memchr(next_, '\0', length))
            length = std::size_t(static_cast<const unsigned char*>(nul) - next_);
        std::memcpy(name, next_, length);
        name[length] = '\0';
        next_ = p;
        return int(length);
    }
    // One character, or EOF.
    int readChar();

    // True when a character other than white space follows; it is then the next
    // one read, at offset().
    bool skipWhiteSpace()
    {
        const unsigned char* p = next_;
        while (p < end_ && isWhiteSpace(*p))
            ++p;
        next_ = p;
        return p < end_ || skipWhiteSpaceAcrossBlocks();
    }
    // The place in the file of the next character to be read.
    std::uint64_t offset() const { return blockOffset_ + std::uint64_t(next_ - block_.data()); }
    // Goes on reading from byte offset of the file, as a scanner started there would.
    void seek(std::uint64_t offset);

    // White space of "%s" and "%d" in the C locale: space, tab, line feed,
    // vertical tab, form feed, carriage return. Every other byte, NUL and bytes
    // above 127 included, belongs to a word.
    static bool isWhiteSpace(unsigned char c) { return c == ' ' || unsigned(c - '\t') <= unsigned('\r' - '\t'); }
    static bool isDigit(unsigned char c) { return unsigned(c - '0') <= 9; }

private:
    // The first c from p on in the block, or the block's end.
    const unsigned char* find(const unsigned char* p, unsigned char c) const
    {
        const void* hit = std::memchr(p, c, std::size_t(end_ - p));
        return hit ? static_cast<const unsigned char*>(hit) : end_;
    }

    // Reads the usual number of a mesh file, such as "-12.345678": a minus, at
    // most 19 digits and a point, no exponent, and a character after it that
    // cannot go on a number. False, with nothing read, for every other text and
    // for the rare values it cannot round exactly.
    bool readShortDecimal(float& value)
    {
        const bool negative = *next_ == '-';
        const unsigned char* p = next_ + negative;
        std::uint64_t digits = 0;
        int digitCount = 0;
        int fraction = 0;
        for (; p < end_ && isDigit(*p); ++p, ++digitCount)
            digits = digits * 10 + std::uint64_t(*p - '0');
        if (p < end_ && *p == '.')
            for (++p; p < end_ && isDigit(*p); ++p, ++digitCount, ++fraction)
                digits = digits * 10 + std::uint64_t(*p - '0');
        // Text that may go on past the block, into an exponent or after "0x",
        // text without a digit and overlong digit runs are left to the full reading.
        if (p == end_ || digitCount == 0 || digitCount > 19 || (*p | 0x20) == 'e' || (*p | 0x20) == 'x')
            return false;
        if (digits > (std::uint64_t(1) << 53))
            return false;
        static constexpr double powersOfTen[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,
                                                 1e10, 1e11, 1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19};
        // Both terms are exact doubles, so one division gives the double nearest the
        // text. Every such value from 10^-19 up is a normal float, whose 24 bits of
        // mantissa leave 29 bits of the double below them: unless those bits put the
        // double exactly halfway between two floats, it rounds to the float nearest
        // the text, the one "%f" gives.
        const double nearest = double(digits) / powersOfTen[fraction];
        const std::uint64_t belowFloat = std::bit_cast<std::uint64_t>(nearest) & ((std::uint64_t(1) << 29) - 1);
        if (belowFloat == std::uint64_t(1) << 28)
            return false;
        value = float(negative ? -nearest : nearest);
        next_ = p;
        return true;
    }
    // The same reads where the text reaches the end of the block: they read on
    // into the file, and take every form the conversions accept.
    bool skipWhiteSpaceAcrossBlocks();
    bool readWordAcrossBlocks();
    NumberRead readIntegerInFull(std::int32_t& value);
    NumberRead readNumberInFull(float& value);
    bool skipThroughAcrossBlocks(char c);
    int readNameAcrossBlocks(char* name, int capacity);
    // Copies a word that still lies in the block into word_.
    void keepWord();

    // The next character without reading it, or EOF.
    int peek() { return next_ < end_ || readMore() ? *next_ : EOF; }
    // Keeps the unread bytes, moved to the front of the block, and reads more
    // of the file behind them. False when the file has no more bytes.
    bool readMore();
    // The unread text of a number that runEnd measures, in one piece of memory:
    // more of the file is read while the run reaches the block's end. Returns
    // where the run stops, or null for a run longer than numberCapacity.
    template <class RunEnd>
    const unsigned char* numberRun(RunEnd runEnd);

    int descriptor_;
    std::vector<unsigned char> block_;
    std::uint64_t blockOffset_;  // the place in the file of the block's first byte
    const unsigned char* next_;
    const unsigned char* end_;
    bool atEnd_;
    const unsigned char* wordAt_;  // the last word: in the block, or word_ once kept
    int wordLength_;               // its length there
    char word_[wordCapacity + 1];
    std::string number_;  // the rarer texts that strtof converts, terminated
};
