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
// there is none) and cpuAffinity (the CPUs this run may use, such as "0-3,8").
// A field the system does not tell is null.
nlohmann::ordered_json machineFields();
// version, sourceCommit (the commit checked out when the build was
// configured, null outside a checkout), compiler, flags, buildType: as this
// executable was built.
nlohmann::ordered_json buildFields();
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
// The words of the "flags" line of cpuinfo (x86) hold "hypervisor" under one.
bool hypervisorFlagged(const std::string& cpuinfo);
