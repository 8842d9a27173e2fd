/*
 * Keeps one status line on standard error up to date, with an estimate of the time left. start
 * sets the totals, step counts and redraws, drop lowers the total and clear erases the line, all
 * on the single object that runProgress returns. Where standard error is not a terminal, steps are
 * counted but nothing is written.
 */
#include "tools/bench/progress.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>

void RunProgress::start(std::size_t steps, double secondsPerStep)
{
    terminal_ = isatty(STDERR_FILENO);
    total_ = steps;
    done_ = 0;
    secondsPerStep_ = secondsPerStep;
}

void RunProgress::step(const std::string& what)
{
    const auto now = std::chrono::steady_clock::now();
    if (done_ == 0)
        first_ = now;
    const std::size_t left = total_ > done_ ? total_ - done_ : 0;
    ++done_;
    if (!terminal_)
        return;
    double seconds = -1;
    // When a step begins, the ones before it are finished but it is itself still to do. At step 4
    // of 10, 30 s after the first began, 3 steps took 10 s each and 7 are left: 70 s.
    if (done_ > 1)
        seconds = std::chrono::duration<double>(now - first_).count() / double(done_ - 1) * double(left);
    else if (secondsPerStep_ > 0)
        seconds = secondsPerStep_ * double(left);
    std::string line = "kestrix-bench: " + what + " (" + std::to_string(done_) + " of " + std::to_string(total_) + ")";
    if (seconds >= 0)
        line += ", " + timeLeft(seconds);
    // A line longer than the terminal would wrap, and the next could no longer
    // rewrite it.
    winsize size = {};
    const std::size_t width = ioctl(STDERR_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 1 ? size.ws_col : 80;
    if (line.size() >= width)
        line.resize(width - 1);
    std::fflush(stdout);
    // The carriage return goes back to the first column and the escape sequence erases the rest,
    // so a shorter line leaves no remains of a longer one.
    std::fprintf(stderr, "\r\033[K%s", line.c_str());
    std::fflush(stderr);
    shown_ = true;
}

void RunProgress::drop(std::size_t steps)
{
    total_ = total_ > steps ? total_ - steps : done_;
}

void RunProgress::clear()
{
    if (!shown_)
        return;
    std::fputs("\r\033[K", stderr);
    std::fflush(stderr);
    shown_ = false;
}

std::string RunProgress::timeLeft(double seconds)
{
    // Rounded before it is split into minutes, so that 59.6 s reads "about 1 min left" and not
    // "about 60 s left".
    const long whole = std::lround(seconds);
    if (whole < 1)
        return "less than a second left";
    char text[64];
    if (whole < 60)
        std::snprintf(text, sizeof text, "about %ld s left", whole);
    else if (whole % 60 == 0)
        std::snprintf(text, sizeof text, "about %ld min left", whole / 60);
    else
        std::snprintf(text, sizeof text, "about %ld min %ld s left", whole / 60, whole % 60);
    return text;
}

RunProgress& runProgress()
{
    static RunProgress progress;
    return progress;
}
