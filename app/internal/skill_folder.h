// Putting a skill folder in its place whole: the new copy is built in a
// hidden folder beside its place (".<name>.new-XXXXXX") and then renamed
// into place, so that a reader sees the old copy or the new one, never a
// mix. When anything fails, what was built is removed and the place keeps
// what it held.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace ravik::app {

// Copies the folder `shipped` (folders and regular files, with their
// permissions) into a new folder beside `place`, copies the entries `kept`
// (paths relative to `place` whose parent folders the shipped copy has;
// symlinks copied as they are) from `place` into it, syncs it to disk and
// puts it at `place`: by a rename when nothing is there, else by
// swap_into_place, removing the old copy afterwards. Throws
// std::runtime_error in plain words (std::system_error with the system's
// reason where a system call failed).
void put_skill_folder(const std::filesystem::path& shipped, const std::filesystem::path& place,
                      const std::vector<std::string>& kept);

// Puts the folder `replacement` at `place`, which holds a folder, in one
// step: the two are swapped (renameat2 with RENAME_EXCHANGE). A file system
// that cannot swap gets swap_in_two_renames. Answers where the old copy
// now is.
std::filesystem::path swap_into_place(const std::filesystem::path& replacement, const std::filesystem::path& place);

// The same in two renames: `place` is moved aside into a new hidden folder
// beside it (".<name>.old-XXXXXX"), then `replacement` to `place`; when the
// second rename fails, the old copy is moved back. Answers where the old
// copy now is.
std::filesystem::path swap_in_two_renames(const std::filesystem::path& replacement, const std::filesystem::path& place);

}  // namespace ravik::app
