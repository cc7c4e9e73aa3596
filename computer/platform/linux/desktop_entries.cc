/*
 * Lists the desktop's applications by reading the `.desktop` files of the XDG directories, and
 * matches a window to one of them. Each call to desktopEntries works out the directories afresh
 * and compares their modification times with those of the last scan. Only a difference makes it
 * read the files again. The list and its stamps are shared by all threads behind one mutex, and
 * callers get a copy. entryFor searches such a copy, from the strongest evidence to the weakest.
 */
#include "computer/platform/linux/desktop_entries.h"

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <set>

#include "common/unicode_text.h"

namespace kelvo::platform {
namespace {

// Entries larger than this are not application entries anyone wrote by hand or tool.
constexpr std::uintmax_t maxEntryBytes = 1 << 20;

// The order is the precedence: desktopEntries keeps the first entry of an id, so the user's
// directory must come before the system's. A variable that is set but empty counts as unset.
std::vector<std::string> applicationDirectories() {
  const char* home = std::getenv("HOME");
  const char* dataHome = std::getenv("XDG_DATA_HOME");
  const char* dataDirs = std::getenv("XDG_DATA_DIRS");
  std::vector<std::string> directories;
  if (dataHome && *dataHome) directories.push_back(std::string(dataHome) + "/applications");
  else if (home && *home) directories.push_back(std::string(home) + "/.local/share/applications");
  std::string dirs = dataDirs && *dataDirs ? dataDirs : "/usr/local/share:/usr/share";
  // Empty parts are skipped: "/a::/b" gives "/a/applications" and "/b/applications", as the part
  // from 3 to 3 has no length.
  for (std::size_t start = 0, end; start <= dirs.size(); start = end + 1) {
    end = std::min(dirs.find(':', start), dirs.size());
    if (end > start) directories.push_back(dirs.substr(start, end - start) + "/applications");
  }
  return directories;
}

std::vector<std::string> split(const std::string& list) {
  std::vector<std::string> parts;
  for (std::size_t start = 0, end; start < list.size(); start = end + 1) {
    end = std::min(list.find(';', start), list.size());
    if (end > start) parts.push_back(list.substr(start, end - start));
  }
  return parts;
}

std::optional<DesktopEntry> readEntry(const std::filesystem::path& path) {
  std::error_code error;
  // A file whose size cannot be read, such as a dangling link, is left out like one that is too
  // large.
  if (std::filesystem::file_size(path, error) > maxEntryBytes || error) return std::nullopt;
  std::ifstream in(path);
  DesktopEntry entry{.id = path.stem().string(), .path = path.string()};
  bool inMain = false, application = false;
  for (std::string line; std::getline(in, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.starts_with('[')) {
      // Other groups, such as a desktop action's, have a Name of their own that would overwrite
      // the application's.
      inMain = line == "[Desktop Entry]";
      continue;
    }
    std::size_t equals = line.find('=');
    if (!inMain || equals == std::string::npos) continue;
    std::string key = line.substr(0, equals), value = line.substr(equals + 1);
    // Keys must match whole, so a translated "Name[de]" does not replace Name.
    if (key == "Type") application = value == "Application";
    else if (key == "Name") entry.name = value;
    else if (key == "StartupWMClass") entry.startupWmClass = value;
    else if (key == "MimeType") entry.mimeTypes = split(value);
  }
  // Judged only after the whole file, since Type may stand below the other keys.
  if (!application) return std::nullopt;
  return entry;
}

// The directories' modification times, which change when an entry is added or removed.
std::vector<std::int64_t> stamps(const std::vector<std::string>& directories) {
  std::vector<std::int64_t> found;
  for (const std::string& directory : directories) {
    struct stat info {};
    // A directory that cannot be read is stamped -1, so its later appearance changes the stamps
    // and causes a new scan.
    found.push_back(::stat(directory.c_str(), &info) == 0 ? info.st_mtim.tv_sec * 1000000000 + info.st_mtim.tv_nsec : -1);
  }
  return found;
}

}  // namespace

std::vector<DesktopEntry> desktopEntries() {
  static std::mutex lock;
  static std::vector<std::int64_t> readAt;
  static std::vector<DesktopEntry> entries;
  std::vector<std::string> directories = applicationDirectories();
  // Taken before the scan: an entry added while it runs leaves the stored stamps older than the
  // directory, and the next call reads again.
  std::vector<std::int64_t> now = stamps(directories);
  std::lock_guard guard(lock);
  if (now == readAt) return entries;
  entries.clear();
  std::set<std::string> seen;
  for (const std::string& directory : directories) {
    std::error_code error;
    // With `error` given, a missing directory yields an empty range instead of throwing.
    for (const auto& file : std::filesystem::directory_iterator(directory, error)) {
      if (file.path().extension() != ".desktop") continue;
      std::optional<DesktopEntry> entry = readEntry(file.path());
      if (entry && seen.insert(entry->id).second) entries.push_back(std::move(*entry));
    }
  }
  readAt = now;
  return entries;
}

std::optional<DesktopEntry> entryFor(std::string_view applicationId, std::string_view wmClass,
                                     std::string_view wmInstance) {
  std::vector<DesktopEntry> entries = desktopEntries();
  if (!applicationId.empty()) {
    for (const DesktopEntry& entry : entries) {
      if (entry.id == applicationId) return entry;
    }
  }
  std::string lowClass = lowercased(wmClass), lowInstance = lowercased(wmInstance);
  for (const DesktopEntry& entry : entries) {
    // The empty check keeps an entry without StartupWMClass from matching a window that has no
    // class. This pass covers the whole list first, so a declared class beats an id that merely
    // looks alike.
    if (!entry.startupWmClass.empty() && (entry.startupWmClass == wmClass || entry.startupWmClass == wmInstance)) {
      return entry;
    }
  }
  for (const DesktopEntry& entry : entries) {
    std::string lowId = lowercased(entry.id);
    if ((!lowClass.empty() && lowId == lowClass) || (!lowInstance.empty() && lowId == lowInstance)) return entry;
  }
  return std::nullopt;
}

}  // namespace kelvo::platform
