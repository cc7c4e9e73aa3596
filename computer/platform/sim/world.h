#pragma once
// The simulated desktop's facts, read from a world file (docs/world-format.md).
// A world is plain data; `SimPlatform` serves it to the helper.

#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <unordered_map>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "computer/platform/accessibility.h"
#include "computer/platform/app_kit.h"
#include "computer/platform/core_foundation.h"
#include "computer/platform/foundation.h"
#include "computer/platform/screen_capture_kit.h"
#include "computer/platform/sim/requirement_language.h"

namespace kelvo::platform {

// A world file that cannot be read or does not fit the format.
struct WorldError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

struct SimPermission {
  bool granted = false;
  bool grantedOnPrompt = false;  // the user says yes when the system asks
};

// How a process's code is signed.
struct SimCode {
  bool valid = true;
  std::optional<CFValue> signingInformation;  // nothing: the system cannot read it
  SigningFacts facts;
};

// An element of the same app, named by its key.
struct SimElementKey {
  std::string key;
  bool operator==(const SimElementKey&) const = default;
};
using SimValue = std::variant<std::string, double, bool, AttributedText, SimElementKey, std::vector<SimElementKey>,
                              Point, Size>;

// One accessibility element of an app. Its children and parent are the
// AXChildren and AXParent attributes; its frame is AXPosition and AXSize.
struct SimElement {
  std::string key;                  // its "id", or "#N" for the Nth element of the app
  std::optional<std::int32_t> pid;  // drawn by another process
  std::optional<double> delay;      // seconds it takes to answer, instead of the app's
  std::map<std::string, SimValue, std::less<>> attributes;
  std::vector<std::size_t> children;
  std::optional<std::size_t> parent;  // none for a window: its parent is the app
  std::optional<Rect> frame;
  std::vector<std::string> settable{"AXFocused"};  // attributes the helper may write
  bool refusesText = false;      // takes typed or inserted text without changing its value
  bool valueUnreadable = false;  // its AXValue cannot be read
  bool actionsFail = false;      // AXPress and AXRaise fail
  bool ignoresInsertion = false; // reports inserted text taken while its value stays
  std::string losesTyped;        // characters that typed key events lose on their way to it
};

// An app's accessibility tree.
struct SimUi {
  std::vector<SimElement> elements;
  std::unordered_map<std::string, std::size_t> byKey;
  std::vector<std::size_t> windows;  // front to back
  std::optional<std::size_t> focusedWindow;
  std::optional<std::size_t> focused;  // the element with the keyboard focus
  double delay = 0;                    // seconds each answer takes
  std::optional<std::string> withholds;  // why the app shows none of its windows' contents
};

// Something the desktop does after the helper has typed a number of chunks.
struct SimTrigger {
  int afterChunks = 0;
  bool lockScreen = false;
  std::optional<std::string> focus;  // the front app's element that takes the focus
};

struct SimApp {
  RunningApplication running;
  std::optional<SimCode> code;  // nothing: the system gives no code object
  std::optional<SimUi> ui;      // nothing: the app offers no accessibility
};

struct SimBundle {
  std::string path;
  std::optional<CFValue> info;        // nothing: the bundle cannot be read
  std::vector<std::string> opensLinks;  // URL schemes the system offers it for
};

// What the screen-capture service shows and how it answers.
struct SimCapture {
  struct Display {
    SCDisplay display;
    float scale = 1;  // pixels per point
    std::string content = "screen";
  };
  struct Window {
    SCWindow window;
    std::optional<std::int32_t> pid;  // the owning app's process
    std::string content = "screen";
  };
  std::vector<Display> displays;
  std::vector<Window> windows;
  double contentDelay = 0;
  std::optional<std::string> contentError;
  bool contentNeverAnswers = false;
  double pictureDelay = 0;
  std::optional<std::string> pictureError;
  bool pictureNeverAnswers = false;
};

struct World {
  OperatingSystemVersion os{15, 0, 0};
  SimPermission accessibility;
  SimPermission screenRecording;
  std::optional<CFValue> session;  // nothing: outside a graphical session
  std::optional<std::int32_t> parentProcess;  // nothing: the real parent
  std::vector<SimApp> apps;
  std::vector<SimBundle> bundles;
  std::vector<Screen> screens;
  double clockOffset = 0;  // seconds the desktop's clock runs ahead of the real one
  std::optional<std::int32_t> frontApp;
  bool secureInput = false;
  std::string keyboardLacks;  // characters that keyboard events cannot carry (the layout lacks them)
  double userIdle = 1000;  // seconds since the user's last input, when the world was read
  Point pointer;
  std::vector<SimTrigger> triggers;
  SimCapture capture;
};

World parseWorld(const nlohmann::json& document);
World readWorld(const std::string& path);

// A property-list value from its world-file form: JSON values map to their
// kind, {"$data": "hex"} is a byte string, {"$entries": [[key, value], ...]}
// a dictionary whose keys may be of any kind.
CFValue propertyValue(const nlohmann::json& written);

}  // namespace kelvo::platform
