#include "scene/asc_scanner.h"

#include <cstdlib>
#include <cstring>

namespace {
// White space of "%s" and "%d" in the C locale: space, tab, line feed,
// vertical tab, form feed, carriage return. Every other byte, NUL and bytes
// above 127 included, belongs to a word.
bool isWhiteSpace(int c)
{
    return c == ' ' || (c >= '\t' && c <= '\r');
}

bool isDigit(int c)
{
    return c >= '0' && c <= '9';
}

bool isHexDigit(int c)
{
    return isDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

int toLower(int c)
{
    return c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c;
}
}

AscScanner::AscScanner(std::FILE* file)
    : file_(file), next_(buffer_), end_(buffer_), atEnd_(false), wordLength_(0), word_{}
{
}

bool AscScanner::refill()
{
    // Once a read has met the end of the file, nothing more is read: the end stays.
    if (atEnd_)
        return false;
    const std::size_t count = std::fread(buffer_, 1, sizeof buffer_, file_);
    if (count == 0) {
        atEnd_ = true;
        return false;
    }
    next_ = buffer_;
    end_ = buffer_ + count;
    return true;
}

void AscScanner::skipWhiteSpace()
{
    int c;
    while ((c = peek()) != EOF && isWhiteSpace(c))
        ++next_;
}

bool AscScanner::readWord()
{
    skipWhiteSpace();
    if (peek() == EOF)
        return false;
    int length = 0;
    for (;;) {
        const unsigned char* p = next_;
        while (p < end_ && !isWhiteSpace(*p)) {
            if (length < wordCapacity)
                word_[length++] = char(*p);
            ++p;
        }
        next_ = p;
        if (p < end_)
            break;  // the white space after the word stays unread
        if (!refill()) {
            word_[length] = '\0';
            wordLength_ = length;
            return false;
        }
    }
    word_[length] = '\0';
    wordLength_ = length;
    return true;
}

int AscScanner::skipToWord(const char* prefix)
{
    // Bytes are compared, NULs of the word included: a prefix holds none, so a
    // word with a NUL inside the prefix's length never matches, as with strncmp.
    const std::size_t length = std::strlen(prefix);
    for (;;) {
        if (!readWord())
            return -2;
        if (std::size_t(wordLength_) >= length && std::memcmp(word_, prefix, length) == 0)
            return 0;
    }
}

NumberRead AscScanner::readInteger(std::int32_t& value)
{
    skipWhiteSpace();
    int c = peek();
    if (c == EOF)
        return NumberRead::endOfFile;
    bool negative = false;
    if (c == '-' || c == '+') {
        negative = c == '-';
        ++next_;
        c = peek();
    }
    if (!isDigit(c))
        return NumberRead::unreadable;
    // The magnitude stops growing past 2^31: the digits are read to their end
    // either way, and a value beyond 32 bits is refused.
    std::int64_t magnitude = 0;
    for (; isDigit(c); c = peek()) {
        if (magnitude <= INT32_MAX)
            magnitude = magnitude * 10 + (c - '0');
        ++next_;
    }
    const std::int64_t signedValue = negative ? -magnitude : magnitude;
    if (signedValue < INT32_MIN || signedValue > INT32_MAX)
        return NumberRead::unreadable;
    value = std::int32_t(signedValue);
    return NumberRead::ok;
}

bool AscScanner::collectLetters(const char* lower)
{
    for (; *lower; ++lower) {
        const int c = peek();
        if (toLower(c) != *lower)
            return false;
        number_ += char(c);
        ++next_;
    }
    return true;
}

bool AscScanner::collectNumber()
{
    // The characters are taken one at a time with one character of look-ahead,
    // as the stream conversion takes them: a run such as "1e+" is consumed whole
    // although only "1" of it converts, and "1.#QNAN" gives 1 and leaves "#QNAN".
    number_.clear();
    int c = peek();
    std::size_t signLength = 0;
    if (c == '-' || c == '+') {
        number_ += char(c);
        ++next_;
        signLength = 1;
        c = peek();
        if (c == EOF)
            return false;
    }
    if (toLower(c) == 'n')
        return collectLetters("nan");
    if (toLower(c) == 'i') {
        if (!collectLetters("inf"))
            return false;
        return toLower(peek()) != 'i' || collectLetters("inity");
    }
    bool hex = false;
    bool digit = false;
    char exponentChar = 'e';
    if (c == '0') {
        number_ += '0';
        ++next_;
        digit = true;
        c = peek();
        if (toLower(c) == 'x') {
            number_ += char(c);
            ++next_;
            hex = true;
            exponentChar = 'p';
            c = peek();
        }
    }
    bool point = false;
    bool exponent = false;
    for (;; c = peek()) {
        if (isDigit(c) || (hex && !exponent && isHexDigit(c))) {
            number_ += char(c);
            digit = true;
        } else if (exponent && number_.back() == exponentChar && (c == '-' || c == '+')) {
            number_ += char(c);
        } else if (digit && !exponent && toLower(c) == exponentChar) {
            number_ += exponentChar;
            exponent = true;
            point = true;  // no point after the exponent
        } else if (c == '.' && !point) {
            number_ += '.';
            point = true;
        } else {
            break;
        }
        ++next_;
    }
    // A sign alone, or "0x" with no digit after it, is no number.
    return number_.size() != signLength && !(hex && number_.size() == 2 + signLength);
}

NumberRead AscScanner::readNumber(float& value)
{
    skipWhiteSpace();
    if (peek() == EOF)
        return NumberRead::endOfFile;
    if (!collectNumber())
        return NumberRead::unreadable;
    // strtof rounds the decimal text once to the nearest float, as "%f" does,
    // and converts the longest leading part that is a number ("1e+" gives 1);
    // out of range it gives an infinity or the nearest small value.
    const char* text = number_.c_str();
    char* end = nullptr;
    const float converted = std::strtof(text, &end);
    if (end == text)
        return NumberRead::unreadable;
    value = converted;
    return NumberRead::ok;
}

bool AscScanner::skipThrough(char c)
{
    for (;;) {
        const void* hit = std::memchr(next_, static_cast<unsigned char>(c), std::size_t(end_ - next_));
        if (hit) {
            next_ = static_cast<const unsigned char*>(hit) + 1;
            return true;
        }
        next_ = end_;
        if (!refill())
            return false;
    }
}

bool AscScanner::readName(char* name, int capacity)
{
    int length = 0;
    bool terminated = false;  // a NUL ends what a terminated copy keeps
    for (;;) {
        const unsigned char* p = next_;
        while (p < end_ && *p != '"') {
            if (*p == '\0')
                terminated = true;
            else if (!terminated && length < capacity)
                name[length++] = char(*p);
            ++p;
        }
        next_ = p;
        if (p < end_)
            break;
        if (!refill()) {
            name[length] = '\0';
            return false;
        }
    }
    name[length] = '\0';
    return true;
}

int AscScanner::readChar()
{
    const int c = peek();
    if (c != EOF)
        ++next_;
    return c;
}
