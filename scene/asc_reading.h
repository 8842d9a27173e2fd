#pragma once
// What the first pass of the .asc loader keeps of the text it reads, for the
// passes after it (asc_passes.cpp), and the reads of one vertex or face line,
// which the first pass and the threaded scan (asc_share_scan.cpp) both make.
#include <sys/mman.h>

#include <cstdint>
#include <cstring>
#include <new>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "scene/asc_scanner.h"
#include "scene/object.h"

// A double quote, at most 77 characters of name, a double quote and the terminator.
inline constexpr int materialTextSize = 80;
inline constexpr int nameCapacity = materialTextSize - 3;

inline constexpr const char* endOfFileMessage = "Unexpected end of file in Object construction";
inline constexpr const char* numberMessage = "Can't read a number in Object construction";

// Ends the load with the message.
[[noreturn]] inline void failLoad(const char* message)
{
    throw RendererException{message};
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
