#pragma once
// Where kestrix-bench finds the files it reads at run time and keeps the meshes
// it makes. Run from the build tree, it takes them from the source tree it was
// built from and keeps meshes in the build tree; installed, it takes them from
// the data folder beside its own bin folder (PREFIX/share/kestrix) and keeps
// meshes in the user's cache, so an install works with both trees gone.
#include <string>

// The file that lies at `sourcePath` in the source tree, such as
// "scripts/make_mesh_family.py": that file from the build tree, else the file of
// the same name in the installed data folder. The file is not looked at.
std::string dataFile(const std::string& sourcePath);

// The default folder for generated meshes: the build tree's mesh-family folder,
// or installed $XDG_CACHE_HOME/kestrix, or ~/.cache/kestrix where
// XDG_CACHE_HOME is unset or not an absolute path. Empty when installed for a
// user without a home folder.
std::string meshCacheFolder();
