#pragma once
// The desktop's application entries (`.desktop` files in the XDG data
// directories): an app's identifier and name, and which apps open web links.
// Thread contract: every function may be called from any thread.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kelvo::platform {

struct DesktopEntry {
  std::string id;    // the file name without ".desktop", e.g. "org.gtk.WidgetFactory"
  std::string path;  // where the file lies
  std::string name;  // Name, unlocalised
  std::string startupWmClass;
  std::vector<std::string> mimeTypes;
};

// Every entry, the first of each id in XDG order (the user's own first). Read
// again when a directory changes.
std::vector<DesktopEntry> desktopEntries();

// The entry for an app: by its application id, else by its WM_CLASS (the
// entry's StartupWMClass, or an id equal to the class or instance, in any case).
std::optional<DesktopEntry> entryFor(std::string_view applicationId, std::string_view wmClass,
                                     std::string_view wmInstance);

}  // namespace kelvo::platform
