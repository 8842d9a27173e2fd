/*
 * Turns a MeshSet into the text of a mesh file. Each part is cut greedily into sub-objects: one
 * pass over its faces finds how many fit and numbers their vertices from 0, and a second pass
 * writes them. The text gathers in a buffer that holds the size limit and reports failed writes,
 * so the buffer has to be flushed once more at the end. The caller's counts are read as well as
 * raised along the way, so they must start at zero.
 */
#include "tools/convert/asc_writer.h"

#include <cerrno>
#include <charconv>
#include <cstring>
#include <ostream>
#include <vector>

#include "tools/output_file.h"

namespace {
// Pieces are numbered from 1 upwards, so this value stands for a vertex that no piece has taken
// yet.
constexpr std::uint32_t unnumbered = 0xFFFFFFFFu;
constexpr std::size_t flushSize = 1 << 20;

// Text is collected in a buffer and handed to the file a megabyte at a time.
class TextOut {
public:
    TextOut(std::FILE* file, std::uint64_t sizeLimit) : file_(file), bytesLeft_(sizeLimit)
    {
        // Fullness is tested after a vertex or a face has been appended, so the buffer runs a
        // little past flushSize; the slack spares a reallocation there.
        text_.reserve(flushSize + 4096);
    }

    TextOut& operator<<(const char* s)
    {
        text_.append(s);
        return *this;
    }
    TextOut& operator<<(const std::string& s)
    {
        text_.append(s);
        return *this;
    }
    TextOut& operator<<(std::size_t n)
    {
        char digits[24];
        const auto end = std::to_chars(digits, digits + sizeof digits, n).ptr;
        text_.append(digits, end);
        return *this;
    }
    // The shortest decimal text that a float conversion reads back as f.
    TextOut& operator<<(float f)
    {
        char digits[32];
        const auto end = std::to_chars(digits, digits + sizeof digits, f).ptr;
        text_.append(digits, end);
        return *this;
    }
    // True also when there is nothing to do yet; false comes only from a flush that failed.
    bool flushIfFull() { return text_.size() < flushSize || flush(); }
    bool flush()
    {
        // Tested before anything is written, so the file stays within the limit and bytesLeft_
        // cannot wrap below zero. Text that fills the limit exactly still passes.
        if (text_.size() > bytesLeft_) {
            overLimit_ = true;
            return false;
        }
        bytesLeft_ -= text_.size();
        const bool ok = std::fwrite(text_.data(), 1, text_.size(), file_) == text_.size();
        text_.clear();
        return ok;
    }
    bool overLimit() const { return overLimit_; }

private:
    std::FILE* file_;
    std::string text_;
    std::uint64_t bytesLeft_;
    bool overLimit_ = false;
};

// The loader skips the name line word by word; one word that starts with a
// double quote can never be taken for a keyword, and a short one fits its
// word buffer.
std::string objectName(const std::string& name, std::size_t piece)
{
    std::string word;
    for (char c : name) {
        if (word.size() == 60)
            break;
        // Bytes above 127 fail one of the two bounds whether char is signed or not. The test goes
        // byte by byte, so a two-byte UTF-8 letter becomes two underscores.
        const bool plain = c > ' ' && c < 127 && c != '"';
        word.push_back(plain ? c : '_');
    }
    if (word.empty())
        word = "mesh";
    // The suffix comes after the cut to 60 characters, so the pieces of a long name stay distinct:
    // `my part` gives "my_part" and then "my_part_2".
    if (piece > 1)
        word += "_" + std::to_string(piece);
    return "\"" + word + "\"";
}

class TenthsOfFaces {
public:
    TenthsOfFaces(std::ostream* out, std::size_t total) : out_(out), total_(total) {}
    void reached(std::size_t done)
    {
        if (!out_ || total_ == 0)
            return;
        // Whole tenths only: of 25 faces, 2 give 20 / 25 = 0 and 3 give 30 / 25 = 1. With fewer
        // than ten faces some tenths are skipped, so 3 faces report 30, 60 and 100 %.
        const std::size_t tenth = done * 10 / total_;
        if (tenth > lastTenth_) {
            lastTenth_ = tenth;
            *out_ << "kestrix-convert: writing " << tenth * 10 << "%\n" << std::flush;
        }
    }

private:
    std::ostream* out_;
    std::size_t total_;
    std::size_t lastTenth_ = 0;
};
}

std::string colourName(const Rgb& colour)
{
    char text[24];
    std::snprintf(text, sizeof text, "r%dg%db%da0", colour.red, colour.green, colour.blue);
    return text;
}

bool writeAsc(const MeshSet& set, std::FILE* out, std::uint64_t sizeLimit, WriteCounts& counts, std::string& error,
              std::ostream* progress)
{
    TextOut text(out, sizeLimit);
    const auto failedWrite = [&] {
        // errno is read here, straight after the failed write, before another call can change it.
        error = text.overLimit() ? "the mesh file would pass " + sizeText(sizeLimit) + " (see --size-limit)"
                                 : std::strerror(errno);
        return false;
    };
    // Built once per colour and indexed by a face's colour number, so each number in part.colours
    // must lie within set.colours.
    std::vector<std::string> materialLines;
    for (const Rgb& c : set.colours)
        materialLines.push_back("Material:\"" + colourName(c) + "\"\n");

    TenthsOfFaces tenths(progress, set.faceCount());
    std::size_t facesDone = 0;
    std::vector<std::uint32_t> pieceOf;  // the last piece that numbered each vertex
    std::vector<std::uint32_t> local;    // its number in that piece
    std::vector<std::uint32_t> members;  // the piece's vertices in their local order
    for (const MeshPart& part : set.parts) {
        // Piece numbers start again with each part, so old marks must go. The entries of local may
        // stay stale: one is read only after the current piece has set it.
        pieceOf.assign(part.vertexCount(), unnumbered);
        local.resize(part.vertexCount());
        std::uint32_t piece = 0;
        std::size_t f = 0;
        // A part without faces writes nothing, and a vertex that no face uses is left out.
        while (f < part.faceCount()) {
            // The longest run of faces from f whose corners fit one sub-object.
            ++piece;
            members.clear();
            const std::size_t first = f;
            // The break leaves f at the face that did not fit, and the next piece starts there. A
            // fresh piece must have room for three vertices, or f would never move on.
            for (; f < part.faceCount(); ++f) {
                const std::uint32_t* corner = &part.corners[3 * f];
                // A corner named twice in one face is one vertex.
                std::size_t added = pieceOf[corner[0]] != piece;
                // Corners 7, 7, 9, all new to the piece, add 1 + 0 + 1 = 2 vertices.
                added += pieceOf[corner[1]] != piece && corner[1] != corner[0];
                added += pieceOf[corner[2]] != piece && corner[2] != corner[0] && corner[2] != corner[1];
                if (members.size() + added > std::size_t(subObjectVertexLimit))
                    break;
                // Vertices are marked only once the whole face is known to fit, so a refused face
                // leaves no trace in this piece.
                for (int k = 0; k < 3; ++k)
                    if (pieceOf[corner[k]] != piece) {
                        pieceOf[corner[k]] = piece;
                        local[corner[k]] = std::uint32_t(members.size());
                        members.push_back(corner[k]);
                    }
            }
            // Checked before the sub-object's header is written, over all sub-objects so far;
            // reaching the limit exactly is allowed.
            if (counts.vertices + members.size() > maxLoaderCount) {
                error = "more than " + std::to_string(maxLoaderCount) + " vertices to write, more than kestrix counts";
                return false;
            }
            if (counts.subObjects)
                text << "\n";
            text << "Named object: " << objectName(part.name, piece) << "\n";
            text << "Tri-mesh, Vertices: " << members.size() << "     Faces: " << (f - first) << "\n";
            text << "Vertex list:\n";
            // i is the number stored in local, so this order is what the A, B and C of the face
            // list refer to.
            for (std::size_t i = 0; i < members.size(); ++i) {
                const float* p = &part.positions[3 * std::size_t(members[i])];
                text << "Vertex " << i << ":  X:" << p[0] << "     Y:" << p[1] << "     Z:" << p[2] << "\n";
                if (!text.flushIfFull())
                    return failedWrite();
            }
            text << "Face list:\n";
            // The header states both counts ahead of the lists, which is why the run is measured
            // first and written in this second pass. Its corners still carry this piece's numbers,
            // as the next piece has not begun.
            for (std::size_t g = first; g < f; ++g) {
                const std::uint32_t* corner = &part.corners[3 * g];
                text << "Face " << (g - first) << ":    A:" << std::size_t(local[corner[0]])
                     << " B:" << std::size_t(local[corner[1]]) << " C:" << std::size_t(local[corner[2]])
                     << " AB:1 BC:1 CA:1\n";
                text << materialLines[part.colours[g]];
                if (!text.flushIfFull())
                    return failedWrite();
                tenths.reached(++facesDone);
            }
            // Raised only after the whole sub-object has been handed over, so after a failure the
            // counts leave out the one that was cut short.
            ++counts.subObjects;
            counts.vertices += members.size();
            counts.faces += f - first;
        }
    }
    // Hands over what is left below flushSize; an empty buffer writes 0 of 0 bytes and succeeds.
    return text.flush() || failedWrite();
}

bool writeAscFile(const MeshSet& set, const std::string& path, const std::string& input, std::uint64_t sizeLimit,
                  WriteCounts& counts, std::string& error, std::ostream* progress)
{
    return writeOutputFile(
        path, {input},
        [&](std::FILE* file, std::string& reason) { return writeAsc(set, file, sizeLimit, counts, reason, progress); },
        error);
}

std::string sizeText(std::uint64_t bytes)
{
    const std::pair<std::uint64_t, const char*> units[] = {{std::uint64_t(1) << 40, "TB"},
                                                           {std::uint64_t(1) << 30, "GB"},
                                                           {std::uint64_t(1) << 20, "MB"},
                                                           {std::uint64_t(1) << 10, "KB"}};
    // The largest unit comes first, and only an exact multiple is taken: 1.5 GB is no whole number
    // of GB, so it reads "1536 MB". Zero falls through to "0 bytes".
    for (const auto& [unit, name] : units)
        if (bytes >= unit && bytes % unit == 0)
            return std::to_string(bytes / unit) + " " + name;
    return std::to_string(bytes) + " bytes";
}
