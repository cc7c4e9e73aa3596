#pragma once
// The accessibility service: whether the helper is trusted to read and drive
// other apps, how long it waits for them, and their elements. An element is an
// opaque, shared handle; it stays a valid handle after the element on screen
// is gone, and calls on it then fail.
// Thread contract: every method may be called from any thread.

#include <algorithm>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "computer/platform/geometry.h"

namespace kelvo::platform {

struct AXElement {
  virtual ~AXElement() = default;
};
using Element = std::shared_ptr<const AXElement>;

// Styled text; its characters are in `text`.
struct AttributedText {
  std::string text;
  bool operator==(const AttributedText&) const = default;
};

// An attribute's value, as the other app hands it over.
using AttributeValue =
    std::variant<std::string, double, bool, AttributedText, Element, std::vector<Element>, Point, Size, Rect>;

class Accessibility {
 public:
  virtual ~Accessibility() = default;
  // Whether the user has allowed the helper to use accessibility.
  virtual bool isProcessTrusted() = 0;
  // The same answer, but the system prompts the user first when not trusted.
  virtual bool isProcessTrustedWithPrompt() = 0;
  // How long every later accessibility call waits for the other app.
  virtual void setMessagingTimeout(double seconds) = 0;

  // The element of the app running as `pid`.
  virtual Element createApplication(std::int32_t pid) = 0;
  // The element that stands for the whole screen.
  virtual Element createSystemWide() = 0;
  // The attribute's value; nothing when the call fails for any reason (no
  // answer in time, no such attribute, no value, the element is gone).
  virtual std::optional<AttributeValue> copyAttributeValue(const Element& element, std::string_view attribute) = 0;
  // The process the element belongs to; nothing when that cannot be told.
  virtual std::optional<std::int32_t> pid(const Element& element) = 0;
  // The element at a screen point, asked of the system-wide element; null when there is none.
  virtual Element copyElementAtPosition(const Element& systemWide, float x, float y) = 0;
  // Whether the attribute can be written; nothing when the question fails.
  virtual std::optional<bool> isAttributeSettable(const Element& element, std::string_view attribute) = 0;
  // Writes the attribute; true on success.
  virtual bool setAttributeValue(const Element& element, std::string_view attribute, const AttributeValue& value) = 0;
  // Performs an action such as "AXPress"; true on success.
  virtual bool performAction(const Element& element, std::string_view action) = 0;
  // Whether two handles denote the same element.
  virtual bool equal(const Element& one, const Element& other) = 0;
  // Up to `maxValues` values of an array attribute, from `index` on; nothing when the call fails.
  virtual std::optional<std::vector<Element>> copyAttributeValues(const Element& element, std::string_view attribute,
                                                                  std::size_t index, std::size_t maxValues) {
    std::optional<AttributeValue> value = copyAttributeValue(element, attribute);
    const auto* all = value ? std::get_if<std::vector<Element>>(&*value) : nullptr;
    if (all == nullptr) return std::nullopt;
    std::size_t first = std::min(index, all->size()), count = std::min(maxValues, all->size() - first);
    return std::vector<Element>(all->begin() + first, all->begin() + first + count);
  }
  // Says that these attributes of each of these elements are asked for next,
  // so that a platform may ask the apps for all of them at once. What it reads
  // ahead answers the calling thread's questions until that thread calls
  // `forgetPrefetched`; from then on every question asks anew. The value of a
  // secure text field is never read ahead.
  virtual void prefetch(const std::vector<Element>& elements, std::initializer_list<std::string_view> attributes) {
    (void)elements, (void)attributes;
  }
  virtual void forgetPrefetched() {}
  // Why the window's app shows the helper none of the window's contents, in a
  // sentence for the user (an app that has its accessibility switched off);
  // nothing when it shows them, or when that cannot be told.
  virtual std::optional<std::string> contentsWithheld(const Element& window) {
    (void)window;
    return std::nullopt;
  }
};

}  // namespace kelvo::platform
