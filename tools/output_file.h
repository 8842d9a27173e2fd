#pragma once
// How every tool writes a file it is told to write. What stands at the path
// decides how: a file is replaced only by a complete result, a device or a
// pipe is written as it is, and a folder or the tool's own input is refused.
// Every message is one sentence that names the path, with its control
// characters escaped, ready to print after the tool's name.
#include <cstdio>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

// Writes the whole content into file. Returns false when a write fails: with
// errno as the failing call left it, or with its own reason in error.
using WriteContent = std::function<bool(std::FILE* file, std::string& error)>;

// Writes path through write, by what path is:
// - a new name, or a regular file: the content goes into a new file in the
//   same folder, which is flushed to the disk and renamed onto path once
//   complete. It gets the replaced file's permissions, or those of any new
//   file there.
// - a character device or a pipe (/dev/stdout, /dev/null, a FIFO): written
//   directly, so that /dev/full fails with its error.
// - a symbolic link: the rules above, applied to what it points at, as cp
//   does; the link itself stays.
// Refused, with nothing written: a folder, a block device or a socket, a link
// that points at nothing, a path whose folder does not exist, and a file that
// is one of inputs (the same device and inode, by any name).
// Returns true when all of the content was written. Returns false with the
// reason in error otherwise; a file at path then holds what it held (a
// device or a pipe may have taken part of the content). An exception from
// write, such as std::bad_alloc, leaves the same and goes on to the caller.
bool writeOutputFile(const std::string& path, const std::vector<std::string>& inputs, const WriteContent& write,
                     std::string& error);

// The refusals of writeOutputFile, without writing anything, so that a tool
// can refuse its output before long work. True when writeOutputFile would
// try to write path.
bool canWriteOutput(const std::string& path, const std::vector<std::string>& inputs, std::string& error);

// writeOutputFile with content that is already in memory.
bool writeOutputBytes(const std::string& path, const std::vector<std::string>& inputs, std::string_view bytes,
                      std::string& error);

// Removes the unfinished file that writeOutputFile is writing, if any. Safe
// in a signal handler, so that an interrupted tool leaves nothing behind.
void removeUnfinishedOutput();
