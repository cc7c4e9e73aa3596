#include "computer/platform/linux/linux_accessibility.h"

#include <atspi/atspi.h>
#include <dbus/dbus.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <deque>
#include <map>
#include <mutex>
#include <set>
#include <thread>
#include <utility>

#include "common/unicode_text.h"
#include "computer/platform/linux/atspi_answers.h"
#include "computer/platform/linux/atspi_calls.h"
#include "computer/platform/linux/atspi_element.h"
#include "computer/platform/linux/atspi_read_ahead.h"
#include "computer/platform/linux/role_map.h"
#include "computer/platform/linux/session_bus.h"

namespace kelvo::platform {
namespace {

// Read no more children of one element: a look takes at most 200 of them, and each costs a round trip.
constexpr int maxChildren = 1000;
// Apps whose process is kept before the list starts afresh.
constexpr std::size_t mostAppsKnown = 256;
// Elements examined when looking for the focused one, and levels descended to the element at a point.
constexpr std::size_t maxFocusSearch = 2000;
constexpr int deepestHit = 64;
// libatspi keeps what it may cache up to date from the apps' change events,
// which it takes while it waits for an answer and whenever the helper drains
// them. Without a cache its event handlers make calls of their own from inside
// another call, and that deadlocks.
constexpr AtspiCache cacheMask = ATSPI_CACHE_ALL;
// How often waiting change events are taken while no request comes, so they never pile up.
constexpr auto drainInterval = std::chrono::seconds(1);

// Lets libatspi take the messages that arrived since the last call; callers hold the lock.
void drainEvents() {
  for (int i = 0; i < 10000 && g_main_context_iteration(nullptr, FALSE); ++i) {
  }
}

// Connects on first use, and from then on drains events now and then; callers hold the lock.
void connect() {
  static const bool connected = [] {
    atspi_init();
    std::thread([] {
      for (;;) {
        std::this_thread::sleep_for(drainInterval);
        std::lock_guard guard(atspiLock());
        drainEvents();
      }
    }).detach();
    return true;
  }();
  (void)connected;
}

// A call's error, freed when it goes.
class CallError {
 public:
  ~CallError() { g_clear_error(&error_); }
  GError** operator&() { return &error_; }
  explicit operator bool() const { return error_ != nullptr; }

 private:
  GError* error_ = nullptr;
};

struct SystemWideElement final : AXElement {};

// Takes over the reference.
Element wrap(AtspiAccessible* object) { return object ? std::make_shared<AtspiElement>(object) : nullptr; }

const AtspiElement* held(const Element& element) { return dynamic_cast<const AtspiElement*>(element.get()); }

AtspiAccessible* unwrap(const Element& element) {
  const AtspiElement* found = held(element);
  return found ? found->object : nullptr;
}

template <typename T>
struct Unref {
  void operator()(T* object) const { g_object_unref(object); }
};
template <typename T>
using Ref = std::unique_ptr<T, Unref<T>>;

// The element's states; nothing when it no longer answers.
std::optional<Ref<AtspiStateSet>> states(AtspiAccessible* object) {
  forgetChangeable(object);
  Ref<AtspiStateSet> set(atspi_accessible_get_state_set(object));
  if (!set || atspi_state_set_contains(set.get(), ATSPI_STATE_DEFUNCT)) return std::nullopt;
  return set;
}

std::optional<bool> hasState(AtspiAccessible* object, AtspiStateType state) {
  std::optional<Ref<AtspiStateSet>> set = states(object);
  if (!set) return std::nullopt;
  return atspi_state_set_contains(set->get(), state) != FALSE;
}

std::optional<bool> hasState(const AtspiElement& element, AtspiStateType state) {
  const FactsReadAhead* facts = element.readAhead();
  if (!facts || !facts->states) return hasState(element.object, state);
  if (!*facts->states) return std::nullopt;
  auto holds = [&](AtspiStateType which) { return (**facts->states >> which & 1) != 0; };
  if (holds(ATSPI_STATE_DEFUNCT)) return std::nullopt;
  return holds(state);
}

std::optional<std::string> owned(gchar* text) {
  if (text == nullptr) return std::nullopt;
  std::string copy = text;
  g_free(text);
  return copy;
}

std::optional<std::string> nameOf(AtspiAccessible* object) {
  forgetChangeable(object);
  CallError error;
  return owned(atspi_accessible_get_name(object, &error));
}

std::optional<std::string> nameOf(const AtspiElement& element) {
  const FactsReadAhead* facts = element.readAhead();
  return facts && facts->name ? *facts->name : nameOf(element.object);
}

std::optional<std::string> descriptionOf(const AtspiElement& element) {
  const FactsReadAhead* facts = element.readAhead();
  if (facts && facts->description) return *facts->description;
  forgetChangeable(element.object);
  CallError error;
  return owned(atspi_accessible_get_description(element.object, &error));
}

// The name of the element that labels this one, as a label beside a field does.
std::optional<std::string> labelOf(AtspiAccessible* object) {
  CallError error;
  GArray* relations = atspi_accessible_get_relation_set(object, &error);
  if (relations == nullptr) return std::nullopt;
  std::optional<std::string> label;
  for (guint i = 0; i < relations->len; ++i) {
    AtspiRelation* relation = g_array_index(relations, AtspiRelation*, i);
    if (!label && atspi_relation_get_relation_type(relation) == ATSPI_RELATION_LABELLED_BY &&
        atspi_relation_get_n_targets(relation) > 0) {
      Ref<AtspiAccessible> target(atspi_relation_get_target(relation, 0));
      if (target) label = nameOf(target.get());
    }
    g_object_unref(relation);
  }
  g_array_free(relations, TRUE);
  return label;
}

std::optional<std::string> textOf(AtspiAccessible* object) {
  Ref<AtspiText> text(atspi_accessible_get_text_iface(object));
  if (!text) return std::nullopt;
  CallError error;
  gint count = atspi_text_get_character_count(text.get(), &error);
  if (error) return std::nullopt;
  return owned(atspi_text_get_text(text.get(), 0, std::min(count, maxTextCharacters), &error));
}

// The selected range, or where the caret is when nothing is selected; nothing
// when the app cannot say. The caret is at one end of a selection: Chromium
// misplaces a selection's end after characters outside the basic plane (all of
// "a🙂" selected reads as 0 to 0), while its caret is right.
std::optional<std::pair<gint, gint>> selectionOf(AtspiText* text) {
  CallError caretError, error;
  gint caret = atspi_text_get_caret_offset(text, &caretError);
  if (caretError) caret = -1;
  if (atspi_text_get_n_selections(text, &error) < 1 || error) return std::pair(caret, caret);
  AtspiRange* range = atspi_text_get_selection(text, 0, &error);
  if (range == nullptr) return std::nullopt;
  gint start = std::min(range->start_offset, range->end_offset), end = std::max(range->start_offset, range->end_offset);
  g_free(range);
  if (caret >= 0) start = std::min(start, caret), end = std::max(end, caret);
  return std::pair(start, end);
}

std::optional<std::string> selectedTextOf(AtspiAccessible* object) {
  Ref<AtspiText> text(atspi_accessible_get_text_iface(object));
  if (!text) return std::nullopt;
  std::optional<std::pair<gint, gint>> selected = selectionOf(text.get());
  if (!selected) return std::nullopt;
  auto [start, end] = *selected;
  if (start == end) return std::string();
  CallError error;
  return owned(atspi_text_get_text(text.get(), start, std::min(end, start + maxTextCharacters), &error));
}

std::optional<double> numberOf(AtspiAccessible* object) {
  Ref<AtspiValue> value(atspi_accessible_get_value_iface(object));
  if (!value) return std::nullopt;
  CallError error;
  double current = atspi_value_get_current_value(value.get(), &error);
  if (error) return std::nullopt;
  return current;
}

Extents extentsOf(AtspiAccessible* object, AtspiCoordType coordinates) {
  Ref<AtspiComponent> component(atspi_accessible_get_component_iface(object));
  if (!component) return std::nullopt;
  CallError error;
  AtspiRect* rect = atspi_component_get_extents(component.get(), coordinates, &error);
  if (rect == nullptr) return std::nullopt;
  Extents found = extentsFrom(rect->x, rect->y, rect->width, rect->height);
  g_free(rect);
  return found;
}

// Whether the element is editable and holds text, as a field does.
bool editableText(const AtspiElement& element) {
  if (hasState(element, ATSPI_STATE_EDITABLE) != true) return false;
  const FactsReadAhead* facts = element.readAhead();
  if (facts && facts->interfaces) return std::ranges::find(*facts->interfaces, "org.a11y.atspi.Text") != facts->interfaces->end();
  return Ref<AtspiText>(atspi_accessible_get_text_iface(element.object)) != nullptr;
}

// A fact of an element: what was read ahead for the current questions, else the app's answer now.
template <typename T>
T readAheadOr(const AtspiElement& element, const std::optional<T> FactsReadAhead::*fact, T (*read)(AtspiAccessible*)) {
  const FactsReadAhead* facts = element.readAhead();
  if (facts && facts->*fact) return *(facts->*fact);
  return read(element.object);
}

std::optional<std::string> labelOf(const AtspiElement& element) {
  return readAheadOr(element, &FactsReadAhead::label, labelOf);
}
// Gecko counts a character outside the basic plane as two, and gives a
// zero-width no-break space after it for the second: that is not the text's.
std::string withoutSecondHalves(const std::string& text) {
  constexpr std::string_view secondHalf = "\uFEFF";
  std::string kept;
  for (std::size_t at = 0; at < text.size();) {
    auto byte = static_cast<unsigned char>(text[at]);
    std::size_t length = byte >= 0xF0 ? 4 : 1;  // a four-byte sequence is a character outside the basic plane
    kept.append(text, at, length);
    at += length;
    if (length == 4 && std::string_view(text).substr(at, secondHalf.size()) == secondHalf) at += secondHalf.size();
  }
  return kept;
}

std::optional<std::string> textOf(const AtspiElement& element) {
  std::optional<std::string> text = readAheadOr(element, &FactsReadAhead::text, textOf);
  return text ? std::optional(withoutSecondHalves(*text)) : std::nullopt;
}
std::optional<double> numberOf(const AtspiElement& element) {
  return readAheadOr(element, &FactsReadAhead::number, numberOf);
}

// Children from `first` on, at most `most` of them.
std::vector<Element> childrenOf(AtspiAccessible* object, int first = 0, int most = maxChildren) {
  CallError error;
  gint end = std::min(atspi_accessible_get_child_count(object, &error), first + most);
  std::vector<Element> children;
  for (gint i = first; i < end && !error; ++i) {
    if (Element child = wrap(atspi_accessible_get_child_at_index(object, i, &error))) children.push_back(std::move(child));
  }
  return children;
}

// A document edited through its paragraphs (LibreOffice) holds no text of its
// own: its text is that of its paragraphs, a line each, up to the text limit.
std::optional<std::string> paragraphsOf(const AtspiElement& document) {
  if (roleOf(document) != ATSPI_ROLE_DOCUMENT_TEXT) return std::nullopt;
  std::optional<std::string> joined;
  glong characters = 0;
  for (const Element& child : childrenOf(document.object)) {
    std::optional<std::string> paragraph = textOf(unwrap(child));
    if (!paragraph) continue;
    if (joined) {
      *joined += '\n';
      ++characters;
    } else {
      joined.emplace();
    }
    *joined += *paragraph;
    characters += g_utf8_strlen(paragraph->c_str(), static_cast<gssize>(paragraph->size()));
    if (characters >= maxTextCharacters) {
      joined->resize(g_utf8_offset_to_pointer(joined->c_str(), maxTextCharacters) - joined->c_str());
      break;
    }
  }
  return joined;
}

// The children that tell where things are drawn: a child with no place of its
// own (GTK 4's stack pages) stands for its children.
std::vector<Element> placedChildrenOf(AtspiAccessible* object) {
  std::vector<Element> placed;
  for (Element& child : childrenOf(object)) {
    if (Ref<AtspiComponent>(atspi_accessible_get_component_iface(unwrap(child)))) {
      placed.push_back(std::move(child));
    } else {
      std::ranges::move(childrenOf(unwrap(child)), std::back_inserter(placed));
    }
  }
  return placed;
}

// The first elements below `root` that pass the rule, in one question through
// the Collection interface (its children only, unless `deep`); nothing when
// the app cannot answer that.
std::optional<std::vector<Element>> matchesBelow(AtspiAccessible* root, AtspiMatchRule* rule, int most, bool deep) {
  Ref<AtspiCollection> collection(atspi_accessible_get_collection_iface(root));
  if (!collection) return std::nullopt;
  CallError error;
  GArray* found = atspi_collection_get_matches(collection.get(), rule, ATSPI_Collection_SORT_ORDER_CANONICAL, most,
                                               deep ? TRUE : FALSE, &error);
  if (found == nullptr) return std::nullopt;
  std::vector<Element> matches;
  for (guint i = 0; i < found->len; ++i) {
    if (Element match = wrap(g_array_index(found, AtspiAccessible*, i))) matches.push_back(std::move(match));
  }
  g_array_free(found, TRUE);
  return matches;
}

// The first children, asked for in one question: a match that every element passes.
std::optional<std::vector<Element>> firstChildrenAtOnce(AtspiAccessible* object, int most) {
  static AtspiMatchRule* const everything =
      atspi_match_rule_new(nullptr, ATSPI_Collection_MATCH_ALL, nullptr, ATSPI_Collection_MATCH_ALL, nullptr,
                           ATSPI_Collection_MATCH_ALL, nullptr, ATSPI_Collection_MATCH_ALL, FALSE);
  return matchesBelow(object, everything, most, false);
}

// Whether every place of the list holds a child, each once.
bool wholeList(const GPtrArray* children) {
  std::set<gpointer> seen;
  for (guint index = 0; index < children->len; ++index) {
    gpointer child = g_ptr_array_index(children, index);
    if (child == nullptr || !seen.insert(child).second) return false;
  }
  return true;
}

// Whether libatspi keeps the element's children, and so gives them without
// asking. It places kept children by the index each tells of itself, and GTK 3
// tells a client-decorated window's content by the title bar's index: the
// title bar has no place and the content's place is left empty, so such a
// list is not trusted.
bool childrenKept(AtspiAccessible* object) {
  return (object->cached_properties & ATSPI_CACHE_CHILDREN) && object->children != nullptr &&
         !(object->states && atspi_state_set_contains(object->states, ATSPI_STATE_TRANSIENT)) &&
         wholeList(object->children);
}

// Children libatspi does not keep (such as the cells of a large list, made on
// demand) are asked for at once where the app can answer that, instead of one
// by one; elements read ahead to have none (or that did not say) are not asked at all.
std::vector<Element> childrenOf(const AtspiElement& element, int first, int most) {
  const FactsReadAhead* facts = element.readAhead();
  if (facts && facts->childCount && facts->childCount->value_or(0) <= 0) return {};
  if (first == 0 && !childrenKept(element.object)) {
    if (std::optional<std::vector<Element>> children = firstChildrenAtOnce(element.object, most)) return *children;
  }
  return childrenOf(element.object, first, most);
}

Element parentOf(AtspiAccessible* object) {
  CallError error;
  Ref<AtspiAccessible> parent(atspi_accessible_get_parent(object, &error));
  if (!parent || roleOf(parent.get()) == ATSPI_ROLE_DESKTOP_FRAME) return nullptr;  // an app has no parent element
  return wrap(parent.release());
}

// The app's active window, its windows' states asked of it now: libatspi's
// copies are not kept current by every toolkit (Gecko and Qt tell a window's
// activation only as a window event).
Element activeWindowOf(AtspiAccessible* app, int timeoutMilliseconds) {
  std::vector<Element> windows = childrenOf(app);
  std::vector<std::optional<std::uint64_t>> states(windows.size());
  PipelinedCalls calls(timeoutMilliseconds);
  for (std::size_t i = 0; i < windows.size(); ++i) {
    calls.call(unwrap(windows[i]), "org.a11y.atspi.Accessible", "GetState", readStates(states[i]));
  }
  calls.awaitAll();
  for (std::size_t i = 0; i < windows.size(); ++i) {
    if (states[i] && (*states[i] >> ATSPI_STATE_ACTIVE & 1)) return windows[i];
  }
  return nullptr;
}

// Elements that say they are focused, looked at when finding the one that is.
constexpr int mostFocusedClaims = 16;

// Of the elements that say they are focused, the one that takes typing: Qt 5
// says so of a text field's tab and of its scrolled area too.
Element focusedOf(std::vector<Element> claims) {
  auto editable = std::ranges::find_if(claims, [](const Element& claim) {
    return hasState(unwrap(claim), ATSPI_STATE_EDITABLE) == true;
  });
  if (editable != claims.end()) return *editable;
  return claims.empty() ? nullptr : claims.front();
}

// The focused element below `root`, in one question where the app can answer it.
std::optional<Element> focusedAtOnce(AtspiAccessible* root) {
  Ref<AtspiStateSet> focused(atspi_state_set_new(nullptr));
  atspi_state_set_add(focused.get(), ATSPI_STATE_FOCUSED);
  Ref<AtspiMatchRule> rule(atspi_match_rule_new(focused.get(), ATSPI_Collection_MATCH_ALL, nullptr,
                                                ATSPI_Collection_MATCH_ALL, nullptr, ATSPI_Collection_MATCH_ALL, nullptr,
                                                ATSPI_Collection_MATCH_ALL, FALSE));
  std::optional<std::vector<Element>> claims = matchesBelow(root, rule.get(), mostFocusedClaims, true);
  if (!claims) return std::nullopt;
  return focusedOf(std::move(*claims));
}

// The focused element below `root`: asked of the app at once, else looked for
// breadth-first among the elements that show (GTK 4 says of none that it
// shows, only that it is visible), until one that takes typing says so.
Element focusedBelow(const Element& root) {
  if (std::optional<Element> found = focusedAtOnce(unwrap(root))) return *found;
  std::vector<Element> claims;
  std::deque<Element> queue{root};
  for (std::size_t examined = 0; !queue.empty() && examined < maxFocusSearch; ++examined) {
    Element element = std::move(queue.front());
    queue.pop_front();
    std::optional<Ref<AtspiStateSet>> set = states(unwrap(element));
    if (!set) continue;
    if (atspi_state_set_contains(set->get(), ATSPI_STATE_FOCUSED)) {
      if (atspi_state_set_contains(set->get(), ATSPI_STATE_EDITABLE)) return element;
      if (claims.size() < mostFocusedClaims) claims.push_back(element);
    }
    bool shown = atspi_state_set_contains(set->get(), ATSPI_STATE_SHOWING) ||
                 atspi_state_set_contains(set->get(), ATSPI_STATE_VISIBLE);
    if (!shown && element != root) continue;
    for (Element& child : childrenOf(unwrap(element))) queue.push_back(std::move(child));
  }
  return focusedOf(std::move(claims));
}

// The process of the app an object belongs to. Asking the bus costs a round
// trip, and an app's connection keeps its process: so the answer is kept per
// app connection (held, so that its address is never another app's).
std::optional<std::int32_t> processOf(AtspiAccessible* object) {
  AtspiApplication* app = ATSPI_OBJECT(object)->app;
  if (app == nullptr) return std::nullopt;
  static std::map<AtspiApplication*, std::int32_t> known;
  if (auto found = known.find(app); found != known.end()) return found->second;
  CallError error;
  guint found = atspi_accessible_get_process_id(object, &error);
  if (error || found == 0) return std::nullopt;
  if (known.size() >= mostAppsKnown) {
    for (auto& entry : known) g_object_unref(entry.first);
    known.clear();
  }
  known.emplace(static_cast<AtspiApplication*>(g_object_ref(app)), static_cast<std::int32_t>(found));
  return static_cast<std::int32_t>(found);
}

Element applicationOf(std::int32_t pid) {
  drainEvents();
  Ref<AtspiAccessible> desktop(atspi_get_desktop(0));
  if (!desktop) return nullptr;
  CallError error;
  gint count = atspi_accessible_get_child_count(desktop.get(), &error);
  for (gint i = 0; i < count; ++i) {
    CallError childError;
    Ref<AtspiAccessible> app(atspi_accessible_get_child_at_index(desktop.get(), i, &childError));
    if (!app) continue;
    if (processOf(app.get()) == pid) {
      atspi_accessible_set_cache_mask(app.get(), cacheMask);
      return wrap(app.release());
    }
  }
  return nullptr;
}


bool pressNamed(AtspiAccessible* object) {
  Ref<AtspiAction> action(atspi_accessible_get_action_iface(object));
  if (!action) return false;
  CallError error;
  gint count = atspi_action_get_n_actions(action.get(), &error);
  for (gint i = 0; i < count; ++i) {
    CallError nameError;
    std::string name = lowercased(owned(atspi_action_get_action_name(action.get(), i, &nameError)).value_or(""));
    if (name == "click" || name == "press" || name == "activate") {
      CallError doError;
      return atspi_action_do_action(action.get(), i, &doError) != FALSE;
    }
  }
  return false;
}

// The toolkit of the element's app, asked of the app's root: the only element
// that answers for it in Qt.
std::optional<std::string> toolkitOf(AtspiAccessible* object) {
  AtspiApplication* app = ATSPI_OBJECT(object)->app;
  if (app == nullptr || app->root == nullptr) return std::nullopt;
  CallError error;
  return owned(atspi_accessible_get_toolkit_name(app->root, &error));
}

// The length InsertText is told: Qt takes it in UTF-16 units (a longer one
// adds NULs, a shorter one cuts the text), the toolkits behind ATK in bytes.
gint insertionLength(AtspiAccessible* object, const std::string& text) {
  if (toolkitOf(object) != "Qt") return static_cast<gint>(text.size());
  glong units = 0;
  g_free(g_utf8_to_utf16(text.c_str(), static_cast<glong>(text.size()), nullptr, &units, nullptr));
  return static_cast<gint>(units);
}

bool replaceSelection(AtspiAccessible* object, const std::string& text) {
  Ref<AtspiText> reader(atspi_accessible_get_text_iface(object));
  Ref<AtspiEditableText> editor(atspi_accessible_get_editable_text_iface(object));
  if (!reader || !editor) return false;
  std::optional<std::pair<gint, gint>> selected = selectionOf(reader.get());
  if (!selected || selected->first < 0) return false;
  auto [start, end] = *selected;
  CallError error;
  if (end > start && !atspi_editable_text_delete_text(editor.get(), start, end, &error)) return false;
  return atspi_editable_text_insert_text(editor.get(), start, text.c_str(), insertionLength(object, text), &error) !=
         FALSE;
}

}  // namespace

bool LinuxAccessibility::isProcessTrusted() { return accessibilityEnabled() == true; }

bool LinuxAccessibility::isProcessTrustedWithPrompt() { return enableAccessibility(); }

void LinuxAccessibility::setMessagingTimeout(double seconds) {
  std::lock_guard guard(atspiLock());
  connect();
  auto milliseconds = static_cast<gint>(seconds * 1000);
  atspi_set_timeout(milliseconds, milliseconds);
  timeoutMilliseconds_ = milliseconds;
}

void LinuxAccessibility::prefetch(const std::vector<Element>& elements,
                                  std::initializer_list<std::string_view> attributes) {
  FactsWanted wanted;
  for (std::string_view attribute : attributes) {
    wanted.label = wanted.label || attribute == "AXTitle";
    wanted.value = wanted.value || attribute == "AXValue";
    wanted.frame = wanted.frame || attribute == "AXFrame";
  }
  std::lock_guard guard(atspiLock());
  connect();
  // A look reads the elements of one app.
  auto first = std::ranges::find_if(elements, [](const Element& element) { return held(element) != nullptr; });
  std::optional<std::int32_t> pid = wanted.frame && first != elements.end() ? processOf(held(*first)->object) : std::nullopt;
  if (pid) wanted.frameIn = places_.coordinatesOf(held(*first)->object, *pid);
  readAhead(elements, wanted, timeoutMilliseconds_);
}

void LinuxAccessibility::forgetPrefetched() {
  std::lock_guard guard(atspiLock());
  forgetReadAhead();
  places_.forget();
}

Extents LinuxAccessibility::frameOf(const AtspiElement& element) {
  // What is neither showing nor visible is not drawn (Qt places the items of closed menus at the screen's corner).
  if (hasState(element, ATSPI_STATE_SHOWING) != true && hasState(element, ATSPI_STATE_VISIBLE) != true) {
    return std::nullopt;
  }
  std::optional<std::int32_t> pid = processOf(element.object);
  if (!pid) return std::nullopt;
  if (!readingAhead()) places_.forget();  // windows move: outside a look, their places are read afresh
  const FactsReadAhead* facts = element.readAhead();
  Extents reported = facts && facts->extents ? *facts->extents
                                             : extentsOf(element.object, places_.coordinatesOf(element.object, *pid));
  if (!reported) return std::nullopt;
  if (std::optional<Rect> shown = places_.shownFrame(element.object, *pid)) return *shown;
  std::optional<Placement> placement = places_.placement(element.object, *pid);
  if (!placement) return std::nullopt;
  return placement->onScreen(*reported);
}

Element LinuxAccessibility::createApplication(std::int32_t pid) {
  std::lock_guard guard(atspiLock());
  connect();
  return applicationOf(pid);
}

FocusInFront LinuxAccessibility::focusInFront() {
  std::lock_guard guard(atspiLock());
  connect();
  std::optional<ClientWindow> active = display_.activeClient();
  if (!active || !active->pid) return {};
  Element app = applicationOf(*active->pid);
  Element window = app ? activeWindowOf(unwrap(app), timeoutMilliseconds_) : nullptr;
  if (!window) return {FocusInFront::State::unreadable, nullptr};
  Element focused = focusedBelow(window);
  if (!focused) return {FocusInFront::State::nothing, nullptr};
  return {FocusInFront::State::element, focused};
}

Element LinuxAccessibility::createSystemWide() { return std::make_shared<SystemWideElement>(); }

std::optional<AttributeValue> LinuxAccessibility::copyAttributeValue(const Element& element, std::string_view attribute) {
  std::lock_guard guard(atspiLock());
  connect();
  if (dynamic_cast<const SystemWideElement*>(element.get())) {
    if (attribute != "AXFocusedUIElement" && attribute != "AXFocusedApplication") return std::nullopt;
    if (attribute == "AXFocusedApplication") {
      std::optional<ClientWindow> active = display_.activeClient();
      Element app = active && active->pid ? applicationOf(*active->pid) : nullptr;
      return app ? std::optional<AttributeValue>(app) : std::nullopt;
    }
    FocusInFront focus = focusInFront();
    return focus.element ? std::optional<AttributeValue>(focus.element) : std::nullopt;
  }
  const AtspiElement* atspi = held(element);
  if (atspi == nullptr) return std::nullopt;
  AtspiAccessible* object = atspi->object;
  if (attribute == "AXRole" || attribute == "AXSubrole") {
    if (!atspi->mapped) {
      std::optional<AtspiRole> role = roleOf(*atspi);
      if (!role) return std::nullopt;
      atspi->mapped = mappedRole(*role, hasState(*atspi, ATSPI_STATE_MULTI_LINE) == true, editableText(*atspi));
    }
    if (attribute == "AXRole") return std::string(atspi->mapped->role);
    return atspi->mapped->subrole ? std::optional<AttributeValue>(std::string(*atspi->mapped->subrole)) : std::nullopt;
  }
  if (attribute == "AXTitle") {
    if (isLabelText(roleOf(*atspi))) return std::nullopt;  // a label's text is its value, as static text has no title
    std::optional<std::string> name = nameOf(*atspi);
    if (name && !name->empty()) return *name;
    std::optional<std::string> label = labelOf(*atspi);
    return label ? std::optional<AttributeValue>(*label) : std::nullopt;
  }
  if (attribute == "AXDescription") {
    std::optional<std::string> description = descriptionOf(*atspi);
    return description ? std::optional<AttributeValue>(*description) : std::nullopt;
  }
  if (attribute == "AXValue") {
    std::optional<std::string> text = textOf(*atspi);
    // GTK 4.8 gives a label's text only as its name.
    if ((!text || text->empty()) && isLabelText(roleOf(*atspi))) {
      if (std::optional<std::string> name = nameOf(*atspi); name && !name->empty()) text = name;
    }
    if (!text) text = paragraphsOf(*atspi);
    if (text) return *text;
    if (std::optional<double> number = numberOf(*atspi)) return *number;
    std::optional<AtspiRole> role = roleOf(*atspi);
    if (role == ATSPI_ROLE_CHECK_BOX || role == ATSPI_ROLE_TOGGLE_BUTTON || role == ATSPI_ROLE_RADIO_BUTTON) {
      std::optional<bool> checked = hasState(*atspi, ATSPI_STATE_CHECKED);
      if (checked) return *checked ? 1.0 : 0.0;
    }
    return std::nullopt;
  }
  if (attribute == "AXSelectedText") {
    std::optional<std::string> selected = selectedTextOf(object);
    return selected ? std::optional<AttributeValue>(withoutSecondHalves(*selected)) : std::nullopt;
  }
  if (attribute == "AXEnabled") {
    // GTK 4 says only that a widget is sensitive; other toolkits say both.
    std::optional<bool> enabled = hasState(*atspi, ATSPI_STATE_ENABLED);
    if (enabled == false) enabled = hasState(*atspi, ATSPI_STATE_SENSITIVE);
    return enabled ? std::optional<AttributeValue>(*enabled) : std::nullopt;
  }
  if (attribute == "AXFocused") {
    std::optional<bool> state = hasState(*atspi, ATSPI_STATE_FOCUSED);
    return state ? std::optional<AttributeValue>(*state) : std::nullopt;
  }
  if (attribute == "AXPosition" || attribute == "AXSize" || attribute == "AXFrame") {
    Extents rect = frameOf(*atspi);
    if (!rect) return std::nullopt;
    if (attribute == "AXFrame") return *rect;
    if (attribute == "AXPosition") return Point{rect->x, rect->y};
    return Size{rect->width, rect->height};
  }
  if (attribute == "AXChildren" || attribute == "AXWindows") return childrenOf(*atspi, 0, maxChildren);
  if (attribute == "AXParent") {
    Element parent = parentOf(object);
    return parent ? std::optional<AttributeValue>(parent) : std::nullopt;
  }
  if (attribute == "AXFocusedWindow") {
    Element window = activeWindowOf(object, timeoutMilliseconds_);
    return window ? std::optional<AttributeValue>(window) : std::nullopt;
  }
  if (attribute == "AXFocusedUIElement") {
    Element window = roleOf(*atspi) == ATSPI_ROLE_APPLICATION ? activeWindowOf(object, timeoutMilliseconds_) : element;
    Element focused = window ? focusedBelow(window) : nullptr;
    return focused ? std::optional<AttributeValue>(focused) : std::nullopt;
  }
  return std::nullopt;
}

std::optional<std::int32_t> LinuxAccessibility::pid(const Element& element) {
  std::lock_guard guard(atspiLock());
  AtspiAccessible* object = unwrap(element);
  return object ? processOf(object) : std::nullopt;
}

std::optional<std::vector<Element>> LinuxAccessibility::copyAttributeValues(const Element& element,
                                                                             std::string_view attribute,
                                                                             std::size_t index, std::size_t maxValues) {
  std::lock_guard guard(atspiLock());
  connect();
  const AtspiElement* atspi = held(element);
  if (atspi == nullptr || (attribute != "AXChildren" && attribute != "AXWindows")) {
    return Accessibility::copyAttributeValues(element, attribute, index, maxValues);
  }
  auto bounded = [](std::size_t count) { return static_cast<int>(std::min<std::size_t>(count, INT_MAX / 2)); };
  return childrenOf(*atspi, bounded(index), bounded(maxValues));
}

Element LinuxAccessibility::copyElementAtPosition(const Element& systemWide, float x, float y) {
  if (!dynamic_cast<const SystemWideElement*>(systemWide.get())) return nullptr;
  std::vector<ClientWindow> windows = display_.clients();
  auto top = std::find_if(windows.rbegin(), windows.rend(),
                          [&](const ClientWindow& window) { return window.viewable && window.frame.contains(x, y); });
  if (top == windows.rend() || !top->pid) return nullptr;  // the desktop itself answers no element
  std::lock_guard guard(atspiLock());
  connect();
  Element app = applicationOf(*top->pid);
  if (!app) return nullptr;
  Element current;
  for (Element& window : childrenOf(unwrap(app))) {
    Extents frame = frameOf(*held(window));
    if (frame && frame->contains(x, y) && (!current || hasState(unwrap(window), ATSPI_STATE_ACTIVE) == true)) {
      current = window;
    }
  }
  // The point in the app's own terms: relative to its window, in units of its own.
  std::optional<Placement> placement = current ? places_.placement(unwrap(current), *top->pid) : std::nullopt;
  if (!placement) return nullptr;
  Point inApp = placement->inApp({x, y});
  AtspiCoordType coordinates = places_.coordinatesOf(unwrap(current), *top->pid);
  for (int depth = 0; current && depth < deepestHit; ++depth) {
    Ref<AtspiComponent> component(atspi_accessible_get_component_iface(unwrap(current)));
    if (!component) break;
    CallError error;
    Element child = wrap(atspi_component_get_accessible_at_point(component.get(), static_cast<gint>(std::floor(inApp.x)),
                                                                 static_cast<gint>(std::floor(inApp.y)),
                                                                 coordinates, &error));
    if (!child || equal(child, current)) break;
    current = std::move(child);
  }
  // Where the app finds nothing further inside (GTK 4.8 inside a window or an
  // entry's box), the elements below are told by their frames.
  return current ? deepestDrawnAt(std::move(current), x, y, coordinates) : nullptr;
}

Element LinuxAccessibility::deepestDrawnAt(Element from, float x, float y, AtspiCoordType coordinates) {
  Element current = std::move(from);
  for (int depth = 0; depth < deepestHit; ++depth) {
    std::vector<Element> children = placedChildrenOf(unwrap(current));
    readAhead(children, {.frame = true, .frameIn = coordinates}, timeoutMilliseconds_);
    Element drawn;  // of siblings drawn over each other, the last is on top
    for (const Element& child : children) {
      Extents frame = frameOf(*held(child));
      if (frame && frame->contains(x, y)) drawn = child;
    }
    if (!drawn) break;
    current = std::move(drawn);
  }
  forgetReadAhead();
  return current;
}

std::optional<bool> LinuxAccessibility::isAttributeSettable(const Element& element, std::string_view attribute) {
  std::lock_guard guard(atspiLock());
  AtspiAccessible* object = unwrap(element);
  if (object == nullptr) return std::nullopt;
  if (attribute == "AXFocused") return hasState(object, ATSPI_STATE_FOCUSABLE);
  if (attribute == "AXValue" || attribute == "AXSelectedText") {
    Ref<AtspiEditableText> editor(atspi_accessible_get_editable_text_iface(object));
    std::optional<bool> editable = hasState(object, ATSPI_STATE_EDITABLE);
    if (!editable) return std::nullopt;
    return *editable && editor != nullptr;
  }
  return false;
}

bool LinuxAccessibility::setAttributeValue(const Element& element, std::string_view attribute,
                                           const AttributeValue& value) {
  std::lock_guard guard(atspiLock());
  AtspiAccessible* object = unwrap(element);
  if (object == nullptr) return false;
  const bool* flag = std::get_if<bool>(&value);
  const std::string* text = std::get_if<std::string>(&value);
  if (attribute == "AXFocused" && flag && *flag) {
    // What has the focus already keeps it as it is: LibreOffice asked again
    // drops its selection and puts its caret at the start.
    if (hasState(object, ATSPI_STATE_FOCUSED) == true || focusedBelow(element)) return true;
    Ref<AtspiComponent> component(atspi_accessible_get_component_iface(object));
    CallError error;
    return component && atspi_component_grab_focus(component.get(), &error);
  }
  if (attribute == "AXValue" && text) {
    Ref<AtspiEditableText> editor(atspi_accessible_get_editable_text_iface(object));
    CallError error;
    return editor && atspi_editable_text_set_text_contents(editor.get(), text->c_str(), &error);
  }
  if (attribute == "AXSelectedText" && text) return replaceSelection(object, *text);
  return false;
}

bool LinuxAccessibility::performAction(const Element& element, std::string_view action) {
  std::lock_guard guard(atspiLock());
  AtspiAccessible* object = unwrap(element);
  return object != nullptr && action == "AXPress" && pressNamed(object);
}

std::optional<std::string> LinuxAccessibility::contentsWithheld(const Element& window) {
  std::lock_guard guard(atspiLock());
  AtspiAccessible* object = unwrap(window);
  // A Chromium-engine app (a browser, any Electron app) started without its
  // accessibility shows only its windows, each with one child that cannot be read.
  if (object == nullptr || toolkitOf(object) != "Chromium" || !childrenOf(object).empty()) return std::nullopt;
  return "the app shows Kelvo nothing inside its window: it must be started with --force-renderer-accessibility";
}

bool LinuxAccessibility::equal(const Element& one, const Element& other) {
  AtspiAccessible* a = unwrap(one);
  AtspiAccessible* b = unwrap(other);
  if (a == nullptr || b == nullptr) return false;
  if (a == b) return true;
  std::lock_guard guard(atspiLock());
  const AtspiObject& left = a->parent;
  const AtspiObject& right = b->parent;
  return left.app && right.app && left.path && right.path && g_strcmp0(left.app->bus_name, right.app->bus_name) == 0 &&
         g_strcmp0(left.path, right.path) == 0;
}

}  // namespace kelvo::platform
