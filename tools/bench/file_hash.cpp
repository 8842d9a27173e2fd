/*
 * Feeds bytes to an OpenSSL digest context and gives the result as hex text. Both public functions
 * take a fresh context from sha256Context, update it piece by piece and finish it once in
 * hexDigest. Failure travels as a null context or an empty string, which sha256OfFile turns into
 * nullopt and sha256OfFrame hands on as it is.
 */
#include "tools/bench/file_hash.h"

#include <openssl/evp.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <vector>

namespace {
using Context = std::unique_ptr<EVP_MD_CTX, void (*)(EVP_MD_CTX*)>;

Context sha256Context()
{
    Context context(EVP_MD_CTX_new(), EVP_MD_CTX_free);
    if (context && !EVP_DigestInit_ex(context.get(), EVP_sha256(), nullptr))
        context.reset();
    return context;
}

// The digest of what the context took, in hex; empty when it cannot be had.
std::string hexDigest(EVP_MD_CTX* context)
{
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (!EVP_DigestFinal_ex(context, digest, &length))
        return "";
    static const char digits[] = "0123456789abcdef";
    std::string hex;
    for (unsigned int i = 0; i < length; ++i) {
        // The high four bits come first, so byte 0x3f gives "3f".
        hex += digits[digest[i] >> 4];
        hex += digits[digest[i] & 15];
    }
    return hex;
}
}

std::optional<std::string> sha256OfFile(const std::string& path)
{
    // Reading a pipe or a device might never end, as for the mesh loader.
    std::error_code ignored;
    if (!std::filesystem::is_regular_file(path, ignored))
        return std::nullopt;
    const std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(path.c_str(), "rb"), std::fclose);
    const Context context = sha256Context();
    if (!file || !context)
        return std::nullopt;
    std::vector<unsigned char> buffer(1 << 16);
    while (const std::size_t n = std::fread(buffer.data(), 1, buffer.size(), file.get())) {
        if (!EVP_DigestUpdate(context.get(), buffer.data(), n))
            return std::nullopt;
    }
    // A read error also ends the loop with 0; without this check the digest of a file's first part
    // would pass for the whole.
    if (std::ferror(file.get()))
        return std::nullopt;
    std::string hex = hexDigest(context.get());
    if (hex.empty())
        return std::nullopt;
    return hex;
}

std::string sha256OfFrame(const std::uint8_t* frame, const PaletteColor palette[256])
{
    const Context context = sha256Context();
    // Copied out as three bytes an entry, entry 2 filling bytes 6 to 8, so the layout of
    // PaletteColor does not reach the digest.
    std::uint8_t colours[256 * 3];
    for (int i = 0; i < 256; ++i) {
        colours[3 * i] = palette[i].red;
        colours[3 * i + 1] = palette[i].green;
        colours[3 * i + 2] = palette[i].blue;
    }
    if (!context || !EVP_DigestUpdate(context.get(), frame, frameBytes) ||
        !EVP_DigestUpdate(context.get(), colours, sizeof colours))
        return "";
    return hexDigest(context.get());
}
