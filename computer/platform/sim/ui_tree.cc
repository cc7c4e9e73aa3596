// Reading an app's accessibility tree from its world-file form.

#include <utility>

#include "computer/platform/sim/world_reading.h"

namespace kelvo::platform::world_reading {
namespace {

// Keys of an element entry that are not attributes.
constexpr std::string_view elementKeys[] = {"id",       "pid",         "delay",           "children",
                                           "frame",    "settable",    "refusesText",     "valueUnreadable",
                                           "actionsFail", "ignoresInsertion", "losesTyped"};

Point point(const json& written, const std::string& where) {
  if (!written.is_array() || written.size() != 2) fail(where, "must be [x, y]");
  return {number(written[0], where), number(written[1], where)};
}

// Besides element ids, this reads the attribute names in a "settable" list; the error text speaks
// of an element id in both cases.
std::string key(const json& written, const std::string& where) {
  if (!written.is_string()) fail(where, "must be an element id");
  return written.get<std::string>();
}

// A typed attribute value: text, number and boolean as themselves, the rest
// tagged: {"$attributed": text}, {"$point": [x, y]}, {"$size": [w, h]},
// {"$element": id}, {"$elements": [id, ...]}.
SimValue attribute(const json& written, const std::string& where) {
  if (written.is_string()) return written.get<std::string>();
  if (written.is_boolean()) return written.get<bool>();
  // Whole numbers become doubles too, so 3 in the file is stored as 3.0.
  if (written.is_number()) return written.get<double>();
  // The size check makes begin() valid and rules out objects with a second key beside the tag. A
  // known tag whose value has the wrong type, such as {"$attributed": 5}, matches no branch and
  // ends at the failure below.
  if (written.is_object() && written.size() == 1) {
    const std::string& tag = written.begin().key();
    const json& value = written.begin().value();
    if (tag == "$attributed" && value.is_string()) return AttributedText{value.get<std::string>()};
    if (tag == "$point") return point(value, where);
    if (tag == "$size") {
      Point size = point(value, where);
      return Size{size.x, size.y};
    }
    // References stay keys at this point, because the element they name may be written later in
    // the file; checkReferences settles them once the whole tree is in.
    if (tag == "$element") return SimElementKey{key(value, where)};
    if (tag == "$elements" && value.is_array()) {
      std::vector<SimElementKey> keys;
      for (const json& item : value) keys.push_back({key(item, where)});
      return keys;
    }
  }
  fail(where, "must be text, a number, a boolean, or a tagged value ($attributed, $point, $size, $element, $elements)");
}

// Adds the element written at `written` and, breadth-first, its descendants.
void addTree(SimUi& ui, const json& written, std::optional<std::size_t> parent, const std::string& where) {
  // The queue holds pointers into the JSON document, which must outlive the call, and grows while
  // it is walked. Elements land level by level: a window W with children A and B, where A has a
  // child C, starting from an empty tree gives W 0, A 1, B 2, C 3.
  std::vector<std::tuple<const json*, std::optional<std::size_t>, std::string>> pending{{&written, parent, where}};
  for (std::size_t next = 0; next < pending.size(); ++next) {
    // A copy, not a reference: the emplace_back below may move the queue's storage, and `entry`,
    // `parentIndex` and `place` are still used after it.
    auto [entry, parentIndex, place] = pending[next];
    if (!entry->is_object()) fail(place, "must be an element object");
    SimElement element;
    element.parent = parentIndex;
    // An element without an id is named after the index it is about to get, so the third element
    // of the tree becomes "#2". An id in the file that spells the same name clashes with it and is
    // reported as taken.
    element.key = entry->contains("id") ? key((*entry)["id"], place + ".id") : "#" + std::to_string(ui.elements.size());
    if (entry->contains("pid")) element.pid = processId((*entry)["pid"], place + ".pid");
    if (entry->contains("delay")) element.delay = number((*entry)["delay"], place + ".delay");
    if (entry->contains("frame")) {
      element.frame = rect((*entry)["frame"], place + ".frame");
      // Set before the AX keys are read, so an explicit AXPosition or AXSize in the entry
      // overrides the one from the frame, while the frame itself stays as written.
      element.attributes["AXPosition"] = Point{element.frame->x, element.frame->y};
      element.attributes["AXSize"] = Size{element.frame->width, element.frame->height};
    }
    if (entry->contains("settable")) {
      const json& names = (*entry)["settable"];
      if (!names.is_array()) fail(place + ".settable", "must be a list of attribute names");
      // A given list replaces the element's initial one, and an empty list leaves nothing
      // settable. Without the key the initial list stands.
      element.settable.clear();
      for (const json& attributeName : names) element.settable.push_back(key(attributeName, place + ".settable"));
    }
    element.refusesText = boolean(*entry, "refusesText", place);
    element.valueUnreadable = boolean(*entry, "valueUnreadable", place);
    element.actionsFail = boolean(*entry, "actionsFail", place);
    element.ignoresInsertion = boolean(*entry, "ignoresInsertion", place);
    if (entry->contains("losesTyped")) {
      const json& lost = (*entry)["losesTyped"];
      if (!lost.is_string()) fail(place + ".losesTyped", "must be a text");
      element.losesTyped = lost.get<std::string>();
    }
    for (const auto& [name, value] : entry->items()) {
      // A new key that is not an attribute must be added to `elementKeys`, or this loop rejects
      // each entry that uses it.
      if (std::find(std::begin(elementKeys), std::end(elementKeys), name) != std::end(elementKeys)) continue;
      if (!name.starts_with("AX")) fail(place, "unknown key \"" + name + "\"");
      // A null leaves the attribute as it was: absent, or the value taken from the frame.
      if (!value.is_null()) element.attributes[name] = attribute(value, place + "." + name);
    }
    std::size_t index = ui.elements.size();
    // emplace keeps the first entry and reports the second as not inserted. The map spans the
    // whole app, so an id must be unique across its windows, not just within one.
    if (!ui.byKey.emplace(element.key, index).second) fail(place + ".id", "is already taken");
    // The parent was appended in an earlier turn of the loop, so its index is valid here, and
    // siblings are added in the order of the file.
    if (parentIndex) ui.elements[*parentIndex].children.push_back(index);
    ui.elements.push_back(std::move(element));
    if (entry->contains("children")) {
      const json& children = (*entry)["children"];
      if (!children.is_array()) fail(place + ".children", "must be a list of elements");
      for (std::size_t i = 0; i < children.size(); ++i) {
        pending.emplace_back(&children[i], index, place + ".children[" + std::to_string(i) + "]");
      }
    }
  }
}

// Runs after all windows are read, since a reference may point forward or into another window.
// Both forms are checked, the single key and each key of a list, and the message names the element
// and attribute that hold the bad reference.
void checkReferences(const SimUi& ui, const std::string& where) {
  auto known = [&](const SimElementKey& reference, const std::string& element) {
    if (!ui.byKey.contains(reference.key)) fail(where, element + " names no element \"" + reference.key + "\"");
  };
  for (const SimElement& element : ui.elements) {
    for (const auto& [name, value] : element.attributes) {
      if (const auto* one = std::get_if<SimElementKey>(&value)) known(*one, element.key + "." + name);
      if (const auto* many = std::get_if<std::vector<SimElementKey>>(&value)) {
        for (const SimElementKey& reference : *many) known(reference, element.key + "." + name);
      }
    }
  }
}

}  // namespace

SimUi ui(const json& written, const std::string& where) {
  allowOnly(written, {"windows", "focusedWindow", "focused", "delay", "withholds"}, where);
  SimUi parsed;
  parsed.withholds = optionalText(written, "withholds", where);
  if (written.contains("delay")) parsed.delay = number(written["delay"], where + ".delay");
  if (written.contains("windows")) {
    const json& windows = written["windows"];
    if (!windows.is_array()) fail(where + ".windows", "must be a list of elements");
    // Windows first, so that each window's index is known before its descendants'.
    for (std::size_t i = 0; i < windows.size(); ++i) {
      // The window's root will be the next element appended, so the present count is its index. If
      // the first window's tree has four elements, the second window is recorded as 4. Recording
      // it after addTree would point past the tree.
      parsed.windows.push_back(parsed.elements.size());
      addTree(parsed, windows[i], std::nullopt, where + ".windows[" + std::to_string(i) + "]");
    }
  }
  // Null means the same as a missing key: no focused window. The key is turned into an index here,
  // which works only once the trees above have filled `byKey`.
  if (written.contains("focusedWindow") && !written["focusedWindow"].is_null()) {
    std::string focused = key(written["focusedWindow"], where + ".focusedWindow");
    auto found = parsed.byKey.find(focused);
    if (found == parsed.byKey.end()) fail(where + ".focusedWindow", "names no element \"" + focused + "\"");
    parsed.focusedWindow = found->second;
  }
  if (written.contains("focused") && !written["focused"].is_null()) {
    std::string focused = key(written["focused"], where + ".focused");
    auto found = parsed.byKey.find(focused);
    if (found == parsed.byKey.end()) fail(where + ".focused", "names no element \"" + focused + "\"");
    parsed.focused = found->second;
  }
  checkReferences(parsed, where);
  return parsed;
}

}  // namespace kelvo::platform::world_reading
