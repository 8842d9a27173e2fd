// The installed program and the one in the build tree differ only in where
// their executable lies: /proc/self/exe tells which one runs, so no path of
// the build tree is ever opened from an install.
#include "tools/bench/data_paths.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <system_error>

namespace {
// The folder of the running executable, with links resolved; empty where
// /proc does not tell.
std::filesystem::path programFolder()
{
    std::error_code error;
    const std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", error);
    return error ? std::filesystem::path() : exe.parent_path();
}

bool runsFromBuildTree()
{
    return programFolder() == std::filesystem::path(KESTRIX_BUILD_PROGRAM_DIR);
}

std::string absoluteEnvironment(const char* name)
{
    const char* value = std::getenv(name);
    return value && value[0] == '/' ? value : "";
}
}

std::string dataFile(const std::string& sourcePath)
{
    if (runsFromBuildTree())
        return std::string(KESTRIX_SOURCE_DIR "/") + sourcePath;
    const std::filesystem::path name = std::filesystem::path(sourcePath).filename();
    return (programFolder() / KESTRIX_DATA_FROM_PROGRAM_DIR / name).lexically_normal().string();
}

std::string meshCacheFolder()
{
    if (runsFromBuildTree())
        return KESTRIX_BINARY_DIR "/mesh-family";
    std::string cache = absoluteEnvironment("XDG_CACHE_HOME");
    if (cache.empty()) {
        std::string home = absoluteEnvironment("HOME");
        if (home.empty()) {
            const passwd* user = getpwuid(getuid());
            if (!user || !user->pw_dir || user->pw_dir[0] != '/')
                return "";
            home = user->pw_dir;
        }
        cache = home + "/.cache";
    }
    return cache + "/kestrix";
}
