// Two results compared: meshes paired by path or file name, ratios only for
// the same file, and every field of machine, build and options that differs.
#include <gtest/gtest.h>

#include <map>
#include <sstream>

#include "tools/bench/compare.h"

namespace {
using json = nlohmann::ordered_json;

json result(const std::string& cpu, const std::string& flags, const json& meshes)
{
    return {{"schema", 1},
            {"date", "2026-12-22T10:00:00+00:00"},
            {"machine", {{"cpuModel", cpu}, {"logicalCpus", 4}}},
            {"build", {{"version", "1.0.0"}, {"flags", flags}}},
            {"options", {{"frames", 100}, {"path", "start"}}},
            {"meshes", meshes}};
}

// One result on one thread per mode, with its rate.
json mesh(const std::string& path, const std::string& sha256, const std::map<int, double>& rates)
{
    json results = json::array();
    for (const auto& [mode, rate] : rates)
        results.push_back({{"mode", mode}, {"threads", 1}, {"failure", nullptr}, {"trianglesPerSecond", rate}});
    return {{"path", path}, {"sha256", sha256}, {"triangles", 648}, {"results", results}};
}
}

TEST(CompareTest, RatesPairUpAndOnlyTheSameFilesGetARatio)
{
    const json a = result("CPU A", "-O2", {mesh("/home/a/sample.asc", "11", {{0, 100.0}, {5, 200.0}}),
                                            mesh("torus.asc", "22", {{5, 50.0}}), mesh("only-a.asc", "33", {{5, 1.0}})});
    json b = result("CPU B", "-O2", {mesh("/data/sample.asc", "11", {{5, 300.0}, {6, 1.0}}),
                                     mesh("torus.asc", "99", {{5, 75.0}}), mesh("only-b.asc", "44", {{5, 1.0}})});
    b["meshes"][0]["results"].push_back({{"mode", 5}, {"threads", 2}, {"failure", "Out of radius in sorting table."},
                                         {"trianglesPerSecond", 0.0}});
    const json c = compareResults(a, "a.json", b, "b.json");

    ASSERT_EQ(c["differences"].size(), 1u) << c["differences"].dump();
    EXPECT_EQ(c["differences"][0], json({{"field", "machine.cpuModel"}, {"a", "CPU A"}, {"b", "CPU B"}}));
    ASSERT_EQ(c["meshes"].size(), 2u);
    const json& sample = c["meshes"][0];
    EXPECT_EQ(sample["pathB"], "/data/sample.asc") << "paired by file name";
    ASSERT_EQ(sample["rows"].size(), 1u) << "only mode 5 on one thread is in both";
    EXPECT_DOUBLE_EQ(sample["rows"][0]["ratio"].get<double>(), 1.5);
    const json& torus = c["meshes"][1];
    EXPECT_FALSE(torus["sameFile"].get<bool>());
    EXPECT_TRUE(torus["rows"][0]["ratio"].is_null());
    EXPECT_EQ(c["onlyInA"], json({"only-a.asc"}));
    EXPECT_EQ(c["onlyInB"], json({"only-b.asc"}));

    std::ostringstream text;
    printComparison(c, text);
    const std::string out = text.str();
    for (const char* part : {"A: a.json, 2026-12-22T10:00:00+00:00, CPU A\n", "differs: machine.cpuModel: \"CPU A\" in A, \"CPU B\" in B\n",
                             "mode threads        A tris/s        B tris/s   B ÷ A\n",
                             "   5       1             200             300   1.50×\n",
                             "the mesh files differ (sha256 22 in A, 99 in B): the ratios of this mesh are meaningless",
                             "   5       1              50              75       -\n",
                             "mesh only-a.asc: only in A\n", "mesh only-b.asc: only in B\n"})
        EXPECT_NE(out.find(part), std::string::npos) << part << "\nin:\n" << out;
}

TEST(CompareTest, AStoppedModeHasNoRatio)
{
    json stopped = mesh("m.asc", "11", {{2, 100.0}});
    stopped["results"][0]["failure"] = "Out of radius in sorting table.";
    const json c = compareResults(result("X", "", json::array({mesh("m.asc", "11", {{2, 100.0}})})), "a.json",
                                  result("X", "", json::array({stopped})), "b.json");
    EXPECT_TRUE(c["differences"].empty());
    EXPECT_TRUE(c["meshes"][0]["rows"][0]["ratio"].is_null());
    std::ostringstream text;
    printComparison(c, text);
    EXPECT_NE(text.str().find("A and B come from the same machine, build and options\n"), std::string::npos);
    EXPECT_NE(text.str().find("   2       1             100         stopped       -\n"), std::string::npos) << text.str();
    EXPECT_NE(text.str().find("stopped in B: Out of radius in sorting table.\n"), std::string::npos) << text.str();
}
