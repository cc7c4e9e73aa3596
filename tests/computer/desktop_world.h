#pragma once
// A simulated desktop with one app to look at: everything granted, the screen
// unlocked, one 1440×900 display with a 24-point menu bar.

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace kelvo::test {

inline constexpr int appPid = 500;
inline const char* const appBundle = "com.example.app";
// The request members that name the app.
inline nlohmann::json theApp() { return {{"app", appBundle}, {"signer", "apple"}}; }

// `windows` are the app's accessibility windows; `ui` may add focusedWindow or delay.
inline nlohmann::json desktopWith(const std::vector<nlohmann::json>& windows,
                                  nlohmann::json ui = nlohmann::json::object()) {
  ui["windows"] = windows;
  return {{"os", "14.4"},
          {"permissions", {{"accessibility", {{"granted", true}}}, {"screenRecording", {{"granted", true}}}}},
          {"session", {{"kCGSSessionOnConsoleKey", true}}},
          {"screens", {{{"frame", {0, 0, 1440, 900}}, {"visibleFrame", {0, 0, 1440, 876}}}}},
          {"apps",
           {{{"pid", appPid},
             {"bundle", appBundle},
             {"name", "Example"},
             {"code", {{"anchor", "apple"}}},
             {"ui", ui}}}}};
}

// A window element with the given children.
inline nlohmann::json windowOf(const std::vector<nlohmann::json>& children, const char* id = "window",
                               nlohmann::json frame = {0, 30, 1000, 800}) {
  return {{"id", id}, {"AXRole", "AXWindow"}, {"AXTitle", "Window"}, {"frame", frame}, {"children", children}};
}

inline nlohmann::json button(const std::string& title) { return {{"AXRole", "AXButton"}, {"AXTitle", title}}; }

// `count` buttons titled b0, b1, …
inline std::vector<nlohmann::json> buttons(int count) {
  std::vector<nlohmann::json> list;
  for (int i = 0; i < count; ++i) list.push_back(button("b" + std::to_string(i)));
  return list;
}

}  // namespace kelvo::test
