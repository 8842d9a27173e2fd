#include "display/video.h"

#include <SDL.h>

#include "display/frame.h"

void openDisplay() {}
void presentFrame() {}
void setGreyPalette() {}
void setColorTablePalette(const Object&) {}
