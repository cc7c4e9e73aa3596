#include "computer/observe/observe.h"

#include <cmath>
#include <deque>
#include <random>

#include "common/characters.h"
#include "common/failure.h"
#include "common/json_members.h"
#include "computer/observe/element_access.h"
#include "computer/observe/observation_store.h"
#include "computer/platform/platform.h"
#include "computer/protocol/approval.h"
#include "computer/protocol/permissions.h"

namespace kelvo {
namespace {

using Json = nlohmann::json;
using platform::Element;
using platform::Rect;

// Limits of one look, so that it fits the assistant's context and never holds the helper long.
constexpr int defaultMaxElements = 200;
constexpr int mostElements = 300;
constexpr std::size_t maxCost = 190000;       // characters of names and values, plus a fixed part per element
constexpr std::size_t costPerElement = 80;    // what role, frame and reference add to the answer
constexpr auto lookTime = std::chrono::milliseconds(3000);
constexpr int deepestParent = 24;             // children are read down to this depth
constexpr std::size_t childrenPerElement = 200;
constexpr std::size_t staticTextValue = 500;  // characters of a static text's value
constexpr std::size_t otherValue = 2000;      // characters of any other element's value
constexpr std::size_t windowTitle = 200;
constexpr double windowMatchSlack = 2;        // points a window's frame may differ from the one asked for
constexpr int ancestorsExamined = 40;
constexpr std::size_t entriesReadAhead = 64;  // entries whose facts are asked for together

struct Entry {
  Element element;
  int depth;
  Place inherited;
};

int maxElementsOf(const Json& request) {
  return static_cast<int>(std::clamp<std::int64_t>(integerMember(request, "maxElements").value_or(defaultMaxElements), 1,
                                                   mostElements));
}

std::optional<Rect> frameOf(const Json& request) {
  auto found = request.find("frame");
  if (found == request.end() || !found->is_array() || found->size() != 4) return std::nullopt;
  for (const Json& number : *found) {
    if (!number.is_number()) return std::nullopt;
  }
  return Rect{(*found)[0].get<double>(), (*found)[1].get<double>(), (*found)[2].get<double>(), (*found)[3].get<double>()};
}

Rect normalised(const Rect& rect) {
  return {std::min(rect.x, rect.maxX()), std::min(rect.y, rect.maxY()), std::abs(rect.width), std::abs(rect.height)};
}

Json rectJson(const Rect& rect) { return Json::array({rect.x, rect.y, rect.width, rect.height}); }

std::string newNonce() {
  thread_local std::mt19937 generator{std::random_device{}()};
  char text[9];
  std::snprintf(text, sizeof text, "%08x", static_cast<unsigned>(generator()));
  return text;
}

std::vector<Element> elementList(const Element& element, std::string_view attribute) {
  std::optional<platform::AttributeValue> value = attr(element, attribute);
  const auto* list = value ? std::get_if<std::vector<Element>>(&*value) : nullptr;
  return list ? *list : std::vector<Element>{};
}

std::optional<bool> flag(const Element& element, std::string_view attribute) {
  std::optional<platform::AttributeValue> value = attr(element, attribute);
  const bool* held = value ? std::get_if<bool>(&*value) : nullptr;
  return held ? std::optional<bool>(*held) : std::nullopt;
}

bool isDialog(const std::string& mainRole, const std::string& subrole) {
  return mainRole == "AXSheet" || subrole == "AXDialog" || subrole == "AXSystemDialog";
}

enum class Listing { none, staticText, interactive };

Listing listingOf(const std::string& mainRole) {
  if (mainRole == "AXStaticText") return Listing::staticText;
  return interactive().contains(mainRole) ? Listing::interactive : Listing::none;
}

// A password field's value is never read.
bool valueIsRead(const Element& element, Listing listing) {
  return listing == Listing::staticText || (listing == Listing::interactive && !secure(element));
}

// One look's walk over a window, breadth-first. The facts it needs of the
// next entries are asked of the platform together, and forgotten when it ends.
class Walk {
 public:
  Walk(Observation& look, std::int32_t appPid, int maxElements)
      : look_(look), appPid_(appPid), maxElements_(maxElements) {}
  ~Walk() { accessibility_.forgetPrefetched(); }
  Walk(const Walk&) = delete;
  Walk& operator=(const Walk&) = delete;

  // Returns whether a limit stopped the walk while entries were still waiting.
  bool run(const Element& window) {
    auto deadline = std::chrono::steady_clock::now() + lookTime;
    std::deque<Entry> queue{{window, 0, Place{}}};
    std::size_t readAhead = 0;  // entries at the front of the queue whose facts were asked for
    while (!queue.empty()) {
      if (std::chrono::steady_clock::now() > deadline || listed_.size() >= static_cast<std::size_t>(maxElements_) ||
          cost_ > maxCost) {
        return true;
      }
      if (readAhead == 0) readAhead = askAhead(queue);
      Entry entry = std::move(queue.front());
      queue.pop_front();
      --readAhead;
      Place flags = examine(entry);
      if (entry.depth <= deepestParent) {
        auto children = accessibility_.copyAttributeValues(entry.element, "AXChildren", 0, childrenPerElement);
        for (Element& child : children.value_or(std::vector<Element>{})) {
          queue.push_back({std::move(child), entry.depth + 1, flags});
        }
      }
    }
    return false;
  }

  // What was listed, with the frames of its elements.
  Json listed() {
    accessibility_.prefetch(look_.elements, {"AXFrame"});
    for (std::size_t index = 0; index < look_.elements.size(); ++index) {
      if (std::optional<Rect> rect = frame(look_.elements[index])) listed_[index]["frame"] = rectJson(normalised(*rect));
    }
    return std::move(listed_);
  }

 private:
  // Asks for what examining the next entries reads: first what they are, then
  // what is listed of the ones to list. Returns how many entries it covers.
  std::size_t askAhead(const std::deque<Entry>& queue) {
    std::size_t count = std::min(queue.size(), entriesReadAhead);
    std::vector<Element> next, listable;
    for (std::size_t index = 0; index < count; ++index) next.push_back(queue[index].element);
    accessibility_.prefetch(next, {"AXRole", "AXSubrole"});
    for (const Element& element : next) {
      if (listingOf(str(element, "AXRole").value_or("")) != Listing::none) listable.push_back(element);
    }
    accessibility_.prefetch(listable, {"AXTitle", "AXDescription", "AXValue", "AXEnabled", "AXFocused", "AXFrame"});
    return count;
  }

  // Lists the element when it is one to list; gives its flags.
  Place examine(const Entry& entry) {
    const Element& element = entry.element;
    std::string mainRole = str(element, "AXRole").value_or("");
    std::string subrole = str(element, "AXSubrole").value_or("");
    Place flags{entry.inherited.dialog || isDialog(mainRole, subrole), entry.inherited.web || mainRole == "AXWebArea",
                entry.inherited.remote || elementPid(element) != appPid_};
    // Each question may be a message to the app: ask only what the listing needs.
    Listing listing = listingOf(mainRole);
    std::optional<std::string> value = valueIsRead(element, listing) ? str(element, "AXValue") : std::nullopt;
    if (listing == Listing::interactive || (listing == Listing::staticText && value)) {
      list(element, mainRole, flags, value);
    }
    return flags;
  }

  void list(const Element& element, const std::string& mainRole, const Place& flags,
            const std::optional<std::string>& value) {
    const std::string elementName = name(element);
    Json object = {{"ref", look_.nonce + ":" + std::to_string(look_.elements.size())},
                   {"role", role(element)},
                   {"name", elementName}};
    bool password = secure(element);
    if (value && !password) object["value"] = firstCharacters(*value, mainRole == "AXStaticText" ? staticTextValue : otherValue);
    if (password) object["secure"] = true;
    if (flags.dialog) object["dialog"] = true;
    if (flags.web) object["web"] = true;
    if (flags.remote) object["remote"] = true;
    if (flag(element, "AXEnabled") == false) object["enabled"] = false;
    if (flag(element, "AXFocused") == true) object["focused"] = true;
    look_.elements.push_back(element);
    cost_ += characterCount(elementName) + (object.contains("value") ? characterCount(object["value"].get<std::string>()) : 0) +
             costPerElement;
    listed_.push_back(std::move(object));
  }

  platform::Accessibility& accessibility_ = platform::current().accessibility();
  Observation& look_;
  std::int32_t appPid_;
  int maxElements_;
  std::size_t cost_ = 0;
  Json listed_ = Json::array();
};

}  // namespace

Json observeApp(const Json& request) {
  if (screenLocked()) throw Failure("LOCKED", "the screen is locked");
  platform::RunningApplication running = approvedApp(request);
  const std::string& app = request["app"].get_ref<const std::string&>();
  const std::string& signer = request["signer"].get_ref<const std::string&>();
  std::int32_t appPid = running.processIdentifier;

  Element appElement = platform::current().accessibility().createApplication(appPid);
  Element target = window(appElement, frameOf(request));
  if (!target) throw Failure("STALE", "the app has no window");

  auto look = std::make_shared<Observation>(newNonce(), appPid, app, signer);
  Walk walk(*look, appPid, maxElementsOf(request));
  bool truncated = walk.run(target);
  // An empty list would look like an empty window: the assistant is told why instead.
  if (look->elements.empty()) {
    if (std::optional<std::string> reason = platform::current().accessibility().contentsWithheld(target)) {
      throw Failure("FAILED", *reason);
    }
  }
  remember(look);

  Json result = {{"obs", look->nonce},
                 {"app", app},
                 {"signer", signer},
                 {"appName", running.localizedName.value_or(app)},
                 {"elements", walk.listed()}};
  if (std::optional<Rect> rect = frame(target)) {
    result["window"] = {{"title", firstCharacters(str(target, "AXTitle").value_or(""), windowTitle)},
                        {"frame", rectJson(normalised(*rect))}};
  }
  if (truncated) result["truncated"] = true;
  return result;
}

Element window(const Element& app, const std::optional<Rect>& wanted) {
  std::vector<Element> windows = elementList(app, "AXWindows");
  if (wanted) {
    Rect asked = normalised(*wanted);
    for (const Element& candidate : windows) {
      std::optional<Rect> rect = frame(candidate);
      if (!rect) continue;
      Rect found = normalised(*rect);
      if (std::abs(found.x - asked.x) <= windowMatchSlack && std::abs(found.y - asked.y) <= windowMatchSlack &&
          std::abs(found.width - asked.width) <= windowMatchSlack) {
        return candidate;
      }
    }
  }
  std::optional<platform::AttributeValue> focused = attr(app, "AXFocusedWindow");
  if (const Element* element = focused ? std::get_if<Element>(&*focused) : nullptr; element && *element) return *element;
  return windows.empty() ? nullptr : windows.front();
}

Place place(const Element& element, std::int32_t appPid) {
  Place flags{.remote = elementPid(element) != appPid};
  Element ancestor = parent(element);
  for (int examined = 0; ancestor && examined < ancestorsExamined; ++examined) {
    std::string mainRole = str(ancestor, "AXRole").value_or("");
    std::string subrole = str(ancestor, "AXSubrole").value_or("");
    flags.dialog = flags.dialog || isDialog(mainRole, subrole);
    flags.web = flags.web || mainRole == "AXWebArea";
    flags.remote = flags.remote || elementPid(ancestor) != appPid;
    ancestor = parent(ancestor);
  }
  return flags;
}

}  // namespace kelvo
