/*
 * Sends progress and mesh records through a pipe from one thread while the test thread reads small
 * pieces, reassembles them and compares the result with what was sent.
 */
#include "tools/convert/import_records.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <thread>
#include <utility>
#include <vector>

namespace {
using Record = std::pair<RecordTag, std::string>;

TEST(ImportRecords, RecordsComeBackWholeFromAnyPiecesOfThePipe)
{
    const std::vector<Record> sent = {
        {RecordTag::progress, "reading 10%\n"}, {RecordTag::progress, ""}, {RecordTag::mesh, std::string(200000, 'm')}};
    int ends[2];
    ASSERT_EQ(pipe(ends), 0);
    // A pipe's buffer may hold less than the 200000-byte mesh, so writing must overlap reading or
    // the send would block.
    std::thread child([&] {
        for (const auto& [tag, bytes] : sent)
            EXPECT_TRUE(sendRecord(ends[1], tag, bytes));
        // Ends the read loop: read returns 0 only once the write end is closed.
        close(ends[1]);
    });
    // Pieces of 1 to 13 bytes, so that headers and lengths are cut everywhere.
    RecordReader reader;
    std::vector<Record> received;
    char piece[13];
    // After 13 comes 13 % 13 + 1 = 1.
    for (std::size_t size = 1;; size = size % sizeof piece + 1) {
        const ssize_t n = read(ends[0], piece, size);
        if (n <= 0)
            break;
        reader.append(piece, std::size_t(n));
        RecordTag tag;
        std::string_view bytes;
        while (reader.next(tag, bytes))
            received.emplace_back(tag, std::string(bytes));
    }
    child.join();
    close(ends[0]);
    EXPECT_EQ(received, sent);
}
}
