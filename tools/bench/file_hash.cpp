#include "tools/bench/file_hash.h"

#include <openssl/evp.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <vector>

std::optional<std::string> sha256OfFile(const std::string& path)
{
    // Reading a pipe or a device might never end, as for the mesh loader.
    std::error_code ignored;
    if (!std::filesystem::is_regular_file(path, ignored))
        return std::nullopt;
    const std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(path.c_str(), "rb"), std::fclose);
    const std::unique_ptr<EVP_MD_CTX, void (*)(EVP_MD_CTX*)> context(EVP_MD_CTX_new(), EVP_MD_CTX_free);
    if (!file || !context || !EVP_DigestInit_ex(context.get(), EVP_sha256(), nullptr))
        return std::nullopt;
    std::vector<unsigned char> buffer(1 << 16);
    while (const std::size_t n = std::fread(buffer.data(), 1, buffer.size(), file.get())) {
        if (!EVP_DigestUpdate(context.get(), buffer.data(), n))
            return std::nullopt;
    }
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (std::ferror(file.get()) || !EVP_DigestFinal_ex(context.get(), digest, &length))
        return std::nullopt;
    static const char digits[] = "0123456789abcdef";
    std::string hex;
    for (unsigned int i = 0; i < length; ++i) {
        hex += digits[digest[i] >> 4];
        hex += digits[digest[i] & 15];
    }
    return hex;
}
