#pragma once
// The 640 × 480 × 8 window. Every failure here is fatal: a message with the
// library's error text on standard error and exit status 1.

// Fills the RowOffsetTable, opens the window, locks its surface and points
// FrameBuffer at its pixels. Registers the library's shutdown with atexit.
void openDisplay();
// Shows the whole frame and takes FrameBuffer afresh from the surface.
void presentFrame();
// Hands all 256 entries of paletteColors to the window.
void showPalette();
