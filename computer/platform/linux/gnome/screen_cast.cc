#include "computer/platform/linux/gnome/screen_cast.h"

#include <algorithm>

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

GVariant* recordingOptions(std::optional<WindowId> window) {
  GVariantBuilder options;
  g_variant_builder_init(&options, G_VARIANT_TYPE("a{sv}"));
  if (window) g_variant_builder_add(&options, "{sv}", "window-id", g_variant_new_uint64(*window));
  g_variant_builder_add(&options, "{sv}", "cursor-mode", g_variant_new_uint32(cursorHidden));
  return g_variant_builder_end(&options);
}

}  // namespace

// A screen-cast session, stopped when it goes.
class ScreenCastSession {
 public:
  ScreenCastSession() {
    Variant reply = callSession(service, servicePath, service, "CreateSession", g_variant_new("(a{sv})", nullptr),
                                "(o)");
    if (reply) path_ = objectPath(reply);
  }
  ~ScreenCastSession() {
    // Its end is not waited for: nothing more is read from it.
    if (!path_.empty()) sendSession(service, path_.c_str(), sessionInterface, "Stop", nullptr);
  }
  ScreenCastSession(const ScreenCastSession&) = delete;
  ScreenCastSession& operator=(const ScreenCastSession&) = delete;

  // A stream made by `method` with `parameters`; empty when the session could not be made or refused it.
  std::string record(const char* method, GVariant* parameters) {
    if (path_.empty()) {
      g_variant_unref(g_variant_ref_sink(parameters));
      return {};
    }
    Variant reply = callSession(service, path_.c_str(), sessionInterface, method, parameters, "(o)");
    return reply ? objectPath(reply) : std::string();
  }

  // Starts the session; the stream's PipeWire node, or nothing.
  std::optional<std::uint32_t> start(const std::string& stream, ScreenCast::Deadline deadline) {
    if (stream.empty()) return std::nullopt;
    NodeWaiter waiter(stream);
    if (!callSession(service, path_.c_str(), sessionInterface, "Start", nullptr, "()")) return std::nullopt;
    return waiter.wait(deadline);
  }

 private:
  std::string path_;
};

// A recording kept between pictures: its session and the stream's node.
struct ScreenCast::Recording {
  ScreenCastSession session;
  std::optional<std::uint32_t> node;
  Deadline lastPicture;
};

ScreenCast::ScreenCast() : closer_([this] { closeWhenIdle(); }) {}

ScreenCast::~ScreenCast() {
  {
    std::lock_guard guard(lock_);
    stopping_ = true;
  }
  wake_.notify_one();
  closer_.join();
}

bool ScreenCast::offered() {
  return callSession(service, servicePath, "org.freedesktop.DBus.Properties", "Get",
                     g_variant_new("(ss)", service, "Version"), "(v)") != nullptr;
}

std::optional<Image> ScreenCast::monitor(const std::string& connector, const Rect& area, Deadline deadline) {
  return picture("monitor " + connector, [&](ScreenCastSession& session) {
    return session.record("RecordMonitor", g_variant_new("(s@a{sv})", connector.c_str(), recordingOptions({})));
  }, area, deadline);
}

std::optional<Image> ScreenCast::window(WindowId window, const Rect& area, Deadline deadline) {
  return picture("window " + std::to_string(window), [&](ScreenCastSession& session) {
    return session.record("RecordWindow", g_variant_new("(@a{sv})", recordingOptions(window)));
  }, area, deadline);
}

// The first frame recorded after the request came, so never an earlier moment.
std::optional<Image> ScreenCast::picture(const std::string& key, const std::function<std::string(ScreenCastSession&)>& record,
                                         const Rect& area, Deadline deadline) {
  std::unique_lock guard(lock_);
  Deadline asked = std::chrono::steady_clock::now();
  // A kept session the compositor has ended (a change of monitors ends them all) gives no
  // frame: it is given up soon, and the picture taken once more with a new one.
  for (bool kept = recordings_.contains(key);; kept = false) {
    std::unique_ptr<Recording>& recording = recordings_[key];
    Deadline wait = std::min(deadline, asked + keptStreamWait);
    if (!kept) {
      recording = std::make_unique<Recording>();
      recording->node = recording->session.start(record(recording->session), deadline);
      wait = deadline;
    }
    recording->lastPicture = asked;
    if (recording->node) {
      if (std::optional<Image> picture = frames_.readKept(*recording->node, area, asked, wait)) {
        closeLeastUsed();
        guard.unlock();
        wake_.notify_one();
        return picture;
      }
    }
    close(key);
    if (!kept) return std::nullopt;
  }
}

void ScreenCast::close(const std::string& key) {
  auto found = recordings_.find(key);
  if (found == recordings_.end()) return;
  if (found->second->node) frames_.close(*found->second->node);
  recordings_.erase(found);
}

void ScreenCast::closeLeastUsed() {
  while (recordings_.size() > mostKept) {
    auto least = std::ranges::min_element(recordings_, {}, [](const auto& entry) { return entry.second->lastPicture; });
    close(least->first);
  }
}

// gnome-shell shows that the screen is shared while any session lasts: they
// are all closed once no picture has been asked for a while.
void ScreenCast::closeWhenIdle() {
  std::unique_lock guard(lock_);
  while (!stopping_) {
    if (recordings_.empty()) {
      wake_.wait(guard);
      continue;
    }
    Deadline last{};
    for (const auto& [key, recording] : recordings_) last = std::max(last, recording->lastPicture);
    if (std::chrono::steady_clock::now() >= last + keptFor) {
      while (!recordings_.empty()) close(recordings_.begin()->first);
    } else {
      wake_.wait_until(guard, last + keptFor);
    }
  }
}

}  // namespace kelvo::platform
