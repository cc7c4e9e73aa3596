#pragma once
// The session's windows as GNOME Shell knows them, through the shell
// extension of our own (gnome-shell-extension/): a Wayland client cannot see
// other clients' windows, and the shell offers no public way to. Every answer
// is read afresh from the shell.
// Thread contract: every function may be called from any thread.

#include <optional>
#include <vector>

#include "computer/platform/linux/display_server.h"

namespace kelvo::platform {

inline constexpr const char* shellExtensionUuid = "windows@kelvo.app";

// Who has the keyboard: a client window, the shell's own interface, or a password entry of the shell's.
enum class ShellKeyboard { window, shell, password };

struct ShellState {
  std::vector<ClientWindow> windows;  // bottom to top of the stacking order
  std::optional<WindowId> focus;
  std::vector<Monitor> monitors;
  std::optional<Rect> workArea;
  std::optional<Point> pointer;
  std::optional<ShellKeyboard> keyboard;  // nothing when the shell does not tell
};

// Nothing when the extension does not answer (not installed, not enabled, or the shell is not running).
std::optional<ShellState> shellState();
// Who has the keyboard now, asked alone: cheaper than the whole state.
std::optional<ShellKeyboard> shellKeyboard();
// Whether the extension refuses this program: it answers only the helpers its settings name.
bool shellRefusesThisHelper();
// Whether the shell shows its lock screen; nothing when it does not answer.
std::optional<bool> shellLocked();
// Raises and focuses the window, switching to its workspace; false when it is gone.
bool activateShellWindow(WindowId window);

}  // namespace kelvo::platform
