#pragma once
// The drawing threads of a run: how a user names their number, and the pool
// that draws a frame's stages on them. One thread draws exactly the frame of
// the plain pipeline; any number of threads draws the same bytes.
#include <optional>
#include <string>

// The largest count a user may ask for.
constexpr int maxThreadCount = 1024;

// The count a user's text asks for: the digits of 1 to maxThreadCount as
// written, or 0 for every CPU this process may run on. Anything else (a word,
// a sign, white space, a larger number) gives nothing.
std::optional<int> parseThreadCount(const std::string& text);
// The CPUs this process may run on, at least 1.
int availableCpus();

class RenderThreads {
public:
    // count is at least 1; the threads start here, once for the run.
    explicit RenderThreads(int count);
    ~RenderThreads();
    RenderThreads(const RenderThreads&) = delete;
    RenderThreads& operator=(const RenderThreads&) = delete;

    int count() const { return threadCount; }

private:
    int threadCount;
};
