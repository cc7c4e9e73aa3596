// The simulated desktop's input: events the helper posts, the app in front,
// secure keyboard entry, and how posted text reaches the focused field.

#include <fstream>

#include <unicode/unistr.h>

#include "computer/platform/sim/sim_platform.h"

namespace kelvo::platform {
namespace {

// Carries no state: the create methods accept a source but make the same event whichever one is
// passed.
struct SimEventSource final : EventSourceObject {};

std::string utf8(const std::u16string& text) {
  std::string bytes;
  icu::UnicodeString(text.data(), static_cast<int32_t>(text.size())).toUTF8String(bytes);
  return bytes;
}

nlohmann::json describe(const Event& event) {
  nlohmann::json entry = {{"type", static_cast<std::uint32_t>(event.type)}, {"location", {event.location.x, event.location.y}}};
  switch (event.type) {
    case EventType::keyDown:
    case EventType::keyUp:
      entry["keyCode"] = event.keyCode;
      entry["flags"] = event.flags;
      if (!event.unicode.empty()) entry["unicode"] = utf8(event.unicode);
      break;
    case EventType::scrollWheel:
      entry["lines"] = {event.verticalLines, event.horizontalLines};
      break;
    // Every type that is neither a key nor a scroll event is described as a mouse event with its
    // button.
    default:
      entry["button"] = static_cast<std::uint32_t>(event.button);
  }
  // JSON object keys are text, so field 7 is stored under "7". Without integer fields the `fields`
  // entry is absent.
  for (const auto& [field, value] : event.integerFields) entry["fields"][std::to_string(field)] = value;
  return entry;
}

}  // namespace

void SimPlatform::journal(const nlohmann::json& entry) {
  // An empty path turns the journal off. The file is opened and closed for each entry, so a line
  // is handed over before the call returns; callers hold `lock_`, which keeps lines from mixing.
  if (!journalPath_.empty()) std::ofstream(journalPath_, std::ios::app) << entry.dump() << "\n";
}

EventSource SimPlatform::createEventSource() { return std::make_shared<SimEventSource>(); }

double SimPlatform::secondsSinceLastInputEvent() {
  std::lock_guard guard(lock_);
  auto now = std::chrono::steady_clock::now();
  double sinceUser = current().userIdle + std::chrono::duration<double>(now - loadedAt_).count();
  if (!lastInput_) return sinceUser;
  // The nearer of the user's and the helper's input counts. With `userIdle` 30, a world loaded 5
  // seconds ago and an event posted 2 seconds ago, the result is min(35, 2) = 2.
  return std::min(sinceUser, std::chrono::duration<double>(now - *lastInput_).count());
}

std::optional<Event> SimPlatform::createMouseEvent(const EventSource&, EventType type, Point at, MouseButton button) {
  return Event{.type = type, .location = at, .button = button};
}

std::optional<Event> SimPlatform::createKeyboardEvent(const EventSource&, std::uint16_t keyCode, bool down) {
  std::lock_guard guard(lock_);
  // Key events carry the pointer's present position, which is read from the world and therefore
  // needs the lock.
  return Event{.type = down ? EventType::keyDown : EventType::keyUp, .location = current().pointer, .keyCode = keyCode};
}

std::optional<Event> SimPlatform::createScrollWheelEvent(const EventSource&, std::int32_t verticalLines,
                                                         std::int32_t horizontalLines) {
  std::lock_guard guard(lock_);
  return Event{.type = EventType::scrollWheel,
               .location = current().pointer,
               .verticalLines = verticalLines,
               .horizontalLines = horizontalLines};
}

std::optional<Event> SimPlatform::createEvent() {
  std::lock_guard guard(lock_);
  return Event{.location = current().pointer};
}

void SimPlatform::post(const Event& event) {
  std::lock_guard guard(lock_);
  // Without a process the event is recorded and may move the pointer, but its text reaches no
  // field.
  deliver(event, std::nullopt);
}

bool SimPlatform::canType(const std::u16string& text) {
  std::lock_guard guard(lock_);
  icu::UnicodeString lacking = icu::UnicodeString::fromUTF8(current().keyboardLacks);
  icu::UnicodeString asked(text.data(), static_cast<int32_t>(text.size()));
  // Steps by whole code points: a character outside the basic plane takes two UTF-16 units, so the
  // index goes from 0 to 2 and the pair is compared as one. Empty text can be typed.
  for (int32_t index = 0; index < asked.length(); index = asked.moveIndex32(index, 1)) {
    if (lacking.indexOf(asked.char32At(index)) >= 0) return false;
  }
  return true;
}

bool SimPlatform::postToPid(std::int32_t pid, const Event& event) {
  std::lock_guard guard(lock_);
  // An unknown process is not reported: the event is still recorded, finds no app, and the call
  // returns true.
  deliver(event, pid);
  return true;
}

// Callers hold `lock_`, since this changes the pointer, the time of the last input and the apps'
// fields.
void SimPlatform::deliver(const Event& event, std::optional<std::int32_t> pid) {
  nlohmann::json entry = describe(event);
  entry["kind"] = "post";
  entry["to"] = pid ? nlohmann::json(*pid) : nlohmann::json("hardware");
  journal(entry);
  lastInput_ = std::chrono::steady_clock::now();
  if (event.type != EventType::keyDown && event.type != EventType::keyUp) current().pointer = event.location;
  // Only the key-down half types, so a key-up that carries the same text does not enter it twice.
  if (!pid || event.type != EventType::keyDown || event.unicode.empty()) return;
  for (SimApp& app : current().apps) {
    if (app.running.processIdentifier == *pid && app.ui && !app.running.terminated) {
      typeInto(app, event.unicode);
      afterChunk(app);
    }
  }
}

void SimPlatform::typeInto(SimApp& app, const std::u16string& text) {
  if (!app.ui->focused) return;
  SimElement& field = app.ui->elements[*app.ui->focused];
  if (field.refusesText) return;
  // A value that is missing or not text counts as empty and is replaced by the typed text.
  auto value = field.attributes.find("AXValue");
  std::string before = value != field.attributes.end() && std::holds_alternative<std::string>(value->second)
                           ? std::get<std::string>(value->second)
                           : std::string();
  icu::UnicodeString arrived, lost = icu::UnicodeString::fromUTF8(field.losesTyped);
  // This constructor refers to the buffer of `text` without copying it, and false says that no
  // terminating zero is promised; `typed` must not outlive `text`.
  icu::UnicodeString typed(false, reinterpret_cast<const UChar*>(text.data()), static_cast<int32_t>(text.size()));
  for (int32_t at = 0; at < typed.length(); at = typed.moveIndex32(at, 1)) {
    UChar32 character = typed.char32At(at);
    // Characters listed in `losesTyped` vanish silently: with "l" listed, typing "hello" adds
    // "heo".
    if (lost.indexOf(character) < 0) arrived.append(character);
  }
  std::string kept;
  field.attributes["AXValue"] = before + arrived.toUTF8String(kept);
}

// Chunks are counted across all apps, including those a field refused. It runs after the text has
// landed, so a trigger with `afterChunks` 2 that moves the focus sends the third chunk to the new
// field.
void SimPlatform::afterChunk(SimApp& app) {
  ++chunksTyped_;
  for (const SimTrigger& trigger : current().triggers) {
    if (trigger.afterChunks != chunksTyped_) continue;
    // The whole session dictionary is replaced, so entries it held before are gone once the screen
    // locks.
    if (trigger.lockScreen) current().session = CFValue{CFDictionary{{CFValue{"CGSSessionScreenIsLocked"}, CFValue{true}}}};
    if (trigger.focus) {
      auto found = app.ui->byKey.find(*trigger.focus);
      // A key that this app's tree lacks leaves the focus unchanged.
      if (found != app.ui->byKey.end()) app.ui->focused = found->second;
    }
  }
}

bool SimPlatform::isSecureEventInputEnabled() {
  std::lock_guard guard(lock_);
  return current().secureInput;
}

// Gives null when no app is in front and also when the one named has terminated. Callers hold
// `lock_` while they use the pointer.
SimApp* SimPlatform::frontApp() {
  if (!current().frontApp) return nullptr;
  for (SimApp& app : current().apps) {
    if (app.running.processIdentifier == *current().frontApp && !app.running.terminated) return &app;
  }
  return nullptr;
}

std::optional<RunningApplication> SimPlatform::frontmostApplication() {
  std::lock_guard guard(lock_);
  SimApp* app = frontApp();
  return app ? std::optional<RunningApplication>(app->running) : std::nullopt;
}

bool SimPlatform::activate(std::int32_t pid) {
  std::lock_guard guard(lock_);
  // Recorded before the search, so attempts to activate an unknown or terminated app appear in the
  // journal too.
  journal({{"kind", "activate"}, {"pid", pid}});
  for (const SimApp& app : current().apps) {
    if (app.running.processIdentifier == pid && !app.running.terminated) {
      current().frontApp = pid;
      return true;
    }
  }
  return false;
}

}  // namespace kelvo::platform
