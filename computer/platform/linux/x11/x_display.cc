/*
 * Answers questions about windows, monitors, work area and idle time over one Xlib connection, and
 * asks the window manager to activate a window. Most answers come from properties that the window
 * manager keeps on the root window or on the clients: `property` fetches the raw items, and
 * `longs` or `text` decode them. Methods that take `lock_` do so once at the top and then call
 * helpers that take no lock, so the helpers must run with it held. Once the connection is lost, a
 * flag shared by the whole process makes the lists empty and the other answers negative.
 */
#include "computer/platform/linux/x11/x_display.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XRes.h>
#include <X11/extensions/Xrandr.h>
#include <X11/extensions/scrnsaver.h>

#include <algorithm>
#include <atomic>
#include <cstring>

namespace kelvo::platform {
namespace {

// Set once the connection to the server is lost; every later call then finds nothing.
std::atomic<bool> connectionLost{false};

// A window can vanish between being listed and being asked about: such errors are expected.
int ignoreError(Display*, XErrorEvent*) { return 0; }
// The server went away: Xlib would end the process; instead the helper fails closed from here on.
void lostServer(Display*, void*) { connectionLost = true; }

// A window property as raw items, with the format (8, 16 or 32) it was stored in.
struct Property {
  std::vector<unsigned char> bytes;  // format 32 items arrive as longs
  int format = 0;
  unsigned long items = 0;
  Atom type = None;
};

// The largest property read, in 32-bit units: a title or a long client list fits easily.
constexpr long maxPropertyUnits = 1 << 16;

// A missing property, or one of a type other than the one asked for, gives no items, so callers
// need only check the decoded result. Anything past the size limit is left unread.
Property property(Display* display, XWindow window, Atom name, Atom type = AnyPropertyType) {
  Atom actualType = None;
  int format = 0;
  unsigned long items = 0, after = 0;
  unsigned char* data = nullptr;
  Property found;
  if (XGetWindowProperty(display, window, name, 0, maxPropertyUnits, False, type, &actualType, &format, &items, &after,
                         &data) != Success || data == nullptr) {
    return found;
  }
  // Xlib hands over format 32 items as C longs, whatever their size: where a long has 8 bytes, 3
  // items take 24 bytes here, not 12.
  std::size_t unit = format == 32 ? sizeof(long) : static_cast<std::size_t>(format / 8);
  found.bytes.assign(data, data + items * unit);
  found.format = format;
  found.items = items;
  found.type = actualType;
  XFree(data);
  return found;
}

// Any other format gives an empty list, which callers treat like a property that is not set.
std::vector<long> longs(const Property& found) {
  if (found.format != 32) return {};
  std::vector<long> values(found.items);
  std::memcpy(values.data(), found.bytes.data(), found.items * sizeof(long));
  return values;
}

// An empty string counts as no text, which lets `describe` go on to the older title property.
std::optional<std::string> text(const Property& found) {
  if (found.format != 8 || found.bytes.empty()) return std::nullopt;
  return std::string(found.bytes.begin(), found.bytes.end());
}

Atom atom(Display* display, const char* name) { return XInternAtom(display, name, False); }

}  // namespace

std::unique_ptr<XDisplay> XDisplay::open() {
  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) return nullptr;
  // Xlib keeps one error handler for the whole process, so this applies to every connection in it,
  // not just this one.
  XSetErrorHandler(ignoreError);
  XSetIOErrorExitHandler(display, lostServer, nullptr);
  return std::unique_ptr<XDisplay>(new XDisplay(display));
}

// After a loss the display is left alone, as closing it would talk to the server again.
XDisplay::~XDisplay() {
  if (!connectionLost) XCloseDisplay(display_);
}

// The window manager's list of managed windows, bottom to top. The caller holds `lock_`.
std::vector<XWindow> XDisplay::stacking() {
  std::vector<XWindow> windows;
  if (connectionLost) return windows;
  for (long window : longs(property(display_, DefaultRootWindow(display_), atom(display_, "_NET_CLIENT_LIST_STACKING"),
                                    XA_WINDOW))) {
    windows.push_back(static_cast<XWindow>(window));
  }
  return windows;
}

std::vector<ClientWindow> XDisplay::clients() {
  std::lock_guard guard(lock_);
  std::vector<ClientWindow> found;
  for (XWindow window : stacking()) found.push_back(describe(window));
  return found;
}

// The cheaper form of `clients`: geometry and visibility only, without the requests for titles,
// types and process.
std::vector<ClientWindow> XDisplay::layout() {
  std::lock_guard guard(lock_);
  std::vector<ClientWindow> found;
  for (XWindow window : stacking()) found.push_back(placed(window));
  return found;
}

// If the window is already gone, the result carries its id and defaults for the rest.
ClientWindow XDisplay::placed(XWindow window) {
  ClientWindow client{.id = window};
  XWindowAttributes attributes{};
  if (!XGetWindowAttributes(display_, window, &attributes)) return client;
  client.viewable = attributes.map_state == IsViewable;
  int x = 0, y = 0;
  Window child = 0;
  // The attributes give a position relative to the parent, which is often the window manager's
  // frame, so the origin is translated to root coordinates.
  XTranslateCoordinates(display_, window, DefaultRootWindow(display_), 0, 0, &x, &y, &child);
  std::vector<long> extents = longs(property(display_, window, atom(display_, "_NET_FRAME_EXTENTS"), XA_CARDINAL));
  long left = 0, right = 0, top = 0, bottom = 0;
  // The property's order is left, right, top, bottom. Content of 800 by 600 at (100, 130) with
  // extents 1, 1, 30, 1 gives a frame of 802 by 631 at (99, 100).
  if (extents.size() == 4) left = extents[0], right = extents[1], top = extents[2], bottom = extents[3];
  client.frame = {static_cast<double>(x - left), static_cast<double>(y - top),
                  static_cast<double>(attributes.width + left + right), static_cast<double>(attributes.height + top + bottom)};
  client.content = {static_cast<double>(x), static_cast<double>(y), static_cast<double>(attributes.width),
                    static_cast<double>(attributes.height)};
  // Set by apps that draw their own shadow inside their window. It is reported beside the frame,
  // not subtracted from it.
  std::vector<long> shadow = longs(property(display_, window, atom(display_, "_GTK_FRAME_EXTENTS"), XA_CARDINAL));
  if (shadow.size() == 4) {
    client.shadow = Insets{static_cast<double>(shadow[0]), static_cast<double>(shadow[1]), static_cast<double>(shadow[2]),
                           static_cast<double>(shadow[3])};
  }
  return client;
}

ClientWindow XDisplay::describe(XWindow window) {
  ClientWindow client = placed(window);
  for (long type : longs(property(display_, window, atom(display_, "_NET_WM_WINDOW_TYPE"), XA_ATOM))) {
    if (char* name = XGetAtomName(display_, static_cast<Atom>(type))) {
      std::string full = name;
      XFree(name);
      constexpr std::string_view prefix = "_NET_WM_WINDOW_TYPE_";
      // _NET_WM_WINDOW_TYPE_DIALOG becomes DIALOG; a type without the prefix keeps its full name.
      client.types.push_back(full.starts_with(prefix) ? full.substr(prefix.size()) : full);
    }
  }
  Atom utf8 = atom(display_, "UTF8_STRING");
  client.title = text(property(display_, window, atom(display_, "_NET_WM_NAME"), utf8));
  if (!client.title) client.title = text(property(display_, window, XA_WM_NAME));
  client.applicationId = text(property(display_, window, atom(display_, "_GTK_APPLICATION_ID"), utf8));
  XClassHint hint{};
  if (XGetClassHint(display_, window, &hint)) {
    if (hint.res_name) client.wmInstance = hint.res_name;
    if (hint.res_class) client.wmClass = hint.res_class;
    XFree(hint.res_name);
    XFree(hint.res_class);
  }
  client.pid = clientPid(window);
  return client;
}

// Asks the X server, through the X-Resource extension, which process owns the connection, rather
// than reading a property that the client sets itself.
std::optional<std::int32_t> XDisplay::clientPid(XWindow window) {
  XResClientIdSpec wanted{window, XRES_CLIENT_ID_PID_MASK};
  long count = 0;
  XResClientIdValue* ids = nullptr;
  if (XResQueryClientIds(display_, 1, &wanted, &count, &ids) != Success) return std::nullopt;
  std::optional<std::int32_t> pid;
  for (long i = 0; i < count; ++i) {
    pid_t found = XResGetClientPid(&ids[i]);
    // An entry without a process id gives a value that is not positive and is skipped.
    if (found > 0) pid = found;
  }
  XResClientIdsDestroy(count, ids);
  return pid;
}

std::optional<ClientWindow> XDisplay::activeClient() {
  std::lock_guard guard(lock_);
  std::optional<XWindow> active = activeWindow();
  if (!active) return std::nullopt;
  std::vector<XWindow> windows = stacking();
  // The active window counts only while it is also in the client list, so an id left over from a
  // closed window gives nothing.
  if (std::ranges::find(windows, *active) == windows.end()) return std::nullopt;
  return describe(*active);
}

std::optional<XWindow> XDisplay::activeWindow() {
  if (connectionLost) return std::nullopt;
  std::vector<long> active = longs(property(display_, DefaultRootWindow(display_), atom(display_, "_NET_ACTIVE_WINDOW"), XA_WINDOW));
  // The window manager stores 0 when no window is active.
  if (active.empty() || active.front() == 0) return std::nullopt;
  return static_cast<XWindow>(active.front());
}

bool XDisplay::activate(XWindow window) {
  std::lock_guard guard(lock_);
  if (connectionLost) return false;
  XEvent message{};
  message.xclient.type = ClientMessage;
  message.xclient.window = window;
  message.xclient.message_type = atom(display_, "_NET_ACTIVE_WINDOW");
  message.xclient.format = 32;
  message.xclient.data.l[0] = 2;  // asked for by the user's tools, which window managers honour
  message.xclient.data.l[1] = CurrentTime;
  // Sent to the root window with these masks, the request reaches the window manager, which
  // decides. True therefore means only that the request was sent.
  Status sent = XSendEvent(display_, DefaultRootWindow(display_), False,
                           SubstructureRedirectMask | SubstructureNotifyMask, &message);
  // No reply is awaited, so without the flush the request could stay in Xlib's buffer.
  XFlush(display_);
  return sent != 0;
}

std::vector<Monitor> XDisplay::monitors() {
  std::lock_guard guard(lock_);
  if (connectionLost) return {};
  std::vector<Monitor> found;
  int count = 0;
  if (XRRMonitorInfo* info = XRRGetMonitors(display_, DefaultRootWindow(display_), True, &count)) {
    for (int i = 0; i < count; ++i) {
      found.push_back({{static_cast<double>(info[i].x), static_cast<double>(info[i].y), static_cast<double>(info[i].width),
                        static_cast<double>(info[i].height)},
                       info[i].primary != 0});
    }
    XRRFreeMonitors(info);
  }
  // Without a monitor list from RandR, the whole default screen stands in as one primary monitor.
  if (found.empty()) {
    ::Screen* screen = DefaultScreenOfDisplay(display_);
    found.push_back({{0, 0, static_cast<double>(WidthOfScreen(screen)), static_cast<double>(HeightOfScreen(screen))}, true});
  }
  return found;
}

std::optional<Rect> XDisplay::workArea() {
  std::lock_guard guard(lock_);
  if (connectionLost) return std::nullopt;
  Window root = DefaultRootWindow(display_);
  std::vector<long> areas = longs(property(display_, root, atom(display_, "_NET_WORKAREA"), XA_CARDINAL));
  std::vector<long> current = longs(property(display_, root, atom(display_, "_NET_CURRENT_DESKTOP"), XA_CARDINAL));
  std::size_t desktop = current.empty() ? 0 : static_cast<std::size_t>(current.front());
  // Each desktop has four values: x, y, width, height. Desktop 1 needs at least 8 in the list and
  // uses those at 4 to 7.
  if (areas.size() < 4 * (desktop + 1)) return std::nullopt;
  const long* area = &areas[4 * desktop];
  return Rect{static_cast<double>(area[0]), static_cast<double>(area[1]), static_cast<double>(area[2]),
              static_cast<double>(area[3])};
}

std::optional<double> XDisplay::idleMilliseconds() {
  std::lock_guard guard(lock_);
  if (connectionLost) return std::nullopt;
  XScreenSaverInfo* info = XScreenSaverAllocInfo();
  if (info == nullptr) return std::nullopt;
  std::optional<double> idle;
  // The query returns 0 when the server lacks the screen saver extension, and the idle time then
  // stays unknown rather than zero.
  if (XScreenSaverQueryInfo(display_, DefaultRootWindow(display_), info)) idle = static_cast<double>(info->idle);
  XFree(info);
  return idle;
}

}  // namespace kelvo::platform
