/*
 * Frames messages for a pipe and takes them apart again: a fixed header and its bytes go out
 * through a loop over write, and the reader gathers chunks of any size until a whole record has
 * arrived.
 */
#include "tools/convert/import_records.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace {
constexpr std::size_t headerSize = 1 + sizeof(std::uint64_t);

bool sendAll(int fd, const char* data, std::size_t size)
{
    while (size) {
        const ssize_t n = write(fd, data, size);
        if (n < 0 && errno == EINTR)
            continue;
        // A return of 0 ends the loop too, since retrying it could spin without progress.
        if (n <= 0)
            return false;
        data += n;
        size -= std::size_t(n);
    }
    return true;
}
}

bool sendRecord(int fd, RecordTag tag, std::string_view bytes)
{
    char header[headerSize];
    header[0] = char(tag);
    const std::uint64_t length = bytes.size();
    std::memcpy(header + 1, &length, sizeof length);
    return sendAll(fd, header, sizeof header) && sendAll(fd, bytes.data(), bytes.size());
}

void RecordReader::append(const char* bytes, std::size_t size)
{
    // Records handed out go first, so that a long result grows in place
    // instead of behind every progress line before it.
    received_.erase(0, taken_);
    taken_ = 0;
    received_.append(bytes, size);
}

bool RecordReader::next(RecordTag& tag, std::string_view& bytes)
{
    const std::size_t left = received_.size() - taken_;
    if (left < headerSize)
        return false;
    std::uint64_t length = 0;
    // Copied because the length follows the one-byte tag and so need not be aligned.
    std::memcpy(&length, received_.data() + taken_ + 1, sizeof length);
    // The header is subtracted from left, not added to length, so a huge length cannot wrap. With
    // 20 bytes left, a length of 11 is complete and 12 waits.
    if (left - headerSize < length)
        return false;
    tag = RecordTag(received_[taken_]);
    bytes = std::string_view(received_).substr(taken_ + headerSize, std::size_t(length));
    taken_ += headerSize + std::size_t(length);
    return true;
}
