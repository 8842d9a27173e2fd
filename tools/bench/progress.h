#pragma once
// How far a run has come, on one line of standard error that rewrites
// itself with the time left, where standard error is a terminal; a run into
// a file or a pipe shows nothing of it. Whatever else is printed clears the
// line first.
#include <chrono>
#include <cstddef>
#include <string>

class RunProgress {
public:
    // steps measured in all, each about secondsPerStep long (0 when unknown:
    // the time left then follows the steps done).
    void start(std::size_t steps, double secondsPerStep);
    // A step begins: what it measures, such as "sample mode 3, round 2 of 5".
    void step(const std::string& what);
    // Steps that will not be measured after all, such as a mesh's that did not load.
    void drop(std::size_t steps);
    // Removes the line, so that the next print starts at the line's start.
    void clear();

    // The time left as the line shows it, such as "about 1 min 5 s left".
    static std::string timeLeft(double seconds);

private:
    bool shown_ = false;
    bool terminal_ = false;
    std::size_t total_ = 0;
    std::size_t done_ = 0;
    double secondsPerStep_ = 0;
    std::chrono::steady_clock::time_point first_;
};

// The one line of the run.
RunProgress& runProgress();
