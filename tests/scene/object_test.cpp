/*
 * Checks how an Object and its records are set up: the preset color table, the lists that new
 * records join at the front, and the values their constructors work out. A Material reads a color
 * from its name, enters it with addColor and keeps the index it got, so the table's limit also
 * decides whether a material can be made. The tests set colorCount directly to reach that limit
 * without filling the table.
 */
#include "scene/object.h"

#include <gtest/gtest.h>

#include <string>
#include <tuple>

namespace {
bool sameColor(const ColorEntry& c, int r, int g, int b)
{
    return c.red == r && c.green == g && c.blue == b;
}
}

TEST(ObjectTest, NewObjectHasPresetColorsAndDefaultMaterial)
{
    Object object;
    EXPECT_EQ(object.colorCount, 2);
    EXPECT_TRUE(sameColor(object.colorTable[0], 0, 0, 0));
    // Entry 1 is the gray that the default material below points at with colorIndex 1. The first
    // color added by a test therefore lands at index 2.
    EXPECT_TRUE(sameColor(object.colorTable[1], 128, 128, 128));
    EXPECT_TRUE(sameColor(object.colorTable[255], 63, 63, 63));
    ASSERT_NE(object.defaultMaterial, nullptr);
    EXPECT_EQ(object.materials, object.defaultMaterial);
    EXPECT_EQ(object.defaultMaterial->next, nullptr);
    EXPECT_EQ(object.defaultMaterial->colorIndex, 1);
    EXPECT_EQ(object.defaultMaterial->name, "\"r128g128b128a0\"");
    EXPECT_EQ(object.vertices, nullptr);
    EXPECT_EQ(object.triangles, nullptr);
    EXPECT_EQ(object.sortedTriangles, nullptr);
    EXPECT_NE(object.sortBuckets, nullptr);
}

TEST(ObjectTest, AddColorFillsEntriesUpTo253ThenRefuses)
{
    Object object;
    // Only one free entry is left: 253 is the last index addColor hands out, and at a count of 254
    // it throws. Entry 255 is preset and must not be overwritten.
    object.colorCount = 253;
    EXPECT_EQ(object.addColor(1, 2, 3), 253);
    EXPECT_EQ(object.colorCount, 254);
    EXPECT_TRUE(sameColor(object.colorTable[253], 1, 2, 3));
    try {
        object.addColor(4, 5, 6);
        FAIL() << "a full table must refuse";
    } catch (const RendererException& e) {
        EXPECT_STREQ(e.message, "I should have used a color matching algorithm here.");
    }
    // A refused color leaves no trace: neither the count nor the next entry has changed.
    EXPECT_EQ(object.colorCount, 254);
    EXPECT_TRUE(sameColor(object.colorTable[254], 0, 0, 0));
    EXPECT_TRUE(sameColor(object.colorTable[255], 63, 63, 63));
}

TEST(ObjectTest, AddColorKeepsTheLowEightBits)
{
    Object object;
    // 256 + 7 = 263 keeps 7, -1 becomes 255, and 511 = 256 + 255 becomes 255.
    const int index = object.addColor(256 + 7, -1, 511);
    EXPECT_TRUE(sameColor(object.colorTable[index], 7, 255, 255));
}

struct MaterialCase {
    const char* text;
    int red, green, blue;
};
// The opening quote and one letter are passed over, then a number is read, one character passed
// over, and so on. In r12gg5b7 the first g is passed over after 12, the second is no digit and so
// makes green 0, and is then passed over itself, which leaves 5 for blue. The last text is split
// into pieces because a hex escape would take a following digit as its own.
const MaterialCase materialCases[] = {
    {"\"r255g0b0a0\"", 255, 0, 0},
    {"\"r300g0b0a0\"", 44, 0, 0},      // each component modulo 256
    {"\"r12gg5b7\"", 12, 0, 5},        // exactly one character passed over after a number
    {"\"r1\"", 1, 0, 0},               // components after the end of the text are 0
    {"\"R12G34B56A78\"", 12, 34, 56},  // the letters are not tested
    {"\"r\"", 0, 0, 0},
    {"\"", 0, 0, 0},
    // Bytes above 127 end a number alike, whether char is signed or unsigned.
    {"\"r1\xb9"
     "2g\xff"
     "3b4\xb0"
     "\"",
     1, 2, 0},
};

TEST(ObjectTest, MaterialReadsItsColorByPosition)
{
    for (const MaterialCase& c : materialCases) {
        SCOPED_TRACE(c.text);
        Object object;
        Material* m = new Material(object, c.text);
        EXPECT_EQ(object.materials, m);
        EXPECT_EQ(m->next, object.defaultMaterial);
        EXPECT_EQ(m->name, c.text);
        EXPECT_EQ(m->colorIndex, 2);
        EXPECT_EQ(object.colorCount, 3);
        EXPECT_EQ(std::make_tuple(int(m->red), int(m->green), int(m->blue)), std::make_tuple(c.red, c.green, c.blue));
        EXPECT_TRUE(sameColor(object.colorTable[2], c.red, c.green, c.blue));
    }
}

TEST(ObjectTest, MaterialIsNotListedWhenTheTableIsFull)
{
    Object object;
    object.colorCount = 254;
    // The exception comes out of the constructor, and the list must still start with the default
    // material: a material joins it only once its color has an entry.
    EXPECT_THROW(new Material(object, "\"r1g2b3a0\""), RendererException);
    EXPECT_EQ(object.materials, object.defaultMaterial);
}

TEST(ObjectTest, RecordsAreListedNewestFirst)
{
    Object object;
    Vertex* a = new Vertex(object, 0, 0, 0);
    Vertex* b = new Vertex(object, 3, 0, 0);
    Vertex* c = new Vertex(object, 0, 6, 0);
    EXPECT_EQ(object.vertices, c);
    EXPECT_EQ(c->next, b);
    EXPECT_EQ(b->next, a);
    EXPECT_EQ(a->next, nullptr);
    // The constructors link the records but leave the counters alone, so vertexCount and
    // triangleCount stay 0 here.
    EXPECT_EQ(object.vertexCount, 0);

    Triangle* first = new Triangle(object, a, b, c, object.defaultMaterial);
    Triangle* second = new Triangle(object, c, b, a, object.defaultMaterial);
    EXPECT_EQ(object.triangles, second);
    EXPECT_EQ(second->next, first);
    EXPECT_EQ(object.triangleCount, 0);
}

TEST(ObjectTest, TriangleCentroidMultipliesByTheFloatNearestAThird)
{
    Object object;
    Vertex* a = new Vertex(object, 0, 0, 0);
    Vertex* b = new Vertex(object, 3, 0, 0);
    Vertex* c = new Vertex(object, 0, 6, 0);
    Triangle* t = new Triangle(object, a, b, c, object.defaultMaterial);
    // 3 × 0.33333334 and 6 × 0.33333334 lie so little above 1 and 2 that they round to exactly
    // these floats.
    EXPECT_EQ(t->cx, 1.0f);
    EXPECT_EQ(t->cy, 2.0f);
    EXPECT_EQ(t->cz, 0.0f);
    EXPECT_EQ(t->visible, 0);

    // 30 × 0.33333334 is a little above 10, where a division by 3 gives 10 exactly.
    Vertex* d = new Vertex(object, 10, 10, 10);
    Triangle* same = new Triangle(object, d, d, d, object.defaultMaterial);
    EXPECT_EQ(same->cx, float(30.0 * double(0.33333334f)));
    EXPECT_EQ(same->visible, 0);
}
