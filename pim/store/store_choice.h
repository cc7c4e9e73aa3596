#pragma once
// Which store a request uses, the same for every request of one user:
// KELVO_PIM_STORE ("files" or "eds", set by the desktop app) when set;
// otherwise Evolution Data Server when its registry runs on the session bus
// and the file store holds no calendars, reminders or contacts; otherwise the
// files. The desktop's store is served by kelvo-pim-eds, which kelvo-pim
// hands the request over to, so that requests to the files never load its
// libraries.

#include <filesystem>
#include <optional>
#include <string>

namespace kelvo::pim {

enum class StoreChoice { files, eds, either };

// What KELVO_PIM_STORE asks for ("either" when unset); for any other value,
// answers the request with the failure and gives nothing.
std::optional<StoreChoice> requestedStore();

// Whether the file store under `root` holds a calendar, reminder or contacts area.
bool holdsFileStore(const std::filesystem::path& root);

// Whether a request that asks for "either" may find the desktop's store: it
// then hands over, and the desktop's store decides by its registry.
bool mayUseDesktopStore(StoreChoice choice, const std::filesystem::path& root);

// Replaces this process with kelvo-pim-eds beside it, the request still
// unread on standard input; returns only when it could not be started, with the reason.
std::string handOverToDesktopStore();

}  // namespace kelvo::pim
