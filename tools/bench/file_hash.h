#pragma once
// The SHA-256 of a file's bytes, so that two results can tell whether they
// drew the same mesh. Computed by OpenSSL's libcrypto.
#include <optional>
#include <string>

// 64 lower-case hex digits; nothing when the path is no regular file or
// cannot be read to its end.
std::optional<std::string> sha256OfFile(const std::string& path);
