#pragma once
// Frames on disk: an 8-bit PGM of palette indexes, which shows as grey in any
// viewer and keeps every index, and a PPM of the colours a palette gives them.
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "display/frame.h"

// Both return false when the file cannot be written.
bool writeIndexImage(const std::string& path, const std::uint8_t* frame);
bool writeColorImage(const std::string& path, const std::uint8_t* frame, const PaletteColor palette[256]);
// The same into a file that is open; false when a write fails.
bool writeIndexImage(std::FILE* file, const std::uint8_t* frame);
bool writeColorImage(std::FILE* file, const std::uint8_t* frame, const PaletteColor palette[256]);
// The frameBytes indexes of a PGM written by writeIndexImage; empty when the
// file is missing or is not a 640 × 480 8-bit PGM.
std::vector<std::uint8_t> readIndexImage(const std::string& path);
