// The SHA-256 of a mesh file's bytes, against the standard's own examples, and of a frame.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <vector>

#include "tools/bench/file_hash.h"

namespace {
std::string fileWith(const std::string& bytes)
{
    const std::string path = "file-hash-" + std::to_string(getpid());
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
}

struct HashCase {
    const char* name;
    std::string bytes;
    const char* sha256;
};
}

TEST(FileHashTest, FilesHashToTheDigestsOfTheStandard)
{
    const HashCase cases[] = {
        {"empty", "", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {"abc", "abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {"two blocks", "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
         "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
        {"a million a's, over many reads", std::string(1000000, 'a'),
         "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
    };
    for (const HashCase& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = fileWith(c.bytes);
        EXPECT_EQ(sha256OfFile(path), std::optional<std::string>(c.sha256));
        std::filesystem::remove(path);
    }
}

TEST(FileHashTest, WhatCannotBeReadHasNoDigest)
{
    EXPECT_EQ(sha256OfFile("no-such-file"), std::nullopt);
    EXPECT_EQ(sha256OfFile("."), std::nullopt) << "a folder";
    // A pipe with no writer would block a reader for ever.
    const std::string pipe = "file-hash-pipe-" + std::to_string(getpid());
    ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
    EXPECT_EQ(sha256OfFile(pipe), std::nullopt);
    std::filesystem::remove(pipe);
}

TEST(FileHashTest, AFrameHashChangesWithOnePixelAndWithThePalette)
{
    std::vector<std::uint8_t> frame(frameBytes, 0);
    PaletteColor palette[256] = {};
    for (int i = 0; i < 256; ++i)
        palette[i] = {std::uint8_t(i), std::uint8_t(i), std::uint8_t(i), 0};
    const std::string blank = sha256OfFrame(frame.data(), palette);
    ASSERT_EQ(blank.size(), 64u);
    EXPECT_EQ(sha256OfFrame(frame.data(), palette), blank);

    // The last pixel of the frame: the digest takes every row.
    frame[frameBytes - 1] = 1;
    const std::string onePixel = sha256OfFrame(frame.data(), palette);
    EXPECT_NE(onePixel, blank);
    frame[frameBytes - 1] = 0;
    EXPECT_EQ(sha256OfFrame(frame.data(), palette), blank);

    // The same indexes shown in another colour are another picture; the unused byte is no colour.
    palette[0].unused = 9;
    EXPECT_EQ(sha256OfFrame(frame.data(), palette), blank);
    palette[200].blue = 0;
    EXPECT_NE(sha256OfFrame(frame.data(), palette), blank);
}
