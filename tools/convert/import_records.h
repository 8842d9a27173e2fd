#pragma once
// What the importing child tells its parent, on a pipe: records of one tag
// byte, a 64-bit length in the machine's order and that many bytes. The child
// sends progress lines as they come, then one result; the parent takes the
// records apart in whatever pieces the pipe delivers them.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

enum class RecordTag : char {
    progress = 'p',     // a progress line
    mesh = 'm',         // the encoded MeshSet: the import succeeded
    refusal = 'r',      // why the file cannot be read
    outOfMemory = 'o',  // an allocation failed under the limit
};

// Writes one whole record to fd; false when the pipe is gone. Allocates
// nothing, so that a child out of memory can still send one.
bool sendRecord(int fd, RecordTag tag, std::string_view bytes);

// The parent's side: bytes in as they are read, whole records out.
class RecordReader {
public:
    void append(const char* bytes, std::size_t size);
    // Takes the next complete record, if there is one. Its bytes stay valid
    // until the next append.
    bool next(RecordTag& tag, std::string_view& bytes);

private:
    std::string received_;
    std::size_t taken_ = 0;  // bytes of received_ already handed out as records
};
