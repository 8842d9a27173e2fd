// Results compared: meshes paired by path or file name, rows that a result
// lacks shown as missing, ratios with their interval only for the same
// files, frames that differ marked, and every field that differs.
#include <gtest/gtest.h>

#include <map>
#include <sstream>

#include "tools/bench/compare.h"

namespace {
using json = nlohmann::ordered_json;

// Every field but the CPU model, the build flags and the meshes is fixed, so a test sees only the
// differences it asks for. The fixed date and version keep the expected printed lines constant,
// and a test that needs other machine or run fields sets them on the returned object.
json result(const std::string& cpu, const std::string& flags, const json& meshes)
{
    return {{"schema", 2},
            {"date", "2026-12-22T10:00:00+00:00"},
            {"machine", {{"cpuModel", cpu}, {"logicalCpus", 4}}},
            {"build", {{"version", "1.0.0"}, {"flags", flags}}},
            {"options", {{"frames", 100}, {"path", "start"}}},
            {"meshes", meshes}};
}

// One result on one thread per mode: five rounds around its rate, 2 % apart, and its frame's digest.
json mesh(const std::string& path, const std::string& sha256, const std::map<int, double>& rates,
          const std::string& frame = "f")
{
    json results = json::array();
    // A std::map yields its modes in ascending order whatever order the caller wrote them in.
    // Tests rely on this when they change results[0] or results[1] by index.
    for (const auto& [mode, rate] : rates) {
        json rounds = json::array();
        // A rate of 100 gives rounds of 96, 98, 100, 102 and 104. The middle round is the rate
        // itself, so the ratio of two medians equals the ratio found from the rounds unless a test
        // overwrites one of them.
        for (double step : {-0.04, -0.02, 0.0, 0.02, 0.04})
            rounds.push_back(rate * (1 + step));
        // The digest is the prefix with the mode appended, "f5" for mode 5. Two meshes built with
        // the default prefix therefore count as having drawn the same frames, whatever their
        // rates.
        results.push_back({{"mode", mode},
                           {"threads", 1},
                           {"failure", nullptr},
                           {"trianglesPerSecond", rate},
                           {"frameSha256", frame + std::to_string(mode)},
                           {"trianglesPerSecondRounds", rounds}});
    }
    return {{"path", path}, {"sha256", sha256}, {"triangles", 648}, {"results", results}};
}

std::string printed(const json& comparison)
{
    std::ostringstream text;
    printComparison(comparison, text);
    return text.str();
}
}

TEST(CompareTest, RatesPairUpAndOnlyTheSameFilesGetARatio)
{
    // The three meshes cover the pairing cases: sample.asc lies in another directory in B but has
    // the same digest, torus.asc has the same path but another digest, and only-a.asc has no
    // partner.
    const json a = result("CPU A", "-O2",
                          {mesh("/home/a/sample.asc", "11", {{0, 100.0}, {5, 200.0}}),
                           mesh("torus.asc", "22", {{5, 50.0}}), mesh("only-a.asc", "33", {{5, 1.0}})});
    json b = result("CPU B", "-O2",
                    {mesh("/data/sample.asc", "11", {{5, 300.0}, {6, 1.0}}), mesh("torus.asc", "99", {{5, 75.0}}),
                     mesh("only-b.asc", "44", {{5, 1.0}})});
    // The row is appended after mode 6 and carries neither rounds nor a frame digest, as for a
    // mode that stopped. A has no mode 5 on two threads, so this also makes a row that exists for
    // B alone.
    b["meshes"][0]["results"].push_back(
        {{"mode", 5}, {"threads", 2}, {"failure", "Out of radius in sorting table."}, {"trianglesPerSecond", 0.0}});
    const json c = compareResults({a, b}, {"a.json", "b.json"});

    ASSERT_EQ(c["differences"].size(), 1u) << c["differences"].dump();
    EXPECT_EQ(c["differences"][0], json({{"field", "machine.cpuModel"}, {"values", {"CPU A", "CPU B"}}}));
    ASSERT_EQ(c["meshes"].size(), 4u);
    const json& sample = c["meshes"][0];
    EXPECT_EQ(sample["paths"], json({"/home/a/sample.asc", "/data/sample.asc"})) << "paired by file name";
    ASSERT_EQ(sample["rows"].size(), 4u) << "modes 0, 5 and 6 on one thread, and 5 on two";
    // Cells and ratios are indexed by result, with A at index 0 as the base, so ratios[1] is B
    // over A: 300 / 200 = 1.5.
    const json& five = sample["rows"][1]["ratios"][1];
    EXPECT_NEAR(five["ratio"].get<double>(), 1.5, 1e-12);
    EXPECT_EQ(five["verdict"], "faster");
    EXPECT_EQ(sample["rows"][0]["ratios"][1]["verdict"], "missing");
    EXPECT_TRUE(sample["rows"][0]["cells"][1]["missing"].get<bool>());
    EXPECT_EQ(sample["rows"][2]["ratios"][1]["verdict"], "missing") << "only B has mode 5 on two threads";
    // The paths match, so the meshes pair up, but digests 22 and 99 say the contents differ. The
    // ratio must then be null, although 75 / 50 would give a plausible 1.5.
    const json& torus = c["meshes"][1];
    EXPECT_FALSE(torus["sameFile"][1].get<bool>());
    EXPECT_TRUE(torus["rows"][0]["ratios"][1]["ratio"].is_null());
    // Unpaired meshes keep one path slot per result, null where the result lacks the mesh. A's
    // meshes come first and those found only in B follow.
    EXPECT_EQ(c["meshes"][2]["paths"], json({"only-a.asc", nullptr}));
    EXPECT_EQ(c["meshes"][3]["paths"], json({nullptr, "only-b.asc"}));

    const std::string out = printed(c);
    // Each part is searched for on its own, so the order of the lines is not checked, but the
    // padding inside a part is: a change of column width fails here.
    for (const char* part :
         {"A: a.json, 2026-12-22T10:00:00+00:00, CPU A\n",
          "differs: machine.cpuModel: \"CPU A\" in A, \"CPU B\" in B\n",
          "mode     threads      A tris/s      B tris/s   B ÷ A       95 % medians drift\n",
          "   0           1           100       missing       -          -                missing\n",
          "   5           1           200           300   1.50×  1.41–1.59           2 %  faster\n",
          "the mesh files differ (sha256 22 in A, 99 in B): the ratios of B for this mesh are meaningless",
          "   5           1            50            75       -          -                files differ\n",
          "mesh only-a.asc (648 triangles)\nnot in B: its rows are missing there\n",
          "mesh only-b.asc (648 triangles)\nnot in A: its rows are missing there\n",
          "     stopped in B: Out of radius in sorting table.\n"})
        EXPECT_NE(out.find(part), std::string::npos) << part << "\nin:\n" << out;
}

TEST(CompareTest, ThreeResultsOneOfThemMissingARow)
{
    // json::array spells out the list of one mesh, because nlohmann::json can take a braced list
    // with a single json element as that element itself rather than as an array around it.
    const json a = result("X", "-O2", json::array({mesh("m.asc", "11", {{0, 100.0}, {5, 200.0}})}));
    const json b = result("X", "-O2", json::array({mesh("m.asc", "11", {{0, 101.0}, {5, 260.0}})}));
    const json c = result("X", "-O3", json::array({mesh("m.asc", "11", {{0, 99.0}})}));
    const json comparison = compareResults({a, b, c}, {"a.json", "b.json", "c.json"});

    ASSERT_EQ(comparison["results"].size(), 3u);
    EXPECT_EQ(comparison["results"][2]["name"], "C");
    ASSERT_EQ(comparison["differences"].size(), 1u);
    // Values are listed for every result in order, including the equal ones, so a reader can tell
    // which result stands apart.
    EXPECT_EQ(comparison["differences"][0]["values"], json({"-O2", "-O2", "-O3"}));
    ASSERT_EQ(comparison["meshes"].size(), 1u);
    const json& rows = comparison["meshes"][0]["rows"];
    ASSERT_EQ(rows.size(), 2u);
    // 1 % apart with rounds 8 % wide: the data do not tell them apart.
    EXPECT_EQ(rows[0]["ratios"][1]["verdict"], "no clear difference");
    EXPECT_EQ(rows[0]["ratios"][2]["verdict"], "no clear difference");
    // A ratio of 1.01 with an interval that reaches below and above 1 is what "no clear
    // difference" has to rest on.
    const json& interval = rows[0]["ratios"][1]["interval"];
    EXPECT_LT(interval[0].get<double>(), 1);
    EXPECT_GT(interval[1].get<double>(), 1);
    // 260 / 200 = 1.30, and the interval of 1.22–1.38 printed below stays clear of 1 by far more
    // than the 2 % drift.
    EXPECT_EQ(rows[1]["ratios"][1]["verdict"], "faster");
    EXPECT_EQ(rows[1]["ratios"][2]["verdict"], "missing");

    const std::string out = printed(comparison);
    EXPECT_NE(out.find("differs: build.flags: \"-O2\" in A, \"-O2\" in B, \"-O3\" in C\n"), std::string::npos) << out;
    EXPECT_NE(out.find("C tris/s   C ÷ A"), std::string::npos) << out;
    EXPECT_NE(out.find("  no clear difference"), std::string::npos) << out;
    EXPECT_NE(out.find("  faster                    missing       -          -                missing\n"),
              std::string::npos)
        << out;
    // Only rows that both sides have are counted: B shares both modes with A, while C has mode 0
    // alone, hence 1 of 1.
    EXPECT_NE(out.find("\nframes of B the same as A's: 2 of 2\n"), std::string::npos) << out;
    EXPECT_NE(out.find("\nframes of C the same as A's: 1 of 1\n"), std::string::npos) << out;

    const std::string md = comparisonMarkdown(comparison);
    EXPECT_NE(
        md.find(
            "| mode | threads | A tris/s | B tris/s | B ÷ A | 95 % | medians | drift | verdict | C tris/s | C ÷ A | 95 "
            "% | medians | drift | verdict |\n"),
        std::string::npos)
        << md;
    // The medians cell stays empty because 260 / 200 equals the estimate from the rounds. C's
    // missing row still fills all of its columns, so the table keeps its shape.
    EXPECT_NE(
        md.find("| 5 | 1 | 200 | 260 | 1.30× | 1.22–1.38 |  | 2 % | faster | missing | - | - |  |  | missing |\n"),
        std::string::npos)
        << md;
}

TEST(CompareTest, FramesThatDifferMarkTheRatioAsNotLikeForLike)
{
    const json a = result("X", "", json::array({mesh("m.asc", "11", {{3, 100.0}, {5, 100.0}})}));
    json b = result("X", "", json::array({mesh("m.asc", "11", {{3, 150.0}, {5, 150.0}}, "other")}));
    // The prefix "other" gave both modes of B a new digest. Setting the first back to what A has
    // leaves one row of each kind in the same mesh.
    b["meshes"][0]["results"][0]["frameSha256"] = "f3";  // mode 3 the same frame, mode 5 another
    const json comparison = compareResults({a, b}, {"a.json", "b.json"});
    const json& rows = comparison["meshes"][0]["rows"];
    EXPECT_EQ(rows[0]["ratios"][1]["sameFrames"], true);
    EXPECT_EQ(rows[0]["ratios"][1]["verdict"], "faster");
    EXPECT_EQ(rows[1]["ratios"][1]["sameFrames"], false);
    // Both rows have the same rates, 150 against 100, so the digest alone turns "faster" into
    // "frames differ".
    EXPECT_EQ(rows[1]["ratios"][1]["verdict"], "frames differ");
    EXPECT_NEAR(rows[1]["ratios"][1]["ratio"].get<double>(), 1.5, 1e-12) << "the ratio is kept";
    const std::string out = printed(comparison);
    EXPECT_NE(out.find("mode 5 on 1: B drew other frames than A: its ratio is not like-for-like\n"), std::string::npos)
        << out;
    EXPECT_NE(out.find("\nframes the same: 1 of 2\n"), std::string::npos) << out;
    EXPECT_EQ(comparison["pairs"][0]["framesSame"], 1);

    // Every frame the same is said as plainly.
    const std::string same = printed(compareResults({a, a}, {"a.json", "a.json"}));
    EXPECT_NE(same.find("\nframes the same: 2 of 2\n"), std::string::npos) << same;
}

TEST(CompareTest, FewRoundsGiveNoIntervalAndAStoppedModeNoRatio)
{
    json one = mesh("m.asc", "11", {{2, 100.0}, {4, 100.0}});
    // Only A's mode 4 is cut to one round, while B keeps five. One short side is enough to leave
    // the row without a verdict on speed.
    one["results"][1]["trianglesPerSecondRounds"] = json::array({100.0});
    json stopped = mesh("m.asc", "11", {{2, 100.0}, {4, 120.0}});
    // The stopped row keeps its rate and its five rounds, so the test shows that the failure text
    // alone, not a lack of numbers, withholds the ratio.
    stopped["results"][0]["failure"] = "Out of radius in sorting table.";
    const json c = compareResults({result("X", "", json::array({one})), result("X", "", json::array({stopped}))},
                                  {"a.json", "b.json"});
    EXPECT_TRUE(c["differences"].empty());
    EXPECT_TRUE(c["meshes"][0]["rows"][0]["ratios"][1]["ratio"].is_null());
    EXPECT_EQ(c["meshes"][0]["rows"][1]["ratios"][1]["verdict"], "too few rounds");
    const std::string out = printed(c);
    // This sentence depends on the empty list of differences asserted above: results of the same
    // setup can still differ, but only by drift.
    EXPECT_NE(out.find("A and B share build, machine and options: they differ only by the drift between runs\n"),
              std::string::npos);
    EXPECT_NE(out.find("   2           1           100       stopped       -          -                stopped\n"),
              std::string::npos)
        << out;
    EXPECT_NE(out.find("stopped in B: Out of radius in sorting table.\n"), std::string::npos) << out;
}

TEST(CompareTest, TextFromAResultFileIsShownWithItsControlCharactersEscaped)
{
    // The control characters sit in each kind of text that reaches the output: the CPU model, a
    // mesh path and, in the next statement, the name of the result. On a terminal the raw
    // sequences would clear the screen and set the window title.
    json a = result("CPU\x1b[2J", "", json::array({mesh("evil\r\x1b]0;x\x07.asc", "11", {{0, 100.0}})}));
    const std::string out = printed(compareResults({a, a}, {"a\n.json", "b.json"}));
    EXPECT_EQ(out.find('\x1b'), std::string::npos) << out;
    EXPECT_EQ(out.find('\r'), std::string::npos) << out;
    // A newline cannot be checked by its absence, since the output has newlines of its own. The
    // escaped form \x0a in the name of the result is looked for instead.
    EXPECT_NE(out.find("A: a\\x0a.json, 2026-12-22T10:00:00+00:00, CPU\\x1b[2J\n"), std::string::npos) << out;
    EXPECT_NE(out.find("mesh evil\\x0d\\x1b]0;x\\x07.asc (648 triangles)\n"), std::string::npos) << out;
}

namespace {
// A row of threads threads with rounds of exactly rate each, so that its ratio's interval is one point.
json flatRow(int mode, int threads, double rate)
{
    // With no spread between rounds, the verdict of such a row depends on its ratio and the drift
    // allowance alone. No frame digest is recorded, and these rows still get a verdict on speed.
    return {{"mode", mode},
            {"threads", threads},
            {"failure", nullptr},
            {"trianglesPerSecond", rate},
            {"trianglesPerSecondRounds", {rate, rate, rate, rate, rate}}};
}

// A result of one mesh m.asc with these rows (and rate rows), measured where
// cpusAvailable of logicalCpus CPUs could be used.
json onMachine(const json& rows, int cpusAvailable, int logicalCpus, const json& rates = nullptr)
{
    json m = {{"path", "m.asc"}, {"sha256", "11"}, {"results", rows}};
    // Without rate rows the key is left out altogether rather than stored as null.
    if (!rates.is_null())
        m["rates"] = rates;
    json r = result("X", "", json::array({m}));
    // logicalCpus replaces the 4 that result() sets. Together the two counts decide which thread
    // count means every CPU, and whether the run was pinned to a part of the machine.
    r["machine"]["cpusAvailable"] = cpusAvailable;
    r["machine"]["logicalCpus"] = logicalCpus;
    return r;
}
}

TEST(CompareTest, RowsPairByWhatTheirThreadsMean)
{
    // 15 CPUs, 4 CPUs and one CPU: one thread with one thread, every CPU
    // with every CPU, and a count asked for with the same count.
    const json a = onMachine({flatRow(5, 1, 100), flatRow(5, 2, 150), flatRow(5, 15, 400)}, 15, 15);
    // B may use 4 of its 15 CPUs, so its row on 4 threads is the one that stands for every CPU and
    // pairs with A's row on 15.
    const json b = onMachine({flatRow(5, 1, 100), flatRow(5, 2, 150), flatRow(5, 4, 300)}, 4, 15);
    // With one CPU, the single row stands both for one thread and for every CPU, so it appears in
    // two rows of the comparison.
    const json c = onMachine(json::array({flatRow(5, 1, 90)}), 1, 15);
    const json comparison = compareResults({a, b, c}, {"a.json", "b.json", "c.json"});
    const json& rows = comparison["meshes"][0]["rows"];
    // The thread counts 1, 2, 4 and 15 all occur, yet they make only three rows, because 15, 4 and
    // 1 share the meaning "every CPU".
    ASSERT_EQ(rows.size(), 3u) << rows.dump(1);
    EXPECT_EQ(rows[0]["meaning"], "one thread");
    EXPECT_EQ(rows[1]["meaning"], "every CPU");
    EXPECT_EQ(rows[1]["threadsShown"], "all 15/4/1");
    EXPECT_EQ(rows[1]["threads"], 15) << "the base's count, for readers that take a number";
    EXPECT_EQ(rows[1]["threadCounts"], json({15, 4, 1}));
    EXPECT_EQ(rows[2]["meaning"], "a count");
    EXPECT_EQ(rows[2]["threadsShown"], "2");
    for (const json& row : rows) {
        // Only B is checked here. C has no row on two threads, which is asserted below.
        for (std::size_t i = 1; i < 2; ++i)
            EXPECT_NE(row["ratios"][i]["verdict"], "missing") << row.dump();
    }
    // 300 on B's 4 threads over 400 on A's 15 is 0.75. For C below, its only row is reused: 90 /
    // 400 = 0.225.
    EXPECT_NEAR(rows[1]["ratios"][1]["ratio"].get<double>(), 0.75, 1e-12);
    EXPECT_EQ(rows[1]["cells"][2]["oneThreadForEveryCpu"], true);
    EXPECT_NEAR(rows[1]["ratios"][2]["ratio"].get<double>(), 0.225, 1e-12);
    EXPECT_EQ(rows[2]["ratios"][2]["verdict"], "missing") << "one CPU asked for no count of 2";
    const std::string out = printed(comparison);
    EXPECT_NE(out.find("   5  all 15/4/1"), std::string::npos) << out;
    EXPECT_NE(out.find("mode 5 on every CPU: C had one CPU, and its row on every CPU is its row on one thread\n"),
              std::string::npos)
        << out;
    // Where no CPU count is recorded, the affinity list tells it.
    json d = result("X", "", a["meshes"]);
    // The list "0-11,14,20-21" names 12 + 1 + 2 = 15 CPUs. logicalCpus has to go first, since
    // result() always sets it and the list is meant to be the only source of the count.
    d["machine"].erase("logicalCpus");
    d["machine"]["cpuAffinity"] = "0-11,14,20-21";
    const json e = compareResults({d, a}, {"d.json", "a.json"});
    EXPECT_EQ(e["meshes"][0]["rows"][1]["meaning"], "every CPU") << e["meshes"][0]["rows"].dump();
    EXPECT_EQ(e["meshes"][0]["rows"][1]["threadsShown"], "all 15");
}

struct VerdictCase {
    int threads;    // 1, or 8 of 8 CPUs
    double busy;    // B's otherCpuShare, below 0 for none recorded; A records none
    double factor;  // B's rate over A's, in every round
    const char* verdict;
};
// Every ratio is exact, so the interval is the factor alone. The drift
// allowed is 2 % on one thread, growing by 10 % of the busier run's share
// (7 % at 0.5); on more threads 5 %, growing by 35 % of it and by the ratio
// of the CPU time left to the two runs: (1.05 + 0.175) × 1 / 0.5 = 2.45 at 0.5.
const VerdictCase verdictCases[] = {
    {1, -1, 1.019, "no clear difference"},  {1, -1, 1.021, "faster"},
    {1, -1, 1 / 1.021, "slower"},           {1, -1, 1 / 1.019, "no clear difference"},
    {1, 0.5, 1.069, "no clear difference"}, {1, 0.5, 1.071, "faster"},
    {8, -1, 1.049, "no clear difference"},  {8, -1, 1.051, "faster"},
    {8, 0.5, 2.44, "no clear difference"},  {8, 0.5, 1 / 2.46, "slower"},
};

// The cases sit just inside and just outside each limit. On one idle thread the limit is 1.02, so
// 1.019 is no clear difference and 1.021 is faster; the inverses check the same limit downwards.
// At a share of 0.5 it is 1.02 + 0.05 = 1.07.
TEST(CompareTest, AVerdictNeedsADifferenceBeyondTheDriftBetweenRuns)
{
    for (const VerdictCase& c : verdictCases) {
        SCOPED_TRACE(std::to_string(c.threads) + " threads, busy " + std::to_string(c.busy) + ", factor " +
                     std::to_string(c.factor));
        const json a = onMachine(json::array({flatRow(5, c.threads, 100)}), 8, 8);
        json b = onMachine(json::array({flatRow(5, c.threads, 100 * c.factor)}), 8, 8);
        // A negative value leaves the conditions out of the result entirely, which is how a run
        // without a recorded share looks.
        if (c.busy >= 0)
            b["conditions"] = {{"otherCpuShare", c.busy}};
        const json comparison = compareResults({a, b}, {"a.json", "b.json"});
        const json& ratio = comparison["meshes"][0]["rows"][0]["ratios"][1];
        EXPECT_EQ(ratio["verdict"], c.verdict) << ratio.dump();
        // With a single row to draw on, the overall verdict of the pair must agree with the
        // verdict of that row.
        EXPECT_EQ(comparison["pairs"][0]["verdict"], c.verdict) << comparison["pairs"][0].dump();
    }
    // The function returns the part above 1. On one thread a share of 2.0 is cut to 0.95, giving
    // 0.02 + 0.10 × 0.95 = 0.115, and -1 stands for a share that was not recorded.
    EXPECT_NEAR(driftAllowance(false, 2.0, -1), 0.115, 1e-12) << "a share is taken as at most 0.95";
    // 0.05 + 0.35 × 0.8 = 0.33, with the ratio of the CPU time left at 0.2 / 0.2 = 1.
    EXPECT_NEAR(driftAllowance(true, 0.8, 0.8), 0.33, 1e-12) << "runs equally busy had the same CPU time left";
    // The busier run's 0.9 adds 0.35 × 0.9 = 0.315, and the time left is 0.4 against 0.1, a factor
    // of 4, so the allowance is 1.365 × 4 - 1 = 4.46.
    EXPECT_NEAR(driftAllowance(true, 0.9, 0.6), (1.05 + 0.315) * 4 - 1, 1e-12);
    // A third result's busy run widens only its own pair's drift.
    json busy = onMachine(json::array({flatRow(5, 1, 103)}), 8, 8);
    // A share of 1.0 is also cut to 0.95, so C may drift by 11.5 % and its 3 % gain is not clear.
    // B has the same rate but only 2 % of drift, so it stays faster; one allowance shared by all
    // results would lose that.
    busy["conditions"] = {{"otherCpuShare", 1.0}};
    const json three = compareResults(
        {onMachine(json::array({flatRow(5, 1, 100)}), 8, 8), onMachine(json::array({flatRow(5, 1, 103)}), 8, 8), busy},
        {"a.json", "b.json", "c.json"});
    EXPECT_EQ(three["meshes"][0]["rows"][0]["ratios"][1]["verdict"], "faster");
    EXPECT_EQ(three["meshes"][0]["rows"][0]["ratios"][2]["verdict"], "no clear difference");
}

TEST(CompareTest, OneOverallLinePerPairFromEveryRowThatCompares)
{
    // B 10 % slower in every row of two meshes, C the same as A, rounds 4 % apart.
    const json a = result("X", "", {mesh("m.asc", "11", {{0, 100.0}, {5, 200.0}}), mesh("n.asc", "22", {{5, 50.0}})});
    const json b = result("X", "", {mesh("m.asc", "11", {{0, 90.0}, {5, 180.0}}), mesh("n.asc", "22", {{5, 45.0}})});
    // C's n.asc has another digest and a rate of 1 against 50. If that row were counted, it would
    // pull C's overall ratio far below 1.
    const json c = result("X", "", {mesh("m.asc", "11", {{0, 100.0}, {5, 200.0}}), mesh("n.asc", "99", {{5, 1.0}})});
    const json comparison = compareResults({a, b, c}, {"a.json", "b.json", "c.json"});
    const json& pairs = comparison["pairs"];
    // Each later result is paired with the base A only, so three results give two pairs, and B is
    // not set against C.
    ASSERT_EQ(pairs.size(), 2u);
    EXPECT_EQ(pairs[0]["rows"], 3);
    // Every row gives the same 0.9: 90 / 100, 180 / 200 and 45 / 50.
    EXPECT_NEAR(pairs[0]["ratio"].get<double>(), 0.9, 1e-9);
    EXPECT_LT(pairs[0]["interval"][1].get<double>(), 1);
    EXPECT_EQ(pairs[0]["verdict"], "slower");
    EXPECT_EQ(pairs[1]["rows"], 2) << "the mesh whose files differ is left out";
    EXPECT_EQ(pairs[1]["verdict"], "no clear difference");
    // The setup covers build, machine and options. It is still the same here although one mesh
    // file differs.
    EXPECT_EQ(pairs[1]["sameSetup"], true);
    const std::string out = printed(comparison);
    // The interval of 0.85–0.96 is widened by the 2 % drift to 0.83–0.97. Its upper end is still
    // below 1, so the verdict stays "slower".
    EXPECT_NE(out.find("\nB is 0.90× A (0.85–0.96), from 3 rows; with the drift between runs 0.83–0.97: slower\n"),
              std::string::npos)
        << out;
    EXPECT_NE(out.find("A and C share build, machine and options: they differ only by the drift between runs; this "
                       "pair tells a difference beyond about"),
              std::string::npos)
        << out;
    EXPECT_NE(comparisonMarkdown(comparison).find("- B is 0.90× A (0.85–0.96), from 3 rows"), std::string::npos);
}

TEST(CompareTest, TheTableSaysWhatItsRatioIsAndShowsTheMediansWhereTheyDiffer)
{
    // B's rounds are A's times 1.2, but its median is its second slowest round.
    json a = result("X", "", json::array({mesh("m.asc", "11", {{5, 100.0}})}));
    json b = result("X", "", json::array({mesh("m.asc", "11", {{5, 120.0}})}));
    // Only the stored median changes; the rounds keep their values. The two ratios then come apart
    // and show which data each is taken from.
    b["meshes"][0]["results"][0]["trianglesPerSecond"] = 100.0;
    const json comparison = compareResults({a, b}, {"a.json", "b.json"});
    const json& ratio = comparison["meshes"][0]["rows"][0]["ratios"][1];
    // Of the 25 pairs of a round of B over a round of A, 5 give exactly 1.2 and the others lie
    // evenly to both sides of it, so the middle value is 1.2.
    EXPECT_NEAR(ratio["ratio"].get<double>(), 1.2, 1e-9);
    EXPECT_NEAR(ratio["mediansRatio"].get<double>(), 1.0, 1e-12);
    const std::string out = printed(comparison);
    EXPECT_NE(out.find("÷: the Hodges–Lehmann estimate of the ratio of the rounds, with its 95 % interval; medians"),
              std::string::npos)
        << out;
    EXPECT_NE(out.find("   1.20×  1.13–1.27   1.00×"), std::string::npos) << out;
}

// One machine and its conditions, with the text expected in both the printed and the Markdown
// output. name only labels a failure.
struct ScoreCase {
    const char* name;
    json machine;
    json conditions;
    std::string line;
};

TEST(CompareTest, EveryResultShowsItsScoreAndWhyItDoesNotCompare)
{
    // The base case has every CPU available and no emulation, with little other work in quiet.
    // Each later case changes one thing, so the reason shown can come only from that.
    const json clean = {{"cpusAvailable", 15}, {"logicalCpus", 15}, {"emulation", "none"}};
    const json quiet = {{"otherCpuShare", 0.02}};
    const ScoreCase cases[] = {
        {"a full run on a quiet machine", clean, quiet, "score 1948 (95 % 1900–2000), standard set 1: quotable"},
        {"pinned",
         {{"cpusAvailable", 1}, {"logicalCpus", 15}, {"emulation", "none"}},
         quiet,
         "score 1948 (95 % 1900–2000), standard set 1: not comparable: pinned to 1 of 15 CPUs"},
        {"emulated",
         {{"cpusAvailable", 15}, {"logicalCpus", 15}, {"emulation", "qemu-user"}},
         quiet,
         "not comparable: emulated (qemu-user)"},
        {"busy", clean, {{"otherCpuShare", 0.38}}, "not comparable: busy: 38 % of the CPU time went to other work"},
        {"an older result", clean, nullptr, "not comparable: what else the machine did was not recorded"},
    };
    for (const ScoreCase& c : cases) {
        SCOPED_TRACE(c.name);
        json r = result("X", "", json::array());
        // The whole machine object is replaced, so the CPU model is gone from A. Only B's line
        // below still ends with it.
        r["machine"] = c.machine;
        // For the older result this stores a null, which has to be read as "not recorded" rather
        // than as an idle machine.
        r["conditions"] = c.conditions;
        // The fractions check the rounding to whole numbers: 1948.2 is shown as 1948, and
        // 1900.1–1999.9 as 1900–2000.
        r["score"] = {{"standardSet", 1}, {"overall", 1948.2}, {"ci95", {1900.1, 1999.9}}};
        const json comparison = compareResults({r, result("X", "", json::array())}, {"a.json", "b.json"});
        const std::string out = printed(comparison);
        EXPECT_NE(out.find(c.line), std::string::npos) << out;
        EXPECT_NE(out.find("B: b.json, 2026-12-22T10:00:00+00:00, X\n   no score: not a run of the standard set\n"),
                  std::string::npos)
            << out;
        // The expected flag is taken from the expected text, so the two cannot disagree. The
        // leading colon and space match only the end of the line for a quotable score.
        EXPECT_EQ(comparison["results"][0]["score"]["comparable"], c.line.find(": quotable") != std::string::npos);
        EXPECT_NE(comparisonMarkdown(comparison).find(c.line), std::string::npos);
    }
}

TEST(CompareTest, ManyMeshesAndManyRoundsCompareByKey)
{
    // 20,000 meshes of one row and a row of 20,000 rounds: matched through
    // maps and ratios found without every pair of rounds, so this is quick
    // and small where pairs of pairs took half a minute and gigabytes.
    json meshes = json::array();
    for (int i = 0; i < 20000; ++i) {
        // Appended rather than "m" + number, which GCC 12 misreads as an overlapping copy (-Wrestrict).
        std::string name = "m";
        name += std::to_string(i);
        meshes.push_back(mesh(name + ".asc", "11", {{5, 100.0 + i}}));
    }
    json many = mesh("rounds.asc", "11", {{5, 100.0}});
    json rounds = json::array();
    for (int i = 0; i < 20000; ++i)
        rounds.push_back(100.0 + i % 7);
    many["results"][0]["trianglesPerSecondRounds"] = rounds;
    meshes.push_back(many);
    const json a = result("X", "", meshes);
    const json comparison = compareResults({a, a}, {"a.json", "b.json"});
    ASSERT_EQ(comparison["meshes"].size(), 20001u);
    // Meshes keep the order of the base, so index 19999 is the last one from the loop and
    // rounds.asc, appended after it, is at index 20000.
    EXPECT_EQ(comparison["meshes"][19999]["paths"][1], "m19999.asc");
    const json& ratio = comparison["meshes"][20000]["rows"][0]["ratios"][1];
    // The result is compared with itself, so both sides hold the same rounds and the estimate must
    // be 1, ties included.
    EXPECT_DOUBLE_EQ(ratio["ratio"].get<double>(), 1.0);
    EXPECT_EQ(ratio["verdict"], "no clear difference");
    EXPECT_EQ(comparison["pairs"][0]["rows"], 20001);
}

TEST(CompareTest, RateRowsPairWithRateRowsByTheirCopies)
{
    // A rate row is an ordinary row with a number of copies added, each copy here on one thread.
    // That number, not the thread count, is what such rows pair by.
    const auto rate = [](int copies, double total) {
        json r = flatRow(5, 1, total);
        r["copies"] = copies;
        return r;
    };
    const json a = onMachine(json::array({flatRow(5, 1, 100)}), 15, 15, {rate(1, 100), rate(15, 1200)});
    // B has no speed rows at all, only rates. Its rate row of one copy has the same mode, thread
    // count and rate as A's speed row, so a pairing that ignored the kind of row would match them.
    const json b = onMachine(json::array(), 4, 4, {rate(1, 100), rate(4, 360)});
    const json comparison = compareResults({a, b}, {"a.json", "b.json"});
    const json& rows = comparison["meshes"][0]["rows"];
    ASSERT_EQ(rows.size(), 3u) << rows.dump(1);
    EXPECT_EQ(rows[0]["rate"], false);
    EXPECT_EQ(rows[0]["ratios"][1]["verdict"], "missing") << "a speed row never pairs with a rate row";
    EXPECT_EQ(rows[1]["threadsShown"], "rate 1");
    EXPECT_EQ(rows[1]["ratios"][1]["verdict"], "no clear difference");
    // 15 copies on 15 CPUs and 4 copies on 4 CPUs both fill the machine, so they pair as "all" and
    // give 360 / 1200 = 0.3.
    EXPECT_EQ(rows[2]["threadsShown"], "rate all 15/4");
    EXPECT_NEAR(rows[2]["ratios"][1]["ratio"].get<double>(), 0.3, 1e-12);
}
