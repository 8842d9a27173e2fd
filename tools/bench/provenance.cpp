/*
 * Collects what a result file says about the machine, the build and the load during a run, as
 * ordered JSON. machineFields and machineMoment read /proc, /sys and system calls, and pass the
 * text to parsers that take plain strings and open no files themselves. A file that cannot be read
 * comes back as empty text, which the parsers answer with an empty string, 0 or false and which
 * textOrNull and numberOrNull turn into null. runConditions needs two moments, taken before and
 * after the drawing, and works on their differences.
 */
#include "tools/bench/provenance.h"

#include <sched.h>
#include <sys/resource.h>
#include <sys/utsname.h>
#include <unistd.h>
#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#endif

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <algorithm>
#include <set>
#include <sstream>
#include <utility>

#include "raster/cpu_path.h"
#include "source_state.h"
#include "version.h"

namespace {
// The architecture this executable was built for, as uname names it.
constexpr const char* builtFor =
#if defined(__x86_64__)
    "x86_64";
#elif defined(__aarch64__)
    "aarch64";
#elif defined(__i386__)
    "i686";
#elif defined(__arm__)
    "arm";
#elif defined(__wasm__)
    "wasm32";
#else
    "";
#endif

std::string linkTarget(const char* path)
{
    char target[4096];
    // readlink writes no terminating zero, so the returned length bounds the string. A failure
    // gives an empty string, and a target beyond 4095 bytes is cut.
    const ssize_t length = readlink(path, target, sizeof target - 1);
    return length > 0 ? std::string(target, std::size_t(length)) : std::string();
}

std::string fileText(const char* path)
{
    std::ifstream in(path);
    std::ostringstream text;
    // Reading to the end of the stream needs no file size, which /proc reports as 0. A missing
    // file and an empty one look the same to the caller.
    text << in.rdbuf();
    return text.str();
}

std::string trimmed(const std::string& s)
{
    const std::size_t first = s.find_first_not_of(" \t\r\n");
    // Blank text has to leave here, because substr would throw on a start of npos.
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
        // Split at the first colon, so a value may hold more of them. The blank lines between
        // processors have none and are skipped.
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
    // The whole text has to be one positive number: "2400000" passes, while "2400000 kHz", "0" and
    // "-1" give null.
    return !text.empty() && *end == 0 && value > 0 ? nlohmann::ordered_json(value) : nlohmann::ordered_json();
}

std::vector<int> affinityCpus()
{
    std::vector<int> cpus;
    cpu_set_t set;
    CPU_ZERO(&set);
    // The 0 stands for the calling thread. An empty list means that the affinity is unknown;
    // otherwise the loop below yields the numbers in ascending order, which cpuListText relies on.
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
    // The folders are index0, index1 and so on; the first one without a level ends the list.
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
    // No cache found is recorded as null, not as an empty list, which would claim that the CPU has
    // none.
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
    // The leaf read below has a meaning only under a hypervisor, so the CPU's flag is checked
    // before it is queried.
    if (!hypervisorFlagged(cpuinfo))
        return "none";
    unsigned int eax = 0, ebx = 0, ecx = 0, edx = 0;
    __cpuid(0x40000000, eax, ebx, ecx, edx);
    char vendor[13] = {};
    // Each register holds four characters, the lowest byte first, in the order ebx, ecx, edx: an
    // ebx of 0x4b4d564b gives "KVMK".
    for (int i = 0; i < 4; ++i) {
        vendor[i] = char(ebx >> (8 * i));
        vendor[4 + i] = char(ecx >> (8 * i));
        vendor[8 + i] = char(edx >> (8 * i));
    }
    std::string name;
    // Drops the zero bytes that fill up a short name, and anything else unprintable, which has no
    // place in the JSON text.
    for (char c : vendor) {
        if (c >= 0x20 && c < 0x7f)
            name += c;
    }
    return trimmed(name).empty() ? nlohmann::ordered_json("unknown") : nlohmann::ordered_json(trimmed(name));
#else
    (void)cpuinfo;
    // Without the sysfs entry nothing here can tell on other architectures, so the answer is null
    // and not "none".
    return nullptr;
#endif
}
}

long long cacheSizeBytes(const std::string& text)
{
    char* end = nullptr;
    const long long value = std::strtoll(text.c_str(), &end, 10);
    if (end == text.c_str() || value <= 0)
        return 0;
    // Whatever follows the digits must be exactly one of the known units: "48K" gives 48 << 10 =
    // 49152, while "48k" and "48KB" give 0.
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
        // Extends j to the end of a run of neighbours. For 0, 1, 2, 3, 8 it stops at 3 and gives
        // "0-3", then 8 stands alone: "0-3,8". Unsorted or repeated numbers would break the runs
        // apart.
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
    std::istringstream flags(cpuinfoValue(cpuinfo, "flags"));
    // Compared word by word, so a longer flag that merely contains the word does not count.
    // Without a "flags" line the answer is false.
    for (std::string flag; flags >> flag;) {
        if (flag == "hypervisor")
            return true;
    }
    return false;
}

std::string cpuinfoValue(const std::string& cpuinfo, const std::string& key)
{
    std::string found;
    // Kept apart from found because the first value may be empty, and a later processor's value
    // must not replace it then.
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
    // Threads of one core repeat the same pair and the set keeps it once: two packages of 2 cores
    // with 2 threads each have 8 blocks but 4 pairs. The package is cleared at each new processor,
    // so that a block without a "physical id" does not take over the one before.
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
        // The key is matched from the line's start and together with its "=", so "NAME" does not
        // find "PRETTY_NAME=" and "VERSION" does not find "VERSION_ID=".
        if (line.compare(0, key.size() + 1, key + "=") != 0)
            continue;
        const std::string raw = trimmed(line.substr(key.size() + 1));
        // Only a value with the same quote at both ends is unquoted; the length check keeps a lone
        // quote from counting as both.
        if (raw.size() < 2 || (raw[0] != '"' && raw[0] != '\'') || raw.back() != raw[0])
            return raw;
        std::string value;
        // Runs between the two quotes. A backslash is dropped and the character after it kept, so
        // "a\"b" in quotes becomes a"b; a backslash directly before the closing quote stays, as
        // skipping it would take in the quote itself.
        for (std::size_t i = 1; i + 1 < raw.size(); ++i) {
            if (raw[i] == '\\' && i + 2 < raw.size())
                ++i;
            value += raw[i];
        }
        return value;
    }
    return "";
}

bool procStatTicks(const std::string& stat, double& busy, double& all)
{
    std::istringstream in(stat);
    std::string name;
    // Only the line for the whole machine passes, and it has to come first; "cpu0" is the line of
    // a single CPU.
    if (!(in >> name) || name != "cpu")
        return false;
    // user nice system idle iowait irq softirq steal, then guest time already in user.
    double ticks[8] = {};
    for (double& t : ticks) {
        if (!(in >> t))
            return false;
    }
    // Waiting for input or output counts as idle. With 100 0 50 800 50 0 0 0 the whole is 1000
    // ticks, the idle part 850 and the busy part 150.
    const double idle = ticks[3] + ticks[4];
    all = 0;
    for (double t : ticks)
        all += t;
    busy = all - idle;
    return all > 0;
}

std::string cpuFamilyOfCpuinfo(const std::string& cpuinfo)
{
    // Either key is enough, so a cpuinfo that leaves one of them out is still recognised.
    if (!cpuinfoValue(cpuinfo, "vendor_id").empty() || !cpuinfoValue(cpuinfo, "flags").empty())
        return "x86";
    if (!cpuinfoValue(cpuinfo, "CPU implementer").empty() || !cpuinfoValue(cpuinfo, "Features").empty())
        return "arm";
    return "";
}

std::string cpuFamilyOfArchitecture(const std::string& architecture)
{
    if (architecture == "x86_64" || architecture == "i686" || architecture == "i386")
        return "x86";
    // rfind with position 0 tests only the start of the text, which lets "armv7l" and its
    // relatives through.
    if (architecture == "aarch64" || architecture == "arm" || architecture.rfind("armv", 0) == 0)
        return "arm";
    return "";
}

std::string emulationOf(const std::string& builtFor, const std::string& cpuinfo, const std::string& selfExe,
                        const std::string& threadExe)
{
    // Without a slash find_last_of gives npos, and npos + 1 wraps to 0, so the whole text is taken
    // as the name.
    const std::string runner = threadExe.substr(threadExe.find_last_of('/') + 1);
    if (!threadExe.empty() && threadExe != selfExe && runner.rfind("qemu-", 0) == 0)
        return "qemu-user";
    const std::string built = cpuFamilyOfArchitecture(builtFor), described = cpuFamilyOfCpuinfo(cpuinfo);
    // Compares families, not exact names, so an i686 build on an x86_64 machine is not called
    // emulated. If either family is unknown, nothing is concluded.
    if (!built.empty() && !described.empty() && built != described)
        return "emulated";
    return "none";
}

MachineMoment machineMoment()
{
    MachineMoment moment;
    moment.known = procStatTicks(fileText("/proc/stat"), moment.busyTicks, moment.allTicks);
    // The share of the children covers only those that have ended and been waited for, so a child
    // still running at the second moment is missing from the run's own time.
    for (int who : {RUSAGE_SELF, RUSAGE_CHILDREN}) {
        rusage usage{};
        if (getrusage(who, &usage) == 0)
            moment.ownSeconds += double(usage.ru_utime.tv_sec) + double(usage.ru_stime.tv_sec) +
                                 1e-6 * double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec);
    }
    // The clock's starting point is arbitrary; only the difference between two moments of the same
    // boot means anything.
    moment.wallSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
    std::istringstream load(fileText("/proc/loadavg"));
    double averages[3];
    // All three averages must be read, or load stays null.
    if (load >> averages[0] >> averages[1] >> averages[2])
        moment.load = {averages[0], averages[1], averages[2]};
    return moment;
}

nlohmann::ordered_json runConditions(const MachineMoment& start, const MachineMoment& end)
{
    const long ticksPerSecond = sysconf(_SC_CLK_TCK);
    const double own = end.ownSeconds - start.ownSeconds;
    nlohmann::ordered_json share;
    const double all = end.allTicks - start.allTicks;
    if (start.known && end.known && all > 0 && ticksPerSecond > 0) {
        // With 100 ticks per second, 4000 ticks in all are 40 CPU seconds. If 2400 of them were
        // busy and the run itself used 20 s, others took 24 - 20 = 4 s, a share of 0.1.
        const double other = (end.busyTicks - start.busyTicks) / double(ticksPerSecond) - own;
        // The ticks and the run's own time come from different counters that need not agree
        // exactly, so the difference can fall a little below 0 and is clamped. If the condition
        // above fails, share stays null.
        share = std::clamp(other / (all / double(ticksPerSecond)), 0.0, 1.0);
    }
    return {{"wallSeconds", end.wallSeconds - start.wallSeconds},
            {"ownCpuSeconds", own},
            {"otherCpuShare", share},
            {"loadStart", start.load},
            {"loadEnd", end.load}};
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
    const std::vector<int> cpus = affinityCpus();
    // The caches and frequencies are read from one CPU that the run may use, as CPUs of one
    // machine can differ; CPU 0 stands in when the affinity is unknown.
    const int first = cpus.empty() ? 0 : cpus.front();
    const std::string cpufreq = "/sys/devices/system/cpu/cpu" + std::to_string(first) + "/cpufreq/";
    machine["cpuModel"] = textOrNull(cpuinfoValue(cpuinfo, "model name"));
    machine["architecture"] = named ? textOrNull(names.machine) : nlohmann::ordered_json();
    machine["logicalCpus"] = logical > 0 ? nlohmann::ordered_json(logical) : nlohmann::ordered_json();
    machine["physicalCores"] = cores > 0 ? nlohmann::ordered_json(cores) : nlohmann::ordered_json();
    // Widened before multiplying, because a long of 32 bits would overflow from 2 GiB of memory
    // on.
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
    machine["cpusAvailable"] = cpus.empty() ? nlohmann::ordered_json() : nlohmann::ordered_json(cpus.size());
    machine["builtFor"] = textOrNull(builtFor);
    machine["emulation"] =
        emulationOf(builtFor, cpuinfo, linkTarget("/proc/self/exe"), linkTarget("/proc/thread-self/exe"));
    return machine;
}

nlohmann::ordered_json buildFields()
{
    const std::string commit = KESTRIX_SOURCE_COMMIT;
    const std::string changed = KESTRIX_SOURCE_CHANGED;
    // An empty commit makes both source fields null, so an unknown state is never shown as
    // unchanged. With commit "abc" and changed "1" they are "abc-dirty" and true.
    return {{"version", kestrixVersion},
            {"sourceCommit", commit.empty() ? nlohmann::ordered_json()
                                            : nlohmann::ordered_json(commit + (changed == "1" ? "-dirty" : ""))},
            {"sourceChanged", commit.empty() ? nlohmann::ordered_json() : nlohmann::ordered_json(changed == "1")},
            {"compiler", KESTRIX_COMPILER},
            {"flags", KESTRIX_CXX_FLAGS},
            {"buildType", KESTRIX_BUILD_TYPE}};
}

std::string isoDate(std::time_t when)
{
    std::tm local{};
    localtime_r(&when, &local);
    char text[40];
    // strftime returns 0 when the text does not fit, and the buffer's content is then undefined,
    // so it is not used.
    if (!std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S%z", &local))
        return "";
    // strftime writes the offset as +0100; ISO 8601's extended form has +01:00.
    std::string date = text;
    if (date.size() >= 5)
        date.insert(date.size() - 2, 1, ':');
    return date;
}
