// Results compared: meshes paired by path or file name, rows that a result
// lacks shown as missing, ratios with their interval only for the same
// files, frames that differ marked, and every field that differs.
#include <gtest/gtest.h>

#include <map>
#include <sstream>

#include "tools/bench/compare.h"

namespace {
using json = nlohmann::ordered_json;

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
    for (const auto& [mode, rate] : rates) {
        json rounds = json::array();
        for (double step : {-0.04, -0.02, 0.0, 0.02, 0.04})
            rounds.push_back(rate * (1 + step));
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
    const json a = result("CPU A", "-O2",
                          {mesh("/home/a/sample.asc", "11", {{0, 100.0}, {5, 200.0}}),
                           mesh("torus.asc", "22", {{5, 50.0}}), mesh("only-a.asc", "33", {{5, 1.0}})});
    json b = result("CPU B", "-O2",
                    {mesh("/data/sample.asc", "11", {{5, 300.0}, {6, 1.0}}), mesh("torus.asc", "99", {{5, 75.0}}),
                     mesh("only-b.asc", "44", {{5, 1.0}})});
    b["meshes"][0]["results"].push_back(
        {{"mode", 5}, {"threads", 2}, {"failure", "Out of radius in sorting table."}, {"trianglesPerSecond", 0.0}});
    const json c = compareResults({a, b}, {"a.json", "b.json"});

    ASSERT_EQ(c["differences"].size(), 1u) << c["differences"].dump();
    EXPECT_EQ(c["differences"][0], json({{"field", "machine.cpuModel"}, {"values", {"CPU A", "CPU B"}}}));
    ASSERT_EQ(c["meshes"].size(), 4u);
    const json& sample = c["meshes"][0];
    EXPECT_EQ(sample["paths"], json({"/home/a/sample.asc", "/data/sample.asc"})) << "paired by file name";
    ASSERT_EQ(sample["rows"].size(), 4u) << "modes 0, 5 and 6 on one thread, and 5 on two";
    const json& five = sample["rows"][1]["ratios"][1];
    EXPECT_NEAR(five["ratio"].get<double>(), 1.5, 1e-12);
    EXPECT_EQ(five["verdict"], "faster");
    EXPECT_EQ(sample["rows"][0]["ratios"][1]["verdict"], "missing");
    EXPECT_TRUE(sample["rows"][0]["cells"][1]["missing"].get<bool>());
    EXPECT_EQ(sample["rows"][2]["ratios"][1]["verdict"], "missing") << "only B has mode 5 on two threads";
    const json& torus = c["meshes"][1];
    EXPECT_FALSE(torus["sameFile"][1].get<bool>());
    EXPECT_TRUE(torus["rows"][0]["ratios"][1]["ratio"].is_null());
    EXPECT_EQ(c["meshes"][2]["paths"], json({"only-a.asc", nullptr}));
    EXPECT_EQ(c["meshes"][3]["paths"], json({nullptr, "only-b.asc"}));

    const std::string out = printed(c);
    for (const char* part :
         {"A: a.json, 2026-12-22T10:00:00+00:00, CPU A\n",
          "differs: machine.cpuModel: \"CPU A\" in A, \"CPU B\" in B\n",
          "mode threads        A tris/s        B tris/s   B ÷ A       95 %\n",
          "   0       1             100         missing       -          -  missing\n",
          "   5       1             200             300   1.50×  1.41–1.59  faster\n",
          "the mesh files differ (sha256 22 in A, 99 in B): the ratios of B for this mesh are meaningless",
          "   5       1              50              75       -          -  files differ\n",
          "mesh only-a.asc (648 triangles)\nnot in B: its rows are missing there\n",
          "mesh only-b.asc (648 triangles)\nnot in A: its rows are missing there\n",
          "     stopped in B: Out of radius in sorting table.\n"})
        EXPECT_NE(out.find(part), std::string::npos) << part << "\nin:\n" << out;
}

TEST(CompareTest, ThreeResultsOneOfThemMissingARow)
{
    const json a = result("X", "-O2", json::array({mesh("m.asc", "11", {{0, 100.0}, {5, 200.0}})}));
    const json b = result("X", "-O2", json::array({mesh("m.asc", "11", {{0, 101.0}, {5, 260.0}})}));
    const json c = result("X", "-O3", json::array({mesh("m.asc", "11", {{0, 99.0}})}));
    const json comparison = compareResults({a, b, c}, {"a.json", "b.json", "c.json"});

    ASSERT_EQ(comparison["results"].size(), 3u);
    EXPECT_EQ(comparison["results"][2]["name"], "C");
    ASSERT_EQ(comparison["differences"].size(), 1u);
    EXPECT_EQ(comparison["differences"][0]["values"], json({"-O2", "-O2", "-O3"}));
    ASSERT_EQ(comparison["meshes"].size(), 1u);
    const json& rows = comparison["meshes"][0]["rows"];
    ASSERT_EQ(rows.size(), 2u);
    // 1 % apart with rounds 8 % wide: the data do not tell them apart.
    EXPECT_EQ(rows[0]["ratios"][1]["verdict"], "no clear difference");
    EXPECT_EQ(rows[0]["ratios"][2]["verdict"], "no clear difference");
    const json& interval = rows[0]["ratios"][1]["interval"];
    EXPECT_LT(interval[0].get<double>(), 1);
    EXPECT_GT(interval[1].get<double>(), 1);
    EXPECT_EQ(rows[1]["ratios"][1]["verdict"], "faster");
    EXPECT_EQ(rows[1]["ratios"][2]["verdict"], "missing");

    const std::string out = printed(comparison);
    EXPECT_NE(out.find("differs: build.flags: \"-O2\" in A, \"-O2\" in B, \"-O3\" in C\n"), std::string::npos) << out;
    EXPECT_NE(out.find("C tris/s   C ÷ A"), std::string::npos) << out;
    EXPECT_NE(out.find("  no clear difference"), std::string::npos) << out;
    EXPECT_NE(out.find("  faster                      missing       -          -  missing\n"), std::string::npos)
        << out;

    const std::string md = comparisonMarkdown(comparison);
    EXPECT_NE(
        md.find(
            "| mode | threads | A tris/s | B tris/s | B ÷ A | 95 % | verdict | C tris/s | C ÷ A | 95 % | verdict |\n"),
        std::string::npos)
        << md;
    EXPECT_NE(md.find("| 5 | 1 | 200 | 260 | 1.30× | 1.22–1.38 | faster | missing | - | - | missing |\n"),
              std::string::npos)
        << md;
}

TEST(CompareTest, FramesThatDifferMarkTheRatioAsNotLikeForLike)
{
    const json a = result("X", "", json::array({mesh("m.asc", "11", {{3, 100.0}, {5, 100.0}})}));
    json b = result("X", "", json::array({mesh("m.asc", "11", {{3, 150.0}, {5, 150.0}}, "other")}));
    b["meshes"][0]["results"][0]["frameSha256"] = "f3";  // mode 3 the same frame, mode 5 another
    const json comparison = compareResults({a, b}, {"a.json", "b.json"});
    const json& rows = comparison["meshes"][0]["rows"];
    EXPECT_EQ(rows[0]["ratios"][1]["sameFrames"], true);
    EXPECT_EQ(rows[0]["ratios"][1]["verdict"], "faster");
    EXPECT_EQ(rows[1]["ratios"][1]["sameFrames"], false);
    EXPECT_EQ(rows[1]["ratios"][1]["verdict"], "frames differ");
    EXPECT_NEAR(rows[1]["ratios"][1]["ratio"].get<double>(), 1.5, 1e-12) << "the ratio is kept";
    const std::string out = printed(comparison);
    EXPECT_NE(out.find("mode 5 on 1: B drew other frames than A: its ratio is not like-for-like\n"), std::string::npos)
        << out;
}

TEST(CompareTest, FewRoundsGiveNoIntervalAndAStoppedModeNoRatio)
{
    json one = mesh("m.asc", "11", {{2, 100.0}, {4, 100.0}});
    one["results"][1]["trianglesPerSecondRounds"] = json::array({100.0});
    json stopped = mesh("m.asc", "11", {{2, 100.0}, {4, 120.0}});
    stopped["results"][0]["failure"] = "Out of radius in sorting table.";
    const json c = compareResults({result("X", "", json::array({one})), result("X", "", json::array({stopped}))},
                                  {"a.json", "b.json"});
    EXPECT_TRUE(c["differences"].empty());
    EXPECT_TRUE(c["meshes"][0]["rows"][0]["ratios"][1]["ratio"].is_null());
    EXPECT_EQ(c["meshes"][0]["rows"][1]["ratios"][1]["verdict"], "too few rounds");
    const std::string out = printed(c);
    EXPECT_NE(out.find("A and B come from the same machine, build and options\n"), std::string::npos);
    EXPECT_NE(out.find("   2       1             100         stopped       -          -  stopped\n"), std::string::npos)
        << out;
    EXPECT_NE(out.find("stopped in B: Out of radius in sorting table.\n"), std::string::npos) << out;
}

TEST(CompareTest, TextFromAResultFileIsShownWithItsControlCharactersEscaped)
{
    json a = result("CPU\x1b[2J", "", json::array({mesh("evil\r\x1b]0;x\x07.asc", "11", {{0, 100.0}})}));
    const std::string out = printed(compareResults({a, a}, {"a\n.json", "b.json"}));
    EXPECT_EQ(out.find('\x1b'), std::string::npos) << out;
    EXPECT_EQ(out.find('\r'), std::string::npos) << out;
    EXPECT_NE(out.find("A: a\\x0a.json, 2026-12-22T10:00:00+00:00, CPU\\x1b[2J\n"), std::string::npos) << out;
    EXPECT_NE(out.find("mesh evil\\x0d\\x1b]0;x\\x07.asc (648 triangles)\n"), std::string::npos) << out;
}

TEST(CompareTest, ARatePairsWithTheRateOfAsManyCopiesAndNeverWithAThreadCount)
{
    // Each result: mode 5 on one thread, and the rates of 1 and 4 copies, whose rows say threads 1 as well.
    const auto withRates = [](double oneThread, const std::map<int, double>& copyRates) {
        json m = mesh("sample.asc", "11", {{5, oneThread}});
        m["rates"] = json::array();
        for (const auto& [copies, rate] : copyRates) {
            json r = m["results"][0];
            r["copies"] = copies;
            r["trianglesPerSecond"] = rate;
            for (json& round : r["trianglesPerSecondRounds"])
                round = round.get<double>() * rate / oneThread;
            m["rates"].push_back(r);
        }
        return m;
    };
    const json a = result("CPU", "-O2", json::array({withRates(100.0, {{1, 100.0}, {4, 400.0}})}));
    const json b = result("CPU", "-O2", json::array({withRates(100.0, {{4, 200.0}, {8, 800.0}})}));
    const json c = compareResults({a, b}, {"a.json", "b.json"});
    const json& rows = c["meshes"][0]["rows"];
    ASSERT_EQ(rows.size(), 4u) << "one thread, then the rates of 1, 4 and 8 copies";
    EXPECT_FALSE(rows[0].contains("copies"));
    EXPECT_NEAR(rows[0]["ratios"][1]["ratio"].get<double>(), 1.0, 1e-12);
    const int copies[] = {1, 4, 8};
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(rows[1 + i]["copies"], copies[i]);
    EXPECT_EQ(rows[1]["ratios"][1]["verdict"], "missing");
    EXPECT_NEAR(rows[2]["ratios"][1]["ratio"].get<double>(), 0.5, 1e-12) << "4 copies against 4 copies";
    EXPECT_EQ(rows[3]["ratios"][1]["verdict"], "missing");
    const std::string text = printed(c);
    EXPECT_NE(text.find("\n   5  rate 4"), std::string::npos) << text;
}
