// The run's table and its warning as the terminal shows them: only columns
// that the options fill, and every line of the warning within 80 columns.
#include "tools/bench/bench_table.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/run_tool.h"
#include "tools/bench/progress.h"

namespace {
using Words = std::vector<std::string>;

// Each case runs the chain the tool uses for its table: options go through tableColumns to
// printTableHead and printRow, and the captured text is read back. The head must match word for
// word, and each column under it must hold something other than "-" in at least one row.
TEST(BenchTableTest, EveryColumnShownIsFilledByTheRunsOptions)
{
    // The cases differ in what can fill a column. One round gives no spread%, modes 0, 1 and 6
    // give no sort%, and counts of 2 and 4 threads have no one-thread row to measure speedup or
    // stage shares against.
    const struct {
        const char* name;
        std::vector<int> threads;
        std::vector<int> modes;
        bool split;
        int rounds;
        Words head;
    } cases[] = {
        {"one thread, split, rounds",
         {1},
         {0, 1, 2, 3, 4, 5, 6},
         true,
         5,
         {"mode", "frames", "tris/s", "fps", "visible", "lit", "clear%", "xform%", "sort%", "raster%", "allocs",
          "spread%"}},
        {"the standard set's options",
         {1, 15},
         {0, 1, 2, 3, 4, 5, 6},
         false,
         5,
         {"mode", "threads", "frames", "tris/s", "speedup", "fps", "lit", "allocs", "spread%"}},
        {"no sorting mode, one round",
         {1},
         {0, 1, 6},
         true,
         1,
         {"mode", "frames", "tris/s", "fps", "visible", "lit", "clear%", "xform%", "raster%", "allocs"}},
        {"no count of one thread",
         {2, 4},
         {3},
         true,
         2,
         {"mode", "threads", "frames", "tris/s", "fps", "visible", "lit", "allocs", "spread%"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Options o;
        o.threadCounts = c.threads;
        o.threadColumns = c.threads != std::vector<int>{1};
        o.modes = c.modes;
        o.split = c.split;
        o.repeats = c.rounds;
        const TableColumns columns = tableColumns(o);
        testing::internal::CaptureStdout();
        printTableHead(columns);
        for (int mode : c.modes) {
            for (int threads : c.threads) {
                ModeFigures f;
                f.mode = mode;
                f.threads = threads;
                f.split = c.split;
                // Only a row on one thread has stage shares, so split with 2 and 4 threads still
                // fills visible but none of the share columns.
                f.shares = c.split && threads == 1;
                printRow(f, 0.05, 1.0, columns);
            }
        }
        std::istringstream printed(testing::internal::GetCapturedStdout());
        std::string head;
        std::getline(printed, head);
        EXPECT_EQ(words(head), c.head);
        std::vector<bool> filled(c.head.size(), false);
        for (std::string row; std::getline(printed, row);) {
            const Words cells = words(row);
            // This has to stop the test and not just note a failure, because the loop below uses
            // the cell's number as an index into filled, which is only as long as the expected
            // head.
            ASSERT_EQ(cells.size(), c.head.size()) << row;
            for (std::size_t i = 0; i < cells.size(); ++i)
                filled[i] = filled[i] || cells[i] != "-";
        }
        for (std::size_t i = 0; i < c.head.size(); ++i)
            EXPECT_TRUE(filled[i]) << "the column " << c.head[i] << " is all -";
    }
}

// Builds 7 modes on 2 thread counts, hence the 14 rows of the message. In mode 0 the rates sorted
// are 60, 90, 100, 120 and 150, so the spread is (150 - 60) / 100 = 90 %. The other modes tie with
// it, and the first row is the one named.
TEST(BenchTableTest, TheWarningOfSpreadRoundsFitsEightyColumns)
{
    Options o;
    o.threadCounts = {1, 15};
    o.threadColumns = true;
    std::vector<ModeFigures> results;
    std::vector<std::vector<ModeFigures>> rounds;
    for (int mode = 0; mode <= 6; ++mode) {
        for (int threads : o.threadCounts) {
            ModeFigures f;
            f.mode = mode;
            f.threads = threads;
            std::vector<ModeFigures> fives;
            for (double rate : {100.0, 150.0, 90.0 + mode, 120.0, 60.0}) {
                f.trianglesPerSecond = rate;
                fives.push_back(f);
            }
            // f still holds the last rate, 60, so results alone shows no spread; the 90 % can only
            // come from rounds.
            results.push_back(f);
            rounds.push_back(fives);
        }
    }
    for (const bool standardSet : {false, true}) {
        SCOPED_TRACE(standardSet ? "the standard set" : "a run of meshes");
        o.standardSet = standardSet;
        testing::internal::CaptureStderr();
        warnOfSpread("a-mesh-of-a-long-name", results, rounds, o);
        const std::string warning = testing::internal::GetCapturedStderr();
        std::string joined = warning;
        // Turning line breaks into spaces lets the sentence be compared wherever it was wrapped.
        // The no-break space before each % is left as it is, so the expected text must hold it
        // too.
        std::replace(joined.begin(), joined.end(), '\n', ' ');
        EXPECT_EQ(joined.rfind("kestrix-bench: warning: the rounds of a-mesh-of-a-long-name spread more than "
                               "10\u00a0% in 14 rows, up to 90.0\u00a0% in mode 0 on 1 thread.",
                               0),
                  0u)
            << warning;
        EXPECT_EQ(warning.find("--repeat") == std::string::npos, standardSet) << warning;
        std::istringstream lines(warning);
        for (std::string line; std::getline(lines, line);) {
            std::size_t columns = 0;
            // Counts characters, not bytes, by leaving out UTF-8 continuation bytes (binary
            // 10xxxxxx). The no-break space is C2 A0: C2 counts, A0 does not, which makes one
            // column.
            for (unsigned char c : line)
                columns += (c & 0xC0) != 0x80;
            EXPECT_LE(columns, 80u) << line;
        }
    }
}

// Covers each form of the text: under a second, seconds alone, whole minutes without a seconds
// part, and both, where 125.2 is 2 × 60 + 5 with the fraction dropped.
TEST(BenchTableTest, TheTimeLeftReadsInSecondsAndMinutes)
{
    EXPECT_EQ(RunProgress::timeLeft(0.4), "less than a second left");
    EXPECT_EQ(RunProgress::timeLeft(12.3), "about 12 s left");
    EXPECT_EQ(RunProgress::timeLeft(120), "about 2 min left");
    EXPECT_EQ(RunProgress::timeLeft(125.2), "about 2 min 5 s left");
}
}
