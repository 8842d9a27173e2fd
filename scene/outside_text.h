#pragma once
// Text from outside (a file, a file name, the command line, the environment)
// as it may be shown on a terminal: every byte that a terminal could take as
// a command is written out as \x and two hex digits, so that a name cannot
// move the cursor, clear the screen or forge a line of its own.
#include <string>
#include <string_view>

// Printable ASCII and well-formed UTF-8 characters are kept. Escaped: the
// control characters (below 0x20, 0x7F, and U+0080 to U+009F), every byte
// of a malformed UTF-8 sequence, and the backslash itself, so that an
// escape in the output always stands for one byte of the text.
std::string shownText(std::string_view outside);
