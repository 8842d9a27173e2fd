#include "scene/object.h"

#include <sys/mman.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <type_traits>

namespace {
constexpr std::size_t hugePage = hugePageBytes;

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

// Records of a block are given back with it, without a destructor each. The
// loader pushes them one right after the other during one pass, so they form
// one run of the list, from the newest to the first made at the block's end,
// whose next is the list as it was before: the walk steps over the whole run
// at once.
template <class Record>
void freeList(Record*& head, RecordBlock<Record>& block)
{
    static_assert(std::is_trivially_destructible_v<Record>);
    while (head) {
        if (block.holds(head)) {
            head = block.records[block.capacity - 1].next;
            continue;
        }
        Record* next = head->next;
        delete head;
        head = next;
    }
    std::free(block.records);
    block = {};
}
}

void* reserveRecordMemory(std::size_t bytes)
{
    // A mesh of a million triangles fills some hundred megabytes of records.
    // Taken in pages of 4 KiB, each of its 25000 first touches costs the kernel
    // a fault; in huge pages it costs some fifty. Only the whole huge pages
    // inside the block are asked for, so the memory in use stays what the
    // records fill: aligned_alloc takes a whole number of huge pages, and
    // those past the records are never touched.
    void* memory = std::aligned_alloc(hugePage, (bytes + hugePage - 1) / hugePage * hugePage);
#ifdef MADV_HUGEPAGE
    if (memory && bytes >= hugePage)
        ::madvise(memory, bytes / hugePage * hugePage, MADV_HUGEPAGE);
#endif
    return memory;
}

Vertex::Vertex(Object& object, float x, float y, float z)
    : x(x), y(y), z(z), viewUp(0), viewRight(0), viewDepth(0), noNormal(0), intensity(0), screenColumn(0), screenRow(0),
      screenX(0), screenY(0), invDepth(0), nx(0), ny(0), nz(0), next(object.vertices)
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
    : v0(v0), v1(v1), v2(v2), nx(0), ny(0), nz(0), sortKey(0), visible(0), next(object.triangles), material(material)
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
      sortedTriangles(nullptr), sortEntries(nullptr), sortPrimitives(nullptr),
      sortBuckets(new std::int32_t[sortBucketCount])
{
    // Entries that no material takes stay black; no pixel refers to them.
    std::memset(colorTable, 0, sizeof colorTable);
    colorTable[255] = {63, 63, 63};  // the outline grey of the outlined colour mode
    defaultMaterial = new Material(*this, "\"r128g128b128a0\"");
}

Object::~Object()
{
    freeList(vertices, vertexBlock);
    freeList(triangles, triangleBlock);
    while (materials) {
        Material* next = materials->next;
        delete materials;
        materials = next;
    }
    delete[] sortedTriangles;
    delete[] sortEntries;
    std::free(sortPrimitives);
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
