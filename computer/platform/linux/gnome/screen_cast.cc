#include "computer/platform/linux/gnome/screen_cast.h"

#include "computer/platform/linux/gnome/pipewire_frame.h"
#include "computer/platform/linux/gnome/session_calls.h"

namespace kelvo::platform {
namespace {

constexpr const char* service = "org.gnome.Mutter.ScreenCast";
constexpr const char* servicePath = "/org/gnome/Mutter/ScreenCast";
constexpr const char* sessionInterface = "org.gnome.Mutter.ScreenCast.Session";
constexpr const char* streamInterface = "org.gnome.Mutter.ScreenCast.Stream";
constexpr std::uint32_t cursorHidden = 0;

// The stream's PipeWire node, told by a signal once the session has started.
class NodeWaiter {
 public:
  explicit NodeWaiter(const std::string& stream) : context_(g_main_context_new()) {
    g_main_context_push_thread_default(context_);
    subscription_ = g_dbus_connection_signal_subscribe(sessionConnection(), service, streamInterface,
                                                       "PipeWireStreamAdded", stream.c_str(), nullptr,
                                                       G_DBUS_SIGNAL_FLAGS_NONE, added, this, nullptr);
  }
  ~NodeWaiter() {
    g_dbus_connection_signal_unsubscribe(sessionConnection(), subscription_);
    while (g_main_context_iteration(context_, FALSE)) {
    }
    g_main_context_pop_thread_default(context_);
    g_main_context_unref(context_);
  }
  NodeWaiter(const NodeWaiter&) = delete;
  NodeWaiter& operator=(const NodeWaiter&) = delete;

  std::optional<std::uint32_t> wait(ScreenCast::Deadline deadline) {
    while (!node_ && std::chrono::steady_clock::now() < deadline) {
      // Signals arrive through this thread's own context; a short sleep between looks bounds the wait.
      if (!g_main_context_iteration(context_, FALSE)) g_usleep(1000);
    }
    return node_;
  }

 private:
  static void added(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GVariant* parameters,
                    gpointer self) {
    std::uint32_t node = 0;
    g_variant_get(parameters, "(u)", &node);
    static_cast<NodeWaiter*>(self)->node_ = node;
  }

  GMainContext* context_;
  guint subscription_ = 0;
  std::optional<std::uint32_t> node_;
};

// A session for one picture, stopped when it goes.
class Session {
 public:
  Session() {
    Variant reply = callSession(service, servicePath, service, "CreateSession", g_variant_new("(a{sv})", nullptr),
                                "(o)");
    if (reply) path_ = objectPath(reply);
  }
  ~Session() {
    // Its end is not waited for: the picture is taken, and the next one is another session.
    if (!path_.empty()) sendSession(service, path_.c_str(), sessionInterface, "Stop", nullptr);
  }
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  // A stream made by `method` with `parameters`; empty when the session could not be made or refused it.
  std::string record(const char* method, GVariant* parameters) {
    if (path_.empty()) {
      g_variant_unref(g_variant_ref_sink(parameters));
      return {};
    }
    Variant reply = callSession(service, path_.c_str(), sessionInterface, method, parameters, "(o)");
    return reply ? objectPath(reply) : std::string();
  }

  std::optional<Image> picture(const std::string& stream, const Rect& area, PipeWireFrames& frames,
                               ScreenCast::Deadline deadline) {
    if (stream.empty()) return std::nullopt;
    NodeWaiter waiter(stream);
    if (!callSession(service, path_.c_str(), sessionInterface, "Start", nullptr, "()")) return std::nullopt;
    std::optional<std::uint32_t> node = waiter.wait(deadline);
    if (!node) return std::nullopt;
    return frames.read(*node, area, deadline);
  }

 private:
  std::string path_;
};

GVariant* hiddenCursor() {
  GVariantBuilder options;
  g_variant_builder_init(&options, G_VARIANT_TYPE("a{sv}"));
  g_variant_builder_add(&options, "{sv}", "cursor-mode", g_variant_new_uint32(cursorHidden));
  return g_variant_builder_end(&options);
}

}  // namespace

bool ScreenCast::offered() {
  return callSession(service, servicePath, "org.freedesktop.DBus.Properties", "Get",
                     g_variant_new("(ss)", service, "Version"), "(v)") != nullptr;
}

std::optional<Image> ScreenCast::monitor(const std::string& connector, const Rect& area, Deadline deadline) {
  std::lock_guard guard(lock_);
  Session session;
  std::string stream = session.record("RecordMonitor", g_variant_new("(s@a{sv})", connector.c_str(), hiddenCursor()));
  return session.picture(stream, area, frames_, deadline);
}

std::optional<Image> ScreenCast::window(WindowId window, const Rect& area, Deadline deadline) {
  std::lock_guard guard(lock_);
  Session session;
  GVariantBuilder options;
  g_variant_builder_init(&options, G_VARIANT_TYPE("a{sv}"));
  g_variant_builder_add(&options, "{sv}", "window-id", g_variant_new_uint64(window));
  g_variant_builder_add(&options, "{sv}", "cursor-mode", g_variant_new_uint32(cursorHidden));
  std::string stream = session.record("RecordWindow", g_variant_new("(a{sv})", &options));
  return session.picture(stream, area, frames_, deadline);
}

}  // namespace kelvo::platform
