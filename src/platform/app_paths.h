#pragma once
// Folders the program works in.
#include <filesystem>

namespace platform {

// Folder of the running executable.
std::filesystem::path ExecutableFolder();
// The data folder chosen at start-up (set once by the start-up); empty before.
std::filesystem::path DataFolder();
void SetDataFolder(const std::filesystem::path& folder);
// $XDG_DATA_HOME, or ~/.local/share when unset.
std::filesystem::path LocalAppDataFolder();

}  // namespace platform
