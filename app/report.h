#pragma once
// The closing report of a run: scene size and drawing speed.
#include <cstdint>
#include <string>

// elapsedMs is the clock difference of the run. A run measured as 0 ms or less
// reports rates of 0 instead of dividing by it.
std::string formatReport(std::int32_t triangleCount, std::int32_t vertexCount, std::int64_t frameCount,
                         std::int32_t elapsedMs);
