// Times the mesh loader on the files named on the command line: each pass's
// time and rate over the file's bytes, the whole load with its normals, and
// whether the printed output matches NAME.expected.txt where that file lies
// beside the mesh. Median of five loads; a missing file is skipped. Only the
// first pass reads the text; the later ones work from what it kept, so their
// rate is the file's bytes over their time, for comparison only.
//
// With --threads N, loads on one thread and on N alternate, five rounds, and
// both are shown, with whether the N-thread load printed the same and loaded
// the same values as the one-thread load.
//
//     load_bench [--threads N] mesh.asc...
#include <sys/types.h>

#include <algorithm>
#include <bit>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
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
    std::uint64_t valuesHash = 0;  // of every loaded position, normal, corner and colour, in list order
};

std::uint64_t hashValues(const Object& object)
{
    std::uint64_t hash = 14695981039346656037ull;
    const auto add = [&](std::uint32_t value) { hash = (hash ^ value) * 1099511628211ull; };
    const auto addVertex = [&](const Vertex* v) {
        for (float f : {v->x, v->y, v->z, v->nx, v->ny, v->nz})
            add(std::bit_cast<std::uint32_t>(f));
    };
    for (const Vertex* v = object.vertices; v; v = v->next)
        addVertex(v);
    for (const Triangle* t = object.triangles; t; t = t->next) {
        addVertex(t->v0);
        addVertex(t->v1);
        addVertex(t->v2);
        add(t->material->colorIndex);
    }
    for (float f : {object.minX, object.maxX, object.minY, object.maxY, object.minZ, object.maxZ})
        add(std::bit_cast<std::uint32_t>(f));
    add(std::uint32_t(object.vertexCount));
    add(std::uint32_t(object.triangleCount));
    return hash;
}

double msBetween(Clock::time_point a, Clock::time_point b)
{
    return std::chrono::duration<double, std::milli>(b - a).count();
}

Run loadOnce(const std::string& path, int threads)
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
            object.loadAsc(path.c_str(), 1.0f, threads);
            loaded = Clock::now();
            object.computeNormals();
            done = Clock::now();
            run.valuesHash = hashValues(object);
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

// The run of median load time.
Run median(std::vector<Run> runs)
{
    std::sort(runs.begin(), runs.end(), [](const Run& a, const Run& b) { return a.loadMs < b.loadMs; });
    return runs[runs.size() / 2];
}

void printRun(const Run& run, double megabytes)
{
    for (std::size_t p = 0; p < run.passMs.size(); ++p) {
        const bool last = p + 1 == run.passMs.size();
        std::printf("  pass %zu (%s): %8.1f ms  %7.1f MB/s\n", p + 1, last && run.error.empty() ? "final" : "sizing",
                    run.passMs[p], megabytes / (run.passMs[p] / 1000.0));
    }
    std::printf("  load: %.1f ms in %zu passes, normals: %.1f ms\n", run.loadMs, run.passMs.size(), run.normalsMs);
    if (!run.error.empty())
        std::printf("  ended with: %s\n", run.error.c_str());
}

void benchFile(const std::string& path, int threads)
{
    std::ifstream probe(path, std::ios::binary | std::ios::ate);
    if (!probe) {
        std::printf("%s: not found, skipped\n", path.c_str());
        return;
    }
    const double megabytes = double(probe.tellg()) / 1e6;
    std::vector<Run> one, many;
    for (int i = 0; i < 5; ++i) {
        one.push_back(loadOnce(path, 1));
        if (threads > 1)
            many.push_back(loadOnce(path, threads));
    }
    const Run best = median(one);
    std::printf("%s: %.1f MB\n", path.c_str(), megabytes);
    printRun(best, megabytes);
    if (threads > 1) {
        const Run threaded = median(many);
        std::printf(" on %d threads:\n", threads);
        printRun(threaded, megabytes);
        bool same = true;
        for (const Run& run : many)
            same = same && run.output == best.output && run.error == best.error && run.valuesHash == best.valuesHash;
        std::printf("  output and values %s those of one thread\n", same ? "match" : "DIFFER FROM");
    }

    std::string expected;
    const std::size_t dot = path.rfind(".asc");
    if (dot != std::string::npos && readWhole(path.substr(0, dot) + ".expected.txt", expected))
        std::printf("  output %s the expected text\n", best.output == expected ? "matches" : "DIFFERS FROM");
}
}

int main(int argc, char** argv)
{
    int threads = 1;
    int first = 1;
    if (argc > 2 && std::strcmp(argv[1], "--threads") == 0) {
        threads = std::max(1, std::atoi(argv[2]));
        first = 3;
    }
    if (argc <= first) {
        std::printf("Usage: %s [--threads N] mesh.asc...\n", argv[0]);
        return 0;
    }
    for (int i = first; i < argc; ++i)
        benchFile(argv[i], threads);
    return 0;
}
