#include "scene/asc_share_scan.h"

#include <sys/stat.h>

#include <cstdio>
#include <exception>
#include <new>
#include <string>
#include <thread>

namespace {
// Where a line may start in the share: the first word from offset from on,
// with white space before it, that begins with "Vertex" or "Face". Returns
// its place and whether it is a vertex line, or noPlace past the file's end.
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
}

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
    std::string refusal;
    // Room made before the first thread starts: an allocation failing once
    // some run would leave them joinable as the exception passes.
    workers.reserve(count - 1);
    left.reserve(count - 1);
    for (std::size_t k = 1; k < count; ++k) {
        try {
            workers.emplace_back(scan, k);
        } catch (const std::system_error& failure) {
            left.push_back(k);
            if (refusal.empty())
                refusal = failure.code().message();
        }
    }
    // The loader's lines on standard output stay those of one thread: what
    // the threads could not have is said on standard error.
    if (!left.empty())
        std::fprintf(stderr, "loading on %zu of %llu threads, as the system gives no more: %s\n", workers.size() + 1,
                     static_cast<unsigned long long>(count), refusal.c_str());
    scan(0);
    for (std::size_t k : left)
        scan(k);
    for (std::thread& worker : workers)
        worker.join();
    bool memoryShort = false;
    for (const std::exception_ptr& failure : failures)
        if (failure) {
            try {
                std::rethrow_exception(failure);
            } catch (const std::bad_alloc&) {
                memoryShort = true;
            }
        }
    if (memoryShort) {
        // Each thread's arena and the shares held apart take memory that one
        // thread reading the file through does without: it reads the same
        // mesh, the same bytes, in less.
        shares.clear();
        std::fprintf(stderr, "loading on one thread, as the memory of %llu could not be had\n",
                     static_cast<unsigned long long>(count));
    }
    return shares;
}
