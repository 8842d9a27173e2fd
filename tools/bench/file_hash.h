#pragma once
// SHA-256 digests, computed by OpenSSL's libcrypto: of a file's bytes, so that
// two results can tell whether they drew the same mesh, and of a frame, so
// that they can tell whether they drew the same pictures.
#include <cstdint>
#include <optional>
#include <string>

#include "display/frame.h"

// 64 lower-case hex digits; nothing when the path is no regular file or
// cannot be read to its end.
std::optional<std::string> sha256OfFile(const std::string& path);

// The digest of a frame as it is shown: its frameBytes palette indexes, row
// by row, then the red, green and blue of each of the 256 palette entries.
std::string sha256OfFrame(const std::uint8_t* frame, const PaletteColor palette[256]);
