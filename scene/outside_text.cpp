/*
 * Consumes the text from its front, one whole character or one byte per step, until nothing is
 * left. ASCII is decided in the loop itself; a byte of 0x80 or more goes to the decoder, whose
 * result is both the verdict and the number of bytes to copy. A result of 0 sends the first byte
 * alone to the escape branch.
 */
#include "scene/outside_text.h"

#include <cstdio>

namespace {
// The length of the well-formed UTF-8 character at the start of text that
// is not a control character, or 0: overlong forms, surrogates, code points
// beyond U+10FFFF, cut sequences and C1 controls all give 0.
std::size_t printableCharacterLength(std::string_view text)
{
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(0);
    std::size_t length = 0;
    char32_t code = 0;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        code = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        code = lead & 0x0F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        code = lead & 0x07;
    } else {
        return 0;
    }
    if (text.size() < length)
        return 0;
    for (std::size_t i = 1; i < length; ++i) {
        if ((byte(i) & 0xC0) != 0x80)
            return 0;
        code = code << 6 | (byte(i) & 0x3F);
    }
    // Indexed by length, the least code point that needs that many bytes: E0 80 AF decodes to
    // 0x2F, below 0x800, and is refused as overlong.
    const char32_t smallest[] = {0, 0, 0x80, 0x800, 0x10000};
    if (code < smallest[length] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF) || code <= 0x9F)
        return 0;
    return length;
}
}

std::string shownText(std::string_view outside)
{
    std::string shown;
    shown.reserve(outside.size());
    while (!outside.empty()) {
        const unsigned char byte = static_cast<unsigned char>(outside[0]);
        std::size_t length = byte >= 0x20 && byte < 0x7F && byte != '\\' ? 1 : 0;
        if (byte >= 0x80)
            length = printableCharacterLength(outside);
        if (length) {
            shown.append(outside.substr(0, length));
        } else {
            char escaped[5];
            std::snprintf(escaped, sizeof escaped, "\\x%02x", byte);
            shown += escaped;
            // Only one byte is consumed, so decoding restarts at the next: E2 82 41 comes out as
            // \xe2\x82A, keeping the letter.
            length = 1;
        }
        outside.remove_prefix(length);
    }
    return shown;
}
