#pragma once
// The standard set: the one run whose figures make kestrix's score. A bare
// `kestrix-bench` runs it natively, and the page's "Run the benchmark" runs it
// in the browser, both from this header alone: it needs nothing else of
// kestrix, so the WebAssembly build takes it as it is.
//
// The set: each mesh below, each mode, on one thread and on every CPU (the
// speed of one drawing), and as the rate of one one-thread copy for every CPU
// drawing at once (the work of many drawings side by side), for
// standardSeconds per mode in standardRounds rounds over the modes; the rate
// of a row is the median of its rounds, as every run of kestrix-bench gives it.
// The score: scoreScale times the geometric mean, over every mesh, mode and
// row of the three, of the row's triangles per second over its reference
// rate; a mode's score is the same mean over that mode's rows. The reference
// machine scores 1000, a machine twice as fast in every row 2000.
//
// The meshes, the modes, the length and the rates change only with a new
// version of kestrix, and standardSetRevision with them: a score is quoted
// with its version, and only scores of one version compare.
#include <cmath>
#include <cstddef>
#include <iterator>

constexpr int standardSetRevision = 3;

struct StandardMesh {
    const char* file;       // the name the set knows the mesh by
    const char* generated;  // "": installed with kestrix (share/kestrix; assets/ in the source tree);
                            // else the size of the mesh family (tools/mesh_family.h) it is made at,
                            // into the mesh cache, and in the page into its memory
    const char* sha256;     // of the file's bytes, the same wherever it is installed or made
};
constexpr StandardMesh standardMeshes[] = {
    {"sample.asc", "", "ef5a69e8969e85c51633940ce64ea32bcd771dd3f04aa2de496a7f87457cbcc4"},
    {"family-1m.asc", "1m", "3031d16e9deac63342365e1565869c055b232924c94af2d8fb98582061620ad9"},
};
constexpr int standardModes[] = {0, 1, 2, 3, 4, 5, 6};
// 1 is one thread; 0 every CPU the run may use (in a browser, navigator.hardwareConcurrency).
constexpr int standardThreads[] = {1, 0};
// The rate's copies at once, each drawing on one thread: 0 is one for every
// CPU the run may use (in a browser, a worker for each of hardwareConcurrency).
// Each round measures one copy alone beside them, as --rate does.
constexpr int standardRateCopies = 0;
constexpr double standardSeconds = 0.3;
// Five rounds give each ratio of two scores' rows a 95 % interval in --compare.
constexpr int standardRounds = 5;
constexpr double scoreScale = 1000;

struct ReferenceRate {
    int mesh;  // index into standardMeshes
    int mode;
    int threads;  // as in standardThreads; for a rate row, the copies, as standardRateCopies
    double trianglesPerSecond;
    bool rate = false;  // the copies' triangles per second added up
};
// The rows of the reference machine, a line for each mesh and mode: one
// thread, every CPU, the rate. scripts/measure-reference.py --write writes
// the lines and the conditions they were measured in.
// A virtual machine (KVM) of 15 CPUs of AMD EPYC, running the Release build of
// kestrix 1.0.0 made by GNU 12.2.0, unpinned. Each rate is the median of 5
// standard runs one after another, to two significant digits, on 2027-01-04
// from 14:53 to 15:01 UTC, in which other work took 0 % of the CPU time and the
// load average was 2 to 9.
constexpr ReferenceRate referenceRates[] = {
    {0, 0, 1, 81e6},  {0, 0, 0, 81e6},   {0, 0, 0, 1180e6, true},  // sample.asc, mode 0
    {0, 1, 1, 9.7e6}, {0, 1, 0, 9.7e6},  {0, 1, 0, 140e6, true},   // sample.asc, mode 1
    {0, 2, 1, 16e6},  {0, 2, 0, 16e6},   {0, 2, 0, 230e6, true},   // sample.asc, mode 2
    {0, 3, 1, 12e6},  {0, 3, 0, 11e6},   {0, 3, 0, 170e6, true},   // sample.asc, mode 3
    {0, 4, 1, 7.2e6}, {0, 4, 0, 7.2e6},  {0, 4, 0, 100e6, true},   // sample.asc, mode 4
    {0, 5, 1, 7.7e6}, {0, 5, 0, 7.7e6},  {0, 5, 0, 110e6, true},   // sample.asc, mode 5
    {0, 6, 1, 2.1e6}, {0, 6, 0, 7.1e6},  {0, 6, 0, 30e6, true},    // sample.asc, mode 6
    {1, 0, 1, 150e6}, {1, 0, 0, 1730e6}, {1, 0, 0, 1600e6, true},  // family-1m.asc, mode 0
    {1, 1, 1, 42e6},  {1, 1, 0, 300e6},  {1, 1, 0, 500e6, true},   // family-1m.asc, mode 1
    {1, 2, 1, 33e6},  {1, 2, 0, 210e6},  {1, 2, 0, 350e6, true},   // family-1m.asc, mode 2
    {1, 3, 1, 40e6},  {1, 3, 0, 240e6},  {1, 3, 0, 360e6, true},   // family-1m.asc, mode 3
    {1, 4, 1, 26e6},  {1, 4, 0, 200e6},  {1, 4, 0, 290e6, true},   // family-1m.asc, mode 4
    {1, 5, 1, 34e6},  {1, 5, 0, 220e6},  {1, 5, 0, 350e6, true},   // family-1m.asc, mode 5
    {1, 6, 1, 25e6},  {1, 6, 0, 190e6},  {1, 6, 0, 340e6, true},   // family-1m.asc, mode 6
};
constexpr std::size_t standardRows = std::size(referenceRates);
static_assert(standardRows == std::size(standardMeshes) * std::size(standardModes) * (std::size(standardThreads) + 1),
              "a reference rate for every row of the set");

// The score of a run's rates, one per row of referenceRates in its order.
// A rate not above 0 (a mode that stopped) leaves its mode and the whole run
// without a score: 0 there. Without the rate rows (a run that could not draw
// copies at once) the means are over the speed rows alone: a score that
// compares with no other.
struct StandardScore {
    double overall = 0;
    double modes[std::size(standardModes)] = {};
};
inline StandardScore standardScore(const double (&rates)[standardRows], bool withRateRows = true)
{
    StandardScore score;
    double logSum = 0;
    int allRows = 0;
    bool complete = true;
    for (std::size_t m = 0; m < std::size(standardModes); ++m) {
        double modeLogSum = 0;
        int rows = 0;
        bool modeComplete = true;
        for (std::size_t i = 0; i < standardRows; ++i) {
            if (referenceRates[i].mode != standardModes[m] || (referenceRates[i].rate && !withRateRows))
                continue;
            if (!(rates[i] > 0)) {
                modeComplete = false;
                continue;
            }
            modeLogSum += std::log(rates[i] / referenceRates[i].trianglesPerSecond);
            ++rows;
        }
        if (modeComplete && rows > 0)
            score.modes[m] = scoreScale * std::exp(modeLogSum / rows);
        complete = complete && modeComplete;
        logSum += modeLogSum;
        allRows += rows;
    }
    if (complete && allRows > 0)
        score.overall = scoreScale * std::exp(logSum / allRows);
    return score;
}
