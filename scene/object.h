#pragma once
// The one mesh of a run: vertex, triangle and material lists that grow at the
// head (so each runs from the newest record to the oldest), the colour table
// its materials draw with, its bounds and counts, and the depth sort's storage.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

struct Camera;
struct Light;
struct Object;

// The one failure the scene and the renderer raise; the program prints a
// newline and the message and ends with status -1.
struct RendererException {
    const char* message;
};

struct ColorEntry {
    std::uint8_t red;
    std::uint8_t green;
    std::uint8_t blue;
};
using ColorTable = ColorEntry[256];

// The fields lie in the order in which a frame reads them: the depth sort
// reads viewDepth and noNormal of every corner, the projection of a kept
// triangle the intensity and the screen fields, so that the passes over a
// large mesh fetch as few of its cache lines as they can.
struct Vertex {
    float x, y, z;                       // object space, already scaled by the loader
    float viewUp, viewRight, viewDepth;  // view space, this frame
    std::int32_t noNormal;               // 1 when the summed face normals were too short to normalise
    std::int32_t intensity;              // grey level of this frame in the lit modes
    // The projection of this frame (modes 1 to 6): the screen position in
    // double, truncated toward zero and rounded to floats, and 1 / viewDepth.
    std::int32_t screenColumn, screenRow;
    float screenX, screenY, invDepth;
    float nx, ny, nz;  // unit vertex normal, or the short sum when noNormal
    Vertex* next;

    // Pushes the vertex at the head of the object's list; vertexCount is left alone.
    Vertex(Object& object, float x, float y, float z);

    // Moves the vertex into view space with the camera's three rows.
    void transformToView(const Camera& camera);
    // Sets intensity from the point light and the eye: ambient 32, diffuse, specular.
    void computeLighting(const Light& light, const Camera& camera);
};

struct Material {
    std::uint8_t red, green, blue;
    std::string name;  // the colour name with its double quotes, as the file gives it
    Material* next;
    std::uint8_t colorIndex;  // the palette index that draws this material

    // Reads the colour positionally from text (see object.cpp), appends it to the
    // colour table and pushes the material on the object's list. Throws when the
    // table is full, and then nothing is pushed.
    Material(Object& object, const char* text);
};

struct Triangle {
    Vertex* v0;
    Vertex* v1;
    Vertex* v2;
    float cx, cy, cz;  // centroid, object space
    float nx, ny, nz;  // face normal
    std::int32_t sortKey;
    std::int32_t visible;  // beside sortKey, so that no padding rounds a record up to 80 bytes
    Triangle* next;
    Material* material;

    // Sets corners, material and centroid and pushes the triangle at the head of
    // the object's list; triangleCount is left alone.
    Triangle(Object& object, Vertex* v0, Vertex* v1, Vertex* v2, Material* material);
};

// The outcome of one depth sort: sortedTriangles[0 .. visibleCount - 1] in
// increasing key order, and the key range placed.
struct SortResult {
    std::int32_t visibleCount;
    std::int32_t minKey;
    std::int32_t maxKey;
};

constexpr int sortBucketCount = 16384;

// The vertices one sub-object of a mesh file may have: the loader numbers
// them in a table of this many, and a sub-object with more ends the load.
constexpr int subObjectVertexLimit = 65536;

// The least text the loader gives a thread of its own: below this, starting
// the thread costs about as much as the share takes to read.
constexpr std::size_t loadBytesPerThread = std::size_t(1) << 20;

// A triangle placed by the depth sort with its key, gathered in list order so
// that the placement reads a compact array instead of the triangle records.
struct SortEntry {
    Triangle* triangle;
    std::int32_t key;
};

// Memory for a block of records, or null when it cannot be had, in whole
// huge pages of hugePageBytes; the Object that holds the block frees it.
constexpr std::size_t hugePageBytes = std::size_t(2) << 20;
void* reserveRecordMemory(std::size_t bytes);

// Storage for records that are made in bulk, as the loader makes a mesh's:
// room for capacity records in one piece of memory, filled from its end. The
// list runs from the newest record, so it walks forward through memory, as the
// render modes stream it. Records made one by one with new lie outside it.
template <class Record>
struct RecordBlock {
    Record* records = nullptr;  // the records made are the last `made` of capacity
    std::int32_t capacity = 0;
    std::int32_t made = 0;  // capacity once closed, made or not

    bool holds(const Record* record) const
    {
        const std::less<const Record*> before;
        return records && !before(record, records) && before(record, records + capacity);
    }
    // Room for count records in one piece, taken once; without it (a second
    // load, or memory that cannot be had) records are made one by one.
    void reserve(std::int32_t count)
    {
        if (records || count <= 0)
            return;
        records = static_cast<Record*>(reserveRecordMemory(sizeof(Record) * std::size_t(count)));
        capacity = records ? count : 0;
    }
    // Room for the next record, below the one made before it; null once full.
    void* nextSlot() { return made < capacity ? records + (capacity - ++made) : nullptr; }
    // Takes no more records, so that those made stay one run of the list.
    void close() { made = capacity; }
};

struct Object {
    ColorTable colorTable;
    std::int32_t colorCount;
    Vertex* vertices;
    Triangle* triangles;
    Material* materials;
    Material* defaultMaterial;
    float sizeX, sizeY, sizeZ;
    float minX, maxX, minY, maxY, minZ, maxZ;
    std::int32_t vertexCount;
    std::int32_t triangleCount;
    Triangle** sortedTriangles;  // triangleCount entries, allocated by the first sort
    SortEntry* sortEntries;      // triangleCount entries, allocated with sortedTriangles
    // Allocated with them too: room for a projected triangle at each
    // position of the list, for the modes that project a triangle as the
    // sort keys it.
    std::byte* sortPrimitives;
    std::int32_t* sortBuckets;            // the sorting table's sortBucketCount counters
    RecordBlock<Vertex> vertexBlock;      // the loaded vertices
    RecordBlock<Triangle> triangleBlock;  // the loaded triangles

    // Black at 0, the outline grey (63, 63, 63) at 255, and defaultMaterial at 1.
    Object();
    ~Object();
    Object(const Object&) = delete;
    Object& operator=(const Object&) = delete;

    // The triangle list as one run of records at consecutive addresses, list
    // position i at run[i], as a loaded mesh holds it; null for a list made
    // otherwise, or grown since.
    const Triangle* triangleRun() const
    {
        const bool whole = triangleBlock.made == triangleBlock.capacity && triangleBlock.capacity == triangleCount;
        return whole && triangleCount > 0 && triangles == triangleBlock.records &&
                       !triangleBlock.records[triangleCount - 1].next
                   ? triangleBlock.records
                   : nullptr;
    }

    // Appends a colour and returns its index; throws when entries 1 to 253 are taken.
    int addColor(int red, int green, int blue);

    // Fills the object from a mesh file, fitted so that its largest extent is 250.
    // A large text is first scanned on up to threads threads, each over at
    // least bytesPerThread bytes of it; the object and everything printed are
    // those of one thread, whatever the count.
    void loadAsc(const char* fileName, float fScale, int threads = 1, std::size_t bytesPerThread = loadBytesPerThread);
    // Face normals, and vertex normals as the normalised sums of their faces'.
    void computeNormals();

    // Culls, keys and orders this frame's triangles; every vertex must have been
    // transformed with the same camera. Throws when a key exceeds the table.
    SortResult sortTriangles(const Camera& camera);

    // The seven drawing modes. Each transforms every vertex afresh and draws into
    // FrameBuffer; none clears or presents the frame.
    void drawPoints(const Camera& camera);
    void drawWireframe(const Camera& camera);
    void drawDepthCuedWireframe(const Camera& camera);
    void drawSortedTriangles(const Camera& camera, bool outline);
    void drawLitTriangles(const Camera& camera, const Light& light);
    void drawZBuffered(const Camera& camera, const Light& light);
};
