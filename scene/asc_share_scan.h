#pragma once
// The threaded scan of a large .asc text, ahead of the loader's first pass.
// The text is first read on several threads, each over a share of the
// file's bytes: a thread takes every vertex and face line it finds in its
// share, read as the pass would read it from the line's first character on.
// A read depends only on the bytes from where it starts, so a line read at
// the place where the pass stands gives what the pass would read there; the
// pass takes such lines and reads on its own only where none was found.
#include <cstdint>
#include <utility>
#include <vector>

#include "scene/asc_reading.h"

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

// No place in the text: beyond its end.
inline constexpr std::uint64_t noPlace = ~std::uint64_t(0);

// The lines of one share, in file order.
struct ShareScan {
    ChunkedList<ScannedVertex> vertices;
    ChunkedList<ScannedFace> faces;
    MaterialTexts materialTexts;
    std::vector<std::int32_t> materialPlaces;  // each text's place in the pass's texts, or -1 before its first use
};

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

// Scans the text in shares of at least bytesPerShare bytes on up to threads
// threads, one of them the caller's; none where one share would hold it all.
std::vector<ShareScan> scanShares(int descriptor, int threads, std::size_t bytesPerShare);
