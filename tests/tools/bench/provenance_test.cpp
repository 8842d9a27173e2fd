// The readers of the system's files that a result's machine fields come from,
// on texts laid out as the files are, and the date's form.
#include <gtest/gtest.h>

#include <unistd.h>

#include <fstream>
#include <iterator>
#include <regex>

#include "tools/bench/provenance.h"
#include "tools/bench/score_interval.h"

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
    // Five processor entries hold four distinct pairs of physical id and core id: processors 0 and
    // 2 share (0,0), while (1,0) is a core of its own because its package differs. Counting
    // entries would give 5, counting core ids alone 2.
    EXPECT_EQ(physicalCoresIn(twoPackages), 4);
    EXPECT_EQ(cpuinfoValue(board, "model name"), "");
    EXPECT_EQ(cpuinfoValue(board, "Hardware"), "Example board");
    // With neither a physical id nor a core id in the text the count is 0, which stands for "not
    // told" and not for a machine of one core.
    EXPECT_EQ(physicalCoresIn(board), 0);
}

TEST(ProvenanceTest, OsReleaseValuesLoseTheirQuotesAndEscapes)
{
    // PRETTY_NAME_OLD stands before PRETTY_NAME, so a reader that matched only the start of a key
    // would return x. The escapes of the C++ literal leave a backslash before each inner quote in
    // the text itself.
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
    // Presence is all that is asked here, as a machine may leave a field null; the two counts
    // below must be real numbers, since get on a null throws.
    for (const char* key : {"cpuModel", "logicalCpus", "physicalCores", "memoryBytes", "os", "kernel"})
        EXPECT_TRUE(machine.contains(key)) << key;
    EXPECT_GT(machine["logicalCpus"].get<int>(), 0);
    EXPECT_GT(machine["memoryBytes"].get<long long>(), 0);
    const nlohmann::ordered_json build = buildFields();
    for (const char* key : {"version", "compiler", "flags", "buildType"})
        EXPECT_TRUE(build[key].is_string()) << key;
    // Without this flag a compiler may fuse a multiplication and an addition into one operation
    // that rounds once instead of twice, and the last bits of a result could then differ between
    // machines.
    EXPECT_NE(build["flags"].get<std::string>().find("-ffp-contract=off"), std::string::npos) << build["flags"];
}

TEST(ProvenanceTest, DatesCarryTheirOffsetWithAColon)
{
    const std::string date = isoDate(0);
    // Only the form is matched, as the offset depends on the machine's time zone. The pattern
    // takes +00:00 but neither Z nor +0000, the form that strftime's %z writes.
    EXPECT_TRUE(std::regex_match(date, std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d[+-]\d\d:\d\d)"))) << date;
}

TEST(ProvenanceTest, CacheSizesCpuListsAndTheHypervisorFlagReadAsTheKernelWritesThem)
{
    // K and M are powers of 1024, so 48K is 49152 and 32768K equals 32 << 20; a number without a
    // suffix is plain bytes.
    EXPECT_EQ(cacheSizeBytes("48K"), 48 * 1024);
    EXPECT_EQ(cacheSizeBytes("32768K"), 32LL << 20);
    EXPECT_EQ(cacheSizeBytes("2M"), 2LL << 20);
    EXPECT_EQ(cacheSizeBytes("512"), 512);
    // Text that is no size gives 0 instead of an error. An unknown suffix spoils the whole text:
    // 4Q is not read as 4.
    EXPECT_EQ(cacheSizeBytes(""), 0);
    EXPECT_EQ(cacheSizeBytes("big"), 0);
    EXPECT_EQ(cacheSizeBytes("4Q"), 0);

    EXPECT_EQ(cpuListText({}), "");
    EXPECT_EQ(cpuListText({3}), "3");
    // Neighbouring numbers join into one range, and two are enough for that: 3 and 4 become 3-4
    // below, while 1 and 8 here stand alone where nothing adjoins them.
    EXPECT_EQ(cpuListText({0, 1, 2, 3, 8}), "0-3,8");
    EXPECT_EQ(cpuListText({1, 3, 4, 6, 7, 8}), "1,3-4,6-8");

    EXPECT_TRUE(hypervisorFlagged("processor\t: 0\nflags\t\t: fpu vme hypervisor lahf_lm\n"));
    // The flag must match as a whole word; a plain search for the text would also find it inside
    // hypervisorx.
    EXPECT_FALSE(hypervisorFlagged("processor\t: 0\nflags\t\t: fpu vme hypervisorx lahf_lm\n"));
    EXPECT_FALSE(hypervisorFlagged(board));
}

TEST(ProvenanceTest, EmulationIsToldByTheEmulatorsTraceOrByCpusOfAnotherFamily)
{
    const std::string x86 = "processor\t: 0\nvendor_id\t: AuthenticAMD\nmodel name\t: AMD EPYC\nflags\t\t: fpu sse2\n";
    const std::string arm = board;
    EXPECT_EQ(cpuFamilyOfCpuinfo(x86), "x86");
    EXPECT_EQ(cpuFamilyOfCpuinfo(arm), "arm");
    // This text has no vendor, flags or Features line, and the model name alone does not settle a
    // family.
    EXPECT_EQ(cpuFamilyOfCpuinfo(twoPackages), "");
    const std::string bench = "/opt/kestrix/bin/kestrix-bench";
    // One x86 description is tried with three fourth arguments. A path ending in qemu-aarch64
    // names the emulator; another foreign path gives the general answer; and with the bench's own
    // path the clash between aarch64 and an x86 cpuinfo is enough by itself.
    EXPECT_EQ(emulationOf("aarch64", x86, bench, "/usr/bin/qemu-aarch64"), "qemu-user");
    EXPECT_EQ(emulationOf("aarch64", x86, bench, "/usr/libexec/qemu-binfmt/aarch64-binfmt-P"), "emulated");
    EXPECT_EQ(emulationOf("aarch64", x86, bench, bench), "emulated");
    EXPECT_EQ(emulationOf("aarch64", arm, bench, bench), "none");
    EXPECT_EQ(emulationOf("x86_64", x86, bench, bench), "none");
    // An empty family is no evidence of a clash, so the answer stays none.
    EXPECT_EQ(emulationOf("x86_64", twoPackages, bench, ""), "none") << "a file that names no family";

    // This very process: under qemu-user (as the ARM64 build's tests run) it
    // is told as emulated, natively as not.
    const nlohmann::ordered_json machine = machineFields();
    std::ifstream in("/proc/cpuinfo");
    // The extra parentheses around the first iterator keep this line from being parsed as the
    // declaration of a function.
    const std::string cpuinfo((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const std::string described = cpuFamilyOfCpuinfo(cpuinfo);
    const std::string built = cpuFamilyOfArchitecture(machine["builtFor"].get<std::string>());
    // The expected answer is worked out from the two families, so the same test holds natively and
    // under emulation. If either family is unknown, none is expected.
    if (!described.empty() && !built.empty() && described != built)
        EXPECT_EQ(machine["emulation"], "qemu-user") << machine.dump();
    else
        EXPECT_EQ(machine["emulation"], "none") << machine.dump();
    EXPECT_GE(machine["cpusAvailable"].get<int>(), 1);
}

TEST(ProvenanceTest, TheCpuTimeOfOtherWorkAndTheReasonsAScoreDoesNotCompare)
{
    double busy = 0, all = 0;
    ASSERT_TRUE(procStatTicks("cpu  100 5 20 800 10 1 2 3 0 0\ncpu0 1 2 3 4\n", busy, all));
    // All ten fields add up to 941. Busy leaves out idle (800) and the wait for input and output
    // (10), hence 131. The cpu0 line is one processor's share and must not be added again.
    EXPECT_DOUBLE_EQ(all, 941);
    EXPECT_DOUBLE_EQ(busy, 131);
    EXPECT_FALSE(procStatTicks("intr 1 2 3\n", busy, all));

    // A whole machine's time and the run's own: what is left went to other work.
    MachineMoment start, end;
    start.known = end.known = true;
    // The counters are in clock ticks, so the figures are scaled by the system's tick rate to mean
    // the same seconds everywhere.
    const double ticks = double(sysconf(_SC_CLK_TCK));
    end.allTicks = 100 * ticks;  // 100 CPU-seconds in all
    end.busyTicks = 60 * ticks;
    end.ownSeconds = 22;
    end.wallSeconds = 10;
    start.load = {1.0, 2.0, 3.0};
    const nlohmann::ordered_json conditions = runConditions(start, end);
    // The machine was busy for 60 CPU-seconds, 22 of them the run's own, so 38 of 100 went to
    // other work. The 10 seconds of wall time play no part in this share.
    EXPECT_NEAR(conditions["otherCpuShare"].get<double>(), 0.38, 1e-12);
    EXPECT_EQ(conditions["loadStart"], nlohmann::ordered_json({1.0, 2.0, 3.0}));
    EXPECT_TRUE(conditions["loadEnd"].is_null());
    // A start that was not measured gives a null share, not a zero that would pass for a quiet
    // machine.
    EXPECT_TRUE(runConditions(MachineMoment{}, end)["otherCpuShare"].is_null());

    const nlohmann::ordered_json full = {{"cpusAvailable", 15}, {"logicalCpus", 15}, {"emulation", "none"}};
    const nlohmann::ordered_json pinned = {{"cpusAvailable", 1}, {"logicalCpus", 15}, {"emulation", "qemu-user"}};
    // Just under a tenth of the CPU time is tolerated without a reason, while the 0.38 worked out
    // above is reported, as a whole percentage.
    EXPECT_EQ(notComparableReasons(full, {{"otherCpuShare", 0.0999}}), std::vector<std::string>{});
    EXPECT_EQ(notComparableReasons(full, conditions),
              std::vector<std::string>{"busy: 38 % of the CPU time went to other work"});
    // The reasons are compared as a list, so their order counts too: pinning comes before
    // emulation.
    EXPECT_EQ(notComparableReasons(pinned, {{"otherCpuShare", 0.01}}),
              (std::vector<std::string>{"pinned to 1 of 15 CPUs", "emulated (qemu-user)"}));
    // Here nullptr is a JSON null: conditions that were not recorded are a reason in themselves.
    EXPECT_EQ(notComparableReasons(full, nullptr),
              std::vector<std::string>{"what else the machine did was not recorded"});
}

TEST(ProvenanceTest, TheBuildSaysWhetherItsTreeHadChanges)
{
    const nlohmann::ordered_json build = buildFields();
    // A build that knows no commit cannot say whether its tree was changed, so the second field
    // must be null as well and not false.
    if (build["sourceCommit"].is_null()) {
        EXPECT_TRUE(build["sourceChanged"].is_null());
        return;
    }
    const std::string commit = build["sourceCommit"];
    // The size is checked first because the subtraction is unsigned: for a text of 3 characters,
    // size() - 6 would wrap to a huge position and compare would throw.
    EXPECT_EQ(commit.size() > 6 && commit.compare(commit.size() - 6, 6, "-dirty") == 0,
              build["sourceChanged"].get<bool>())
        << build.dump();
}
