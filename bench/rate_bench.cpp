// The rate's copies made two ways, in the same rounds: processes forked after
// the load, which share the mesh's pages they only read (what kestrix-bench
// --rate does), and separate programs that each load the mesh themselves, as
// many one-thread kestrix-bench runs side by side would, started at one start
// line. And a stream-like probe of the memory bandwidth that many processes
// reach at once, to read the copies' figures against.
//   rate_bench MESH [--modes 0,3,6] [--copies 15] [--seconds 0.2] [--rounds 5]
//   rate_bench --stream N [--seconds 1]
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "bench/bench_support.h"
#include "display/frame.h"
#include "raster/lines.h"
#include "render/render_threads.h"
#include "scene/object.h"
#include "tools/bench/mesh_bench.h"
#include "tools/bench/rate_run.h"

namespace {
using Clock = std::chrono::steady_clock;

// The numbers of a comma list such as 0,3,6.
std::vector<int> numbers(const std::string& list)
{
    std::vector<int> values;
    std::istringstream in(list);
    for (std::string item; std::getline(in, item, ',');)
        values.push_back(std::atoi(item.c_str()));
    return values;
}

double median(std::vector<double> values)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// The copy's side of a separate program: its own load of the mesh, then the copy.
int separateCopy(char** argv)
{
    const int fd = std::atoi(argv[2]);
    const int index = std::atoi(argv[3]);
    const int mode = std::atoi(argv[5]);
    RunLength length{0, std::strtod(argv[6], nullptr)};
    RateBoard* board = mapRateBoard(fd);
    if (!board)
        return 1;
    prepareFrame();
    std::string failure;
    std::unique_ptr<Object> object = loadMesh(argv[4], true, failure);
    if (!object)
        return 1;
    drawCopy(*object, mode, ViewerPath::start, length, *board, index);
    return 0;
}

// copies separate programs of this one, each loading path for itself.
RateFigures separateRate(const char* self, const std::string& path, int mode, double seconds, int copies,
                         const std::string& frameSha256)
{
    int fd = -1;
    RateBoard* board = makeRateBoard(copies, fd);
    if (!board) {
        std::perror("rate_bench: no shared memory");
        std::exit(1);
    }
    std::fflush(stdout);
    std::vector<int> pids;
    const std::string fdText = std::to_string(fd), modeText = std::to_string(mode),
                      secondsText = std::to_string(seconds);
    const pid_t tool = getpid();
    for (int i = 0; i < copies; ++i) {
        const std::string indexText = std::to_string(i);
        const pid_t pid = fork();
        if (pid == 0) {
            if (!endWithTheTool(tool))
                _exit(1);
            const char* arguments[] = {self,         "--copy",         fdText.c_str(),      indexText.c_str(),
                                       path.c_str(), modeText.c_str(), secondsText.c_str(), nullptr};
            execv("/proc/self/exe", const_cast<char* const*>(arguments));
            _exit(127);
        }
        pids.push_back(pid);
    }
    RateFigures rate = runCopies(*board, pids, mode, frameSha256);
    freeRateBoard(board);
    close(fd);
    return rate;
}

int rateOfMesh(const char* self, const std::string& path, const std::vector<int>& modes, int copies, double seconds,
               int rounds)
{
    std::string failure;
    std::unique_ptr<Object> object = loadMesh(path, true, failure);
    if (!object) {
        std::fprintf(stderr, "rate_bench: %s: %s\n", path.c_str(), failure.c_str());
        return 1;
    }
    std::printf("%s: %d triangles; %d copies, %g s per mode, %d rounds, medians; load %.2f\n", path.c_str(),
                object->triangleCount, copies, seconds, rounds, loadAverage());
    std::printf("%4s %13s %13s %13s %8s %8s %8s %9s %9s %6s\n", "mode", "one copy", "forked", "separate", "fork/1",
                "sep/1", "fork/sep", "fork MB", "sep MB", "frames");
    const RunLength length{0, seconds};
    for (int mode : modes) {
        const std::string frame = oneThreadFrameSha256(*object, mode);
        std::vector<double> one, forked, separate, forkedBytes, separateBytes;
        bool sameFrames = true;
        for (int round = 0; round < rounds; ++round) {
            // The two ways alternate which goes first, so that neither always follows the other.
            const RateFigures alone = measureRate(*object, mode, ViewerPath::start, length, 1, frame);
            RateFigures f, s;
            const RateFigures* all[] = {&alone, &f, &s};
            if (round % 2 == 0) {
                f = measureRate(*object, mode, ViewerPath::start, length, copies, frame);
                s = separateRate(self, path, mode, seconds, copies, frame);
            } else {
                s = separateRate(self, path, mode, seconds, copies, frame);
                f = measureRate(*object, mode, ViewerPath::start, length, copies, frame);
            }
            for (const RateFigures* r : all) {
                if (!r->failure.empty())
                    std::fprintf(stderr, "rate_bench: mode %d: %s\n", mode, r->failure.c_str());
                sameFrames = sameFrames && r->sameFrames;
            }
            one.push_back(alone.trianglesPerSecond);
            forked.push_back(f.trianglesPerSecond);
            separate.push_back(s.trianglesPerSecond);
            forkedBytes.push_back(double(f.privateBytes) / copies);
            separateBytes.push_back(double(s.privateBytes) / copies);
        }
        const double o = median(one), fk = median(forked), sp = median(separate);
        std::printf("%4d %13.0f %13.0f %13.0f %8.2f %8.2f %8.3f %9.1f %9.1f %6s\n", mode, o, fk, sp, fk / o, sp / o,
                    fk / sp, median(forkedBytes) / 1e6, median(separateBytes) / 1e6, sameFrames ? "same" : "DIFFER");
        std::fflush(stdout);
    }
    std::printf("load %.2f\n", loadAverage());
    return 0;
}

// Each of copies processes runs a read pass and a triad over arrays of its own
// far larger than the caches, all started at once; the bytes they move per
// second, added up, as STREAM counts them (the triad reads two and writes one).
void streamProbe(int copies, double seconds)
{
    constexpr std::size_t elements = std::size_t(4) << 20;  // 32 MiB per array, three per process
    struct Figures {
        double readBytesPerSecond;
        double triadBytesPerSecond;
    };
    auto* shared = static_cast<Figures*>(
        mmap(nullptr, sizeof(Figures) * copies + 64, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0));
    auto* gate = reinterpret_cast<std::atomic<int>*>(shared + copies);
    new (gate) std::atomic<int>(0);
    std::vector<pid_t> pids;
    for (int i = 0; i < copies; ++i) {
        const pid_t pid = fork();
        if (pid == 0) {
            std::vector<double> a(elements, 1.0), b(elements, 2.0), c(elements, 3.0);
            // Whole numbers for the read pass, whose sum the compiler may take several lanes at a time.
            std::vector<std::uint64_t> words(elements, 1);
            gate->fetch_add(1);
            while (gate->load() < copies + 1) {
            }
            std::uint64_t sum = 0;
            std::int64_t reads = 0, triads = 0;
            const Clock::time_point begin = Clock::now();
            while (std::chrono::duration<double>(Clock::now() - begin).count() < seconds / 2) {
                for (std::size_t k = 0; k < elements; ++k)
                    sum += words[k];
                ++reads;
            }
            const Clock::time_point middle = Clock::now();
            while (std::chrono::duration<double>(Clock::now() - middle).count() < seconds / 2) {
                for (std::size_t k = 0; k < elements; ++k)
                    a[k] = b[k] + 3.0 * c[k];
                ++triads;
            }
            const Clock::time_point end = Clock::now();
            asm volatile("" : : "r"(&sum), "r"(a.data()) : "memory");
            shared[i].readBytesPerSecond =
                double(reads) * elements * 8 / std::chrono::duration<double>(middle - begin).count();
            shared[i].triadBytesPerSecond =
                double(triads) * elements * 24 / std::chrono::duration<double>(end - middle).count();
            _exit(0);
        }
        pids.push_back(pid);
    }
    while (gate->load() < copies)
        usleep(100);
    gate->fetch_add(1);
    for (pid_t pid : pids)
        waitpid(pid, nullptr, 0);
    double read = 0, triad = 0;
    for (int i = 0; i < copies; ++i) {
        read += shared[i].readBytesPerSecond;
        triad += shared[i].triadBytesPerSecond;
    }
    std::printf("stream probe, %d processes at once: read %.1f GB/s, triad %.1f GB/s (%.1f and %.1f each); load %.2f\n",
                copies, read / 1e9, triad / 1e9, read / 1e9 / copies, triad / 1e9 / copies, loadAverage());
    munmap(shared, sizeof(Figures) * copies + 64);
}
}

int main(int argc, char** argv)
{
    if (argc >= 7 && std::strcmp(argv[1], "--copy") == 0)
        return separateCopy(argv);
    initLineTables();
    prepareFrame();
    std::string mesh;
    std::vector<int> modes{0, 3, 6};
    int copies = availableCpus(), rounds = 5, stream = 0;
    double seconds = 0.2;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--modes" && i + 1 < argc)
            modes = numbers(argv[++i]);
        else if (a == "--copies" && i + 1 < argc)
            copies = std::atoi(argv[++i]);
        else if (a == "--seconds" && i + 1 < argc)
            seconds = std::strtod(argv[++i], nullptr);
        else if (a == "--rounds" && i + 1 < argc)
            rounds = std::atoi(argv[++i]);
        else if (a == "--stream" && i + 1 < argc)
            stream = std::atoi(argv[++i]);
        else
            mesh = a.find('/') == std::string::npos ? measuringMesh(a) : a;
    }
    if (stream > 0) {
        streamProbe(stream, seconds);
        return 0;
    }
    if (mesh.empty() || copies < 1 || rounds < 1 || !(seconds > 0)) {
        std::fprintf(stderr,
                     "usage: rate_bench MESH [--modes 0,3,6] [--copies N] [--seconds S] [--rounds R]\n"
                     "       rate_bench --stream N [--seconds S]\n");
        return 2;
    }
    return rateOfMesh(argv[0], mesh, modes, copies, seconds, rounds);
}
