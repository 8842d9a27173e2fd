/*
 * Checks that an output file takes its whole new content or stays as it was. The tests write
 * through writeOutputBytes, or through writeOutputFile with a function that fails, throws, is
 * overtaken or is killed halfway, and then look at the target's text and at the names in the
 * folder, where an unfinished file would show. Pipes and devices are held to another rule: they
 * are written in place and must still be pipes and devices afterwards. The fixture makes its
 * folder anew for each test, and the signal cases run in child processes.
 */
#include "tools/output_file.h"

#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>

#include <filesystem>
#include <fstream>
#include <new>
#include <sstream>
#include <thread>

namespace {
namespace fs = std::filesystem;

class OutputFileTest : public testing::Test {
protected:
    void SetUp() override
    {
        folder_ = fs::path(testing::TempDir()) / ("output-file-" + std::to_string(getpid()));
        // The name varies with the process id alone, so the tests of one process use the same
        // folder, and an ended process may have left one under the same id.
        fs::remove_all(folder_);
        fs::create_directories(folder_);
    }
    void TearDown() override { fs::remove_all(folder_); }

    std::string at(const std::string& name) const { return (folder_ / name).string(); }
    // The temporary stream is closed at the end of the statement, so the file is complete when put
    // returns.
    void put(const std::string& name, const std::string& text) const { std::ofstream(at(name)) << text; }
    std::string text(const std::string& name) const
    {
        std::ifstream in(at(name));
        std::ostringstream all;
        all << in.rdbuf();
        return all.str();
    }
    // The names in the folder, so that a test sees any file left behind.
    std::vector<std::string> names() const
    {
        std::vector<std::string> all;
        for (const fs::directory_entry& e : fs::directory_iterator(folder_))
            all.push_back(e.path().filename().string());
        // A directory is listed in no set order, so the names are sorted; the lists they are
        // compared with must be in ascending order.
        std::sort(all.begin(), all.end());
        return all;
    }
    std::string error;

private:
    fs::path folder_;
};

using Names = std::vector<std::string>;

TEST_F(OutputFileTest, FilesAreReplacedWholeAndKeepTheirPermissions)
{
    ASSERT_TRUE(writeOutputBytes(at("new.asc"), {}, "first", error)) << error;
    EXPECT_EQ(text("new.asc"), "first");

    put("old.asc", "old");
    // 0640 is not the 0644 that a new file gets under the common umask 022, so it shows that the
    // old file's permissions were carried over.
    chmod(at("old.asc").c_str(), 0640);
    ASSERT_TRUE(writeOutputBytes(at("old.asc"), {}, "second", error)) << error;
    EXPECT_EQ(text("old.asc"), "second");
    EXPECT_EQ(fs::status(at("old.asc")).permissions(), fs::perms(0640));

    fs::create_symlink("old.asc", at("link.asc"));
    ASSERT_TRUE(writeOutputBytes(at("link.asc"), {}, "through the link", error)) << error;
    EXPECT_TRUE(fs::is_symlink(at("link.asc")));
    EXPECT_EQ(text("old.asc"), "through the link");
    EXPECT_EQ(names(), (Names{"link.asc", "new.asc", "old.asc"}));
}

TEST_F(OutputFileTest, AFailedWriteLeavesTheOldFileAndNothingElse)
{
    put("old.asc", "old");
    const WriteContent halfThenFail = [](std::FILE* file, std::string& reason) {
        std::fputs("half", file);
        reason = "the mesh ran out";
        return false;
    };
    EXPECT_FALSE(writeOutputFile(at("old.asc"), {}, halfThenFail, error));
    EXPECT_EQ(error, "cannot write " + at("old.asc") + ": the mesh ran out");
    EXPECT_EQ(text("old.asc"), "old");
    EXPECT_EQ(names(), Names{"old.asc"});

    const WriteContent halfThenThrow = [](std::FILE* file, std::string&) -> bool {
        std::fputs("half", file);
        throw std::bad_alloc();
    };
    EXPECT_THROW(writeOutputFile(at("old.asc"), {}, halfThenThrow, error), std::bad_alloc);
    EXPECT_EQ(text("old.asc"), "old");
    EXPECT_EQ(names(), Names{"old.asc"});
}

TEST_F(OutputFileTest, WhatCannotTakeAFileIsRefusedUntouched)
{
    put("in.obj", "input");
    fs::create_directory(at("folder"));
    // The link points at a name that does not exist; if it were followed, gone.asc would appear
    // among the names checked at the end.
    fs::create_symlink("gone.asc", at("dangling.asc"));
    // A second name of the same file, with nothing in its path to tell so; comparing paths would
    // miss that it is the input.
    fs::create_hard_link(at("in.obj"), at("other-name.obj"));
    struct RefusedCase {
        std::string path;
        std::string reason;
    };
    const RefusedCase cases[] = {
        {at("folder"), "it is a folder"},
        {at("no-such-folder/out.asc"), "there is no folder " + at("no-such-folder")},
        {at("in.obj/out.asc"), "there is no folder " + at("in.obj")},
        {at("dangling.asc"), "it is a symbolic link to nothing"},
        {at("in.obj"), "it is the input"},
        {at("./in.obj"), "it is the input"},
        {at("other-name.obj"), "it is the input"},
    };
    for (const RefusedCase& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_FALSE(writeOutputBytes(c.path, {at("in.obj")}, "output", error));
        EXPECT_EQ(error, "cannot write " + c.path + ": " + c.reason);
    }
    EXPECT_EQ(text("in.obj"), "input");
    EXPECT_TRUE(fs::is_directory(at("folder")));
    EXPECT_EQ(names(), (Names{"dangling.asc", "folder", "in.obj", "other-name.obj"}));
}

TEST_F(OutputFileTest, PipesAreWrittenAsTheyAre)
{
    ASSERT_EQ(mkfifo(at("fifo").c_str(), 0600), 0);
    fs::create_symlink("fifo", at("stdout"));
    for (const char* name : {"fifo", "stdout"}) {
        SCOPED_TRACE(name);
        std::string received;
        // A pipe's writer waits in open until there is a reader, so the reading has a thread of
        // its own. It opens the pipe itself in both rounds, also when the output is named through
        // the link.
        std::thread reader([&] {
            std::ifstream in(at("fifo"));
            received.assign(std::istreambuf_iterator<char>(in), {});
        });
        EXPECT_TRUE(writeOutputBytes(at(name), {}, "down the pipe", error)) << error;
        reader.join();
        EXPECT_EQ(received, "down the pipe");
        EXPECT_TRUE(fs::is_fifo(at("fifo")));
    }
    EXPECT_EQ(names(), (Names{"fifo", "stdout"}));
}

TEST_F(OutputFileTest, DevicesAreWrittenAsTheyAreAndAFullOneFails)
{
    // Nodes of the null and the full device, made here so that a fault
    // replaces nothing of the system's.
    if (mknod(at("null").c_str(), S_IFCHR | 0666, makedev(1, 3)) != 0 ||
        mknod(at("full").c_str(), S_IFCHR | 0666, makedev(1, 7)) != 0)
        GTEST_SKIP() << "device nodes cannot be made here";
    // A trial write: on a file system mounted without devices the node exists but cannot be
    // opened, and the test is skipped. Another failure is left for the expectation below to
    // report.
    if (!writeOutputBytes(at("null"), {}, "nothing", error) && error.find("Permission denied") != std::string::npos)
        GTEST_SKIP() << "device nodes cannot be opened here";
    EXPECT_TRUE(writeOutputBytes(at("null"), {}, "nothing", error)) << error;
    EXPECT_FALSE(writeOutputBytes(at("full"), {}, "too much", error));
    EXPECT_EQ(error, "cannot write " + at("full") + ": No space left on device");
    EXPECT_TRUE(fs::is_character_file(at("null")));
    EXPECT_TRUE(fs::is_character_file(at("full")));
    EXPECT_EQ(names(), (Names{"full", "null"}));
}

TEST_F(OutputFileTest, MessagesShowThePathWithItsControlCharactersEscaped)
{
    // The folder's name holds an escape sequence that clears a terminal, and a line break. The
    // message must show them as the visible texts \x1b and \x0a.
    EXPECT_FALSE(writeOutputBytes(at("\x1b[2J\n/out.asc"), {}, "output", error));
    EXPECT_EQ(error, "cannot write " + at("\\x1b[2J\\x0a/out.asc") + ": there is no folder " + at("\\x1b[2J\\x0a"));
}
}

namespace {
TEST_F(OutputFileTest, AnyLegalNameTakesItsFileAndNothingElse)
{
    // 255 bytes is the longest name that common file systems take. A temporary name made by adding
    // to a long one could pass that limit: at 250 only 5 bytes are left.
    for (std::size_t length : {1u, 200u, 247u, 248u, 250u, 254u, 255u}) {
        SCOPED_TRACE(length);
        const std::string name(length, 'n');
        ASSERT_TRUE(canWriteOutput(at(name), {}, error)) << error;
        ASSERT_TRUE(writeOutputBytes(at(name), {}, "whole", error)) << error;
        ASSERT_TRUE(writeOutputBytes(at(name), {}, "again", error)) << error;
        EXPECT_EQ(text(name), "again");
        EXPECT_EQ(names(), Names{name});
        fs::remove(at(name));
    }
}

TEST_F(OutputFileTest, AFolderThatTakesNoNewFileIsFoundBeforeAnythingIsWritten)
{
    fs::create_directory(at("locked"));
    put("locked/old.asc", "old");
    // Root writes into any folder of its permissions; a folder mounted
    // read-only stops it too.
    const bool mounted = geteuid() == 0 && mount("tmpfs", at("locked").c_str(), "tmpfs", MS_RDONLY, "size=64k") == 0;
    // Permissions do not hold root back, so without the mount root has no folder to test with,
    // while another user can just take the write permission away.
    if (!mounted) {
        if (geteuid() == 0)
            GTEST_SKIP() << "no read-only folder can be made here";
        chmod(at("locked").c_str(), 0555);
    }
    const std::string reason = mounted ? "Read-only file system" : "Permission denied";
    // old.asc is refused too, although the file itself could be written: its replacement needs a
    // new file in the same folder.
    for (const char* name : {"locked/new.asc", "locked/old.asc"}) {
        if (mounted && std::string(name) == "locked/old.asc")
            continue;  // the mount covers the file
        SCOPED_TRACE(name);
        EXPECT_FALSE(canWriteOutput(at(name), {}, error));
        EXPECT_EQ(error, "cannot write " + at(name) + ": cannot create a file beside it: " + reason);
        EXPECT_FALSE(writeOutputBytes(at(name), {}, "new", error));
    }
    // The mount comes off first, as it hides old.asc, and then the write permission returns,
    // without which the folder's content could not be removed at the end.
    if (mounted)
        umount(at("locked").c_str());
    chmod(at("locked").c_str(), 0755);
    EXPECT_EQ(text("locked/old.asc"), "old");
    EXPECT_EQ(fs::directory_iterator(at("locked"))->path().filename(), "old.asc");
}

TEST_F(OutputFileTest, OfTwoWritersOfOneNameTheFirstToFinishKeepsItsFile)
{
    for (const bool existing : {false, true}) {
        SCOPED_TRACE(existing ? "over a file" : "a new name");
        if (existing)
            put("out.asc", "old");
        std::string otherError;
        bool otherWrote = false;
        // The other writer starts and finishes while this one writes.
        const WriteContent slow = [&](std::FILE* file, std::string&) {
            std::fputs("this one's", file);
            // Started and joined inside the content function, the other write is sure to finish
            // before this one does, so the outcome does not depend on timing.
            std::thread other([&] { otherWrote = writeOutputBytes(at("out.asc"), {}, "the other's", otherError); });
            other.join();
            return true;
        };
        EXPECT_FALSE(writeOutputFile(at("out.asc"), {}, slow, error));
        EXPECT_TRUE(otherWrote) << otherError;
        EXPECT_EQ(error,
                  "cannot write " + at("out.asc") + ": another writer replaced it meanwhile, and its file is kept");
        EXPECT_EQ(text("out.asc"), "the other's");
        EXPECT_EQ(names(), Names{"out.asc"});
        fs::remove(at("out.asc"));
    }
}

// How a child process that writes a file ended, and what it left in the folder.
struct SignalCase {
    const char* name;
    int signal;           // the signal that ends the child, or 0 when it exits by itself
    void (*interrupt)();  // what happens halfway through the write
};

TEST_F(OutputFileTest, NoSignalThatCanBeCaughtLeavesTheUnfinishedFile)
{
    const SignalCase cases[] = {
        {"SIGINT", SIGINT, [] { raise(SIGINT); }},
        {"SIGTERM", SIGTERM, [] { kill(getpid(), SIGTERM); }},
        {"SIGQUIT", SIGQUIT, [] { raise(SIGQUIT); }},
        {"SIGHUP", SIGHUP, [] { raise(SIGHUP); }},
        {"SIGPIPE", SIGPIPE, [] { raise(SIGPIPE); }},
        {"SIGXCPU", SIGXCPU, [] { raise(SIGXCPU); }},
        {"abort", SIGABRT, [] { std::abort(); }},
        {"the file size limit", 0,
         [] {
             // 4096 bytes are fewer than the 8192 already written, so the next write fails.
             // SIGXFSZ, which comes with it and ends a process by default, must not end the child.
             const rlimit small = {4096, 4096};
             setrlimit(RLIMIT_FSIZE, &small);
         }},
    };
    for (const SignalCase& c : cases) {
        SCOPED_TRACE(c.name);
        put("old.asc", "old");
        const std::string out = at("old.asc");
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            // SIGQUIT, SIGABRT and SIGXCPU dump core by default; a limit of 0 prevents the file.
            const rlimit noCore = {0, 0};
            setrlimit(RLIMIT_CORE, &noCore);
            prepareOutputs();
            const auto interrupt = c.interrupt;
            std::string reason;
            const bool written = writeOutputFile(
                out, {},
                [interrupt](std::FILE* file, std::string&) {
                    const std::string half(8192, 'h');
                    std::fwrite(half.data(), 1, half.size(), file);
                    // Flushed, so that part of the content is really in the unfinished file when
                    // the interruption comes.
                    std::fflush(file);
                    interrupt();
                    const std::string rest(1 << 20, 'r');
                    return std::fwrite(rest.data(), 1, rest.size(), file) == rest.size();
                },
                reason);
            // _exit leaves out the exit handlers and the fixture's TearDown, which belong to the
            // parent. 3 means the expected failure with the expected message, 4 anything else,
            // such as a signal that did not end the child.
            _exit(!written && reason == "cannot write " + out + ": File too large" ? 3 : 4);
        }
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        // The parent must see the signal itself as the cause of death: a child that removed its
        // file and then exited with a status would fail here.
        if (c.signal) {
            ASSERT_TRUE(WIFSIGNALED(status)) << status;
            EXPECT_EQ(WTERMSIG(status), c.signal);
        } else {
            ASSERT_TRUE(WIFEXITED(status));
            EXPECT_EQ(WEXITSTATUS(status), 3);
        }
        EXPECT_EQ(text("old.asc"), "old");
        EXPECT_EQ(names(), Names{"old.asc"});
    }
}
}
