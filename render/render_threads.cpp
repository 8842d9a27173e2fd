#include "render/render_threads.h"

#include <sched.h>

#include <charconv>

std::optional<int> parseThreadCount(const std::string& text)
{
    if (text.empty() || text.size() > 4 || text.find_first_not_of("0123456789") != std::string::npos)
        return std::nullopt;
    int value = 0;
    std::from_chars(text.data(), text.data() + text.size(), value);
    if (value > maxThreadCount)
        return std::nullopt;
    return value == 0 ? availableCpus() : value;
}

int availableCpus()
{
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) != 0)
        return 1;
    const int count = CPU_COUNT(&set);
    return count > 0 ? count : 1;
}

RenderThreads::RenderThreads(int count) : threadCount(count < 1 ? 1 : count) {}

RenderThreads::~RenderThreads() = default;
