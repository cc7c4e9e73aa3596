#pragma once
// The "observe" request: one look at one window of an app, as a flat,
// numbered list of the elements a user could act on or read, bounded in
// length, text volume, depth, breadth and time.
// Thread contract: main thread.

#include <cstdint>
#include <optional>

#include <nlohmann/json.hpp>

#include "computer/platform/accessibility.h"

namespace kelvo {

// Where an element sits.
struct Place {
  bool dialog = false;  // in a sheet or dialog
  bool web = false;     // in web content
  bool remote = false;  // drawn by another process than the app
};

nlohmann::json observeApp(const nlohmann::json& request);

// The window the assistant means: the one whose frame matches `wanted` (within
// 2 points in x, y and width), else the focused one, else the first.
platform::Element window(const platform::Element& app, const std::optional<platform::Rect>& wanted);

// The flags of the element's ancestors, and whether it belongs to another process.
Place place(const platform::Element& element, std::int32_t appPid);

}  // namespace kelvo
