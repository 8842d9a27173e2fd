// The loader's passes: the grammar of the text on the first, and the sizing
// and final passes over what it kept.
#include "scene/asc_passes.h"

#include <cstdio>
#include <new>
#include <string>
#include <string_view>

namespace {
constexpr int vertexTableSize = subObjectVertexLimit;
// The vertices of the sub-object being built, by their place in its vertex
// list, where they are not in the object's block: faces name their corners by
// it. Entries past the sub-object's own vertex count are never read, so
// nothing is cleared between sub-objects.
Vertex* vertexTable[vertexTableSize];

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

// The first pass: the keyword grammar on top of the scanner. It measures the
// bounds at its scale and keeps what it reads. A file that ends inside a
// sub-object, or a number that does not read, ends the load with a message;
// so does every fault the face list shows. Where the text was scanned in
// shares first, each vertex and face line that a share read from the place
// where the pass stands is taken as it is, and the pass goes on after it.
class TextPass {
public:
    TextPass(Object& object, int descriptor, float fScale, MeshReading& reading, std::vector<ShareScan>& shares)
        : object_(object), scanner_(descriptor, 0), reader_{scanner_}, fScale_(fScale), reading_(reading),
          scanned_(!shares.empty()), vertexLines_(shares), faceLines_(shares)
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
        reader_.find(prefix);
        checked();
    }
    std::int32_t integer()
    {
        const std::int32_t value = reader_.integer();
        checked();
        return value;
    }
    void checked() const
    {
        if (reader_.failure)
            failLoad(reader_.failure);
    }

    // The place of the next character other than white space, where a line
    // read by a share would start. The pass then stands on it.
    std::uint64_t place()
    {
        if (ahead_)
            return aheadAt_;
        return scanner_.skipWhiteSpace() ? scanner_.offset() : noPlace;
    }
    // Goes on after a line taken from a share.
    void takenTo(std::uint64_t next)
    {
        ahead_ = true;
        aheadAt_ = next;
    }
    // Brings the scanner to the place after the lines taken, to read on.
    void catchUp()
    {
        if (ahead_)
            scanner_.seek(aheadAt_);
        ahead_ = false;
    }

    void readSubObject()
    {
        find("Vertices:");
        const std::int32_t vertexLines = std::max(integer(), 0);
        find("Faces:");
        const std::int32_t faceCount = std::max(integer(), 0);
        find("Vertex");
        find("list:");
        for (std::int32_t j = 0; j < vertexLines;)
            if (!(scanned_ && takeVertices(j, vertexLines)))
                readVertex(j++);
        catchUp();
        find("Face");
        find("list:");
        for (std::int32_t i = 0; i < faceCount;)
            if (!(scanned_ && takeFaces(i, faceCount)))
                readFace(i++);
        catchUp();
        reading_.subObjects.emplace_back(vertexLines, faceCount);
        object_.vertexCount += vertexLines;
        object_.triangleCount += faceCount;
    }

    // Takes the vertex lines that a share read one after the other from the
    // place where the pass stands, up to the end of the list; false when no
    // share read one there.
    bool takeVertices(std::int32_t& j, std::int32_t vertexLines)
    {
        const auto [share, first] = vertexLines_.at(place());
        if (!share)
            return false;
        const ChunkedList<ScannedVertex>& lines = share->vertices;
        std::size_t k = first;
        std::uint64_t next = lines[k].start;
        for (; j < vertexLines && k < lines.size() && lines[k].start == next; ++j, ++k) {
            keep(j, lines[k].vertex);
            next = lines[k].start + lines[k].length;
        }
        vertexLines_.passTo(k);
        takenTo(next);
        return true;
    }

    // The same for face lines, while they are numbered as the pass counts; a
    // face out of number is read again by the pass, which shows it.
    bool takeFaces(std::int32_t& i, std::int32_t faceCount)
    {
        const auto [share, first] = faceLines_.at(place());
        if (!share || share->faces[first].polyNR != i)
            return false;
        const ChunkedList<ScannedFace>& lines = share->faces;
        std::size_t k = first;
        std::uint64_t next = lines[k].start;
        for (; i < faceCount && k < lines.size() && lines[k].start == next && lines[k].polyNR == i; ++i, ++k) {
            KeptFace f = lines[k].face;
            std::int32_t& place = share->materialPlaces[std::size_t(f.material)];
            if (place < 0)
                place = reading_.materialTexts.placeOf(share->materialTexts[f.material]);
            f.material = place;
            keep(f);
            next = lines[k].start + lines[k].length;
        }
        faceLines_.passTo(k);
        takenTo(next);
        return true;
    }

    void readVertex(std::int32_t j)
    {
        catchUp();
        const KeptVertex v = reader_.vertexLine();
        checked();
        keep(j, v);
    }

    void keep(std::int32_t j, const KeptVertex& v)
    {
        if (j >= vertexTableSize)
            failLoad("Out of SubObject Vertexes in Object construction");
        scaled(v.x, fScale_, object_.minX, object_.maxX);
        scaled(v.y, fScale_, object_.minY, object_.maxY);
        scaled(v.z, fScale_, object_.minZ, object_.maxZ);
        reading_.vertices.push(v);
    }

    void readFace(std::int32_t i)
    {
        catchUp();
        const std::int32_t polyNR = reader_.faceNumber();
        checked();
        if (polyNR != i) {
            std::printf("Error:\ni=%d, polyNR=%d\n", i, polyNR);
            std::printf("pointA=%d,pointB=%d,pointC=%d\n", last_.pointA, last_.pointB, last_.pointC);
            std::printf("material%s,tmpSTR=%s\n",
                        last_.material < 0 ? "" : reading_.materialTexts[last_.material].c_str(), scanner_.word());
            failLoad("Error in Reading Faces");
        }
        KeptFace f;
        const int textLength = reader_.faceCorners(f, materialText_);
        checked();
        f.material = reading_.materialTexts.placeOf(std::string_view(materialText_, std::size_t(textLength)));
        keep(f);
    }

    void keep(const KeptFace& f)
    {
        reading_.faces.push(f);
        last_ = f;
    }

    Object& object_;
    AscScanner scanner_;
    LineReader reader_;
    const float fScale_;
    MeshReading& reading_;
    // The last face read, shown by the face-numbering diagnostic; before the
    // first face of the pass the indices are 0 and the material text is empty.
    KeptFace last_ = {0, 0, 0, -1};
    char materialText_[materialTextSize] = "";
    const bool scanned_;  // whether shares were scanned
    ScannedLines<ScannedVertex, &ShareScan::vertices> vertexLines_;
    ScannedLines<ScannedFace, &ShareScan::faces> faceLines_;
    bool ahead_ = false;  // the pass stands after lines taken from the shares, at aheadAt_
    std::uint64_t aheadAt_ = 0;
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
            lastMaterial_ = findOrMakeMaterial(object_, reading_.materialTexts[f.material].c_str());
            lastPlace_ = f.material;
        }
        if (!names(f.pointA, vertexLines) || !names(f.pointB, vertexLines) || !names(f.pointC, vertexLines))
            failLoad("Oh no!\n");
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
            failLoad("Oh! no memory!\n");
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

void readTextPass(Object& object, int descriptor, float fScale, MeshReading& reading, std::vector<ShareScan>& shares)
{
    TextPass(object, descriptor, fScale, reading, shares).readSubObjects();
}

void buildKeptPass(Object& object, MeshReading& reading, float fScale, bool finalPass)
{
    KeptPass(object, reading, fScale, finalPass).buildSubObjects();
}
