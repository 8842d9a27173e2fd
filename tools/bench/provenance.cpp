/*
 * Collects facts about the machine and the build as JSON for the result file. machineFields reads
 * /proc, /sys, os-release and a few system calls, and passes the text to small parsers that touch
 * no files themselves and so can be run on any sample. A parser answers empty or 0 for what it
 * cannot find, and the JSON helpers turn that into null, so a missing file never stops a run. The
 * affinity list is read before the cache and frequency fields, since its lowest CPU decides which
 * sysfs folders they come from.
 */
#include "tools/bench/provenance.h"

#include <sched.h>
#include <sys/utsname.h>
#include <unistd.h>
#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#endif

#include <cstdlib>
#include <fstream>
#include <set>
#include <sstream>
#include <utility>

#include "raster/cpu_path.h"
#include "version.h"

namespace {
// A file that cannot be opened gives an empty string, the same as an empty file. Reading to the
// end of the stream needs no size in advance, which suits /proc, where files report a length of 0.
std::string fileText(const char* path)
{
    std::ifstream in(path);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

std::string trimmed(const std::string& s)
{
    const std::size_t first = s.find_first_not_of(" \t\r\n");
    // Text of blanks alone has no first character to cut from, and substr would throw on npos.
    if (first == std::string::npos)
        return "";
    return s.substr(first, s.find_last_not_of(" \t\r\n") - first + 1);
}

// Each "key : value" line of cpuinfo, in order.
template <class Visit>
void forEachCpuinfoLine(const std::string& cpuinfo, Visit visit)
{
    std::istringstream in(cpuinfo);
    for (std::string line; std::getline(in, line);) {
        // Splits at the first colon, so a value may hold more of them. Lines without one, such as
        // the blank lines between processors, are skipped.
        const std::size_t colon = line.find(':');
        if (colon != std::string::npos)
            visit(trimmed(line.substr(0, colon)), trimmed(line.substr(colon + 1)));
    }
}

nlohmann::ordered_json textOrNull(const std::string& text)
{
    return text.empty() ? nlohmann::ordered_json() : nlohmann::ordered_json(text);
}

// A sysfs number such as 2400000, or null where the file is missing or holds none.
nlohmann::ordered_json numberOrNull(const std::string& path)
{
    const std::string text = trimmed(fileText(path.c_str()));
    char* end = nullptr;
    const long long value = std::strtoll(text.c_str(), &end, 10);
    // The whole text has to be a positive number: "2400000" passes, while "2400000x", "0" and an
    // empty text become null.
    return !text.empty() && *end == 0 && value > 0 ? nlohmann::ordered_json(value) : nlohmann::ordered_json();
}

// The CPUs the calling thread may run on, in ascending order as cpuListText needs them, or empty
// when the kernel refuses the question.
std::vector<int> affinityCpus()
{
    std::vector<int> cpus;
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) != 0)
        return cpus;
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
        if (CPU_ISSET(cpu, &set))
            cpus.push_back(cpu);
    }
    return cpus;
}

// Level, type and size of each cache of one CPU, as sysfs lists them.
nlohmann::ordered_json cachesOf(int cpu)
{
    nlohmann::ordered_json caches = nlohmann::ordered_json::array();
    const std::string folder = "/sys/devices/system/cpu/cpu" + std::to_string(cpu) + "/cache/index";
    // The cache folders are numbered from index0 without gaps, so the first one lacking a level
    // ends the list.
    for (int index = 0;; ++index) {
        const std::string level = trimmed(fileText((folder + std::to_string(index) + "/level").c_str()));
        if (level.empty())
            break;
        const std::string at = folder + std::to_string(index) + "/";
        const long long size = cacheSizeBytes(trimmed(fileText((at + "size").c_str())));
        caches.push_back({{"level", std::atoi(level.c_str())},
                          {"type", textOrNull(trimmed(fileText((at + "type").c_str())))},
                          {"bytes", size > 0 ? nlohmann::ordered_json(size) : nlohmann::ordered_json()}});
    }
    // No cache found means sysfs did not tell, hence null and not an empty list.
    return caches.empty() ? nlohmann::ordered_json() : caches;
}

// The hypervisor's name: Xen's sysfs, else the vendor of CPUID's hypervisor
// leaf, which x86 hypervisors fill ("KVMKVMKVM", "Microsoft Hv", ...).
nlohmann::ordered_json hypervisorName(const std::string& cpuinfo)
{
    const std::string sysfs = trimmed(fileText("/sys/hypervisor/type"));
    if (!sysfs.empty())
        return sysfs;
#if defined(__x86_64__) || defined(__i386__)
    // Without the flag the CPU need not define leaf 0x40000000, and its answer would be no vendor
    // name.
    if (!hypervisorFlagged(cpuinfo))
        return "none";
    unsigned int eax = 0, ebx = 0, ecx = 0, edx = 0;
    __cpuid(0x40000000, eax, ebx, ecx, edx);
    // Twelve characters come in ebx, ecx and edx, lowest byte first: "KVMKVMKVM" arrives as
    // "KVMK", "VMKV" and "M" followed by three zero bytes. The filter below drops those zeros and
    // anything else unprintable.
    char vendor[13] = {};
    for (int i = 0; i < 4; ++i) {
        vendor[i] = char(ebx >> (8 * i));
        vendor[4 + i] = char(ecx >> (8 * i));
        vendor[8 + i] = char(edx >> (8 * i));
    }
    std::string name;
    for (char c : vendor) {
        if (c >= 0x20 && c < 0x7f)
            name += c;
    }
    return trimmed(name).empty() ? nlohmann::ordered_json("unknown") : nlohmann::ordered_json(trimmed(name));
#else
    (void)cpuinfo;
    return nullptr;
#endif
}
}

long long cacheSizeBytes(const std::string& text)
{
    // strtoll leaves end at the unit: "48K" gives 48 and "K", so 48 << 10 = 49152. With no digits
    // end stays at the start, and an unknown unit such as "KB" falls through to 0.
    char* end = nullptr;
    const long long value = std::strtoll(text.c_str(), &end, 10);
    if (end == text.c_str() || value <= 0)
        return 0;
    const std::string unit = end;
    if (unit.empty())
        return value;
    if (unit == "K")
        return value << 10;
    if (unit == "M")
        return value << 20;
    if (unit == "G")
        return value << 30;
    return 0;
}

std::string cpuListText(const std::vector<int>& cpus)
{
    std::string text;
    for (std::size_t i = 0; i < cpus.size();) {
        // Stretches j over consecutive numbers. For 0, 1, 2, 3, 8 it runs from 0 to 3 and writes
        // "0-3"; the next pass starts at 8 and adds ",8". Unsorted input would break into needless
        // pieces.
        std::size_t j = i;
        while (j + 1 < cpus.size() && cpus[j + 1] == cpus[j] + 1)
            ++j;
        if (!text.empty())
            text += ',';
        text += std::to_string(cpus[i]);
        if (j > i)
            text += '-' + std::to_string(cpus[j]);
        i = j + 1;
    }
    return text;
}

bool hypervisorFlagged(const std::string& cpuinfo)
{
    // Compares whole words, so a longer flag that merely contains "hypervisor" does not count.
    std::istringstream flags(cpuinfoValue(cpuinfo, "flags"));
    for (std::string flag; flags >> flag;) {
        if (flag == "hypervisor")
            return true;
    }
    return false;
}

std::string cpuinfoValue(const std::string& cpuinfo, const std::string& key)
{
    std::string found;
    // Kept apart from found because the first matching line may have an empty value, which must
    // still win over later ones.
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
        // A new block starts without a package, so one that names none does not inherit its
        // predecessor's.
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
        // Comparing with the "=" included keeps a key from matching a longer one that begins with
        // it.
        if (line.compare(0, key.size() + 1, key + "=") != 0)
            continue;
        const std::string raw = trimmed(line.substr(key.size() + 1));
        // Returned as it stands unless the same quote opens and closes it; a lone quote character
        // is too short to be a pair.
        if (raw.size() < 2 || (raw[0] != '"' && raw[0] != '\'') || raw.back() != raw[0])
            return raw;
        std::string value;
        for (std::size_t i = 1; i + 1 < raw.size(); ++i) {
            // Skips the backslash and takes the next character literally, so "a\"b" in quotes
            // yields a"b. A backslash directly before the closing quote has nothing to escape and
            // is kept.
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
    // /etc/os-release comes first, with the copy under /usr/lib as the fallback when it is missing
    // or lacks the name.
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
    const std::vector<int> cpus = affinityCpus();
    // Caches and frequencies are read for a CPU the run may use, as cores of one machine can
    // differ; CPU 0 stands in when the affinity is unknown.
    const int first = cpus.empty() ? 0 : cpus.front();
    const std::string cpufreq = "/sys/devices/system/cpu/cpu" + std::to_string(first) + "/cpufreq/";
    machine["cpuModel"] = textOrNull(cpuinfoValue(cpuinfo, "model name"));
    machine["architecture"] = named ? textOrNull(names.machine) : nlohmann::ordered_json();
    machine["logicalCpus"] = logical > 0 ? nlohmann::ordered_json(logical) : nlohmann::ordered_json();
    machine["physicalCores"] = cores > 0 ? nlohmann::ordered_json(cores) : nlohmann::ordered_json();
    // Widened before multiplying, so that a 32-bit long cannot overflow: 4194304 pages of 4096
    // bytes are 17179869184. sysconf answers -1 for what it does not know, which becomes null.
    machine["memoryBytes"] =
        pages > 0 && pageSize > 0 ? nlohmann::ordered_json(std::int64_t(pages) * pageSize) : nlohmann::ordered_json();
    machine["os"] = textOrNull(os);
    machine["kernel"] = named ? textOrNull(names.release) : nlohmann::ordered_json();
    machine["cpuPath"] = cpuPathName(activeCpuPath());
    machine["caches"] = cachesOf(first);
    machine["baseFrequencyKHz"] = numberOrNull(cpufreq + "base_frequency");
    machine["maxFrequencyKHz"] = numberOrNull(cpufreq + "cpuinfo_max_freq");
    machine["hypervisor"] = hypervisorName(cpuinfo);
    machine["cpuAffinity"] = cpus.empty() ? nlohmann::ordered_json() : nlohmann::ordered_json(cpuListText(cpus));
    return machine;
}

nlohmann::ordered_json buildFields()
{
    const std::string commit = KESTRIX_SOURCE_COMMIT;
    return {{"version", kestrixVersion},
            {"sourceCommit", textOrNull(commit)},
            {"compiler", KESTRIX_COMPILER},
            {"flags", KESTRIX_CXX_FLAGS},
            {"buildType", KESTRIX_BUILD_TYPE}};
}

std::string isoDate(std::time_t when)
{
    std::tm local{};
    localtime_r(&when, &local);
    char text[40];
    // strftime returns 0 when the text does not fit, and the buffer's content is then undefined.
    if (!std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S%z", &local))
        return "";
    // strftime writes the offset as +0100; ISO 8601's extended form has +01:00.
    std::string date = text;
    if (date.size() >= 5)
        date.insert(date.size() - 2, 1, ':');
    return date;
}
