#pragma once
// Writing a file so that it is complete or absent, never partial: the data
// goes to a new file in the same directory, created with its final
// permission bits, which then replaces the old file in one step.

#include <string>
#include <string_view>

#include <sys/types.h>

namespace kelvo {

// How far the write goes before returning. Readers see the whole new file or
// the old one either way; only a crash of the whole system tells them apart.
enum class Durability {
  onDisk,      // the file and its directory entry have reached the disk
  forReaders,  // for files made again at will, such as pictures: no wait for the disk
};

// Raises std::runtime_error with the system's description on failure; then
// any file that was at `path` is untouched and no temporary file is left
// (should only the directory fail to reach the disk, the new file may already
// be in place).
void writeFileAtomically(const std::string& path, std::string_view data, mode_t mode,
                         Durability durability = Durability::onDisk);

}  // namespace kelvo
