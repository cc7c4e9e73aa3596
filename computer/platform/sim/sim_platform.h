#pragma once
// The simulated desktop: serves a world file's facts through the platform
// interfaces and reacts as a desktop would (a prompt the user answers with yes
// grants the permission for later checks). When the file is replaced, the next
// call sees the new world, so a test can change the desktop between requests;
// a replacement that does not fit the format ends the helper like a bad start.
// Thread contract: every method may be called from any thread; one lock guards
// the world.

#include <functional>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include <sys/stat.h>

#include "computer/platform/platform.h"
#include "computer/platform/sim/world.h"

namespace kelvo::platform {

class SimPlatform final : public Platform,
                          Foundation,
                          Accessibility,
                          CoreGraphics,
                          AppKit,
                          Security,
                          CLibrary,
                          Carbon,
                          ScreenCaptureKit {
 public:
  // Throws WorldError when the file cannot be used.
  explicit SimPlatform(std::string worldPath);
  // A desktop that never changes, without a file to watch (for benchmarks).
  explicit SimPlatform(World world) : world_(std::move(world)) {}

  Foundation& foundation() override { return *this; }
  Accessibility& accessibility() override { return *this; }
  CoreGraphics& graphics() override { return *this; }
  AppKit& appKit() override { return *this; }
  Security& security() override { return *this; }
  CLibrary& cLibrary() override { return *this; }
  Carbon& carbon() override { return *this; }
  ScreenCaptureKit& screenCaptureKit() override { return *this; }

  std::optional<std::string> screenCaptureUnavailable() override;
  std::chrono::system_clock::time_point now() override;
  bool isProcessTrusted() override;
  bool isProcessTrustedWithPrompt() override;
  void setMessagingTimeout(double seconds) override;
  Element createApplication(std::int32_t pid) override;
  Element createSystemWide() override;
  std::optional<AttributeValue> copyAttributeValue(const Element& element, std::string_view attribute) override;
  std::optional<std::int32_t> pid(const Element& element) override;
  Element copyElementAtPosition(const Element& systemWide, float x, float y) override;
  std::optional<std::string> contentsWithheld(const Element& window) override;
  std::optional<bool> isAttributeSettable(const Element& element, std::string_view attribute) override;
  bool setAttributeValue(const Element& element, std::string_view attribute, const AttributeValue& value) override;
  bool performAction(const Element& element, std::string_view action) override;
  bool equal(const Element& one, const Element& other) override;
  bool preflightScreenCaptureAccess() override;
  bool requestScreenCaptureAccess() override;
  std::optional<CFValue> sessionDictionary() override;
  EventSource createEventSource() override;
  double secondsSinceLastInputEvent() override;
  std::optional<Event> createMouseEvent(const EventSource& source, EventType type, Point at, MouseButton button) override;
  std::optional<Event> createKeyboardEvent(const EventSource& source, std::uint16_t keyCode, bool down) override;
  std::optional<Event> createScrollWheelEvent(const EventSource& source, std::int32_t verticalLines,
                                              std::int32_t horizontalLines) override;
  std::optional<Event> createEvent() override;
  void post(const Event& event) override;
  bool canType(const std::u16string& text) override;
  bool postToPid(std::int32_t pid, const Event& event) override;
  bool isSecureEventInputEnabled() override;

  void getShareableContent(
      std::function<void(std::optional<ShareableContent>, std::optional<std::string>)> completion) override;
  ContentFilter filterForDisplay(const SCDisplay& display, const std::vector<SCApplication>& excluding) override;
  ContentFilter filterForWindow(const SCWindow& window) override;
  Cancel captureImage(const ContentFilter& filter, int width, int height,
                      std::function<void(std::optional<Image>, std::optional<std::string>)> completion) override;

  std::vector<RunningApplication> runningApplicationsWithBundleIdentifier(std::string_view bundle) override;
  std::optional<RunningApplication> runningApplicationWithProcessIdentifier(std::int32_t pid) override;
  std::vector<std::string> applicationsToOpenURL(std::string_view url) override;
  std::optional<std::string> bundleIdentifier(std::string_view bundlePath) override;
  std::optional<CFValue> bundleInfoDictionary(std::string_view bundlePath) override;
  std::vector<Screen> screens() override;
  std::optional<RunningApplication> frontmostApplication() override;
  bool activate(std::int32_t pid) override;

  Code copyGuestWithPid(std::int32_t pid) override;
  StaticCode copyStaticCode(const Code& code) override;
  std::optional<CFValue> copySigningInformation(const StaticCode& code) override;
  bool checkValidity(const Code& code, const Requirement& requirement) override;
  Requirement createRequirement(std::string_view text) override;

  std::int32_t parentProcess() override;
  void sleepMicroseconds(std::uint32_t microseconds) override;

 private:
  struct FileStamp {
    ino_t inode = 0;
    off_t size = 0;
    timespec modified{};
    bool operator==(const FileStamp& other) const;
  };
  static std::optional<FileStamp> stampOf(const std::string& path);

  World& current();  // callers hold `lock_`
  const SimBundle* bundleAt(std::string_view path);  // callers hold `lock_`
  const SimApp* answeringApp(std::int32_t pid);      // callers hold `lock_`
  // The answer of an element's attribute and how long the app takes to give it.
  std::pair<std::optional<AttributeValue>, double> lookUp(const Element& element, std::string_view attribute);
  // The element's index in the app's tree, or nothing when it is gone; callers hold `lock_`.
  std::optional<std::size_t> indexOf(const SimApp& app, const AXElement& element);
  // The one handle of the app's element at `index` in this world; callers hold `lock_`.
  Element handleFor(const SimApp& app, std::size_t index);
  Element handleFor(const SimApp& app, const SimElementKey& key);
  std::optional<AttributeValue> answer(const SimApp& app, const SimValue& value);
  std::optional<AttributeValue> appAttribute(const SimApp& app, std::string_view attribute);
  std::optional<AttributeValue> elementAttribute(const SimApp& app, std::size_t index, std::string_view attribute);
  // The app and the index of an element of the current world, for writing; callers hold `lock_`.
  std::optional<std::pair<SimApp*, std::size_t>> writable(const Element& element);
  SimApp* frontApp();  // callers hold `lock_`
  // Appends one line to the journal named by KELVO_JOURNAL, when there is one.
  void journal(const nlohmann::json& entry);
  // A posted event counts as input; typed text reaches the focused field.
  void deliver(const Event& event, std::optional<std::int32_t> pid);
  void typeInto(SimApp& app, const std::u16string& text);
  void afterChunk(SimApp& app);
  static bool prompt(SimPermission& permission);

  std::string path_;
  std::mutex lock_;
  FileStamp stamp_;
  World world_;
  std::chrono::steady_clock::time_point loadedAt_ = std::chrono::steady_clock::now();
  std::optional<std::chrono::steady_clock::time_point> lastInput_;  // of the events posted to this desktop
  int chunksTyped_ = 0;
  std::string journalPath_;
  std::uint64_t generation_ = 0;  // counts the worlds loaded; handles of older ones resolve by key
  std::unordered_map<std::int32_t, std::vector<Element>> handles_;  // per app, by element index
  double messagingTimeout_ = 6.0;  // the system's own default until the helper sets one
  // Completions of a service that never answers: kept, never called, so whoever waits on one waits for ever.
  std::vector<std::function<void()>> neverAnswered_;
};

}  // namespace kelvo::platform
