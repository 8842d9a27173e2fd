#include "tools/bench/provenance.h"

#include <sys/utsname.h>
#include <unistd.h>

#include <fstream>
#include <set>
#include <sstream>
#include <utility>

#include "version.h"

namespace {
std::string fileText(const char* path)
{
    std::ifstream in(path);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

std::string trimmed(const std::string& s)
{
    const std::size_t first = s.find_first_not_of(" \t");
    if (first == std::string::npos)
        return "";
    return s.substr(first, s.find_last_not_of(" \t\r") - first + 1);
}

// Each "key : value" line of cpuinfo, in order.
template <class Visit>
void forEachCpuinfoLine(const std::string& cpuinfo, Visit visit)
{
    std::istringstream in(cpuinfo);
    for (std::string line; std::getline(in, line);) {
        const std::size_t colon = line.find(':');
        if (colon != std::string::npos)
            visit(trimmed(line.substr(0, colon)), trimmed(line.substr(colon + 1)));
    }
}

nlohmann::ordered_json textOrNull(const std::string& text)
{
    return text.empty() ? nlohmann::ordered_json() : nlohmann::ordered_json(text);
}
}

std::string cpuinfoValue(const std::string& cpuinfo, const std::string& key)
{
    std::string found;
    bool seen = false;
    forEachCpuinfoLine(cpuinfo, [&](const std::string& k, const std::string& v) {
        if (!seen && k == key) {
            found = v;
            seen = true;
        }
    });
    return found;
}

int physicalCoresIn(const std::string& cpuinfo)
{
    // A processor's block gives its package before its core.
    std::set<std::pair<std::string, std::string>> cores;
    std::string package;
    forEachCpuinfoLine(cpuinfo, [&](const std::string& k, const std::string& v) {
        if (k == "processor")
            package.clear();
        else if (k == "physical id")
            package = v;
        else if (k == "core id")
            cores.emplace(package, v);
    });
    return int(cores.size());
}

std::string osReleaseValue(const std::string& osRelease, const std::string& key)
{
    std::istringstream in(osRelease);
    for (std::string line; std::getline(in, line);) {
        if (line.compare(0, key.size() + 1, key + "=") != 0)
            continue;
        const std::string raw = trimmed(line.substr(key.size() + 1));
        if (raw.size() < 2 || (raw[0] != '"' && raw[0] != '\'') || raw.back() != raw[0])
            return raw;
        std::string value;
        for (std::size_t i = 1; i + 1 < raw.size(); ++i) {
            if (raw[i] == '\\' && i + 2 < raw.size())
                ++i;
            value += raw[i];
        }
        return value;
    }
    return "";
}

nlohmann::ordered_json machineFields()
{
    const std::string cpuinfo = fileText("/proc/cpuinfo");
    std::string os = osReleaseValue(fileText("/etc/os-release"), "PRETTY_NAME");
    if (os.empty())
        os = osReleaseValue(fileText("/usr/lib/os-release"), "PRETTY_NAME");
    const long logical = sysconf(_SC_NPROCESSORS_ONLN);
    const long pages = sysconf(_SC_PHYS_PAGES);
    const long pageSize = sysconf(_SC_PAGE_SIZE);
    const int cores = physicalCoresIn(cpuinfo);
    utsname names{};
    const bool named = uname(&names) == 0;

    nlohmann::ordered_json machine;
    machine["cpuModel"] = textOrNull(cpuinfoValue(cpuinfo, "model name"));
    machine["logicalCpus"] = logical > 0 ? nlohmann::ordered_json(logical) : nlohmann::ordered_json();
    machine["physicalCores"] = cores > 0 ? nlohmann::ordered_json(cores) : nlohmann::ordered_json();
    machine["memoryBytes"] = pages > 0 && pageSize > 0 ? nlohmann::ordered_json(std::int64_t(pages) * pageSize) : nlohmann::ordered_json();
    machine["os"] = textOrNull(os);
    machine["kernel"] = named ? textOrNull(names.release) : nlohmann::ordered_json();
    return machine;
}

nlohmann::ordered_json buildFields()
{
    return {{"version", kestrixVersion},
            {"compiler", KESTRIX_COMPILER},
            {"flags", KESTRIX_CXX_FLAGS},
            {"buildType", KESTRIX_BUILD_TYPE}};
}

std::string isoDate(std::time_t when)
{
    std::tm local{};
    localtime_r(&when, &local);
    char text[40];
    if (!std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S%z", &local))
        return "";
    // strftime writes the offset as +0100; ISO 8601's extended form has +01:00.
    std::string date = text;
    if (date.size() >= 5)
        date.insert(date.size() - 2, 1, ':');
    return date;
}
