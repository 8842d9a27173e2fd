#include "scene/asc_scanner.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace {
bool isHexDigit(int c)
{
    return AscScanner::isDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

int toLower(int c)
{
    return c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c;
}

// Where the run of letters at p stops matching lower, in any case.
const unsigned char* lettersEnd(const unsigned char* p, const unsigned char* end, const char* lower)
{
    while (p < end && *lower && toLower(*p) == *lower) {
        ++p;
        ++lower;
    }
    return p;
}

// Where the text that "%d" takes from p ends: a sign, then decimal digits.
const unsigned char* integerEnd(const unsigned char* p, const unsigned char* end)
{
    if (p < end && (*p == '-' || *p == '+'))
        ++p;
    while (p < end && AscScanner::isDigit(*p))
        ++p;
    return p;
}

// Where the text that "%f" takes from p ends. It is taken one character at a
// time with one character of look-ahead and never given back, so "1e+" is
// taken whole although only "1" of it converts, "1.#QNAN" gives "1." and
// leaves "#QNAN", and a letter that breaks "nan" or "infinity" ends the text
// short of a number.
const unsigned char* numberEnd(const unsigned char* p, const unsigned char* end)
{
    if (p < end && (*p == '-' || *p == '+'))
        ++p;
    if (p == end)
        return p;
    if (toLower(*p) == 'n')
        return lettersEnd(p, end, "nan");
    if (toLower(*p) == 'i') {
        const unsigned char* inf = lettersEnd(p, end, "inf");
        if (inf - p == 3 && inf < end && toLower(*inf) == 'i')
            return lettersEnd(inf, end, "inity");
        return inf;
    }
    bool hex = false;
    bool digit = false;
    int exponentChar = 'e';
    if (*p == '0') {
        ++p;
        digit = true;
        if (p < end && toLower(*p) == 'x') {
            ++p;
            hex = true;
            exponentChar = 'p';
        }
    }
    bool point = false;
    bool exponent = false;
    for (; p < end; ++p) {
        const int c = *p;
        if (AscScanner::isDigit(c) || (hex && !exponent && isHexDigit(c)))
            digit = true;
        else if (exponent && toLower(p[-1]) == exponentChar && (c == '-' || c == '+'))
            continue;
        else if (digit && !exponent && toLower(c) == exponentChar)
            exponent = point = true;  // no point after the exponent
        else if (c == '.' && !point)
            point = true;
        else
            break;
    }
    return p;
}

// True when the length characters at text spell lower, in any case.
bool spells(const char* text, std::size_t length, const char* lower)
{
    if (std::strlen(lower) != length)
        return false;
    for (std::size_t i = 0; i < length; ++i)
        if (toLower(text[i]) != lower[i])
            return false;
    return true;
}
}

// A number run that fits the block leaves room to read on behind it.
static_assert(AscScanner::numberCapacity < AscScanner::blockSize / 2);

AscScanner::AscScanner(int descriptor, std::uint64_t start)
    : descriptor_(descriptor), block_(blockSize), blockOffset_(start), next_(block_.data()), end_(block_.data()),
      atEnd_(false), wordAt_(reinterpret_cast<const unsigned char*>(word_)), wordLength_(0), word_{}
{
}

AscScanner::AscScanner(std::FILE* file) : AscScanner(fileno(file), std::uint64_t(std::max<off_t>(ftello(file), 0)))
{
}

void AscScanner::seek(std::uint64_t offset)
{
    keepWord();
    if (offset >= blockOffset_ && offset <= blockOffset_ + std::uint64_t(end_ - block_.data())) {
        next_ = block_.data() + (offset - blockOffset_);
        return;
    }
    blockOffset_ = offset;
    next_ = end_ = block_.data();
    atEnd_ = false;
}

void AscScanner::keepWord()
{
    if (wordAt_ == reinterpret_cast<const unsigned char*>(word_))
        return;
    wordLength_ = std::min(wordLength_, wordCapacity);
    std::memcpy(word_, wordAt_, std::size_t(wordLength_));
    word_[wordLength_] = '\0';
    wordAt_ = reinterpret_cast<const unsigned char*>(word_);
}

bool AscScanner::readMore()
{
    // Once a read has met the end of the file, nothing more is read: the end stays.
    if (atEnd_)
        return false;
    keepWord();  // the bytes are about to move
    const std::size_t kept = std::size_t(end_ - next_);
    blockOffset_ += std::uint64_t(next_ - block_.data());
    std::memmove(block_.data(), next_, kept);
    ssize_t count;
    do
        count = ::pread(descriptor_, block_.data() + kept, block_.size() - kept, off_t(blockOffset_ + kept));
    while (count < 0 && errno == EINTR);
    // A read that fails ends the text, as the end of the file does.
    count = std::max<ssize_t>(count, 0);
    next_ = block_.data();
    end_ = next_ + kept + std::size_t(count);
    if (count == 0) {
        atEnd_ = true;
        return false;
    }
    return true;
}

bool AscScanner::skipWhiteSpaceAcrossBlocks()
{
    for (;;) {
        if (!readMore())
            return false;
        const unsigned char* p = next_;
        while (p < end_ && isWhiteSpace(*p))
            ++p;
        next_ = p;
        if (p < end_)
            return true;
    }
}

template <class RunEnd>
const unsigned char* AscScanner::numberRun(RunEnd runEnd)
{
    // readMore moves the unread bytes even when the file yields no more, so the
    // run is measured afresh after every call. A run is read on only while it
    // fits numberCapacity, so the block never holds more of it than that.
    const unsigned char* stop = runEnd(next_, end_);
    while (stop == end_ && !atEnd_) {
        if (end_ - next_ > numberCapacity)
            return nullptr;
        readMore();
        stop = runEnd(next_, end_);
    }
    return stop - next_ > numberCapacity ? nullptr : stop;
}

bool AscScanner::readWordAcrossBlocks()
{
    // The word is copied as it is read, since the block moves under it.
    wordAt_ = reinterpret_cast<const unsigned char*>(word_);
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
        if (!readMore()) {
            word_[length] = '\0';
            wordLength_ = length;
            return false;
        }
    }
    word_[length] = '\0';
    wordLength_ = length;
    return true;
}

NumberRead AscScanner::readIntegerInFull(std::int32_t& value)
{
    // The digits may go on past the block: hold them all first.
    if (!numberRun(integerEnd))
        return NumberRead::unreadable;
    const unsigned char* p = next_;
    const bool negative = *p == '-';
    if (*p == '-' || *p == '+')
        ++p;
    const unsigned char* digits = p;
    // The magnitude stops growing just past 2^31; a value beyond 32 bits is refused.
    constexpr std::int64_t beyond = (std::int64_t(1) << 31) + 1;
    std::int64_t magnitude = 0;
    for (; p < end_ && isDigit(*p); ++p)
        magnitude = std::min<std::int64_t>(magnitude * 10 + (*p - '0'), beyond);
    next_ = p;
    const std::int64_t signedValue = negative ? -magnitude : magnitude;
    if (p == digits || signedValue < INT32_MIN || signedValue > INT32_MAX)
        return NumberRead::unreadable;
    value = std::int32_t(signedValue);
    return NumberRead::ok;
}

NumberRead AscScanner::readNumberInFull(float& value)
{
    const unsigned char* stop = numberRun(numberEnd);
    if (!stop)
        return NumberRead::unreadable;
    const char* text = reinterpret_cast<const char*>(next_);
    const char* textEnd = reinterpret_cast<const char*>(stop);
    next_ = stop;
    const char* body = text + (text < textEnd && (*text == '-' || *text == '+'));  // the text after its sign
    const std::size_t bodyLength = std::size_t(textEnd - body);
    const int first = bodyLength > 0 ? toLower(*body) : 0;
    if ((first == 'n' || first == 'i') && !spells(body, bodyLength, "nan") && !spells(body, bodyLength, "inf") &&
        !spells(body, bodyLength, "infinity"))
        return NumberRead::unreadable;
    if (first == '0' && bodyLength == 2 && toLower(body[1]) == 'x')
        return NumberRead::unreadable;  // "0x" with no digit after it
    // strtof rounds as "%f" does, converts the longest leading part that is a
    // number ("1e+" gives 1, "0x1p" gives 1), gives an infinity or the nearest
    // small value out of range, and needs a terminated copy.
    number_.assign(text, textEnd);
    char* end = nullptr;
    const float converted = std::strtof(number_.c_str(), &end);
    if (end == number_.c_str())
        return NumberRead::unreadable;
    value = converted;
    return NumberRead::ok;
}

bool AscScanner::skipThroughAcrossBlocks(char c)
{
    for (;;) {
        next_ = end_;
        if (!readMore())
            return false;
        if (const void* hit = std::memchr(next_, static_cast<unsigned char>(c), std::size_t(end_ - next_))) {
            next_ = static_cast<const unsigned char*>(hit) + 1;
            return true;
        }
    }
}

int AscScanner::readNameAcrossBlocks(char* name, int capacity)
{
    int length = 0;
    bool terminated = false;  // a NUL ends what a terminated copy keeps
    for (;;) {
        const auto* quote = static_cast<const unsigned char*>(std::memchr(next_, '"', std::size_t(end_ - next_)));
        const unsigned char* stop = quote ? quote : end_;
        if (!terminated) {
            std::size_t kept = std::min(std::size_t(stop - next_), std::size_t(capacity - length));
            if (const void* nul = std::memchr(next_, '\0', kept)) {
                kept = std::size_t(static_cast<const unsigned char*>(nul) - next_);
                terminated = true;
            }
            std::memcpy(name + length, next_, kept);
            length += int(kept);
        }
        next_ = stop;
        if (quote)
            break;  // the closing quote stays unread
        if (!readMore()) {
            name[length] = '\0';
            return -1;
        }
    }
    name[length] = '\0';
    return length;
}

int AscScanner::readChar()
{
    const int c = peek();
    if (c != EOF)
        ++next_;
    return c;
}
