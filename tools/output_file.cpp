#include "tools/output_file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <mutex>

#include "scene/outside_text.h"

namespace {
// The unfinished files, for removeUnfinishedOutput: each a name in a folder
// open as its descriptor, which is -1 in a free place. A few writers at once
// (threads of one tool) each take a place, under the lock.
struct Unfinished {
    char name[NAME_MAX + 1];
    volatile std::sig_atomic_t folder = -1;
};
Unfinished unfinished[8];
std::mutex unfinishedLock;

// Where "-" goes, and whether the tool was started without a standard output.
int documentOutput = STDOUT_FILENO;
bool startedWithoutStandardOutput = false;

// The actions replaced by prepareOutputs, restored before a signal goes on.
struct sigaction replaced[NSIG];

std::string shownPath(const std::string& path)
{
    return path == "-" ? "to standard output" : shownText(path);
}

bool refuse(const std::string& path, const std::string& reason, std::string& error)
{
    error = "cannot write " + shownPath(path) + ": " + reason;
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

bool writeStandardOutput(const WriteContent& write, std::string& error)
{
    if (startedWithoutStandardOutput)
        return refuse("-", "it is closed", error);
    const int fd = fcntl(documentOutput, F_DUPFD_CLOEXEC, 3);
    if (fd < 0)
        return failed("-", errno, error);
    std::string reason;
    return writeInto(fd, write, false, reason) || refuse("-", reason, error);
}

// What stood at a file's name: whether another writer has put a file there since.
struct FileIdentity {
    bool exists = false;
    struct stat at = {};
};

FileIdentity identityOf(int folder, const char* name)
{
    FileIdentity identity;
    identity.exists = fstatat(folder, name, &identity.at, AT_SYMLINK_NOFOLLOW) == 0;
    return identity;
}

bool sameFile(const FileIdentity& a, const FileIdentity& b)
{
    if (a.exists != b.exists)
        return false;
    return !a.exists || (a.at.st_dev == b.at.st_dev && a.at.st_ino == b.at.st_ino && a.at.st_size == b.at.st_size &&
                         a.at.st_mtim.tv_sec == b.at.st_mtim.tv_sec && a.at.st_mtim.tv_nsec == b.at.st_mtim.tv_nsec);
}

// A hidden name beside name that fits the folder's names (NAME_MAX bytes)
// whatever name's length: .NAME.XXXXXX with NAME cut where needed.
std::string temporaryName(const std::string& name)
{
    static const char letters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    constexpr std::size_t randomLetters = 6;
    std::string temporary(1, '.');
    temporary.append(name, 0, NAME_MAX - randomLetters - 2);
    temporary += '.';
    unsigned char bytes[randomLetters];
    if (getentropy(bytes, sizeof bytes) != 0) {
        static unsigned counter = 0;
        const unsigned long seed = (unsigned long)std::time(nullptr) * 2654435761u ^ (unsigned long)getpid() << 16 ^
                                   ++counter * 40503u ^ (unsigned long)std::clock();
        for (std::size_t i = 0; i < randomLetters; ++i)
            bytes[i] = (unsigned char)(seed >> (i * 5));
    }
    for (unsigned char b : bytes)
        temporary += letters[b % (sizeof letters - 1)];
    return temporary;
}

// Signals held while the unfinished file is made known or forgotten.
class SignalsHeld {
public:
    SignalsHeld()
    {
        sigset_t all;
        sigfillset(&all);
        pthread_sigmask(SIG_BLOCK, &all, &before_);
    }
    ~SignalsHeld() { pthread_sigmask(SIG_SETMASK, &before_, nullptr); }
    SignalsHeld(const SignalsHeld&) = delete;
    SignalsHeld& operator=(const SignalsHeld&) = delete;

private:
    sigset_t before_;
};

// A new file in folder, known to removeUnfinishedOutput until forgotten;
// -1 with errno set when none can be made.
int makeUnfinished(int folder, const std::string& name, std::string& temporary)
{
    for (int attempt = 0; attempt < 100; ++attempt) {
        temporary = temporaryName(name);
        const SignalsHeld held;
        const std::lock_guard<std::mutex> lock(unfinishedLock);
        const int fd = openat(folder, temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd >= 0) {
            for (Unfinished& place : unfinished) {
                if (place.folder < 0) {
                    std::memcpy(place.name, temporary.c_str(), temporary.size() + 1);
                    place.folder = folder;
                    break;
                }
            }
            return fd;
        }
        if (errno != EEXIST)
            return -1;
    }
    return -1;
}

void forgetUnfinished(int folder, const std::string& temporary, bool remove)
{
    const SignalsHeld held;
    const std::lock_guard<std::mutex> lock(unfinishedLock);
    if (remove)
        unlinkat(folder, temporary.c_str(), 0);
    for (Unfinished& place : unfinished) {
        if (place.folder == folder && temporary == place.name)
            place.folder = -1;
    }
}

// Where and how the content of an output path goes.
struct Destination {
    bool standardOutput = false;  // "-"
    bool direct = false;          // a device or a pipe, opened and written as it is
    std::filesystem::path file;   // else the file replaced, past any links
    mode_t mode = 0;              // and the permissions it gets
};

// The folder of a file to be replaced, open; -1 with the refusal in error.
int openFolder(const std::string& path, const std::filesystem::path& file, bool& lockable, std::string& error)
{
    std::filesystem::path folder = file.parent_path();
    if (folder.empty())
        folder = ".";
    int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    lockable = fd >= 0;
    if (fd < 0)
        fd = open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        failed(path, errno, error);
    return fd;
}

bool writeBeside(const std::string& path, const Destination& to, const WriteContent& write, std::string& error)
{
    bool lockable = false;
    const int folder = openFolder(path, to.file, lockable, error);
    if (folder < 0)
        return false;
    const std::string name = to.file.filename().string();
    const FileIdentity before = identityOf(folder, name.c_str());
    std::string temporary;
    const int fd = makeUnfinished(folder, name, temporary);
    if (fd < 0) {
        const int code = errno;
        close(folder);
        return refuse(path, std::string("cannot create a file beside it: ") + std::strerror(code), error);
    }
    fchmod(fd, to.mode);
    std::string reason;
    bool ok = false;
    try {
        ok = writeInto(fd, write, true, reason);
    } catch (...) {
        forgetUnfinished(folder, temporary, true);
        close(folder);
        throw;
    }
    if (ok) {
        // Writers of one folder take turns between looking and renaming, so
        // that of two writers of one name the first to finish keeps its file
        // and the other says so.
        if (lockable)
            flock(folder, LOCK_EX);
        if (!sameFile(before, identityOf(folder, name.c_str()))) {
            reason = "another writer replaced it meanwhile, and its file is kept";
            ok = false;
        } else if (renameat(folder, temporary.c_str(), folder, name.c_str()) != 0) {
            reason = std::strerror(errno);
            ok = false;
        }
        if (lockable)
            flock(folder, LOCK_UN);
    }
    forgetUnfinished(folder, temporary, !ok);
    close(folder);
    return ok || refuse(path, reason, error);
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

bool findDestination(const std::string& path, const std::vector<std::string>& inputs, Destination& to,
                     std::string& error)
{
    if (path == "-") {
        to.standardOutput = true;
        return !startedWithoutStandardOutput || refuse(path, "it is closed", error);
    }
    struct stat at;
    if (lstat(path.c_str(), &at) != 0) {
        if (errno != ENOENT && errno != ENOTDIR)
            return failed(path, errno, error);
        std::filesystem::path folder = std::filesystem::path(path).parent_path();
        if (folder.empty())
            folder = ".";
        struct stat folderAt;
        if (stat(folder.c_str(), &folderAt) != 0 || !S_ISDIR(folderAt.st_mode))
            return refuse(path, "there is no folder " + shownText(folder.string()), error);
        if (std::filesystem::path(path).filename().empty())
            return refuse(path, "it names a folder", error);
        to.file = path;
        to.mode = newFileMode();
        return true;
    }
    const bool link = S_ISLNK(at.st_mode);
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
    if (link && !to.direct) {
        char target[PATH_MAX];
        if (!realpath(path.c_str(), target))
            return failed(path, errno, error);
        to.file = target;
    }
    return true;
}

void onEndingSignal(int signal, siginfo_t* info, void*)
{
    removeUnfinishedOutput();
    sigaction(signal, &replaced[signal], nullptr);
    // A fault of an instruction comes again when the handler returns, now to
    // the action before; any other signal is sent again.
    const bool fault = info && info->si_code > 0 &&
                       (signal == SIGSEGV || signal == SIGBUS || signal == SIGFPE || signal == SIGILL ||
                        signal == SIGTRAP || signal == SIGSYS);
    if (!fault)
        raise(signal);
}
}

bool canWriteOutput(const std::string& path, const std::vector<std::string>& inputs, std::string& error)
{
    Destination to;
    if (!findDestination(path, inputs, to, error))
        return false;
    if (to.standardOutput || to.direct)
        return true;
    bool lockable = false;
    const int folder = openFolder(path, to.file, lockable, error);
    if (folder < 0)
        return false;
    std::string temporary;
    const int fd = makeUnfinished(folder, to.file.filename().string(), temporary);
    const int code = errno;
    if (fd >= 0) {
        close(fd);
        forgetUnfinished(folder, temporary, true);
    }
    close(folder);
    return fd >= 0 || refuse(path, std::string("cannot create a file beside it: ") + std::strerror(code), error);
}

bool writeOutputFile(const std::string& path, const std::vector<std::string>& inputs, const WriteContent& write,
                     std::string& error)
{
    Destination to;
    if (!findDestination(path, inputs, to, error))
        return false;
    if (to.standardOutput)
        return writeStandardOutput(write, error);
    return to.direct ? writeDirectly(path, write, error) : writeBeside(path, to, write, error);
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

void prepareOutputs()
{
    for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
        if (fcntl(fd, F_GETFD) != -1 || errno != EBADF)
            continue;
        if (fd == STDOUT_FILENO)
            startedWithoutStandardOutput = true;
        // The lowest free number, which is fd.
        open("/dev/null", fd == STDIN_FILENO ? O_RDONLY : O_WRONLY);
    }
    // A write past the file size limit then fails with EFBIG.
    std::signal(SIGXFSZ, SIG_IGN);
    for (int signal :
         {SIGHUP,  SIGINT,  SIGQUIT, SIGILL,    SIGTRAP, SIGABRT,   SIGBUS,  SIGFPE, SIGUSR1, SIGSEGV, SIGUSR2,
          SIGPIPE, SIGALRM, SIGTERM, SIGSTKFLT, SIGXCPU, SIGVTALRM, SIGPROF, SIGIO,  SIGPWR,  SIGSYS}) {
        struct sigaction action = {};
        action.sa_sigaction = onEndingSignal;
        action.sa_flags = SA_SIGINFO | SA_RESTART;
        sigfillset(&action.sa_mask);
        if (sigaction(signal, nullptr, &replaced[signal]) == 0 && replaced[signal].sa_handler != SIG_IGN)
            sigaction(signal, &action, nullptr);
    }
}

bool standardOutputClosed()
{
    return startedWithoutStandardOutput;
}

bool standardOutputIsTerminal()
{
    return !startedWithoutStandardOutput && isatty(documentOutput);
}

void keepStandardOutputApart()
{
    if (startedWithoutStandardOutput || documentOutput != STDOUT_FILENO)
        return;
    std::fflush(stdout);
    const int kept = fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 3);
    if (kept < 0)
        return;
    documentOutput = kept;
    dup2(STDERR_FILENO, STDOUT_FILENO);
}

bool finishStandardOutput(std::string& error)
{
    errno = 0;
    const bool flushed = std::fflush(stdout) == 0;
    const int code = errno;
    if (flushed && !std::ferror(stdout))
        return true;
    // A write that failed earlier left only the stream's error mark, not its reason.
    error = std::string("cannot write to standard output: ") +
            (!flushed && code ? std::strerror(code) : "one of its writes failed");
    return false;
}

void removeUnfinishedOutput()
{
    for (const Unfinished& place : unfinished) {
        if (place.folder >= 0)
            unlinkat(place.folder, place.name, 0);
    }
}
