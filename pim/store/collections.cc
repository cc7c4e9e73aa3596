/*
 * Finds collections and their item files on disk and reads small files whole. Listings are sorted,
 * because directory iteration has no fixed order. An area or collection that cannot be opened
 * gives an empty list, and an unreadable file an empty text.
 */
#include "pim/store/collections.h"

#include <algorithm>
#include <fstream>
#include <set>

#include <unistd.h>

namespace kelvo::pim {
namespace {

bool hidden(const std::filesystem::path& path) { return path.filename().string().starts_with('.'); }

}  // namespace

std::string trimmedText(std::string text) {
  // Taking an unsigned char matters: isspace is undefined for negative values, which bytes above
  // 127 can be as plain char.
  auto blank = [](unsigned char c) { return std::isspace(c) != 0; };
  text.erase(text.begin(), std::find_if_not(text.begin(), text.end(), blank));
  text.erase(std::find_if_not(text.rbegin(), text.rend(), blank).base(), text.end());
  return text;
}

std::string readFile(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary | std::ios::ate);
  if (!in) return {};
  // Opened at the end, so the position is the size; a failed tellg gives -1 and counts as 0. The
  // text is later shortened to what was really read.
  std::string content(static_cast<std::size_t>(std::max<std::streamoff>(0, in.tellg())), '\0');
  in.seekg(0);
  in.read(content.data(), static_cast<std::streamsize>(content.size()));
  content.resize(static_cast<std::size_t>(std::max<std::streamsize>(0, in.gcount())));
  return content;
}

std::vector<Collection> collections(const std::filesystem::path& area) {
  std::vector<Collection> found;
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(area, error)) {
    if (hidden(entry.path()) || !entry.is_directory(error)) continue;
    std::string title = trimmedText(readFile(entry.path() / "displayname"));
    // Read-only: a directory nobody may write to (even where the system would let an administrator).
    bool writeBits = (entry.status(error).permissions() & (std::filesystem::perms::owner_write |
                                                           std::filesystem::perms::group_write |
                                                           std::filesystem::perms::others_write)) != std::filesystem::perms::none;
    // An empty or blank displayname falls back to the directory's name.
    found.push_back({entry.path(), title.empty() ? entry.path().filename().string() : title,
                     writeBits && ::access(entry.path().c_str(), W_OK) == 0});
  }
  std::sort(found.begin(), found.end(), [](const auto& a, const auto& b) { return a.directory < b.directory; });
  // A directory linked into the area twice is one collection, under its first name.
  std::set<std::filesystem::path> seen;
  // canonical resolves links, so two names for one directory give the same path and the second is
  // dropped. The sort above decides which name comes first.
  std::erase_if(found, [&](const Collection& collection) {
    return !seen.insert(std::filesystem::canonical(collection.directory, error)).second;
  });
  return found;
}

std::vector<std::filesystem::path> itemFiles(const std::filesystem::path& collection, std::string_view extension) {
  std::vector<std::filesystem::path> files;
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(collection, error)) {
    // The extension includes the dot and must match in case, so .ICS is not .ics.
    if (hidden(entry.path()) || !entry.is_regular_file(error) || entry.path().extension() != extension) continue;
    files.push_back(entry.path());
  }
  std::sort(files.begin(), files.end());
  return files;
}

}  // namespace kelvo::pim
