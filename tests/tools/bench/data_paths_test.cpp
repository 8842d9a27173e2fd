// Where kestrix-bench looks for its data and keeps its meshes when it runs
// outside its build tree, as this test program does: the data folder beside
// the bin folder, and the user's cache as the cache rules have it.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <optional>
#include <string>

#include "tools/bench/data_paths.h"

namespace {
// Sets a variable for one scope (nullopt: unset) and puts it back afterwards.
class ScopedVariable {
public:
    ScopedVariable(const char* name, std::optional<std::string> value) : name_(name)
    {
        if (const char* old = getenv(name))
            old_ = old;
        set(value);
    }
    ~ScopedVariable() { set(old_); }

private:
    void set(const std::optional<std::string>& value)
    {
        if (value)
            setenv(name_, value->c_str(), 1);
        else
            unsetenv(name_);
    }
    const char* name_;
    std::optional<std::string> old_;
};
}

TEST(DataPathsTest, InstalledDataLiesInShareKestrixBesideTheBinFolder)
{
    const std::filesystem::path folder = std::filesystem::read_symlink("/proc/self/exe").parent_path();
    EXPECT_EQ(dataFile("scripts/make_mesh_family.py"),
              (folder.parent_path() / "share/kestrix/make_mesh_family.py").string());
    EXPECT_EQ(dataFile("tools/bench/bench_report.py"),
              (folder.parent_path() / "share/kestrix/bench_report.py").string());
}

struct CacheCase {
    const char* name;
    std::optional<std::string> xdgCacheHome;
    std::optional<std::string> home;
    std::string folder;
};
const CacheCase cacheCases[] = {
    {"the cache home named", "/var/cache/u", "/home/u", "/var/cache/u/kestrix"},
    {"no cache home: the home folder's .cache", std::nullopt, "/home/u", "/home/u/.cache/kestrix"},
    {"an empty cache home counts as none", "", "/home/u", "/home/u/.cache/kestrix"},
    {"a relative cache home counts as none", "cache", "/home/u", "/home/u/.cache/kestrix"},
    {"a name with spaces and quotes stays whole", "/tmp/it's a cache", "/home/u", "/tmp/it's a cache/kestrix"},
};

TEST(DataPathsTest, InstalledMeshCacheFollowsTheCacheHome)
{
    for (const CacheCase& c : cacheCases) {
        SCOPED_TRACE(c.name);
        ScopedVariable cache("XDG_CACHE_HOME", c.xdgCacheHome);
        ScopedVariable home("HOME", c.home);
        EXPECT_EQ(meshCacheFolder(), c.folder);
    }
}

TEST(DataPathsTest, WithoutAHomeVariableTheUsersHomeFolderIsTaken)
{
    ScopedVariable cache("XDG_CACHE_HOME", std::nullopt);
    ScopedVariable home("HOME", std::nullopt);
    const std::string folder = meshCacheFolder();
    if (!folder.empty()) {
        EXPECT_EQ(folder.front(), '/');
        EXPECT_TRUE(folder.ends_with("/.cache/kestrix")) << folder;
    }
}
