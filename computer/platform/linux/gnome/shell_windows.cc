/*
 * Asks the shell extension about windows, focus and lock state over the session bus, and turns its
 * answers into the platform's types. The full state comes as one JSON string, which is parsed into
 * windows, monitors and the rest; the narrower questions have methods of their own. Nothing is
 * kept between calls. An unanswered question gives nothing, while the refusal check and window
 * activation give false.
 */
#include "computer/platform/linux/gnome/shell_windows.h"

#include <nlohmann/json.hpp>

#include "computer/platform/linux/gnome/session_calls.h"

namespace kelvo::platform {
namespace {

using Json = nlohmann::json;

constexpr const char* shell = "org.gnome.Shell";
constexpr const char* path = "/app/kelvo/Windows";
constexpr const char* interface = "app.kelvo.Windows";
constexpr int refusalWaitMs = 1000;

Rect rectangle(const Json& four) {
  return {four.at(0).get<double>(), four.at(1).get<double>(), four.at(2).get<double>(), four.at(3).get<double>()};
}

// A null or other non-string value gives nothing; a missing key has already thrown in the caller's
// `at`.
std::optional<std::string> text(const Json& value) {
  if (!value.is_string()) return std::nullopt;
  return value.get<std::string>();
}

ClientWindow window(const Json& shown) {
  ClientWindow window;
  window.id = shown.at("id").get<WindowId>();
  // A pid of zero or less leaves the window without a process.
  if (std::int32_t pid = shown.at("pid").get<std::int32_t>(); pid > 0) window.pid = pid;
  window.frame = rectangle(shown.at("frame"));
  // The buffer holds what the client draws around its frame (its shadows): the same part X11 names.
  window.content = rectangle(shown.at("buffer"));
  // Each inset is how far the buffer reaches past the frame on one side: a frame from x 100 to 900
  // in a buffer from 80 to 925 gives 20 on the left and 25 on the right.
  window.shadow = Insets{window.frame.x - window.content.x, window.content.maxX() - window.frame.maxX(),
                         window.frame.y - window.content.y, window.content.maxY() - window.frame.maxY()};
  window.viewable = shown.at("shown").get<bool>() && window.frame.width > 0 && window.frame.height > 0;
  window.types = {shown.at("type").get<std::string>()};
  window.title = text(shown.at("title"));
  window.applicationId = text(shown.at("applicationId"));
  window.wmClass = text(shown.at("wmClass")).value_or("");
  window.wmInstance = text(shown.at("wmInstance")).value_or("");
  return window;
}

std::optional<ShellKeyboard> keyboard(const std::string& holder) {
  if (holder == "window") return ShellKeyboard::window;
  if (holder == "shell") return ShellKeyboard::shell;
  if (holder == "password") return ShellKeyboard::password;
  return std::nullopt;
}

ShellState parsed(const Json& state) {
  ShellState parsed;
  for (const Json& shown : state.at("windows")) parsed.windows.push_back(window(shown));
  // The key must be present, but a value that is not an unsigned number, such as null, means no
  // window has the focus.
  if (state.at("focus").is_number_unsigned()) parsed.focus = state.at("focus").get<WindowId>();
  for (const Json& monitor : state.at("monitors")) {
    parsed.monitors.push_back({rectangle(monitor.at("frame")), monitor.at("primary").get<bool>()});
  }
  parsed.workArea = rectangle(state.at("workArea"));
  if (state.contains("pointer")) parsed.pointer = Point{state["pointer"].at(0).get<double>(), state["pointer"].at(1).get<double>()};
  // A missing key reads as an empty string, which `keyboard` turns into nothing, as it does any
  // name it does not know.
  parsed.keyboard = keyboard(state.value("keyboard", ""));
  return parsed;
}

}  // namespace

std::optional<ShellState> shellState() {
  Variant reply = callSession(shell, path, interface, "State", nullptr, "(s)");
  if (!reply) return std::nullopt;
  const char* state = nullptr;
  // `&s` borrows the text from the reply, so the reply has to live until parsing is done.
  g_variant_get(reply.get(), "(&s)", &state);
  try {
    // Bad JSON, a missing key and a value of the wrong type all throw Json::exception, so one
    // malformed window discards the whole state rather than giving a partial one.
    return parsed(Json::parse(state));
  } catch (const Json::exception&) {
    return std::nullopt;  // an extension of another version answers in another shape
  }
}

std::optional<ShellKeyboard> shellKeyboard() {
  Variant reply = callSession(shell, path, interface, "Keyboard", nullptr, "(s)");
  if (!reply) return std::nullopt;
  const char* holder = nullptr;
  g_variant_get(reply.get(), "(&s)", &holder);
  return keyboard(holder);
}

std::optional<bool> shellLocked() {
  Variant reply = callSession(shell, path, interface, "Locked", nullptr, "(b)");
  if (!reply) return std::nullopt;
  gboolean locked = FALSE;
  g_variant_get(reply.get(), "(b)", &locked);
  return locked != FALSE;
}

// Makes the call itself because `callSession` drops the error, and only the error tells a refusal
// from silence. A timeout or a missing bus is not a refusal.
bool shellRefusesThisHelper() {
  GDBusConnection* connection = sessionConnection();
  if (connection == nullptr) return false;
  GError* error = nullptr;
  GVariant* reply = g_dbus_connection_call_sync(connection, shell, path, interface, "Keyboard", nullptr,
                                                G_VARIANT_TYPE("(s)"), G_DBUS_CALL_FLAGS_NO_AUTO_START, refusalWaitMs,
                                                nullptr, &error);
  if (reply) g_variant_unref(reply);
  // With no error set this is false, so an answered call counts as not refused.
  bool refused = g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_ACCESS_DENIED);
  g_clear_error(&error);
  return refused;
}

bool activateShellWindow(WindowId window) {
  // The `t` format reads a 64-bit value from the variable arguments, so WindowId must be that
  // wide.
  Variant reply = callSession(shell, path, interface, "Activate", g_variant_new("(t)", window), "(b)");
  gboolean activated = FALSE;
  if (reply) g_variant_get(reply.get(), "(b)", &activated);
  return activated != FALSE;
}

}  // namespace kelvo::platform
