#pragma once
// The 640 × 480 × 8 window. Every failure here is fatal: a message with the
// library's error text on standard error and exit status 1.
struct Object;

// Fills the RowOffsetTable, opens the window, locks its surface and points
// FrameBuffer at its pixels. Registers the library's shutdown with atexit.
void openDisplay();
// Shows the whole frame and takes FrameBuffer afresh from the surface.
void presentFrame();
// Load a palette into paletteColors and hand all 256 entries to the window.
void setGreyPalette();
void setColorTablePalette(const Object& object);
