/*
 * Chooses between the file store and the desktop's store from the environment and the directories
 * under the root. An explicit choice skips the directory check; "either" leads to the desktop's
 * store only when a session bus address is set and no file area exists. The handover replaces the
 * process, so code after it runs only on failure.
 */
#include "pim/store/store_choice.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include <unistd.h>

#include "pim/one_request.h"

namespace kelvo::pim {

std::optional<StoreChoice> requestedStore() {
  const char* named = std::getenv("KELVO_PIM_STORE");
  if (named == nullptr) return StoreChoice::either;
  if (std::strcmp(named, "files") == 0) return StoreChoice::files;
  if (std::strcmp(named, "eds") == 0) return StoreChoice::eds;
  answerFailure("FAILED", "KELVO_PIM_STORE must be \"files\" or \"eds\"");
  return std::nullopt;
}

bool holdsFileStore(const std::filesystem::path& root) {
  std::error_code error;
  // The error code overload keeps a missing or unreadable path from throwing; a plain file with
  // one of these names does not count.
  for (const char* area : {"calendars", "reminders", "contacts"}) {
    if (std::filesystem::is_directory(root / area, error)) return true;
  }
  return false;
}

bool mayUseDesktopStore(StoreChoice choice, const std::filesystem::path& root) {
  if (choice != StoreChoice::either) return choice == StoreChoice::eds;
  return std::getenv("DBUS_SESSION_BUS_ADDRESS") != nullptr && !holdsFileStore(root);
}

std::string handOverToDesktopStore() {
  std::error_code error;
  std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error) return "cannot find kelvo-pim's own path";
  std::string desktopStore = (self.parent_path() / "kelvo-pim-eds").string();
  char* arguments[] = {desktopStore.data(), nullptr};
  ::execv(desktopStore.c_str(), arguments);
  return "kelvo-pim-eds cannot be started: " + std::string(std::strerror(errno));
}

}  // namespace kelvo::pim
