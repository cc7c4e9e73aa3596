// The simulated desktop's accessibility: elements of the apps' trees, their
// attributes, slow apps, and the element under a screen point.

#include <algorithm>
#include <thread>

#include "computer/platform/sim/sim_platform.h"

namespace kelvo::platform {
namespace {

// An element of the simulated desktop: an app's element (by key, and by index
// in the world it was made in), the app itself (empty key), or the whole screen.
struct SimElementHandle final : AXElement {
  std::int32_t pid = 0;
  std::string key;
  std::size_t index = 0;
  // Tells which world `index` was taken from; when it differs from the platform's `generation_`,
  // `indexOf` falls back to the key.
  std::uint64_t generation = 0;
  bool systemWide = false;
};

// Gives null for a null element and for one made by another backend, so callers test the result
// before using it.
const SimElementHandle* simHandle(const Element& element) {
  return dynamic_cast<const SimElementHandle*>(element.get());
}

bool contains(const std::optional<Rect>& frame, double x, double y) {
  return frame && frame->contains(x, y);
}

// The deepest element under the point in the subtree at `index`; later
// siblings lie on top of earlier ones.
std::optional<std::size_t> deepestAt(const SimUi& ui, std::size_t index, double x, double y) {
  // Children are searched before the element's own frame and regardless of it, so a child that
  // reaches outside its parent, or whose parent has no frame, can still be hit. With children 4
  // and 7 both under the point, 7 wins because the list is walked backwards.
  const SimElement& element = ui.elements[index];
  for (auto child = element.children.rbegin(); child != element.children.rend(); ++child) {
    if (auto found = deepestAt(ui, *child, x, y)) return found;
  }
  return contains(element.frame, x, y) ? std::optional<std::size_t>(index) : std::nullopt;
}

}  // namespace

// Null stands alike for an unknown process, a terminated app and an app without an element tree.
// The pointer reaches into the current world, so callers hold `lock_` for as long as they use it.
const SimApp* SimPlatform::answeringApp(std::int32_t pid) {
  for (const SimApp& app : current().apps) {
    if (app.running.processIdentifier == pid) return app.running.terminated || !app.ui ? nullptr : &app;
  }
  return nullptr;
}

// Each element's handle is made on first request and then reused from `handles_`. The list is
// sized from the element count only while it is empty, so `index` must be below that count.
Element SimPlatform::handleFor(const SimApp& app, std::size_t index) {
  std::vector<Element>& made = handles_[app.running.processIdentifier];
  if (made.empty()) made.resize(app.ui->elements.size());
  if (!made[index]) {
    auto element = std::make_shared<SimElementHandle>();
    element->pid = app.running.processIdentifier;
    element->key = app.ui->elements[index].key;
    element->index = index;
    element->generation = generation_;
    made[index] = element;
  }
  return made[index];
}

Element SimPlatform::handleFor(const SimApp& app, const SimElementKey& key) {
  return handleFor(app, app.ui->byKey.at(key.key));  // the world's references were checked when it was read
}

// The cast is unchecked, so the caller must have passed the element through `simHandle` first. A
// handle of the present generation uses its index directly; an older one is found again by key, or
// gives nothing when the present tree lacks that key.
std::optional<std::size_t> SimPlatform::indexOf(const SimApp& app, const AXElement& element) {
  const auto& target = static_cast<const SimElementHandle&>(element);
  if (target.generation == generation_ && target.index < app.ui->elements.size()) return target.index;
  auto found = app.ui->byKey.find(target.key);
  return found == app.ui->byKey.end() ? std::nullopt : std::optional<std::size_t>(found->second);
}

std::optional<AttributeValue> SimPlatform::answer(const SimApp& app, const SimValue& value) {
  // The world stores references to elements as keys; they become handles only here, when asked
  // for. Other values pass through as they are.
  if (const auto* key = std::get_if<SimElementKey>(&value)) return handleFor(app, *key);
  if (const auto* keys = std::get_if<std::vector<SimElementKey>>(&value)) {
    std::vector<Element> elements;
    for (const SimElementKey& one : *keys) elements.push_back(handleFor(app, one));
    return elements;
  }
  return std::visit(
      [](const auto& held) -> std::optional<AttributeValue> {
        using Held = std::decay_t<decltype(held)>;
        // The visitor is instantiated for the key types too, although they have already returned,
        // so they need a branch that compiles without converting a key to an AttributeValue.
        if constexpr (std::is_same_v<Held, SimElementKey> || std::is_same_v<Held, std::vector<SimElementKey>>) {
          return std::nullopt;  // handled above
        } else {
          return AttributeValue(held);
        }
      },
      value);
}

std::optional<AttributeValue> SimPlatform::appAttribute(const SimApp& app, std::string_view attribute) {
  const SimUi& ui = *app.ui;
  if (attribute == "AXRole") return AttributeValue(std::string("AXApplication"));
  if (attribute == "AXTitle" && app.running.localizedName) return AttributeValue(*app.running.localizedName);
  // An app without windows answers with an empty list, whereas `AXChildren` of an element without
  // children gives nothing.
  if (attribute == "AXWindows") {
    std::vector<Element> windows;
    for (std::size_t index : ui.windows) windows.push_back(handleFor(app, index));
    return AttributeValue(windows);
  }
  if (attribute == "AXFocusedWindow" && ui.focusedWindow) return handleFor(app, *ui.focusedWindow);
  if (attribute == "AXFocusedUIElement" && ui.focused) return handleFor(app, *ui.focused);
  return std::nullopt;
}

std::optional<AttributeValue> SimPlatform::elementAttribute(const SimApp& app, std::size_t index,
                                                            std::string_view attribute) {
  const SimElement& element = app.ui->elements[index];
  // This comes before the attribute look-up, so a value the element holds stays hidden while it is
  // marked unreadable.
  if (attribute == "AXValue" && element.valueUnreadable) return std::nullopt;
  // Focus follows from the tree's one focused index, so it cannot disagree between elements. A
  // stored `AXFocused` attribute is reached only when the app has no focused element.
  if (attribute == "AXFocused" && app.ui->focused) return AttributeValue(*app.ui->focused == index);
  if (attribute == "AXChildren") {
    if (element.children.empty()) return std::nullopt;
    std::vector<Element> children;
    children.reserve(element.children.size());
    for (std::size_t child : element.children) children.push_back(handleFor(app, child));
    return AttributeValue(std::move(children));
  }
  if (attribute == "AXParent") {
    // The parent of a top-level element is the app itself. `createApplication` makes a new handle
    // each time, so such parents must be compared with `equal`, not by pointer.
    if (element.parent) return handleFor(app, *element.parent);
    return createApplication(app.running.processIdentifier);
  }
  auto found = element.attributes.find(attribute);
  if (found == element.attributes.end()) return std::nullopt;
  return answer(app, found->second);
}

// The process is not looked up here: a handle for an unknown one is made all the same, and later
// requests on it give nothing. The key stays empty, which marks the handle as the app itself.
Element SimPlatform::createApplication(std::int32_t pid) {
  auto app = std::make_shared<SimElementHandle>();
  app->pid = pid;
  return app;
}

Element SimPlatform::createSystemWide() {
  auto systemWide = std::make_shared<SimElementHandle>();
  systemWide->systemWide = true;
  return systemWide;
}

// Returns the answer together with the seconds the app takes to give it. It does not wait itself
// because it holds `lock_`; the caller sleeps once the lock is free.
std::pair<std::optional<AttributeValue>, double> SimPlatform::lookUp(const Element& element,
                                                                     std::string_view attribute) {
  std::lock_guard guard(lock_);
  const SimElementHandle* target = simHandle(element);
  // The focused element is the one thing the whole screen can be asked for; its other attributes
  // end in the empty answer below.
  if (target && target->systemWide && attribute == "AXFocusedUIElement") {
    SimApp* front = frontApp();
    if (front == nullptr || !front->ui || !front->ui->focused) return {std::nullopt, 0};
    return {handleFor(*front, *front->ui->focused), front->ui->delay};
  }
  const SimApp* app = target && !target->systemWide ? answeringApp(target->pid) : nullptr;
  if (app == nullptr) return {std::nullopt, 0};
  if (target->key.empty()) return {appAttribute(*app, attribute), app->ui->delay};
  std::optional<std::size_t> index = indexOf(*app, *target);
  if (!index) return {std::nullopt, app->ui->delay};
  // An element's own delay replaces the app's: with 0.1 for the app and 2 for the element, the
  // answer takes 2 seconds.
  return {elementAttribute(*app, *index, attribute), app->ui->elements[*index].delay.value_or(app->ui->delay)};
}

std::optional<AttributeValue> SimPlatform::copyAttributeValue(const Element& element, std::string_view attribute) {
  // The value is read before the wait, so it shows the state at the time of the request even if
  // the world changes during the sleep.
  auto [value, delay] = lookUp(element, attribute);
  if (delay <= 0) return value;
  double timeout;
  {
    std::lock_guard guard(lock_);
    timeout = messagingTimeout_;
  }
  // A slow app is waited for, but never longer than the messaging time-out.
  std::this_thread::sleep_for(std::chrono::duration<double>(std::min(delay, timeout)));
  // With a time-out of 1 second, a delay of 0.4 answers after 0.4 seconds, while a delay of 3
  // gives nothing after 1 second. A delay equal to the time-out also counts as timed out.
  return delay >= timeout ? std::nullopt : value;
}

std::optional<std::int32_t> SimPlatform::pid(const Element& element) {
  std::lock_guard guard(lock_);
  const SimElementHandle* target = simHandle(element);
  const SimApp* app = target && !target->systemWide ? answeringApp(target->pid) : nullptr;
  if (app == nullptr) return std::nullopt;
  if (target->key.empty()) return target->pid;
  std::optional<std::size_t> index = indexOf(*app, *target);
  if (!index) return std::nullopt;
  // An element may name a process other than the one whose tree it sits in; without such an entry
  // it belongs to the handle's process. No delay applies to this question.
  return app->ui->elements[*index].pid.value_or(target->pid);
}

std::optional<std::string> SimPlatform::contentsWithheld(const Element& window) {
  std::lock_guard guard(lock_);
  const SimElementHandle* target = simHandle(window);
  const SimApp* app = target && !target->systemWide ? answeringApp(target->pid) : nullptr;
  // The answer is held per app, so whichever of the app's elements is passed gives the same
  // result.
  return app != nullptr ? app->ui->withholds : std::nullopt;
}

// Finds the element for a change, so unlike `answeringApp` it hands out a mutable app. The app
// itself and the whole screen are refused. The pointer is valid only under the `lock_` the caller
// already holds.
std::optional<std::pair<SimApp*, std::size_t>> SimPlatform::writable(const Element& element) {
  const SimElementHandle* target = simHandle(element);
  if (target == nullptr || target->systemWide || target->key.empty()) return std::nullopt;
  for (SimApp& app : current().apps) {
    if (app.running.processIdentifier != target->pid || app.running.terminated || !app.ui) continue;
    std::optional<std::size_t> index = indexOf(app, *target);
    if (index) return std::pair{&app, *index};
  }
  return std::nullopt;
}

std::optional<bool> SimPlatform::isAttributeSettable(const Element& element, std::string_view attribute) {
  std::lock_guard guard(lock_);
  auto target = writable(element);
  // Nothing means the element could not be reached; false means it was reached but does not list
  // the attribute as settable.
  if (!target) return std::nullopt;
  const std::vector<std::string>& settable = target->first->ui->elements[target->second].settable;
  return std::find(settable.begin(), settable.end(), attribute) != settable.end();
}

bool SimPlatform::setAttributeValue(const Element& element, std::string_view attribute, const AttributeValue& value) {
  std::lock_guard guard(lock_);
  auto target = writable(element);
  if (!target) return false;
  auto [app, index] = *target;
  SimElement& simElement = app->ui->elements[index];
  nlohmann::json entry = {{"kind", "set"}, {"pid", app->running.processIdentifier}, {"element", simElement.key},
                          {"attribute", attribute}};
  if (const auto* text = std::get_if<std::string>(&value)) entry["value"] = *text;
  if (const auto* flag = std::get_if<bool>(&value)) entry["value"] = *flag;
  // Written before the settable check, so refused attempts are in the journal too. Values other
  // than text and booleans are recorded without a `value` entry.
  journal(entry);
  if (std::find(simElement.settable.begin(), simElement.settable.end(), attribute) == simElement.settable.end()) {
    return false;
  }
  // Focus moves by changing the tree's index, which takes it from the former element at once.
  // Setting false leaves the focus where it is, though the call still succeeds.
  if (attribute == "AXFocused" && std::get_if<bool>(&value) && std::get<bool>(value)) app->ui->focused = index;
  if (attribute == "AXValue" && std::get_if<std::string>(&value)) simElement.attributes["AXValue"] = std::get<std::string>(value);
  // Inserted text is appended: "ab" with "c" gives "abc", and a missing value starts as empty. A
  // field that refuses or ignores the insertion still reports success, so the loss shows only when
  // the value is read back.
  if (attribute == "AXSelectedText" && std::get_if<std::string>(&value) && !simElement.refusesText &&
      !simElement.ignoresInsertion) {
    std::string& current = std::get<std::string>(simElement.attributes.try_emplace("AXValue", std::string()).first->second);
    current += std::get<std::string>(value);  // the insertion point is at the end
  }
  return true;
}

bool SimPlatform::performAction(const Element& element, std::string_view action) {
  std::lock_guard guard(lock_);
  auto target = writable(element);
  if (!target) return false;
  auto [app, index] = *target;
  // The journal entry is the action's whole effect: no element changes, and `actionsFail` alone
  // decides the result once the element is found.
  journal({{"kind", "action"}, {"pid", app->running.processIdentifier}, {"element", app->ui->elements[index].key},
           {"action", action}});
  return !app->ui->elements[index].actionsFail;
}

bool SimPlatform::equal(const Element& one, const Element& other) {
  const SimElementHandle* a = simHandle(one);
  const SimElementHandle* b = simHandle(other);
  // Identity is process plus key, not pointer, index or generation, so a handle kept from an
  // earlier world equals a new one for the same key. Two null elements are not equal.
  return a && b && a->pid == b->pid && a->key == b->key && a->systemWide == b->systemWide;
}

Element SimPlatform::copyElementAtPosition(const Element& systemWide, float x, float y) {
  std::lock_guard guard(lock_);
  const SimElementHandle* target = simHandle(systemWide);
  if (target == nullptr || !target->systemWide) return nullptr;
  for (const SimApp& app : current().apps) {  // front to back
    if (app.running.terminated || !app.ui) continue;
    // The first window with a hit wins, so here earlier entries lie in front, the reverse of the
    // order among siblings inside a window.
    for (std::size_t window : app.ui->windows) {
      if (auto found = deepestAt(*app.ui, window, x, y)) return handleFor(app, *found);
    }
  }
  return nullptr;
}

}  // namespace kelvo::platform
