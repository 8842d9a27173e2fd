/*
 * Flattens a MeshSet and its counts into one string and rebuilds them with every length checked.
 * Each variable-length item is written as a 64-bit count followed by its raw contents, and the
 * decoder must read the items in exactly the order the encoder appends them. Reader consumes the
 * bytes from the front, and each part must pass partIsSound before it joins the set.
 */
#include "tools/convert/mesh_transfer.h"

#include <cmath>
#include <cstdint>
#include <cstring>

namespace {
void putCount(std::string& bytes, std::uint64_t n)
{
    bytes.append(reinterpret_cast<const char*>(&n), sizeof n);
}

template <typename T>
void putArray(std::string& bytes, const std::vector<T>& values)
{
    // The count is of elements, not bytes; array() divides by the same element size.
    putCount(bytes, values.size());
    bytes.append(reinterpret_cast<const char*>(values.data()), values.size() * sizeof(T));
}

class Reader {
public:
    explicit Reader(std::string_view bytes) : rest_(bytes) {}

    bool count(std::uint64_t& n) { return take(&n, sizeof n); }
    // An array of at most the elements the remaining bytes can hold, so that
    // a wrong count cannot ask for more memory than was sent.
    template <typename T>
    bool array(std::vector<T>& values)
    {
        std::uint64_t n = 0;
        // Dividing what remains, instead of multiplying n, cannot overflow: with 10 bytes left and
        // 4-byte elements, n may be at most 2.
        if (!count(n) || n > rest_.size() / sizeof(T))
            return false;
        values.resize(std::size_t(n));
        return take(values.data(), values.size() * sizeof(T));
    }
    bool text(std::string& s)
    {
        std::uint64_t n = 0;
        if (!count(n) || n > rest_.size())
            return false;
        s.assign(rest_.data(), std::size_t(n));
        rest_.remove_prefix(std::size_t(n));
        return true;
    }
    bool atEnd() const { return rest_.empty(); }

private:
    bool take(void* to, std::size_t n)
    {
        if (n > rest_.size())
            return false;
        // memcpy must not get a null pointer even for no bytes, and an empty vector's data() may
        // be null.
        if (n)
            std::memcpy(to, rest_.data(), n);
        rest_.remove_prefix(n);
        return true;
    }

    std::string_view rest_;
};

bool partIsSound(const MeshPart& part, std::size_t colourCount)
{
    // Faces are counted by colours, so a shorter corners array would be read past its end.
    if (part.positions.size() % 3 || part.corners.size() != 3 * part.colours.size())
        return false;
    for (float p : part.positions)
        if (!std::isfinite(p))
            return false;
    for (std::uint32_t c : part.corners)
        if (c >= part.vertexCount())
            return false;
    for (std::uint32_t c : part.colours)
        if (c >= colourCount)
            return false;
    return true;
}
}

void encodeMeshSet(const MeshSet& set, const ReadCounts& counts, std::string& bytes)
{
    putCount(bytes, counts.nonFinite);
    putCount(bytes, counts.notTriangles);
    putCount(bytes, counts.sceneFault.size());
    bytes.append(counts.sceneFault);
    // Colours go ahead of the parts because the decoder needs their number to check each part's
    // colour indices.
    putArray(bytes, set.colours);
    putCount(bytes, set.parts.size());
    for (const MeshPart& part : set.parts) {
        putCount(bytes, part.name.size());
        bytes.append(part.name);
        putArray(bytes, part.positions);
        putArray(bytes, part.corners);
        putArray(bytes, part.colours);
    }
}

bool decodeMeshSet(std::string_view bytes, MeshSet& set, ReadCounts& counts)
{
    // Colours are copied as raw memory, so Rgb must be three bytes without padding.
    static_assert(sizeof(Rgb) == 3);
    Reader in(bytes);
    std::uint64_t nonFinite = 0, notTriangles = 0, parts = 0;
    if (!in.count(nonFinite) || !in.count(notTriangles) || !in.text(counts.sceneFault) || !in.array(set.colours) ||
        !in.count(parts))
        return false;
    counts.nonFinite = std::size_t(nonFinite);
    counts.notTriangles = std::size_t(notTriangles);
    set.parts.clear();
    // The count of parts is not checked beforehand and nothing is reserved for it. Each part takes
    // at least 32 bytes, for its four counts, so a count too large fails once the bytes run out.
    while (parts-- > 0) {
        MeshPart part;
        if (!in.text(part.name) || !in.array(part.positions) || !in.array(part.corners) || !in.array(part.colours) ||
            !partIsSound(part, set.colours.size()))
            return false;
        set.parts.push_back(std::move(part));
    }
    return in.atEnd();
}
