/*
 * Writes an output so that a regular file is replaced whole or left as it was: the content goes to
 * a temporary file in the same folder, is flushed to disk, then renamed over the target. Character
 * devices and pipes are written in place instead. findDestination chooses between the two ways and
 * refuses unsuitable targets, and writeInto runs the caller's callback for both. The temporary's
 * path and flag are shared by the whole process, so only one such write may run at a time.
 */
#include "tools/output_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "scene/outside_text.h"

namespace {
// The path of the unfinished file, for removeUnfinishedOutput; unfinished is 0 when there is none.
char unfinishedPath[PATH_MAX];
// Raised only once mkostemp has completed the path, and of a type that a signal handler may read.
volatile std::sig_atomic_t unfinished = 0;

// Returns false in every case, so that callers can set the message and fail in one return
// statement.
bool refuse(const std::string& path, const std::string& reason, std::string& error)
{
    error = "cannot write " + shownText(path) + ": " + reason;
    return false;
}

bool failed(const std::string& path, int code, std::string& error)
{
    return refuse(path, std::strerror(code), error);
}

// Runs write on an open descriptor, which it closes; true when every byte
// reached it, else false with reason saying why.
bool writeInto(int fd, const WriteContent& write, bool flushToDisk, std::string& reason)
{
    std::FILE* const file = fdopen(fd, "w");
    if (!file) {
        reason = std::strerror(errno);
        close(fd);
        return false;
    }
    // Cleared so that a callback failing without a reason reports its own errno, or EIO, and not a
    // stale one.
    errno = 0;
    bool ok = false;
    try {
        ok = write(file, reason);
    } catch (...) {
        std::fclose(file);
        throw;
    }
    if (!ok && reason.empty())
        reason = std::strerror(errno ? errno : EIO);
    // Buffered bytes may fail only when flushed, and ferror catches an earlier failed write that
    // the callback did not report.
    if (ok && (std::fflush(file) != 0 || std::ferror(file))) {
        reason = std::strerror(errno ? errno : EIO);
        ok = false;
    }
    if (ok && flushToDisk && fsync(fileno(file)) != 0) {
        reason = std::strerror(errno);
        ok = false;
    }
    // Closes after a failure too, but then keeps the first reason.
    if (std::fclose(file) != 0 && ok) {
        reason = std::strerror(errno);
        ok = false;
    }
    return ok;
}

bool writeDirectly(const std::string& path, const WriteContent& write, std::string& error)
{
    const int fd = open(path.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return failed(path, errno, error);
    std::string reason;
    return writeInto(fd, write, false, reason) || refuse(path, reason, error);
}

// file is path's own file, past any links; mode the permissions it gets.
bool writeBeside(const std::string& path, const std::filesystem::path& file, mode_t mode, const WriteContent& write,
                 std::string& error)
{
    // For out/a.ppm the template is out/.a.ppm.XXXXXX; staying in the target's folder keeps the
    // rename within one file system.
    std::string hidden = ".";
    hidden += file.filename().string();
    hidden += ".XXXXXX";
    const std::string temporary = (file.parent_path() / hidden).string();
    if (temporary.size() >= sizeof unfinishedPath)
        return refuse(path, "the path is too long", error);
    std::memcpy(unfinishedPath, temporary.c_str(), temporary.size() + 1);
    const int fd = mkostemp(unfinishedPath, O_CLOEXEC);
    if (fd < 0)
        return refuse(path, std::string("cannot create a file beside it: ") + std::strerror(errno), error);
    unfinished = 1;
    // mkostemp creates the file with mode 0600, and fchmod ignores the umask, so mode must already
    // have it applied.
    fchmod(fd, mode);
    std::string reason;
    bool ok = false;
    try {
        ok = writeInto(fd, write, true, reason);
    } catch (...) {
        unlink(unfinishedPath);
        unfinished = 0;
        throw;
    }
    if (ok && std::rename(unfinishedPath, file.c_str()) != 0) {
        reason = std::strerror(errno);
        ok = false;
    }
    if (!ok) {
        unlink(unfinishedPath);
        refuse(path, reason, error);
    }
    unfinished = 0;
    return ok;
}

// Compares device and inode, so an input is recognised through links or another spelling of its
// path. Inputs that cannot be examined are passed over.
bool isInput(const struct stat& target, const std::vector<std::string>& inputs)
{
    for (const std::string& input : inputs) {
        struct stat in;
        if (stat(input.c_str(), &in) == 0 && in.st_dev == target.st_dev && in.st_ino == target.st_ino)
            return true;
    }
    return false;
}

mode_t newFileMode()
{
    // The mask can only be read by setting it, hence the second call to restore it. A mask of 022
    // gives 0644.
    const mode_t mask = umask(0);
    umask(mask);
    return 0666 & ~mask;
}

// Where and how the content of an output path goes.
struct Destination {
    bool direct = false;         // a device or a pipe, opened and written as it is
    std::filesystem::path file;  // else the file replaced, past any links
    mode_t mode = 0;             // and the permissions it gets
};

bool findDestination(const std::string& path, const std::vector<std::string>& inputs, Destination& to,
                     std::string& error)
{
    struct stat at;
    if (lstat(path.c_str(), &at) != 0) {
        // A missing path goes on to the folder check, which also words the ENOTDIR case.
        if (errno != ENOENT && errno != ENOTDIR)
            return failed(path, errno, error);
        std::filesystem::path folder = std::filesystem::path(path).parent_path();
        if (folder.empty())
            folder = ".";
        struct stat folderAt;
        if (stat(folder.c_str(), &folderAt) != 0 || !S_ISDIR(folderAt.st_mode))
            return refuse(path, "there is no folder " + shownText(folder.string()), error);
        to.file = path;
        to.mode = newFileMode();
        return true;
    }
    const bool link = S_ISLNK(at.st_mode);
    // stat follows the link and overwrites at, so the checks below judge the link's target.
    if (link && stat(path.c_str(), &at) != 0)
        return refuse(path, errno == ENOENT ? "it is a symbolic link to nothing" : std::strerror(errno), error);
    if (S_ISDIR(at.st_mode))
        return refuse(path, "it is a folder", error);
    if (!S_ISREG(at.st_mode) && !S_ISCHR(at.st_mode) && !S_ISFIFO(at.st_mode))
        return refuse(path, "it is neither a file nor a character device nor a pipe", error);
    if (isInput(at, inputs))
        return refuse(path, "it is the input", error);
    to.direct = !S_ISREG(at.st_mode);
    to.mode = at.st_mode & 0777;
    to.file = path;
    // Renaming onto the link itself would replace the link and leave its target unchanged.
    if (link && !to.direct) {
        char target[PATH_MAX];
        if (!realpath(path.c_str(), target))
            return failed(path, errno, error);
        to.file = target;
    }
    return true;
}
}

// Runs the checks alone and creates nothing; writeOutputFile repeats them.
bool canWriteOutput(const std::string& path, const std::vector<std::string>& inputs, std::string& error)
{
    Destination to;
    return findDestination(path, inputs, to, error);
}

bool writeOutputFile(const std::string& path, const std::vector<std::string>& inputs, const WriteContent& write,
                     std::string& error)
{
    Destination to;
    if (!findDestination(path, inputs, to, error))
        return false;
    return to.direct ? writeDirectly(path, write, error) : writeBeside(path, to.file, to.mode, write, error);
}

bool writeOutputBytes(const std::string& path, const std::vector<std::string>& inputs, std::string_view bytes,
                      std::string& error)
{
    return writeOutputFile(
        path, inputs,
        [bytes](std::FILE* file, std::string&) {
            return std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
        },
        error);
}

// Uses only the flag, the static path and unlink, which POSIX allows in a signal handler.
void removeUnfinishedOutput()
{
    if (unfinished)
        unlink(unfinishedPath);
}
