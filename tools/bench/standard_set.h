#pragma once
// The standard set: the one run whose figures make kestrix's score. A bare
// `kestrix-bench` runs it natively, and the page's "Run the benchmark" runs it
// in the browser, both from this header alone: it needs nothing else of
// kestrix, so the WebAssembly build takes it as it is.
//
// The set: each mesh below, each mode, on one thread and on every CPU, and
// as the rate of as many one-thread copies at once as there are CPUs, for
// standardSeconds per mode in standardRounds rounds over the modes; the rate
// of a row is the median of its rounds, as every run of kestrix-bench gives it.
// The score: scoreScale times the geometric mean, over every mesh, mode and
// thread count, of the row's triangles per second over its reference rate; a
// mode's score is the same mean over that mode's rows. The reference machine
// scores 1000, a machine twice as fast in every row 2000.
//
// The meshes, the modes, the length and the rates change only with a new
// version of kestrix, and standardSetRevision with them: a score is quoted
// with its version, and only scores of one version compare.
#include <cmath>
#include <cstddef>
#include <iterator>

constexpr int standardSetRevision = 2;

struct StandardMesh {
    const char* file;       // the name the set knows the mesh by
    const char* generated;  // "": installed with kestrix (share/kestrix; assets/ in the source tree);
                            // else the size make_mesh_family.py makes it at, into the mesh cache
};
constexpr StandardMesh standardMeshes[] = {
    {"sample.asc", ""},
    {"family-1m.asc", "1m"},
};
constexpr int standardModes[] = {0, 1, 2, 3, 4, 5, 6};
// 1 is one thread; 0 every CPU the run may use (in a browser, navigator.hardwareConcurrency).
constexpr int standardThreads[] = {1, 0};
// The rate's copies at once, each drawing on one thread: 0 is one for every CPU.
constexpr int standardRateCopies = 0;
constexpr double standardSeconds = 0.3;
// Five rounds give each ratio of two scores' rows a 95 % interval in --compare.
constexpr int standardRounds = 5;
constexpr double scoreScale = 1000;

// The rows of the reference machine: a virtual machine of 15 CPUs of an AMD
// EPYC (KVM), shared with other work, running the Release build of kestrix
// 1.0.0 made by GCC 12, unpinned. Each rate is the median of three standard
// runs, to two significant digits; the rate rows, last, are of one run, at a
// load average of about 28 from other work (its 15 copies drew 7.5 to 10 times
// one copy's triangles per second).
struct ReferenceRate {
    int mesh;  // index into standardMeshes
    int mode;
    int threads;  // as in standardThreads; for a rate row, the copies, as standardRateCopies
    double trianglesPerSecond;
    bool rate = false;  // the copies' triangles per second added up
};
constexpr ReferenceRate referenceRates[] = {
    {0, 0, 1, 83e6},        {0, 0, 0, 110e6},       {0, 1, 1, 9.8e6},       {0, 1, 0, 9.9e6},
    {0, 2, 1, 14e6},        {0, 2, 0, 14e6},        {0, 3, 1, 11e6},        {0, 3, 0, 3.7e6},
    {0, 4, 1, 9.8e6},       {0, 4, 0, 3.8e6},       {0, 5, 1, 7.1e6},       {0, 5, 0, 3.4e6},
    {0, 6, 1, 2.4e6},       {0, 6, 0, 3.2e6},       {1, 0, 1, 150e6},       {1, 0, 0, 490e6},
    {1, 1, 1, 37e6},        {1, 1, 0, 140e6},       {1, 2, 1, 31e6},        {1, 2, 0, 110e6},
    {1, 3, 1, 34e6},        {1, 3, 0, 120e6},       {1, 4, 1, 19e6},        {1, 4, 0, 93e6},
    {1, 5, 1, 21e6},        {1, 5, 0, 110e6},       {1, 6, 1, 17e6},        {1, 6, 0, 110e6},
    {0, 0, 0, 7.4e8, true}, {0, 1, 0, 8.5e7, true}, {0, 2, 0, 1.2e8, true}, {0, 3, 0, 8.7e7, true},
    {0, 4, 0, 5.9e7, true}, {0, 5, 0, 5.6e7, true}, {0, 6, 0, 1.4e7, true}, {1, 0, 0, 1.3e9, true},
    {1, 1, 0, 3.3e8, true}, {1, 2, 0, 2.3e8, true}, {1, 3, 0, 2.8e8, true}, {1, 4, 0, 2.3e8, true},
    {1, 5, 0, 2.3e8, true}, {1, 6, 0, 2.2e8, true},
};
constexpr std::size_t standardRows = std::size(referenceRates);
static_assert(standardRows == std::size(standardMeshes) * std::size(standardModes) * (std::size(standardThreads) + 1),
              "a reference rate for every row of the set");

// The score of a run's rates, one per row of referenceRates in its order.
// A rate not above 0 (a mode that stopped) leaves its mode and the whole run
// without a score: 0 there.
struct StandardScore {
    double overall = 0;
    double modes[std::size(standardModes)] = {};
};
inline StandardScore standardScore(const double (&rates)[standardRows])
{
    StandardScore score;
    double logSum = 0;
    bool complete = true;
    for (std::size_t m = 0; m < std::size(standardModes); ++m) {
        double modeLogSum = 0;
        int rows = 0;
        bool modeComplete = true;
        for (std::size_t i = 0; i < standardRows; ++i) {
            if (referenceRates[i].mode != standardModes[m])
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
    }
    if (complete)
        score.overall = scoreScale * std::exp(logSum / double(standardRows));
    return score;
}
