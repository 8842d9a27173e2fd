// Fills the Object from a 3D Studio ASCII mesh file. Sizing passes measure the
// scaled bounding box until its largest extent lies between 225 and 250; one
// final pass with the scale that makes it 250 builds the records. The first
// pass reads the text through the keyword scanner and keeps what it read; the
// passes after it measure and build from that, as reading the same text again
// would, and the final pass builds the records into blocks of the right size.
#include "scene/object.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <new>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "scene/asc_scanner.h"

namespace {
constexpr int vertexTableSize = subObjectVertexLimit;
// The vertices of the sub-object being built, by their place in its vertex
// list, where they are not in the object's block: faces name their corners by
// it. Entries past the sub-object's own vertex count are never read, so
// nothing is cleared between sub-objects.
Vertex* vertexTable[vertexTableSize];

// A double quote, at most 77 characters of name, a double quote and the terminator.
constexpr int materialTextSize = 80;
constexpr int nameCapacity = materialTextSize - 3;

const char* const endOfFileMessage = "Unexpected end of file in Object construction";
const char* const numberMessage = "Can't read a number in Object construction";
const char* const noExtentMessage = "Object has no extent to scale in Object construction";
const char* const unsettledMessage = "Object's scale does not settle in Object construction";

[[noreturn]] void fail(const char* message)
{
    throw RendererException{message};
}

struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};

struct BlockCloser {
    RecordBlock<Vertex>& vertices;
    RecordBlock<Triangle>& triangles;
    ~BlockCloser()
    {
        vertices.close();
        triangles.close();
    }
};

bool sameIgnoringCase(const std::string& a, const char* b)
{
    std::size_t i = 0;
    for (; i < a.size() && b[i]; ++i) {
        const char x = a[i] >= 'A' && a[i] <= 'Z' ? char(a[i] + ('a' - 'A')) : a[i];
        const char y = b[i] >= 'A' && b[i] <= 'Z' ? char(b[i] + ('a' - 'A')) : b[i];
        if (x != y)
            return false;
    }
    return i == a.size() && !b[i];
}

// A colour name (a name that begins with r or R and a digit) is looked
// up in the material list without regard to case and made on its first use;
// every other name draws with the default material.
Material* findOrMakeMaterial(Object& object, const char* text)
{
    if ((text[1] != 'r' && text[1] != 'R') || text[2] < '0' || text[2] > '9')
        return object.defaultMaterial;
    for (Material* m = object.materials; m; m = m->next)
        if (sameIgnoringCase(m->name, text))
            return m;
    return new Material(object, text);
}

// A coordinate times the scale, and the axis's bounds widened to it.
float scaled(float v, float fScale, float& min, float& max)
{
    const float s = float(double(v) * double(fScale));
    if (s > max)
        max = s;
    if (s < min)
        min = s;
    return s;
}

// Items kept in the order they come, in chunks of a fixed number. Each chunk
// is an allocation of its own, large enough to be given back to the system
// when it is freed, so a reader that is done with the first items can give
// their room back before it builds the rest.
template <class Item>
class ChunkedList {
public:
    void push(const Item& item)
    {
        if ((size_ & chunkMask) == 0)
            chunks_.emplace_back(new Item[chunkItems]);
        chunks_.back()[size_ & chunkMask] = item;
        ++size_;
    }
    std::size_t size() const { return size_; }
    const Item& operator[](std::size_t i) const { return chunks_[i >> chunkShift][i & chunkMask]; }
    // Frees the chunks that hold only items before item i; they are not read again.
    void releaseBefore(std::size_t i)
    {
        for (; released_ < (i >> chunkShift); ++released_)
            chunks_[released_].reset();
    }

private:
    static constexpr int chunkShift = 14;
    static constexpr std::size_t chunkItems = std::size_t(1) << chunkShift;
    static constexpr std::size_t chunkMask = chunkItems - 1;
    std::vector<std::unique_ptr<Item[]>> chunks_;
    std::size_t size_ = 0;
    std::size_t released_ = 0;
};

struct KeptVertex {
    float x, y, z;  // as read, before any scale
};

struct KeptFace {
    std::int32_t pointA, pointB, pointC;
    std::int32_t material;  // the place of its material text in MeshReading::materialTexts
};

// What the first pass read, in reading order: per sub-object its vertex and
// face counts, the coordinates of each vertex line, and each face's corners
// and material text. The text reads the same in every pass, so this is all
// that the later passes take from it.
struct MeshReading {
    std::vector<std::pair<std::int32_t, std::int32_t>> subObjects;  // vertex lines and faces
    ChunkedList<KeptVertex> vertices;
    ChunkedList<KeptFace> faces;
    std::vector<std::string> materialTexts;  // each text once, in the order of first use
    std::unordered_map<std::string, std::int32_t> materialPlaces;
};

// The first pass: the keyword grammar on top of the scanner. It measures the
// bounds at its scale and keeps what it reads. A file that ends inside a
// sub-object, or a number that does not read, ends the load with a message;
// so does every fault the face list shows.
class TextPass {
public:
    TextPass(Object& object, std::FILE* file, float fScale, MeshReading& reading)
        : object_(object), scanner_(file), fScale_(fScale), reading_(reading)
    {
    }

    void readSubObjects()
    {
        while (scanner_.skipToWord("Tri-mesh") == 0)
            readSubObject();
    }

private:
    void find(std::string_view prefix)
    {
        if (scanner_.skipToWord(prefix) != 0)
            fail(endOfFileMessage);
    }
    void through(char c)
    {
        if (!scanner_.skipThrough(c))
            fail(endOfFileMessage);
    }
    static void check(NumberRead result)
    {
        if (result == NumberRead::endOfFile)
            fail(endOfFileMessage);
        if (result == NumberRead::unreadable)
            fail(numberMessage);
    }
    std::int32_t integer()
    {
        std::int32_t value = 0;
        check(scanner_.readInteger(value));
        return value;
    }
    float number()
    {
        float value = 0;
        check(scanner_.readNumber(value));
        return value;
    }

    void readSubObject()
    {
        find("Vertices:");
        const std::int32_t vertexLines = std::max(integer(), 0);
        find("Faces:");
        const std::int32_t faceCount = std::max(integer(), 0);
        find("Vertex");
        find("list:");
        for (std::int32_t j = 0; j < vertexLines; ++j)
            readVertex(j);
        find("Face");
        find("list:");
        for (std::int32_t i = 0; i < faceCount; ++i)
            readFace(i);
        reading_.subObjects.emplace_back(vertexLines, faceCount);
        object_.vertexCount += vertexLines;
        object_.triangleCount += faceCount;
    }

    void readVertex(std::int32_t j)
    {
        find("Vertex");
        integer();  // the line's own number: the place in the list counts
        through(':');
        through(':');
        const float x = number();
        through(':');
        const float y = number();
        through(':');
        const float z = number();
        if (j >= vertexTableSize)
            fail("Out of SubObject Vertexes in Object construction");
        scaled(x, fScale_, object_.minX, object_.maxX);
        scaled(y, fScale_, object_.minY, object_.maxY);
        scaled(z, fScale_, object_.minZ, object_.maxZ);
        reading_.vertices.push({x, y, z});
    }

    void readFace(std::int32_t i)
    {
        find("Face");
        polyNR_ = integer();
        if (polyNR_ != i) {
            std::printf("Error:\ni=%d, polyNR=%d\n", i, polyNR_);
            std::printf("pointA=%d,pointB=%d,pointC=%d\n", pointA_, pointB_, pointC_);
            std::printf("material%s,tmpSTR=%s\n", materialText_, scanner_.word());
            fail("Error in Reading Faces");
        }
        through(':');
        through(':');
        pointA_ = integer();
        through(':');
        pointB_ = integer();
        through(':');
        pointC_ = integer();
        through(':');
        through('"');
        const int nameLength = scanner_.readName(materialText_ + 1, nameCapacity);
        if (nameLength < 0)
            fail(endOfFileMessage);
        materialText_[0] = '"';
        materialText_[nameLength + 1] = '"';
        materialText_[nameLength + 2] = '\0';
        reading_.faces.push({pointA_, pointB_, pointC_, materialPlace(nameLength + 2)});
    }

    // Faces mostly repeat the material text of the face before; only a change
    // is looked up.
    std::int32_t materialPlace(int length)
    {
        const std::string_view text(materialText_, std::size_t(length));
        if (lastPlace_ >= 0 && text == reading_.materialTexts[std::size_t(lastPlace_)])
            return lastPlace_;
        const auto [place, added] =
            reading_.materialPlaces.try_emplace(std::string(text), std::int32_t(reading_.materialTexts.size()));
        if (added)
            reading_.materialTexts.emplace_back(text);
        lastPlace_ = place->second;
        return lastPlace_;
    }

    Object& object_;
    AscScanner scanner_;
    const float fScale_;
    MeshReading& reading_;
    // The last face read, shown by the face-numbering diagnostic; before the
    // first face of the pass the indices are 0 and the material text is empty.
    std::int32_t polyNR_ = 0;
    std::int32_t pointA_ = 0;
    std::int32_t pointB_ = 0;
    std::int32_t pointC_ = 0;
    char materialText_[materialTextSize] = "";
    std::int32_t lastPlace_ = -1;
};

// A pass after the first, over what the first one kept: the same sub-objects,
// coordinates, corners and material texts in the same order, so it measures
// and builds exactly what reading the text again would. Only the final pass
// looks at materials and vertex indices and makes records; it frees what it
// has built from as it goes.
class KeptPass {
public:
    KeptPass(Object& object, MeshReading& reading, float fScale, bool finalPass)
        : object_(object), reading_(reading), fScale_(fScale), finalPass_(finalPass)
    {
    }

    void buildSubObjects()
    {
        for (const auto& [vertexLines, faceCount] : reading_.subObjects) {
            // A sub-object whose vertices all fit the block has them one below the
            // other there, and needs no table (half a megabyte of it for a large one).
            const RecordBlock<Vertex>& block = object_.vertexBlock;
            firstInBlock_ = finalPass_ && vertexLines > 0 && block.capacity - block.made >= vertexLines
                                ? block.records + (block.capacity - block.made - 1)
                                : nullptr;
            for (std::int32_t j = 0; j < vertexLines; ++j)
                buildVertex(j);
            if (finalPass_) {
                for (std::int32_t i = 0; i < faceCount; ++i)
                    buildFace(vertexLines);
            } else {
                faceAt_ += std::size_t(faceCount);  // a sizing pass measures only the vertices
            }
            object_.vertexCount += vertexLines;
            object_.triangleCount += faceCount;
            if (finalPass_)
                std::printf("Vertexes: %d Triangles: %d\n", object_.vertexCount, object_.triangleCount);
        }
    }

private:
    void buildVertex(std::int32_t j)
    {
        if (finalPass_)
            reading_.vertices.releaseBefore(vertexAt_);
        const KeptVertex& v = reading_.vertices[vertexAt_++];
        const float sx = scaled(v.x, fScale_, object_.minX, object_.maxX);
        const float sy = scaled(v.y, fScale_, object_.minY, object_.maxY);
        const float sz = scaled(v.z, fScale_, object_.minZ, object_.maxZ);
        if (!finalPass_)
            return;
        Vertex* made = make(object_.vertexBlock, sx, sy, sz);
        if (!firstInBlock_)
            vertexTable[j] = made;
    }

    // Vertex j of the sub-object being built.
    Vertex* vertex(std::int32_t j) const { return firstInBlock_ ? firstInBlock_ - j : vertexTable[j]; }

    void buildFace(std::int32_t vertexLines)
    {
        reading_.faces.releaseBefore(faceAt_);
        const KeptFace& f = reading_.faces[faceAt_++];
        // The list grows only by names that match no material, so the answer for
        // the same text as the face before stays right.
        if (f.material != lastPlace_) {
            lastMaterial_ = findOrMakeMaterial(object_, reading_.materialTexts[std::size_t(f.material)].c_str());
            lastPlace_ = f.material;
        }
        if (!names(f.pointA, vertexLines) || !names(f.pointB, vertexLines) || !names(f.pointC, vertexLines))
            fail("Oh no!\n");
        make(object_.triangleBlock, vertex(f.pointA), vertex(f.pointB), vertex(f.pointC), lastMaterial_);
    }

    static bool names(std::int32_t point, std::int32_t vertexLines) { return point >= 0 && point < vertexLines; }

    // A record in the object's block while it has room, else one of its own.
    template <class Record, class... Fields>
    Record* make(RecordBlock<Record>& block, Fields... fields)
    {
        void* slot = block.nextSlot();
        Record* record = slot ? new (slot) Record(object_, fields...) : new (std::nothrow) Record(object_, fields...);
        if (!record)
            fail("Oh! no memory!\n");
        return record;
    }

    Object& object_;
    MeshReading& reading_;
    const float fScale_;
    const bool finalPass_;
    std::size_t vertexAt_ = 0;
    std::size_t faceAt_ = 0;
    Vertex* firstInBlock_ = nullptr;  // vertex 0 of the sub-object, when all of them are in the block
    std::int32_t lastPlace_ = -1;
    Material* lastMaterial_ = nullptr;
};
}

void Object::loadAsc(const char* fileName, float fScale)
{
    std::printf("Preparing Object Loading...\n");
    std::string path = fileName;
    if (path.find('.') == std::string::npos)
        path += ".asc";
    MeshReading reading;
    bool finalPass = false;
    std::vector<float> scalesMeasured;
    for (bool firstPass = true;; firstPass = false) {
        minX = minY = minZ = 1000000;
        maxX = maxY = maxZ = -1000000;
        sizeX = sizeY = sizeZ = 0;
        vertexCount = 0;
        triangleCount = 0;
        if (firstPass) {
            // Only a regular file can be read: a directory reads nothing, a pipe
            // blocks at opening, and a device such as /dev/zero never ends.
            std::error_code error;
            std::unique_ptr<std::FILE, FileCloser> file(
                std::filesystem::is_regular_file(path, error) ? std::fopen(path.c_str(), "r") : nullptr);
            if (!file)
                fail("Can't open file in Object construction");
            TextPass(*this, file.get(), fScale, reading).readSubObjects();
        } else if (!finalPass) {
            KeptPass(*this, reading, fScale, false).buildSubObjects();
        } else {
            vertexBlock.reserve(std::int32_t(reading.vertices.size()));
            triangleBlock.reserve(std::int32_t(reading.faces.size()));
            // Whether the pass completes or throws, the blocks take no more records.
            const BlockCloser closer{vertexBlock, triangleBlock};
            KeptPass(*this, reading, fScale, true).buildSubObjects();
        }
        sizeX = float(double(maxX) - double(minX));
        sizeY = float(double(maxY) - double(minY));
        sizeZ = float(double(maxZ) - double(minZ));
        if (finalPass)
            return;
        float m = sizeX;
        if (sizeY > m)
            m = sizeY;
        if (sizeZ > m)
            m = sizeZ;
        // With no vertex the bounds stay at their start and m is negative; with
        // coinciding vertices it is 0. Neither gives a scale, and the passes
        // would never reach the final one.
        if (!(m > 0))
            fail(noExtentMessage);
        scalesMeasured.push_back(fScale);
        fScale = float(double(fScale) * 250.0 / double(m));
        finalPass = m >= 225 && m <= 250;
        std::printf(finalPass ? "Final pass with fScale: %g\n" : "Recalculating object with fScale: %g\n",
                    double(fScale));
        // Every sizing pass measures the same file, so a scale measured before
        // would lead round the same passes for ever. It happens where the bounds'
        // start at 1000000 cuts the measure of a mesh scaled far from the origin.
        if (!finalPass && std::find(scalesMeasured.begin(), scalesMeasured.end(), fScale) != scalesMeasured.end())
            fail(unsettledMessage);
    }
}
