#pragma once
// How every tool writes a file it is told to write. What stands at the path
// decides how: a file is replaced only by a complete result, a device or a
// pipe is written as it is, "-" is the standard output, and a folder or the
// tool's own input is refused. Every message is one sentence that names the
// path, with its control characters escaped, ready to print after the
// tool's name.
#include <cstdio>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

// Writes the whole content into file. Returns false when a write fails: with
// errno as the failing call left it, or with its own reason in error.
using WriteContent = std::function<bool(std::FILE* file, std::string& error)>;

// Writes path through write, by what path is:
// - "-": the standard output (see keepStandardOutputApart), written directly;
//   refused when the tool was started with it closed.
// - a new name, or a regular file: the content goes into a hidden file
//   (.NAME.XXXXXX) in the same folder, which is flushed to the disk and
//   renamed onto path once complete. It gets the replaced file's
//   permissions, or those of any new file there. When another writer
//   replaced path meanwhile, this one's content is dropped and the other's
//   file kept: false, saying so.
// - a character device or a pipe (/dev/stdout, /dev/null, a FIFO): written
//   directly, so that /dev/full fails with its error.
// - a symbolic link: the rules above, applied to what it points at, as cp
//   does; the link itself stays.
// Refused, with nothing written: a folder, a block device or a socket, a link
// that points at nothing, a path whose folder does not exist or takes no new
// file, and a file that is one of inputs (the same device and inode, by any
// name).
// Returns true when all of the content was written. Returns false with the
// reason in error otherwise; a file at path then holds what it held (a
// device or a pipe may have taken part of the content). An exception from
// write, such as std::bad_alloc, leaves the same and goes on to the caller.
bool writeOutputFile(const std::string& path, const std::vector<std::string>& inputs, const WriteContent& write,
                     std::string& error);

// The refusals of writeOutputFile, without leaving anything behind, so that a
// tool can refuse its output before long work: a new file is made in the
// folder and removed at once. True when writeOutputFile would try to write
// path.
bool canWriteOutput(const std::string& path, const std::vector<std::string>& inputs, std::string& error);

// writeOutputFile with content that is already in memory.
bool writeOutputBytes(const std::string& path, const std::vector<std::string>& inputs, std::string_view bytes,
                      std::string& error);

// Makes every signal that ends the process by default remove the unfinished
// file first (then end the process as the signal would), except those the
// tool was started ignoring; a file size limit (SIGXFSZ) fails the write
// instead, as any other full disk does. Only SIGKILL, which cannot be caught,
// or the machine stopping, leaves a hidden .NAME.XXXXXX beside the output.
// Also puts /dev/null on any of the standard descriptors that the tool was
// started without, so that no file opened later takes its number; the
// standard output is then reported closed. Call first thing in main.
void prepareOutputs();

// Whether the tool was started with its standard output closed (known after
// prepareOutputs).
bool standardOutputClosed();

// Whether "-" would go to a terminal.
bool standardOutputIsTerminal();

// From here on, "-" goes to the standard output the tool was started with,
// and the process's standard output (its tables, its lines) to standard
// error, so that the document on standard output stands alone.
void keepStandardOutputApart();

// Flushes the standard output; false, with the reason in error, when it was
// closed or any of its writes failed, such as onto a full disk.
bool finishStandardOutput(std::string& error);

// Removes the unfinished file that writeOutputFile is writing, if any. Safe
// in a signal handler.
void removeUnfinishedOutput();
