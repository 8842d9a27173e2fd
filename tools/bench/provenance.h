#pragma once
// Where a result comes from: the machine it was measured on, the build that
// measured it and when, as the result file records them beside its figures.
#include <nlohmann/json.hpp>

#include <ctime>
#include <string>

// cpuModel, logicalCpus, physicalCores, memoryBytes, os, kernel; a field the
// system does not tell is null.
nlohmann::ordered_json machineFields();
// version, compiler, flags, buildType: as this executable was built.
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
