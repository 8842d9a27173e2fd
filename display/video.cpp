// The window's 640 × 480 × 8 surface: opened once, kept locked while the frame
// is drawn wherever the library's must-lock test asks for it, shown whole once
// a frame, and given one of the two palettes.
#include "display/video.h"

#include <SDL.h>

#include <cstdio>
#include <cstdlib>

#include "display/frame.h"

namespace {
SDL_Surface* screenSurface = nullptr;

// The palette as the library takes it; paletteColors is copied into it
// field by field, so the two records need not share a layout.
SDL_Color screenColors[256];

[[noreturn]] void failWithLibraryError(const char* format)
{
    std::fprintf(stderr, format, SDL_GetError());
    std::exit(1);
}

// The must-lock test is made afresh every time: the library may change the
// surface's flags between calls.
void lockScreen()
{
    if (SDL_MUSTLOCK(screenSurface) && SDL_LockSurface(screenSurface) < 0)
        failWithLibraryError("Couldn't lock screen: %s\n");
}

void unlockSurface()
{
    if (SDL_MUSTLOCK(screenSurface))
        SDL_UnlockSurface(screenSurface);
}

void handPaletteToScreen()
{
    for (int i = 0; i < 256; ++i)
        screenColors[i] = {paletteColors[i].red, paletteColors[i].green, paletteColors[i].blue, 0};
    SDL_SetColors(screenSurface, screenColors, 0, 256);
}
}

void openDisplay()
{
    fillRowOffsetTable();
    if (SDL_Init(SDL_INIT_VIDEO) < 0)
        failWithLibraryError("Couldn't initialize SDL: %s\n");
    std::atexit(SDL_Quit);
    // A software-writable 8-bit surface is all the frame needs; in this library
    // version the neighbouring flag bit would ask for an OpenGL window instead.
    // The browser's emulation of the library ignores the depth and gives 8
    // bits a pixel only to a surface with a palette of its own.
#ifdef __EMSCRIPTEN__
    screenSurface = SDL_SetVideoMode(frameWidth, frameHeight, 8, SDL_HWSURFACE | SDL_HWPALETTE);
#else
    screenSurface = SDL_SetVideoMode(frameWidth, frameHeight, 8, SDL_HWSURFACE);
#endif
    if (!screenSurface)
        failWithLibraryError("Couldn't set video mode: %s\n");
    // Every rasterizer steps rows by the RowOffsetTable, 640 bytes apart; a
    // surface laid out otherwise would be drawn skewed, so it is refused.
    if (screenSurface->pitch != frameWidth || screenSurface->format->BitsPerPixel != 8) {
        std::fprintf(stderr, "Couldn't use video mode: rows are %d bytes apart at %d bits a pixel, not %d at 8\n",
                     int(screenSurface->pitch), int(screenSurface->format->BitsPerPixel), frameWidth);
        std::exit(1);
    }
    lockScreen();
    FrameBuffer = static_cast<std::uint8_t*>(screenSurface->pixels);
    if (!FrameBuffer) {
        std::fputs("Screen buffer can't be allocated!", stderr);
        std::exit(1);
    }
    setScreenUnlock(unlockSurface);
}

void presentFrame()
{
    unlockSurface();
    SDL_UpdateRect(screenSurface, 0, 0, frameWidth, frameHeight);
    lockScreen();
    // The pixel memory may move between locks.
    FrameBuffer = static_cast<std::uint8_t*>(screenSurface->pixels);
}

void showPalette()
{
    handPaletteToScreen();
}
