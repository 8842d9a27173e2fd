// Feeds arbitrary bytes to kestrix-bench's result reader as a file's text,
// and whatever it takes through the comparison, its text, its Markdown and
// the CSV. Every input must end with a result or a message: a crash, a hang,
// an exception that escapes, a leak or undefined behaviour is a find.
#include <cstddef>
#include <cstdint>
#include <sstream>
#include <string>

#include "tools/bench/compare.h"
#include "tools/bench/result_file.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    std::string error;
    const std::optional<nlohmann::ordered_json> result =
        readResultText(std::string(reinterpret_cast<const char*>(data), size), "input", error);
    if (!result)
        return 0;
    const nlohmann::ordered_json comparison = compareResults({*result, *result}, {"a", "b"});
    std::ostringstream text;
    printComparison(comparison, text);
    comparisonMarkdown(comparison);
    resultCsv(*result);
    return 0;
}
