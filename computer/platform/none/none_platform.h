/*
 * Answers every platform call from one object without touching a desktop. The accessors hand out
 * the object itself under each interface, and its methods ignore their arguments wherever the
 * answer is a refusal: null handles, empty results, false. Because the creating calls already come
 * back empty, a caller that follows a chain of calls stops at its first step. Only the clock, the
 * parent process and the sleep are real.
 */
#pragma once
// The backend for a machine without a desktop: everything fails closed, as the
// helper does on a system it cannot read. No permission is granted, there is no
// session (so the screen counts as locked), no app runs, no code can be
// checked, and the system is too old for the screen-capture operations.
// Thread contract: stateless; any thread.

#include <unistd.h>

#include "computer/platform/platform.h"

namespace kelvo::platform {

// Platform is the only public base. The others are private, so outside code reaches them through
// the accessors below, where the conversion from *this is allowed.
class NonePlatform final : public Platform,
                           Foundation,
                           Accessibility,
                           CoreGraphics,
                           AppKit,
                           Security,
                           CLibrary,
                           Carbon,
                           ScreenCaptureKit {
 public:
  Foundation& foundation() override { return *this; }
  Accessibility& accessibility() override { return *this; }
  CoreGraphics& graphics() override { return *this; }
  AppKit& appKit() override { return *this; }
  Security& security() override { return *this; }
  CLibrary& cLibrary() override { return *this; }
  Carbon& carbon() override { return *this; }
  ScreenCaptureKit& screenCaptureKit() override { return *this; }

  // A value here is the reason capture is unavailable; an empty optional would mean that it is
  // available.
  std::optional<std::string> screenCaptureUnavailable() override { return captureNeedsNewerSystem; }
  std::chrono::system_clock::time_point now() override { return std::chrono::system_clock::now(); }

  bool isProcessTrusted() override { return false; }
  // Asks nobody: with no desktop to show a prompt on, the answer is the same as without one.
  bool isProcessTrustedWithPrompt() override { return false; }
  void setMessagingTimeout(double) override {}
  // Null stands for no element. The methods below that take an element never look at it, so a null
  // handed back to them gets the same empty answer.
  Element createApplication(std::int32_t) override { return nullptr; }
  Element createSystemWide() override { return nullptr; }
  std::optional<AttributeValue> copyAttributeValue(const Element&, std::string_view) override { return {}; }
  std::optional<std::int32_t> pid(const Element&) override { return {}; }
  Element copyElementAtPosition(const Element&, float, float) override { return nullptr; }
  std::optional<bool> isAttributeSettable(const Element&, std::string_view) override { return {}; }
  bool setAttributeValue(const Element&, std::string_view, const AttributeValue&) override { return false; }
  bool performAction(const Element&, std::string_view) override { return false; }
  // False even for an element compared with itself, so two null elements do not count as a match.
  bool equal(const Element&, const Element&) override { return false; }

  bool preflightScreenCaptureAccess() override { return false; }
  bool requestScreenCaptureAccess() override { return false; }
  std::optional<CFValue> sessionDictionary() override { return std::nullopt; }
  EventSource createEventSource() override { return nullptr; }
  double secondsSinceLastInputEvent() override { return 0; }  // as if the user were busy: nothing is posted
  // This and the other event makers return nothing, so a caller has no event from here to give to
  // post(), which would drop it anyway.
  std::optional<Event> createMouseEvent(const EventSource&, EventType, Point, MouseButton) override { return {}; }
  std::optional<Event> createKeyboardEvent(const EventSource&, std::uint16_t, bool) override { return {}; }
  std::optional<Event> createScrollWheelEvent(const EventSource&, std::int32_t, std::int32_t) override { return {}; }
  std::optional<Event> createEvent() override { return {}; }
  void post(const Event&) override {}
  bool canType(const std::u16string&) override { return false; }
  bool postToPid(std::int32_t, const Event&) override { return false; }

  std::vector<RunningApplication> runningApplicationsWithBundleIdentifier(std::string_view) override { return {}; }
  std::optional<RunningApplication> runningApplicationWithProcessIdentifier(std::int32_t) override { return {}; }
  std::vector<std::string> applicationsToOpenURL(std::string_view) override { return {}; }
  std::optional<std::string> bundleIdentifier(std::string_view) override { return {}; }
  std::optional<CFValue> bundleInfoDictionary(std::string_view) override { return {}; }
  std::vector<Screen> screens() override { return {}; }
  std::optional<RunningApplication> frontmostApplication() override { return {}; }
  bool activate(std::int32_t) override { return false; }

  // The signing chain ends here: no code for a process, hence no static code and no signing
  // information. checkValidity() refuses whatever it is given, so a null requirement cannot pass
  // as one that is met.
  Code copyGuestWithPid(std::int32_t) override { return nullptr; }
  StaticCode copyStaticCode(const Code&) override { return nullptr; }
  std::optional<CFValue> copySigningInformation(const StaticCode&) override { return {}; }
  bool checkValidity(const Code&, const Requirement&) override { return false; }
  Requirement createRequirement(std::string_view) override { return nullptr; }

  std::int32_t parentProcess() override { return ::getppid(); }
  // Really waits, so a caller that pauses between tries does not spin.
  void sleepMicroseconds(std::uint32_t microseconds) override { ::usleep(microseconds); }

  // The one yes-or-no answer here where true is the refusal.
  bool isSecureEventInputEnabled() override { return true; }  // nothing is typed where nothing can be checked

  void getShareableContent(
      std::function<void(std::optional<ShareableContent>, std::optional<std::string>)> completion) override {
    // Runs on the caller's thread before this method returns, so the caller must not hold a lock
    // that the completion takes.
    completion(std::nullopt, "there is no screen");
  }
  ContentFilter filterForDisplay(const SCDisplay& display, const std::vector<SCApplication>&) override {
    // Carries the display along and drops the list of applications; captureImage() never reads the
    // filter.
    return {.display = display};
  }
  ContentFilter filterForWindow(const SCWindow& window) override { return {.window = window}; }
  Cancel captureImage(const ContentFilter&, int, int,
                      std::function<void(std::optional<Image>, std::optional<std::string>)> completion) override {
    // The completion has already run, once, by the time the caller gets the cancel function. That
    // function therefore has nothing to stop, but it is not empty and can be called.
    completion(std::nullopt, "there is no screen");
    return [] {};
  }
};

}  // namespace kelvo::platform
