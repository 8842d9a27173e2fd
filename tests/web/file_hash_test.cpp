// The web build's own SHA-256, built here: the digests of FIPS 180-4's
// examples, of a file of more than one read, and of a frame, as the native
// build's library gives them.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "tools/bench/file_hash.h"

namespace {
std::string fileWith(const std::string& bytes)
{
    const std::string path = std::filesystem::absolute("hash-" + std::to_string(getpid()) + ".bin").string();
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
}
}

TEST(WebFileHashTest, FilesHaveTheirKnownDigests)
{
    const struct {
        const char* name;
        std::string bytes;
        const char* sha256;
    } cases[] = {
        {"empty", "", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {"abc", "abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {"two blocks", "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
         "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
        {"a million a", std::string(1000000, 'a'), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = fileWith(c.bytes);
        EXPECT_EQ(sha256OfFile(path).value_or("unread"), c.sha256);
        std::filesystem::remove(path);
    }
    EXPECT_FALSE(sha256OfFile("/"));
    EXPECT_FALSE(sha256OfFile("no-such-file"));
}

TEST(WebFileHashTest, AFrameIsHashedWithItsPalette)
{
    static std::uint8_t frame[frameBytes];
    PaletteColor palette[256] = {};
    // frameBytes zeros, then 768 zeros of the palette.
    const std::string path = fileWith(std::string(frameBytes + 768, '\0'));
    EXPECT_EQ(sha256OfFrame(frame, palette), sha256OfFile(path).value_or(""));
    palette[255] = {1, 2, 3, 0};
    std::string bytes(frameBytes + 768, '\0');
    bytes.replace(bytes.size() - 3, 3, "\1\2\3");
    const std::string coloured = fileWith(bytes);
    EXPECT_EQ(sha256OfFrame(frame, palette), sha256OfFile(coloured).value_or(""));
    std::filesystem::remove(path);
}
