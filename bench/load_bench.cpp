// Times the mesh loader on the files named on the command line: each pass's
// time and rate over the file's bytes, the whole load with its normals, and
// whether the printed output matches NAME.expected.txt where that file lies
// beside the mesh. Best of three loads; a missing file is skipped. Only the
// first pass reads the text; the later ones work from what it kept, so their
// rate is the file's bytes over their time, for comparison only.
//
//     load_bench mesh.asc...
#include <sys/types.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "scene/object.h"

namespace {
using Clock = std::chrono::steady_clock;

// Standard output of one load, line by line, with the moment each line was
// printed: a scale line closes a sizing pass.
struct Capture {
    std::string text;
    std::vector<Clock::time_point> scaleLines;
};

ssize_t captureWrite(void* cookie, const char* data, size_t size)
{
    Capture& capture = *static_cast<Capture*>(cookie);
    const std::string line(data, size);
    if (line.find("fScale: ") != std::string::npos)
        capture.scaleLines.push_back(Clock::now());
    capture.text += line;
    return ssize_t(size);
}

struct Run {
    std::vector<double> passMs;
    double loadMs = 0;
    double normalsMs = 0;
    std::string output;
    std::string error;
};

double msBetween(Clock::time_point a, Clock::time_point b)
{
    return std::chrono::duration<double, std::milli>(b - a).count();
}

Run loadOnce(const std::string& path)
{
    Capture capture;
    cookie_io_functions_t functions{nullptr, captureWrite, nullptr, nullptr};
    std::FILE* console = stdout;
    std::fflush(console);
    stdout = fopencookie(&capture, "w", functions);
    std::setvbuf(stdout, nullptr, _IOLBF, 4096);  // each line is timed as it is printed

    Run run;
    Clock::time_point start = Clock::now();
    Clock::time_point loaded = start;
    Clock::time_point done = start;
    {
        Object object;
        start = Clock::now();
        try {
            object.loadAsc(path.c_str(), 1.0f);
            loaded = Clock::now();
            object.computeNormals();
            done = Clock::now();
        } catch (RendererException e) {
            loaded = done = Clock::now();
            run.error = e.message;
        }
        std::fflush(stdout);
    }
    std::fclose(stdout);
    stdout = console;

    Clock::time_point passStart = start;
    for (Clock::time_point end : capture.scaleLines) {
        run.passMs.push_back(msBetween(passStart, end));
        passStart = end;
    }
    run.passMs.push_back(msBetween(passStart, loaded));
    run.loadMs = msBetween(start, loaded);
    run.normalsMs = msBetween(loaded, done);
    run.output = capture.text;
    return run;
}

bool readWhole(const std::string& path, std::string& text)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return false;
    std::ostringstream content;
    content << in.rdbuf();
    text = content.str();
    return true;
}

void benchFile(const std::string& path)
{
    std::ifstream probe(path, std::ios::binary | std::ios::ate);
    if (!probe) {
        std::printf("%s: not found, skipped\n", path.c_str());
        return;
    }
    const double megabytes = double(probe.tellg()) / 1e6;
    Run best;
    for (int i = 0; i < 3; ++i) {
        Run run = loadOnce(path);
        if (i == 0 || run.loadMs < best.loadMs)
            best = run;
    }
    std::printf("%s: %.1f MB\n", path.c_str(), megabytes);
    for (std::size_t p = 0; p < best.passMs.size(); ++p) {
        const bool last = p + 1 == best.passMs.size();
        std::printf("  pass %zu (%s): %8.1f ms  %7.1f MB/s\n", p + 1,
                    last && best.error.empty() ? "final" : "sizing", best.passMs[p],
                    megabytes / (best.passMs[p] / 1000.0));
    }
    std::printf("  load: %.1f ms in %zu passes, normals: %.1f ms\n", best.loadMs, best.passMs.size(),
                best.normalsMs);
    if (!best.error.empty())
        std::printf("  ended with: %s\n", best.error.c_str());

    std::string expected;
    const std::size_t dot = path.rfind(".asc");
    if (dot != std::string::npos && readWhole(path.substr(0, dot) + ".expected.txt", expected))
        std::printf("  output %s the expected text\n", best.output == expected ? "matches" : "DIFFERS FROM");
}
}

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::printf("Usage: %s mesh.asc...\n", argv[0]);
        return 0;
    }
    for (int i = 1; i < argc; ++i)
        benchFile(argv[i]);
    return 0;
}
