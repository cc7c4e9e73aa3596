#pragma once
// Other apps' elements through AT-SPI (libatspi), in the terms of the
// accessibility interface: roles and attributes are mapped to the ones the
// helper reads (docs/linux-desktop.md). The permission is the accessibility
// bus being switched on, read again on every question. libatspi is not
// thread-safe: every call into it holds one lock. It caches what it may
// (role, name, states, children) and keeps that current from the apps' change
// events; texts, values and frames are read fresh each time, except what a
// look has asked to be read ahead for its own questions. Frames are moved to
// screen points for apps that answer relative to their windows (element_places.h).
// Thread contract: every method may be called from any thread.

#include "computer/platform/accessibility.h"
#include "computer/platform/linux/atspi_answers.h"
#include "computer/platform/linux/atspi_element.h"
#include "computer/platform/linux/element_places.h"
#include "computer/platform/linux/display_server.h"

namespace kelvo::platform {

// Where the keyboard focus of the app in front is.
struct FocusInFront {
  enum class State {
    noApp,       // no client window has the keyboard
    unreadable,  // the app shows nothing of itself on the accessibility bus, or no active window there
    nothing,     // its active window has no focused element
    element,
  };
  State state = State::noApp;
  Element element;  // with `element`
};

class LinuxAccessibility final : public Accessibility {
 public:
  explicit LinuxAccessibility(DisplayServer& display) : display_(display), places_(display) {}

  bool isProcessTrusted() override;
  bool isProcessTrustedWithPrompt() override;
  void setMessagingTimeout(double seconds) override;
  Element createApplication(std::int32_t pid) override;
  Element createSystemWide() override;
  std::optional<AttributeValue> copyAttributeValue(const Element& element, std::string_view attribute) override;
  std::optional<std::int32_t> pid(const Element& element) override;
  Element copyElementAtPosition(const Element& systemWide, float x, float y) override;
  std::optional<bool> isAttributeSettable(const Element& element, std::string_view attribute) override;
  bool setAttributeValue(const Element& element, std::string_view attribute, const AttributeValue& value) override;
  bool performAction(const Element& element, std::string_view action) override;
  bool equal(const Element& one, const Element& other) override;
  std::optional<std::vector<Element>> copyAttributeValues(const Element& element, std::string_view attribute,
                                                          std::size_t index, std::size_t maxValues) override;
  // Roles, states, names, texts, values, labels and frames of many elements asked at once (atspi_read_ahead.h).
  void prefetch(const std::vector<Element>& elements, std::initializer_list<std::string_view> attributes) override;
  void forgetPrefetched() override;
  std::optional<std::string> contentsWithheld(const Element& window) override;

  // The focused element of the app that owns the active window.
  FocusInFront focusInFront();

 private:
  // The element's frame in screen points; callers hold the AT-SPI lock.
  Extents frameOf(const AtspiElement& element);
  // The deepest element below `from` (or `from`) whose frame holds the point, found from the tree with
  // extents asked in the app's `coordinates`; callers hold the lock.
  Element deepestDrawnAt(Element from, float x, float y, AtspiCoordType coordinates);

  DisplayServer& display_;
  ElementPlaces places_;  // guarded by the AT-SPI lock
  int timeoutMilliseconds_ = 1000;
};

}  // namespace kelvo::platform
