// The SHA-256 digests of tools/bench/file_hash.h in the web build, whose
// toolchain has no build of the library that computes them natively: the
// same digests, from the algorithm of FIPS 180-4 written out.
#include "tools/bench/file_hash.h"

#include <array>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <vector>

namespace {
constexpr std::array<std::uint32_t, 64> roundConstants = {
    0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
    0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
    0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
    0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
    0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
    0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
    0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
    0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2,
};

constexpr std::uint32_t rotated(std::uint32_t x, int n)
{
    return (x >> n) | (x << (32 - n));
}

class Sha256 {
public:
    void add(const std::uint8_t* bytes, std::size_t count)
    {
        length_ += count;
        while (count > 0) {
            const std::size_t taken = std::min(count, block_.size() - filled_);
            std::copy(bytes, bytes + taken, block_.begin() + std::ptrdiff_t(filled_));
            filled_ += taken;
            bytes += taken;
            count -= taken;
            if (filled_ == block_.size()) {
                compress();
                filled_ = 0;
            }
        }
    }

    // The digest in lower-case hex; the object takes nothing more after it.
    std::string hex()
    {
        const std::uint64_t bits = length_ * 8;
        const std::uint8_t end = 0x80;
        add(&end, 1);
        const std::uint8_t zero = 0;
        while (filled_ != 56)
            add(&zero, 1);
        std::uint8_t size[8];
        for (int i = 0; i < 8; ++i)
            size[i] = std::uint8_t(bits >> (56 - 8 * i));
        add(size, 8);
        static const char digits[] = "0123456789abcdef";
        std::string text;
        for (const std::uint32_t word : state_)
            for (int shift = 28; shift >= 0; shift -= 4)
                text += digits[(word >> shift) & 15];
        return text;
    }

private:
    void compress()
    {
        std::uint32_t w[64];
        for (int i = 0; i < 16; ++i)
            w[i] = std::uint32_t(block_[std::size_t(4 * i)]) << 24 |
                   std::uint32_t(block_[std::size_t(4 * i + 1)]) << 16 |
                   std::uint32_t(block_[std::size_t(4 * i + 2)]) << 8 | block_[std::size_t(4 * i + 3)];
        for (int i = 16; i < 64; ++i) {
            const std::uint32_t s0 = rotated(w[i - 15], 7) ^ rotated(w[i - 15], 18) ^ (w[i - 15] >> 3);
            const std::uint32_t s1 = rotated(w[i - 2], 17) ^ rotated(w[i - 2], 19) ^ (w[i - 2] >> 10);
            w[i] = w[i - 16] + s0 + w[i - 7] + s1;
        }
        std::array<std::uint32_t, 8> v = state_;
        for (int i = 0; i < 64; ++i) {
            const std::uint32_t s1 = rotated(v[4], 6) ^ rotated(v[4], 11) ^ rotated(v[4], 25);
            const std::uint32_t choice = (v[4] & v[5]) ^ (~v[4] & v[6]);
            const std::uint32_t t1 = v[7] + s1 + choice + roundConstants[std::size_t(i)] + w[i];
            const std::uint32_t s0 = rotated(v[0], 2) ^ rotated(v[0], 13) ^ rotated(v[0], 22);
            const std::uint32_t majority = (v[0] & v[1]) ^ (v[0] & v[2]) ^ (v[1] & v[2]);
            v = {t1 + s0 + majority, v[0], v[1], v[2], v[3] + t1, v[4], v[5], v[6]};
        }
        for (std::size_t i = 0; i < 8; ++i)
            state_[i] += v[i];
    }

    std::array<std::uint32_t, 8> state_ = {0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a,
                                           0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};
    std::array<std::uint8_t, 64> block_{};
    std::size_t filled_ = 0;
    std::uint64_t length_ = 0;
};
}

std::optional<std::string> sha256OfFile(const std::string& path)
{
    std::error_code ignored;
    if (!std::filesystem::is_regular_file(path, ignored))
        return std::nullopt;
    const std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(path.c_str(), "rb"), std::fclose);
    if (!file)
        return std::nullopt;
    Sha256 digest;
    std::vector<std::uint8_t> buffer(1 << 16);
    while (const std::size_t n = std::fread(buffer.data(), 1, buffer.size(), file.get()))
        digest.add(buffer.data(), n);
    if (std::ferror(file.get()))
        return std::nullopt;
    return digest.hex();
}

std::string sha256OfFrame(const std::uint8_t* frame, const PaletteColor palette[256])
{
    Sha256 digest;
    digest.add(frame, frameBytes);
    for (int i = 0; i < 256; ++i) {
        const std::uint8_t colour[] = {palette[i].red, palette[i].green, palette[i].blue};
        digest.add(colour, sizeof colour);
    }
    return digest.hex();
}
