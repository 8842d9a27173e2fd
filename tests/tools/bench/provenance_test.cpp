// The readers of the system's files that a result's machine fields come from,
// on texts laid out as the files are, and the date's form.
#include <gtest/gtest.h>

#include <regex>

#include "tools/bench/provenance.h"

namespace {
// Two packages of two cores with two threads each, as a server's file reads.
const char twoPackages[] =
    "processor\t: 0\nmodel name\t: Example CPU @ 2.00GHz\nphysical id\t: 0\ncore id\t\t: 0\n\n"
    "processor\t: 1\nmodel name\t: Example CPU @ 2.00GHz\nphysical id\t: 0\ncore id\t\t: 1\n\n"
    "processor\t: 2\nmodel name\t: Example CPU @ 2.00GHz\nphysical id\t: 0\ncore id\t\t: 0\n\n"
    "processor\t: 3\nmodel name\t: Example CPU @ 2.00GHz\nphysical id\t: 1\ncore id\t\t: 0\n\n"
    "processor\t: 4\nmodel name\t: Example CPU @ 2.00GHz\nphysical id\t: 1\ncore id\t\t: 1\n";
// A board whose file names no model and no cores.
const char board[] = "processor\t: 0\nBogoMIPS\t: 108.00\nFeatures\t: fp asimd\n\nHardware\t: Example board\n";
}

TEST(ProvenanceTest, CpuinfoGivesTheFirstModelNameAsWrittenAndCountsDistinctCores)
{
    EXPECT_EQ(cpuinfoValue(twoPackages, "model name"), "Example CPU @ 2.00GHz");
    // The five records hold the pairs of physical and core id (0,0), (0,1), (0,0), (1,0) and
    // (1,1). Records 0 and 2 are threads of one core, so four distinct pairs remain; counting
    // records would give 5, and counting core ids alone would give 2.
    EXPECT_EQ(physicalCoresIn(twoPackages), 4);
    EXPECT_EQ(cpuinfoValue(board, "model name"), "");
    EXPECT_EQ(cpuinfoValue(board, "Hardware"), "Example board");
    EXPECT_EQ(physicalCoresIn(board), 0);
}

TEST(ProvenanceTest, OsReleaseValuesLoseTheirQuotesAndEscapes)
{
    // PRETTY_NAME_OLD stands before PRETTY_NAME and NAME is the tail of it, so a reader that
    // matched only part of a key would return the wrong value.
    const std::string text =
        "NAME=\"Debian GNU/Linux\"\nPRETTY_NAME_OLD=x\nPRETTY_NAME=\"Debian GNU/Linux 12 "
        "(bookworm) \\\"x\\\"\"\nID=debian\nVERSION='12'\n";
    EXPECT_EQ(osReleaseValue(text, "PRETTY_NAME"), "Debian GNU/Linux 12 (bookworm) \"x\"");
    EXPECT_EQ(osReleaseValue(text, "ID"), "debian");
    EXPECT_EQ(osReleaseValue(text, "VERSION"), "12");
    EXPECT_EQ(osReleaseValue(text, "VARIANT"), "");
}

TEST(ProvenanceTest, TheMachineAndTheBuildNameEveryField)
{
    const nlohmann::ordered_json machine = machineFields();
    // A field has to be present even when its value could not be found out, so contains is asked
    // here and a null passes.
    for (const char* key : {"cpuModel", "logicalCpus", "physicalCores", "memoryBytes", "os", "kernel"})
        EXPECT_TRUE(machine.contains(key)) << key;
    EXPECT_GT(machine["logicalCpus"].get<int>(), 0);
    EXPECT_GT(machine["memoryBytes"].get<long long>(), 0);
    const nlohmann::ordered_json build = buildFields();
    for (const char* key : {"version", "compiler", "flags", "buildType"})
        EXPECT_TRUE(build[key].is_string()) << key;
    EXPECT_NE(build["flags"].get<std::string>().find("-ffp-contract=off"), std::string::npos) << build["flags"];
}

TEST(ProvenanceTest, DatesCarryTheirOffsetWithAColon)
{
    // The local offset decides which hour time 0 falls in, so the form is compared and not the
    // value.
    const std::string date = isoDate(0);
    EXPECT_TRUE(std::regex_match(date, std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d[+-]\d\d:\d\d)"))) << date;
}

TEST(ProvenanceTest, CacheSizesCpuListsAndTheHypervisorFlagReadAsTheKernelWritesThem)
{
    EXPECT_EQ(cacheSizeBytes("48K"), 48 * 1024);
    EXPECT_EQ(cacheSizeBytes("32768K"), 32LL << 20);
    EXPECT_EQ(cacheSizeBytes("2M"), 2LL << 20);
    EXPECT_EQ(cacheSizeBytes("512"), 512);
    EXPECT_EQ(cacheSizeBytes(""), 0);
    EXPECT_EQ(cacheSizeBytes("big"), 0);
    // Digits followed by an unknown unit count as unreadable and give 0, not 4.
    EXPECT_EQ(cacheSizeBytes("4Q"), 0);

    EXPECT_EQ(cpuListText({}), "");
    EXPECT_EQ(cpuListText({3}), "3");
    EXPECT_EQ(cpuListText({0, 1, 2, 3, 8}), "0-3,8");
    // A run starts at two neighbours: 3 and 4 become 3-4, while 1 has no neighbour and stands
    // alone.
    EXPECT_EQ(cpuListText({1, 3, 4, 6, 7, 8}), "1,3-4,6-8");

    EXPECT_TRUE(hypervisorFlagged("processor\t: 0\nflags\t\t: fpu vme hypervisor lahf_lm\n"));
    // The flag has to match as a whole word, so a longer word that begins with it does not count.
    EXPECT_FALSE(hypervisorFlagged("processor\t: 0\nflags\t\t: fpu vme hypervisorx lahf_lm\n"));
    EXPECT_FALSE(hypervisorFlagged(board));
}
