/*
 * Sets the display palette by mode, from the object's own colours or the shared grey ramp.
 */
#include "render/modes.h"

#include "display/frame.h"

bool fillModePalette(const Object& object, int mode)
{
    switch (mode) {
    case 0:
    case 1:
    case 2:
    case 5:
    case 6: fillGreyPalette(); return true;
    case 3:
    case 4:
        // All 256 entries are read unconditionally, so colorTable must hold that many.
        for (int i = 0; i < 256; ++i) {
            const ColorEntry& c = object.colorTable[i];
            paletteColors[i] = {c.red, c.green, c.blue, 0};
        }
        return true;
    default: return false;
    }
}
