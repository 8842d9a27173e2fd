#pragma once
// Counts every call of the global operator new in the benchmark, so that a
// run can show that its frames allocate nothing.
#include <cstdint>

std::uint64_t allocationCount();
