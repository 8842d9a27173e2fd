// Fills the Object from a 3D Studio ASCII mesh file. Sizing passes measure the
// scaled bounding box until its largest extent lies between 225 and 250; one
// final pass with the scale that makes it 250 builds the records. Every pass
// opens and reads the file anew through the keyword scanner.
#include "scene/object.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#include "scene/asc_scanner.h"

namespace {
constexpr int vertexTableSize = 65536;
// The vertices of the sub-object being read, by their place in its vertex
// list: faces name their corners by it. Entries past the sub-object's own
// vertex count are never read, so nothing is cleared between sub-objects.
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

// One pass over the file: the keyword grammar on top of the scanner. A file that
// ends inside a sub-object, or a number that does not read, ends the load with
// a message; so does every fault the face list shows.
class MeshPass {
public:
    MeshPass(Object& object, std::FILE* file, float fScale, bool finalPass)
        : object_(object), scanner_(file), fScale_(fScale), finalPass_(finalPass)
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
    // A coordinate times the scale, and the axis's bounds widened to it.
    float scaled(float v, float& min, float& max) const
    {
        const float s = float(double(v) * double(fScale_));
        if (s > max)
            max = s;
        if (s < min)
            min = s;
        return s;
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
            readFace(i, vertexLines);
        object_.vertexCount += vertexLines;
        object_.triangleCount += faceCount;
        if (finalPass_)
            std::printf("Vertexes: %d Triangles: %d\n", object_.vertexCount, object_.triangleCount);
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
        const float sx = scaled(x, object_.minX, object_.maxX);
        const float sy = scaled(y, object_.minY, object_.maxY);
        const float sz = scaled(z, object_.minZ, object_.maxZ);
        if (finalPass_) {
            vertexTable[j] = new (std::nothrow) Vertex(object_, sx, sy, sz);
            if (!vertexTable[j])
                fail("Oh! no memory!\n");
        }
    }

    void readFace(std::int32_t i, std::int32_t vertexLines)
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
        char name[nameCapacity + 1];
        const int nameLength = scanner_.readName(name, nameCapacity);
        if (nameLength < 0)
            fail(endOfFileMessage);
        materialText_[0] = '"';
        std::memcpy(materialText_ + 1, name, std::size_t(nameLength));
        materialText_[nameLength + 1] = '"';
        materialText_[nameLength + 2] = '\0';
        if (!finalPass_)
            return;
        // Faces mostly repeat the material of the face before; the list grows only
        // by names that match no material, so the earlier answer stays right.
        if (!lastMaterial_ || std::strcmp(materialText_, lastText_) != 0) {
            lastMaterial_ = findOrMakeMaterial(object_, materialText_);
            std::memcpy(lastText_, materialText_, sizeof lastText_);
        }
        Material* material = lastMaterial_;
        if (!names(pointA_, vertexLines) || !names(pointB_, vertexLines) || !names(pointC_, vertexLines))
            fail("Oh no!\n");
        if (!new (std::nothrow)
                Triangle(object_, vertexTable[pointA_], vertexTable[pointB_], vertexTable[pointC_], material))
            fail("Oh! no memory!\n");
    }

    static bool names(std::int32_t point, std::int32_t vertexLines) { return point >= 0 && point < vertexLines; }

    Object& object_;
    AscScanner scanner_;
    const float fScale_;
    const bool finalPass_;
    // The last face read, shown by the face-numbering diagnostic; before the
    // first face of the pass the indices are 0 and the material text is empty.
    std::int32_t polyNR_ = 0;
    std::int32_t pointA_ = 0;
    std::int32_t pointB_ = 0;
    std::int32_t pointC_ = 0;
    char materialText_[materialTextSize] = "";
    char lastText_[materialTextSize] = "";
    Material* lastMaterial_ = nullptr;
};
}

void Object::loadAsc(const char* fileName, float fScale)
{
    std::printf("Preparing Object Loading...\n");
    std::string path = fileName;
    if (path.find('.') == std::string::npos)
        path += ".asc";
    bool finalPass = false;
    std::vector<float> scalesMeasured;
    for (;;) {
        // Only a regular file can be read again for every pass: a directory reads
        // nothing, a pipe blocks at opening and is empty the second time, and a
        // device such as /dev/zero never ends.
        std::error_code error;
        std::unique_ptr<std::FILE, FileCloser> file(
            std::filesystem::is_regular_file(path, error) ? std::fopen(path.c_str(), "r") : nullptr);
        if (!file)
            fail("Can't open file in Object construction");
        minX = minY = minZ = 1000000;
        maxX = maxY = maxZ = -1000000;
        sizeX = sizeY = sizeZ = 0;
        vertexCount = 0;
        triangleCount = 0;
        MeshPass(*this, file.get(), fScale, finalPass).readSubObjects();
        file.reset();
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
