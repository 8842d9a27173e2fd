/*
 * Checks writeOutputBytes and writeOutputFile on real files, links, folders, pipes and device
 * nodes. The fixture gives each test an empty folder; a test prepares it, writes into it, and then
 * compares the contents, the message left in error, or the full list of names, which would show a
 * stray temporary file. The second argument of both writers lists the inputs that the output must
 * not overwrite, and is empty where there is nothing to protect.
 */
#include "tools/output_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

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
        // Tests of one process use the same folder name one after the other, so each relies on the
        // folder being emptied before and after it.
        folder_ = fs::path(testing::TempDir()) / ("output-file-" + std::to_string(getpid()));
        // A process id can come round again after a run that ended before TearDown. Removing a
        // folder that does not exist is no error.
        fs::remove_all(folder_);
        fs::create_directories(folder_);
    }
    void TearDown() override { fs::remove_all(folder_); }

    // The name has to be relative: joining an absolute path would discard the folder.
    std::string at(const std::string& name) const { return (folder_ / name).string(); }
    // The temporary stream closes at the end of the statement, so the text is in the file before
    // the next step of the test.
    void put(const std::string& name, const std::string& text) const { std::ofstream(at(name)) << text; }
    // A missing file reads as empty text, so only a comparison with text that is not empty also
    // proves that the file exists. Links are followed.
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
        // A directory iterator gives names in no specified order; sorting makes the list
        // comparable with the ones written out in the tests.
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
    // 0640 differs from the 0644 a new file gets under the common umask of 022, so a replacement
    // that lost the old permissions would show.
    chmod(at("old.asc").c_str(), 0640);
    ASSERT_TRUE(writeOutputBytes(at("old.asc"), {}, "second", error)) << error;
    EXPECT_EQ(text("old.asc"), "second");
    EXPECT_EQ(fs::status(at("old.asc")).permissions(), fs::perms(0640));

    // The target is relative to the link's own folder. Renaming a finished file onto the link's
    // path would replace the link and leave old.asc as it was, which the next checks would catch.
    fs::create_symlink("old.asc", at("link.asc"));
    ASSERT_TRUE(writeOutputBytes(at("link.asc"), {}, "through the link", error)) << error;
    EXPECT_TRUE(fs::is_symlink(at("link.asc")));
    EXPECT_EQ(text("old.asc"), "through the link");
    EXPECT_EQ(names(), (Names{"link.asc", "new.asc", "old.asc"}));
}

TEST_F(OutputFileTest, AFailedWriteLeavesTheOldFileAndNothingElse)
{
    put("old.asc", "old");
    // Fails after some output has been written, the case in which a half-written file could be
    // left behind. Its reason has to become the end of the message.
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
    // The exception must reach the caller, with the partial output already cleared away when it
    // does.
    EXPECT_THROW(writeOutputFile(at("old.asc"), {}, halfThenThrow, error), std::bad_alloc);
    EXPECT_EQ(text("old.asc"), "old");
    EXPECT_EQ(names(), Names{"old.asc"});
}

TEST_F(OutputFileTest, WhatCannotTakeAFileIsRefusedUntouched)
{
    put("in.obj", "input");
    fs::create_directory(at("folder"));
    fs::create_symlink("gone.asc", at("dangling.asc"));
    // A hard link is the same file under an unrelated name, so comparing the text of the paths
    // would not recognise it as the input; neither would it for ./in.obj.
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
    // The list has no gone.asc, which shows that nothing was created through the dangling link.
    EXPECT_EQ(names(), (Names{"dangling.asc", "folder", "in.obj", "other-name.obj"}));
}

TEST_F(OutputFileTest, PipesAreWrittenAsTheyAre)
{
    ASSERT_EQ(mkfifo(at("fifo").c_str(), 0600), 0);
    // A second way to the same pipe, through a link, which must be written to and not replaced.
    fs::create_symlink("fifo", at("stdout"));
    for (const char* name : {"fifo", "stdout"}) {
        SCOPED_TRACE(name);
        std::string received;
        // The reader runs beside the write because opening either end of a pipe waits for the
        // other. It reads until the writer closes its end.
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
    // Only a refused opening skips the test; a failure for another reason goes on to the
    // expectation below, which reports it.
    if (!writeOutputBytes(at("null"), {}, "nothing", error) && error.find("Permission denied") != std::string::npos)
        GTEST_SKIP() << "device nodes cannot be opened here";
    EXPECT_TRUE(writeOutputBytes(at("null"), {}, "nothing", error)) << error;
    // So short a text can stay in the stream's buffer, so the error may not show before the flush
    // or the close, and the result of that step has to count too.
    EXPECT_FALSE(writeOutputBytes(at("full"), {}, "too much", error));
    EXPECT_EQ(error, "cannot write " + at("full") + ": No space left on device");
    EXPECT_TRUE(fs::is_character_file(at("null")));
    EXPECT_TRUE(fs::is_character_file(at("full")));
    EXPECT_EQ(names(), (Names{"full", "null"}));
}

TEST_F(OutputFileTest, MessagesShowThePathWithItsControlCharactersEscaped)
{
    // The missing folder's name holds an escape character and a line break. Each must appear as
    // visible text, such as the four characters \x1b, in both places where the message shows the
    // path.
    EXPECT_FALSE(writeOutputBytes(at("\x1b[2J\n/out.asc"), {}, "output", error));
    EXPECT_EQ(error, "cannot write " + at("\\x1b[2J\\x0a/out.asc") + ": there is no folder " + at("\\x1b[2J\\x0a"));
}
}
