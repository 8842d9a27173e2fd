/*
 * Looks up a mode's palette kind in the mode table and loads that palette.
 */
#include "render/modes.h"

#include "display/frame.h"
#include "render/mode_table.h"

bool fillModePalette(const Object& object, int mode)
{
    // Must come before the lookup below, which indexes facts with mode unchecked.
    if (!isMode(mode))
        return false;
    if (ModeTable::facts[mode].palette == ModePalette::grey) {
        fillGreyPalette();
        return true;
    }
    for (int i = 0; i < 256; ++i) {
        const ColorEntry& c = object.colorTable[i];
        paletteColors[i] = {c.red, c.green, c.blue, 0};
    }
    return true;
}
