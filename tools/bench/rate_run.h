#pragma once
// The rate: copies of one drawing at once, each a one-thread drawing of the
// same mesh and mode with its own frame memory, started together and stopped
// together; their triangles per second added up.
//
// Each copy is a process forked after the mesh is loaded. The frame, the depth
// buffer, the sort's table and the view-space fields of the mesh's records are
// globals of one drawing, so copies in one process would draw over each other;
// a forked copy has all of them to itself, and shares with the others every
// page of the mesh it only reads, copy-on-write. A copy draws the start-up
// view once untimed (its frame's digest is kept, to be held to the one-thread
// frame), waits at the start line until every copy is there, draws its timed
// frames as the one-thread figure draws them, and leaves its figures on a
// page shared with the tool. With a length in seconds every copy stops at the
// same moment; with a number of frames, a copy that is done draws on untimed
// until the last is, so that none draws its frames on a machine the others
// have left.
#include <cstdint>
#include <string>
#include <vector>

#include "tools/bench/bench_run.h"
#include "tools/bench/viewer_path.h"

struct Object;

struct CopyFigures {
    std::string failure;         // why the copy has no figures: its frame's failure, or how its process ended
    bool processFailed = false;  // its process could not be started or ended without its figures
    std::int64_t frames = 0;
    double seconds = 0;
    double trianglesPerSecond = 0;
    std::uint64_t allocations = 0;  // during its timed frames
    std::string frameSha256;        // of its start-up frame in the mode's palette
    std::int64_t privateBytes = 0;  // the memory only this copy holds, at its end
    // The copies at the start line when this one began its timed frames, and
    // those done with theirs when it stopped drawing: every copy, both, when
    // the copies started and stopped together.
    int readyAtBegin = 0;
    int doneAtStop = 0;
    // The CPU time it had during its timed frames over their time: below 1
    // where other work took its CPU; below 0 where it cannot be told.
    double cpuShare = 0;
    // When its timed frames began and ended, on the clock every process shares, in ns.
    std::int64_t beginNanoseconds = 0;
    std::int64_t endNanoseconds = 0;
};

struct RateFigures {
    int mode = 0;
    int copies = 1;
    std::string failure;            // the first copy's that failed, named by its number, or a start that failed
    bool processFailed = false;     // a copy's process could not be started or ended without its figures
    double trianglesPerSecond = 0;  // the copies' rates added up
    std::string frameSha256;        // the one-thread frame's, which every copy's must equal
    bool sameFrames = false;        // whether every copy drew it
    bool startedTogether = false;   // every copy began once all were at the start line
    bool stoppedTogether = false;   // and drew on until all were done with their timed frames
    double startSpreadSeconds = 0;  // from the first copy's start of timed frames to the last's
    double stopSpreadSeconds = 0;   // and the same of their ends
    std::int64_t privateBytes = 0;  // the copies' own memory, added up
    double loadAverage = -1;        // the machine's over the last minute, just before the copies began
    double cpuShare = 0;            // the copies' CPU time over their time, on average; below 0 where unknown
    std::vector<CopyFigures> each;
};

// A copy's failure when another's calls the start off: not the row's reason.
constexpr const char* calledOffFailure = "the start was called off";
// The figures of all from each copy's (each, copies, mode and frameSha256
// set): their sum and spreads, whether they drew the one-thread frame and
// started and stopped together, and the row's failure, the first copy's
// that failed named by its number; drawing false where the start was called off.
void sumCopies(RateFigures& rate, bool drawing);

// copies copies of mode drawn along path for length; the figures of each and
// of all. frameSha256 is the one-thread start-up frame's digest, which the
// copies' are held to. A copy that fails, or whose process ends otherwise than
// by leaving its figures, fails the whole: its number and reason are kept.
RateFigures measureRate(Object& object, int mode, ViewerPath path, const RunLength& length, int copies,
                        const std::string& frameSha256);

// The parts of a rate run, for a benchmark that starts its copies otherwise
// (bench/rate_bench starts separate programs, each loading its own mesh).
// The board is the page the tool and its copies share: the start line, the
// count of copies done, and each copy's figures. It lives in a memory file,
// so that a copy that is a program of its own maps it from the descriptor.
struct RateBoard;
// A board for copies copies, its descriptor in fd; null when the memory cannot be had.
RateBoard* makeRateBoard(int copies, int& fd);
// The board of the descriptor a copy inherited; null when it is none.
RateBoard* mapRateBoard(int fd);
void freeRateBoard(RateBoard* board);
// Called in a forked copy's process before it draws: the blocks of records
// its frames write become its own, in huge pages as the loader laid them out,
// instead of pages of 4 KiB copied one by one on the first write.
void ownWrittenRecords(const Object& object, int mode);
// Called in a copy's process just after the fork: the copy is ended when the
// tool's process ends, so that none waits at the start line for ever. False
// when the tool has ended already.
bool endWithTheTool(int tool);
// The whole of copy index, in its own process: the untimed frame, the start
// line, the timed frames and its figures on the board.
void drawCopy(Object& object, int mode, ViewerPath path, const RunLength& length, RateBoard& board, int index);
// The tool's side: waits until every copy of pids (index order) is at the
// start line or has ended, starts them together, waits for all to end and
// gathers the figures. A pid not above 0 is a copy that could not be started.
RateFigures runCopies(RateBoard& board, const std::vector<int>& pids, int mode, const std::string& frameSha256);

// The digest of the start-up frame of mode drawn on one thread, in the
// mode's palette, which every copy's must equal; empty when it stops.
std::string oneThreadFrameSha256(Object& object, int mode);

// The machine's load average over the last minute; below 0 where it cannot be read.
double loadAverage();

// The memory this process alone holds (its private pages), from the kernel's
// account of it; 0 where the kernel gives none.
std::int64_t privateBytesOfThisProcess();
