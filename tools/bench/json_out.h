#pragma once
// A small writer of JSON text for the benchmark's figures: objects, arrays,
// numbers and strings, with the commas placed as values are added.
#include <string>

class JsonOut {
public:
    JsonOut& beginObject(const char* key = nullptr);
    JsonOut& endObject();
    JsonOut& beginArray(const char* key = nullptr);
    JsonOut& endArray();
    JsonOut& value(const char* key, double number);
    JsonOut& value(const char* key, long long number);
    JsonOut& value(const char* key, int number) { return value(key, static_cast<long long>(number)); }
    JsonOut& value(const char* key, const std::string& text);
    JsonOut& null(const char* key);
    const std::string& text() const { return text_; }

private:
    void open(const char* key);
    std::string text_;
    bool first_ = true;
    int depth_ = 0;
};
