#pragma once
// A frame on disk as an 8-bit palette PNG: the palette indexes as they are,
// with the 256 colours of the mode's palette, so any viewer shows the frame
// in the colours of the window and a reader can still get every index back.
#include <cstdint>
#include <cstdio>

#include "display/frame.h"

// Writes the PNG into an open file (tools/output_file.h decides which);
// false when a write fails.
bool writePalettePng(std::FILE* file, const std::uint8_t* frame, const PaletteColor palette[256]);
