// The CPUs a process of the web build may draw on, in the form the core asks
// for them: its affinity set. The browser's runtime answers no such question,
// so the set holds as many CPUs as the browser reports where the build has
// threads, and the one thread that runs the module where it has none.
#include <sched.h>

#include <bit>
#include <cstring>

#ifdef __EMSCRIPTEN_PTHREADS__
#include <emscripten/threading.h>
#endif

extern "C" int sched_getaffinity(pid_t, std::size_t size, cpu_set_t* set)
{
#ifdef __EMSCRIPTEN_PTHREADS__
    const int count = emscripten_num_logical_cores();
#else
    const int count = 1;
#endif
    std::memset(set, 0, size);
    for (int cpu = 0; cpu < count && std::size_t(cpu) < 8 * size; ++cpu)
        CPU_SET_S(cpu, size, set);
    return 0;
}

extern "C" int __sched_cpucount(std::size_t size, const cpu_set_t* set)
{
    const unsigned char* const bytes = reinterpret_cast<const unsigned char*>(set);
    int count = 0;
    for (std::size_t i = 0; i < size; ++i)
        count += std::popcount(unsigned(bytes[i]));
    return count;
}
