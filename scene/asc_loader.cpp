// Fills the Object from a 3D Studio ASCII mesh file. Sizing passes measure the
// scaled bounding box until its largest extent lies between 225 and 250; one
// final pass with the scale that makes it 250 builds the records. The first
// pass reads the text through the keyword scanner and keeps what it read; the
// passes after it measure and build from that, as reading the same text again
// would, and the final pass builds the records into blocks of the right size.
#include "scene/object.h"

#include <sys/mman.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <exception>
#include <filesystem>
#include <memory>
#include <new>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>
#include <type_traits>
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
// is mapped from the system on its own and unmapped when it is freed, so a
// reader that is done with the first items gives their room back before it
// builds the rest, whichever thread made them.
template <class Item>
class ChunkedList {
public:
    ChunkedList() = default;
    ChunkedList(const ChunkedList&) = delete;
    ChunkedList& operator=(const ChunkedList&) = delete;
    ~ChunkedList() { releaseBefore(chunks_.size() << chunkShift); }

    void push(const Item& item)
    {
        static_assert(std::is_trivially_copyable_v<Item>);
        if ((size_ & chunkMask) == 0) {
            void* chunk = ::mmap(nullptr, chunkBytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
            if (chunk == MAP_FAILED)
                throw std::bad_alloc();
            chunks_.push_back(static_cast<Item*>(chunk));
        }
        chunks_.back()[size_ & chunkMask] = item;
        ++size_;
    }
    std::size_t size() const { return size_; }
    const Item& operator[](std::size_t i) const { return chunks_[i >> chunkShift][i & chunkMask]; }
    // Frees the chunks that hold only items before item i; they are not read again.
    void releaseBefore(std::size_t i)
    {
        for (; released_ < std::min(i >> chunkShift, chunks_.size()); ++released_)
            ::munmap(chunks_[released_], chunkBytes);
    }

private:
    static constexpr int chunkShift = 14;
    static constexpr std::size_t chunkItems = std::size_t(1) << chunkShift;
    static constexpr std::size_t chunkMask = chunkItems - 1;
    static constexpr std::size_t chunkBytes = chunkItems * sizeof(Item);
    std::vector<Item*> chunks_;
    std::size_t size_ = 0;
    std::size_t released_ = 0;
};

struct KeptVertex {
    float x, y, z;  // as read, before any scale
};

struct KeptFace {
    std::int32_t pointA, pointB, pointC;
    std::int32_t material;  // the place of its material text among the texts it was read with
};

// Material texts, each kept once, in the order of their first use.
class MaterialTexts {
public:
    // The place of text, which is added when it is new. Faces mostly repeat the
    // text of the face before; only a change is looked up.
    std::int32_t placeOf(std::string_view text)
    {
        if (last_ >= 0 && text == texts_[std::size_t(last_)])
            return last_;
        const auto [place, added] = places_.try_emplace(std::string(text), std::int32_t(texts_.size()));
        if (added)
            texts_.emplace_back(text);
        last_ = place->second;
        return last_;
    }
    const std::string& operator[](std::int32_t place) const { return texts_[std::size_t(place)]; }
    std::size_t size() const { return texts_.size(); }

private:
    std::vector<std::string> texts_;
    std::unordered_map<std::string, std::int32_t> places_;
    std::int32_t last_ = -1;
};

// What the first pass read, in reading order: per sub-object its vertex and
// face counts, the coordinates of each vertex line, and each face's corners
// and material text. The text reads the same in every pass, so this is all
// that the later passes take from it.
struct MeshReading {
    std::vector<std::pair<std::int32_t, std::int32_t>> subObjects;  // vertex lines and faces
    ChunkedList<KeptVertex> vertices;
    ChunkedList<KeptFace> faces;
    MaterialTexts materialTexts;
};

// The reads of the grammar on one scanner. After the first failure it reads
// nothing more and keeps the message that the load would end with.
struct LineReader {
    AscScanner& scanner;
    const char* failure = nullptr;

    // A giveUp prefix ends the search where a word begins with it, as a failure.
    void find(std::string_view prefix, std::string_view giveUp = {})
    {
        if (!failure && scanner.skipToWord(prefix, giveUp) != 0)
            failure = endOfFileMessage;
    }
    void through(char c)
    {
        if (!failure && !scanner.skipThrough(c))
            failure = endOfFileMessage;
    }
    std::int32_t integer()
    {
        std::int32_t value = 0;
        if (!failure)
            check(scanner.readInteger(value));
        return value;
    }
    float number()
    {
        float value = 0;
        if (!failure)
            check(scanner.readNumber(value));
        return value;
    }
    void check(NumberRead result)
    {
        if (result == NumberRead::endOfFile)
            failure = endOfFileMessage;
        else if (result == NumberRead::unreadable)
            failure = numberMessage;
    }

    // One vertex line: find "Vertex", its own number (the place in the list
    // counts), then x, y and z, each after the second or next colon.
    KeptVertex vertexLine(std::string_view giveUp = {})
    {
        find("Vertex", giveUp);
        integer();
        through(':');
        through(':');
        KeptVertex v;
        v.x = number();
        through(':');
        v.y = number();
        through(':');
        v.z = number();
        return v;
    }
    // The start of a face line: find "Face" and read the face's number.
    std::int32_t faceNumber(std::string_view giveUp = {})
    {
        find("Face", giveUp);
        return integer();
    }
    // The rest of it: the corners after their colons, and the quoted material
    // name after the next colon and quote, as a text with its quotes in
    // materialText. Returns the text's length.
    int faceCorners(KeptFace& face, char* materialText)
    {
        through(':');
        through(':');
        face.pointA = integer();
        through(':');
        face.pointB = integer();
        through(':');
        face.pointC = integer();
        through(':');
        through('"');
        if (failure)
            return 0;
        const int nameLength = scanner.readName(materialText + 1, nameCapacity);
        if (nameLength < 0) {
            failure = endOfFileMessage;
            return 0;
        }
        materialText[0] = '"';
        materialText[nameLength + 1] = '"';
        materialText[nameLength + 2] = '\0';
        return nameLength + 2;
    }
};

// A large text is first read on several threads, each over a share of the
// file's bytes: a thread takes every vertex and face line it finds in its
// share, read as the pass would read it from the line's first character on.
// A read depends only on the bytes from where it starts, so a line read at
// the place where the pass stands gives what the pass would read there; the
// pass takes such lines and reads on its own only where none was found.
struct ScannedVertex {
    std::uint64_t start;   // where the read of the line starts
    std::uint32_t length;  // bytes to the first character after it that is not white space
    KeptVertex vertex;
};

struct ScannedFace {
    std::uint64_t start;
    std::uint32_t length;
    std::int32_t polyNR;
    KeptFace face;  // its material is a place in the share's own texts
};

// The lines of one share, in file order.
struct ShareScan {
    ChunkedList<ScannedVertex> vertices;
    ChunkedList<ScannedFace> faces;
    MaterialTexts materialTexts;
    std::vector<std::int32_t> materialPlaces;  // each text's place in the pass's texts, or -1 before its first use
};

// Where a line may start in the share: the first word from offset from on,
// with white space before it, that begins with "Vertex" or "Face". Returns
// its place and whether it is a vertex line, or no place past the file's end.
constexpr std::uint64_t noPlace = ~std::uint64_t(0);

std::uint64_t nextLineStart(AscScanner& scanner, std::uint64_t from, bool& vertex)
{
    // Reading on from the byte before from, a word that starts there belongs
    // to the share before.
    scanner.seek(from > 0 ? from - 1 : 0);
    for (;;) {
        if (!scanner.skipWhiteSpace())
            return noPlace;
        const std::uint64_t start = scanner.offset();
        if (!scanner.readWord())
            return noPlace;
        if (start < from)
            continue;
        if (scanner.wordBegins("Vertex") || scanner.wordBegins("Face")) {
            vertex = scanner.wordBegins("Vertex");
            return start;
        }
    }
}

// Reads the lines that start in bytes [begin, end) of the file. Each read of
// a vertex line gives up at a word that begins a face line, and the other way
// round, so a thread never reads on through a list of the other kind.
void scanShare(int descriptor, std::uint64_t begin, std::uint64_t end, ShareScan& scan)
{
    AscScanner scanner(descriptor, begin);
    bool vertex = true;
    std::uint64_t at = nextLineStart(scanner, begin, vertex);
    char materialText[materialTextSize];
    while (at < end) {
        scanner.seek(at);
        LineReader reader{scanner};
        KeptVertex v{};
        KeptFace f{};
        std::int32_t polyNR = 0;
        int textLength = 0;
        if (vertex) {
            v = reader.vertexLine("Face");
        } else {
            polyNR = reader.faceNumber("Vertex");
            textLength = reader.faceCorners(f, materialText);
        }
        if (reader.failure) {
            // A line of the other kind, or no line here: on to the next word
            // that may begin one.
            at = nextLineStart(scanner, at + 1, vertex);
            continue;
        }
        scanner.skipWhiteSpace();
        const std::uint64_t next = scanner.offset();
        if (next - at <= UINT32_MAX) {
            if (vertex) {
                scan.vertices.push({at, std::uint32_t(next - at), v});
            } else {
                f.material = scan.materialTexts.placeOf(std::string_view(materialText, std::size_t(textLength)));
                scan.faces.push({at, std::uint32_t(next - at), polyNR, f});
            }
        }
        at = next;
    }
    scan.materialPlaces.assign(scan.materialTexts.size(), -1);
}
// The lines that the shares found, taken in file order by the place where
// the pass stands. What a share found before that place is never asked for
// again and is given back as the walk passes it.
template <class Line, ChunkedList<Line> ShareScan::*lines>
class ScannedLines {
public:
    explicit ScannedLines(std::vector<ShareScan>& shares) : shares_(shares) {}

    // The share and the place in its list of the line read from place on, if a
    // share found one.
    std::pair<ShareScan*, std::size_t> at(std::uint64_t place)
    {
        for (; share_ < shares_.size(); ++share_, line_ = 0) {
            ChunkedList<Line>& found = shares_[share_].*lines;
            while (line_ < found.size() && found[line_].start < place)
                ++line_;
            found.releaseBefore(line_);
            if (line_ < found.size())
                break;
        }
        if (share_ == shares_.size() || (shares_[share_].*lines)[line_].start != place)
            return {nullptr, 0};
        return {&shares_[share_], line_};
    }
    // The lines before line of the share last found are taken or passed.
    void passTo(std::size_t line) { line_ = line; }

private:
    std::vector<ShareScan>& shares_;
    std::size_t share_ = 0;
    std::size_t line_ = 0;
};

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
            fail(reader_.failure);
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
            fail("Out of SubObject Vertexes in Object construction");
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
            fail("Error in Reading Faces");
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

// Scans the text in shares of at least bytesPerShare bytes on up to threads
// threads, one of them the caller's; none where one share would hold it all.
std::vector<ShareScan> scanShares(int descriptor, int threads, std::size_t bytesPerShare)
{
    struct stat status;
    if (threads <= 1 || ::fstat(descriptor, &status) != 0)
        return {};
    const std::uint64_t size = std::uint64_t(status.st_size);
    const std::uint64_t count =
        std::min<std::uint64_t>(std::uint64_t(threads), size / std::max<std::size_t>(bytesPerShare, 1));
    if (count <= 1)
        return {};
    std::vector<ShareScan> shares(count);
    std::vector<std::exception_ptr> failures(count);
    const auto scan = [&](std::size_t k) {
        try {
            scanShare(descriptor, size * k / count, size * (k + 1) / count, shares[k]);
        } catch (...) {
            failures[k] = std::current_exception();
        }
    };
    std::vector<std::thread> workers;
    std::vector<std::size_t> left;  // shares that found no thread of their own
    for (std::size_t k = 1; k < count; ++k) {
        try {
            workers.emplace_back(scan, k);
        } catch (const std::system_error&) {
            left.push_back(k);
        }
    }
    scan(0);
    for (std::size_t k : left)
        scan(k);
    for (std::thread& worker : workers)
        worker.join();
    for (const std::exception_ptr& failure : failures)
        if (failure)
            std::rethrow_exception(failure);
    return shares;
}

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

void Object::loadAsc(const char* fileName, float fScale, int threads, std::size_t bytesPerThread)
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
            std::vector<ShareScan> shares = scanShares(fileno(file.get()), threads, bytesPerThread);
            TextPass(*this, fileno(file.get()), fScale, reading, shares).readSubObjects();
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
