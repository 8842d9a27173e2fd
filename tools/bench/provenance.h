#pragma once
// Where a result comes from: the machine it was measured on, the build that
// measured it and when, as the result file records them beside its figures.
#include <nlohmann/json.hpp>

#include <ctime>
#include <string>
#include <vector>

// cpuModel, architecture, logicalCpus, physicalCores, memoryBytes, os,
// kernel, cpuPath (the kernels' instruction set), caches (of the first CPU
// the run may use, from sysfs), baseFrequencyKHz and maxFrequencyKHz (where
// the kernel's cpufreq shows them), hypervisor ("none" where the CPU says
// there is none), cpuAffinity (the CPUs this run may use, such as "0-3,8"),
// cpusAvailable (how many), builtFor (the architecture this executable was
// built for) and emulation ("none", "qemu-user" or "emulated": see
// emulationOf). A field the system does not tell is null.
nlohmann::ordered_json machineFields();
// version, sourceCommit (the commit checked out when the build was
// configured, null outside a checkout, with "-dirty" after it where the tree
// had changes that were not committed, as git describe writes it),
// sourceChanged (those changes, true or false; null outside a checkout),
// compiler, flags, buildType: as this executable was built.
nlohmann::ordered_json buildFields();
// What the machine did while a run drew, read at its start and its end:
// the CPU time of the whole machine (from /proc/stat), the run's own (with
// its children's), the wall-clock time and the load averages.
struct MachineMoment {
    bool known = false;    // /proc/stat was read
    double busyTicks = 0;  // every CPU's time not idle, in the kernel's ticks
    double allTicks = 0;   // with the idle time
    double ownSeconds = 0;
    double wallSeconds = 0;       // of a steady clock
    nlohmann::ordered_json load;  // the three load averages, or null
};
MachineMoment machineMoment();
// wallSeconds, ownCpuSeconds, otherCpuShare (the share of every CPU's time
// between the two moments that other processes took: the machine's busy time
// less the run's own, over all of it; null where /proc/stat cannot be read),
// loadStart and loadEnd.
nlohmann::ordered_json runConditions(const MachineMoment& start, const MachineMoment& end);

// The local time as 2026-12-22T09:55:03+01:00.
std::string isoDate(std::time_t when);

// The readers of the system's files, on their text.
// The first value of a "key : value" line of /proc/cpuinfo, or empty.
std::string cpuinfoValue(const std::string& cpuinfo, const std::string& key);
// Distinct (physical id, core id) pairs; 0 when the file names no cores.
int physicalCoresIn(const std::string& cpuinfo);
// A KEY=value line of /etc/os-release, its quotes and escapes undone, or empty.
std::string osReleaseValue(const std::string& osRelease, const std::string& key);
// A cache size of sysfs such as "48K" or "32M" in bytes; 0 when it is none.
long long cacheSizeBytes(const std::string& text);
// CPU numbers, ascending, as the kernel lists them: "0-3,8".
std::string cpuListText(const std::vector<int>& cpus);
// The busy and the whole time of the "cpu" line of /proc/stat, in ticks:
// false where the text has none.
bool procStatTicks(const std::string& stat, double& busy, double& all);
// "x86", "arm" or "" from the way cpuinfo describes its CPUs; "x86" and "arm"
// also for the architectures as uname and the compiler name them.
std::string cpuFamilyOfCpuinfo(const std::string& cpuinfo);
std::string cpuFamilyOfArchitecture(const std::string& architecture);
// Whether this process draws natively: "qemu-user" where the thread's real
// executable is a qemu, which qemu-user hides from /proc/self/exe but not from
// /proc/thread-self/exe; "emulated" where the kernel describes CPUs of another
// family than builtFor; else "none".
std::string emulationOf(const std::string& builtFor, const std::string& cpuinfo, const std::string& selfExe,
                        const std::string& threadExe);
// The words of the "flags" line of cpuinfo (x86) hold "hypervisor" under one.
bool hypervisorFlagged(const std::string& cpuinfo);
