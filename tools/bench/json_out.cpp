/*
 * Builds JSON by appending to one string, with no tree of values behind it. Every element goes
 * through open, which places comma, line break, indent and key from two fields: first_, true while
 * the current container is empty, and depth_, the nesting. The caller pairs each begin with its
 * end.
 */
#include "tools/bench/json_out.h"

#include <cmath>
#include <cstdint>
#include <cstdio>

namespace {
std::string quoted(const std::string& s)
{
    std::string out = "\"";
    for (char c : s) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (std::uint8_t(c) < 0x20) {
            char code[8];
            std::snprintf(code, sizeof code, "\\u%04x", unsigned(std::uint8_t(c)));
            out += code;
        } else {
            out += c;
        }
    }
    return out + "\"";
}
}

void JsonOut::open(const char* key)
{
    if (!first_)
        text_ += ",";
    if (depth_ > 0) {
        text_ += "\n";
        text_.append(std::size_t(depth_) * 2, ' ');
    }
    if (key)
        text_ += quoted(key) + ": ";
    first_ = false;
}

JsonOut& JsonOut::beginObject(const char* key)
{
    open(key);
    text_ += "{";
    first_ = true;
    ++depth_;
    return *this;
}

JsonOut& JsonOut::endObject()
{
    --depth_;
    text_ += "}";
    // The closed object is itself an element of its parent, so one flag serves every depth without
    // a stack.
    first_ = false;
    if (depth_ == 0)
        text_ += "\n";
    return *this;
}

JsonOut& JsonOut::beginArray(const char* key)
{
    open(key);
    text_ += "[";
    first_ = true;
    ++depth_;
    return *this;
}

JsonOut& JsonOut::endArray()
{
    --depth_;
    text_ += "]";
    first_ = false;
    return *this;
}

JsonOut& JsonOut::value(const char* key, double number)
{
    open(key);
    // JSON has no number for NaN or infinity.
    if (!std::isfinite(number)) {
        text_ += "null";
        return *this;
    }
    char digits[32];
    // Nine significant digits: 1234567.891 is written as 1234567.89.
    std::snprintf(digits, sizeof digits, "%.9g", number);
    text_ += digits;
    return *this;
}

JsonOut& JsonOut::value(const char* key, long long number)
{
    open(key);
    text_ += std::to_string(number);
    return *this;
}

JsonOut& JsonOut::value(const char* key, const std::string& s)
{
    open(key);
    text_ += quoted(s);
    return *this;
}

JsonOut& JsonOut::null(const char* key)
{
    open(key);
    text_ += "null";
    return *this;
}
