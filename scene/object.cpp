#include "scene/object.h"

#include <algorithm>
#include <cstring>

namespace {
// The first run of decimal digits from *p, modulo 256; 0 for an empty run.
// Leaves p on the character that ended the run.
int readComponent(const char*& p)
{
    int value = 0;
    while (*p >= '0' && *p <= '9') {
        value = (value * 10 + (*p - '0')) % 256;
        ++p;
    }
    return value;
}
}

Vertex::Vertex(Object& object, float x, float y, float z)
    : x(x), y(y), z(z), viewUp(0), viewRight(0), viewDepth(0), screenColumn(0), screenRow(0), screenX(0),
      screenY(0), invDepth(0), nx(0), ny(0), nz(0), next(object.vertices),
      noNormal(0), intensity(0)
{
    object.vertices = this;
}

Material::Material(Object& object, const char* text) : name(text), next(nullptr)
{
    // The colour is read by position, not by letter: the opening quote and the r
    // are passed over, and one character after each of the first two numbers,
    // whatever it is. A component for which the text has ended is 0.
    const char* p = text + std::min<std::size_t>(2, std::strlen(text));
    red = std::uint8_t(readComponent(p));
    green = 0;
    blue = 0;
    if (*p) {
        ++p;
        green = std::uint8_t(readComponent(p));
        if (*p) {
            ++p;
            blue = std::uint8_t(readComponent(p));
        }
    }
    colorIndex = std::uint8_t(object.addColor(red, green, blue));
    next = object.materials;
    object.materials = this;
}

Triangle::Triangle(Object& object, Vertex* v0, Vertex* v1, Vertex* v2, Material* material)
    : v0(v0), v1(v1), v2(v2), nx(0), ny(0), nz(0), sortKey(0), next(object.triangles), material(material), visible(0)
{
    // 0.33333334 is the float nearest to one third; a product, not a division by 3.
    constexpr double third = double(0.33333334f);
    cx = float((double(v0->x) + double(v1->x) + double(v2->x)) * third);
    cy = float((double(v0->y) + double(v1->y) + double(v2->y)) * third);
    cz = float((double(v0->z) + double(v1->z) + double(v2->z)) * third);
    object.triangles = this;
}

Object::Object()
    : colorCount(1), vertices(nullptr), triangles(nullptr), materials(nullptr), defaultMaterial(nullptr), sizeX(0),
      sizeY(0), sizeZ(0), minX(0), maxX(0), minY(0), maxY(0), minZ(0), maxZ(0), vertexCount(0), triangleCount(0),
      sortedTriangles(nullptr), sortEntries(nullptr), sortBuckets(new std::int32_t[sortBucketCount])
{
    // Entries that no material takes stay black; no pixel refers to them.
    std::memset(colorTable, 0, sizeof colorTable);
    colorTable[255] = {63, 63, 63};  // the outline grey of the outlined colour mode
    defaultMaterial = new Material(*this, "\"r128g128b128a0\"");
}

Object::~Object()
{
    while (vertices) {
        Vertex* next = vertices->next;
        delete vertices;
        vertices = next;
    }
    while (triangles) {
        Triangle* next = triangles->next;
        delete triangles;
        triangles = next;
    }
    while (materials) {
        Material* next = materials->next;
        delete materials;
        materials = next;
    }
    delete[] sortedTriangles;
    delete[] sortEntries;
    delete[] sortBuckets;
}

int Object::addColor(int red, int green, int blue)
{
    // Entries 254 and 255 are never appended to: 255 is the outline grey.
    if (colorCount >= 254)
        throw RendererException{"I should have used a color matching algorithm here."};
    colorTable[colorCount] = {std::uint8_t(red), std::uint8_t(green), std::uint8_t(blue)};
    return colorCount++;
}
