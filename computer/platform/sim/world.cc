/*
 * Turns the JSON text of a world file into the World that the simulated desktop serves. readWorld
 * loads and parses the file, and parseWorld hands each top-level key to a small reader that checks
 * the form and fills one part of the result. Readers take a `where` path such as "apps[2].ui", so
 * that a failure names the exact spot, and readWorld puts the file's name in front. Keys left out
 * keep the defaults of the World types, and objects are held against a list of allowed keys, so a
 * new key needs an entry there as well as code to read it.
 */
#include "computer/platform/sim/world.h"

#include <cstdint>
#include <fstream>
#include <regex>

#include "computer/platform/sim/world_reading.h"

namespace kelvo::platform {
namespace {

using namespace world_reading;

// Missing parts count as zero, so "14" gives 14, 0, 0 and "14.2" gives 14, 2, 0. The version must
// be written as a string: a JSON number leaves `text` empty, which does not match.
OperatingSystemVersion version(const json& written) {
  // At most four digits a part keeps std::stoi within the range of int. The pattern is static so
  // that it is compiled once.
  static const std::regex form(R"((\d{1,4})(?:\.(\d{1,4}))?(?:\.(\d{1,4}))?)");
  std::smatch parts;
  std::string text = written.is_string() ? written.get<std::string>() : "";
  if (!std::regex_match(text, parts, form)) fail("os", "must be a version such as \"14.2\"");
  auto number = [&](std::size_t part) { return parts[part].matched ? std::stoi(parts[part].str()) : 0; };
  return {number(1), number(2), number(3)};
}

SimPermission permission(const json& written, const std::string& where) {
  allowOnly(written, {"granted", "prompt"}, where);
  SimPermission parsed{.granted = boolean(written, "granted", where)};
  if (written.contains("prompt")) {
    const json& prompt = written["prompt"];
    // Comparing the JSON value itself also turns away values that are not strings, without a
    // separate type check.
    if (prompt != "grant" && prompt != "deny") fail(where + ".prompt", "must be \"grant\" or \"deny\"");
    parsed.grantedOnPrompt = prompt == "grant";
  }
  return parsed;
}

std::uint8_t hexDigit(char digit) {
  if (digit >= '0' && digit <= '9') return static_cast<std::uint8_t>(digit - '0');
  if (digit >= 'a' && digit <= 'f') return static_cast<std::uint8_t>(digit - 'a' + 10);
  if (digit >= 'A' && digit <= 'F') return static_cast<std::uint8_t>(digit - 'A' + 10);
  fail("$data", "must be hexadecimal digits");
}

CFData bytes(const json& written) {
  // The type is checked first because get_ref throws the JSON library's own exception on a value
  // that is not a string. The even length keeps hex[i + 1] inside the text in the loop below; an
  // empty string gives empty data.
  if (!written.is_string() || written.get_ref<const std::string&>().size() % 2 != 0) {
    fail("$data", "must be an even number of hexadecimal digits");
  }
  const auto& hex = written.get_ref<const std::string&>();
  CFData data;
  for (std::size_t i = 0; i < hex.size(); i += 2) {
    // The first digit is the high half of the byte: "4f" gives 4 << 4 | 15, which is 79.
    data.bytes.push_back(static_cast<std::uint8_t>(hexDigit(hex[i]) << 4 | hexDigit(hex[i + 1])));
  }
  return data;
}

// The pair form can express what a JSON object cannot: keys that are not strings, repeated keys
// and a fixed order. It can also write a dictionary whose single key is "$data" or "$entries",
// which propertyValue would otherwise take for a tag. Keys and values go back through
// propertyValue, so they can nest and a null in either place fails.
CFDictionary entries(const json& written) {
  if (!written.is_array()) fail("$entries", "must be a list of [key, value] pairs");
  CFDictionary dictionary;
  for (const json& pair : written) {
    if (!pair.is_array() || pair.size() != 2) fail("$entries", "must be a list of [key, value] pairs");
    dictionary.push_back({propertyValue(pair[0]), propertyValue(pair[1])});
  }
  return dictionary;
}

SigningFacts::Anchor anchor(const json& written, const std::string& where) {
  if (written == "apple") return SigningFacts::Anchor::apple;
  if (written == "appleGeneric") return SigningFacts::Anchor::appleGeneric;
  if (written == "none") return SigningFacts::Anchor::none;
  fail(where, "must be \"apple\", \"appleGeneric\" or \"none\"");
}

// Takes the whole app entry so that a missing "code" and a null one both come out as no code,
// which copyGuestWithPid answers with null.
std::optional<SimCode> code(const json& app, const std::string& where) {
  if (!app.contains("code") || app["code"].is_null()) return std::nullopt;
  const json& written = app["code"];
  allowOnly(written, {"valid", "signing", "anchor", "leafOU"}, where);
  SimCode parsed;
  // Read only when present, so that a missing key keeps the default of SimCode.
  if (written.contains("valid")) parsed.valid = boolean(written, "valid", where);
  if (written.contains("signing") && !written["signing"].is_null()) {
    parsed.signingInformation = propertyValue(written["signing"]);
  }
  // The anchor and the organization feed the requirement tests, while "signing" is what
  // copySigningInformation returns. Neither is derived from the other, so a world that changes one
  // for a test must change the other too if they are to agree.
  if (written.contains("anchor")) parsed.facts.anchor = anchor(written["anchor"], where + ".anchor");
  parsed.facts.leafOrganization = optionalText(written, "leafOU", where);
  return parsed;
}

SimApp app(const json& written, const std::string& where) {
  allowOnly(written, {"pid", "bundle", "name", "terminated", "bundlePath", "code", "ui"}, where);
  // The pid is the one key an app must have, as lookups by process go by it.
  if (!written.contains("pid")) fail(where, "needs a pid");
  SimApp parsed;
  parsed.running.processIdentifier = processId(written["pid"], where + ".pid");
  parsed.running.bundleIdentifier = optionalText(written, "bundle", where);
  parsed.running.localizedName = optionalText(written, "name", where);
  parsed.running.terminated = boolean(written, "terminated", where);
  parsed.running.bundlePath = optionalText(written, "bundlePath", where);
  parsed.code = code(written, where + ".code");
  // Without "ui", or with a null one, the app has no accessibility tree, which differs from an
  // empty object, a tree without windows.
  if (written.contains("ui") && !written["ui"].is_null()) parsed.ui = ui(written["ui"], where + ".ui");
  return parsed;
}

SimBundle bundle(const json& written, const std::string& where) {
  allowOnly(written, {"path", "info", "opensLinks"}, where);
  SimBundle parsed;
  std::optional<std::string> path = optionalText(written, "path", where);
  if (!path) fail(where, "needs a path");
  parsed.path = *path;
  if (written.contains("info") && !written["info"].is_null()) parsed.info = propertyValue(written["info"]);
  if (written.contains("opensLinks")) {
    const json& schemes = written["opensLinks"];
    if (!schemes.is_array()) fail(where + ".opensLinks", "must be a list of URL schemes");
    for (const json& scheme : schemes) {
      if (!scheme.is_string()) fail(where + ".opensLinks", "must be a list of URL schemes");
      // Schemes are kept as written; applicationsToOpenURL lowers their case when it compares.
      parsed.opensLinks.push_back(scheme.get<std::string>());
    }
  }
  return parsed;
}

// `key` serves both to find the list and to begin the path in messages, so the third app is
// reported as "apps[2]". A missing list is an empty one, but a null or an object fails. The
// readers passed in must share the signature of value and path, from which `Item` is deduced.
template <typename Item>
std::vector<Item> list(const json& document, const char* key, Item (*read)(const json&, const std::string&)) {
  std::vector<Item> items;
  if (!document.contains(key)) return items;
  if (!document[key].is_array()) fail(key, "must be a list");
  for (std::size_t i = 0; i < document[key].size(); ++i) {
    items.push_back(read(document[key][i], std::string(key) + "[" + std::to_string(i) + "]"));
  }
  return items;
}

std::string pictureContent(const json& object, const std::string& where) {
  std::optional<std::string> content = optionalText(object, "content", where);
  // A picture with no stated content is a "screen"; a misspelt one fails while the world is being
  // read rather than when a picture is asked for.
  if (!content) return "screen";
  if (*content != "flat" && *content != "gradient" && *content != "screen" && *content != "noise") {
    fail(where + ".content", "must be \"flat\", \"gradient\", \"screen\" or \"noise\"");
  }
  return *content;
}

std::uint32_t identifier(const json& object, const std::string& where) {
  // Turns away negative numbers, fractions and digits in quotes, so -1, 1.5 and "1" all fail.
  if (!object.contains("id") || !object["id"].is_number_unsigned()) fail(where, "needs an id, a whole number");
  return object["id"].get<std::uint32_t>();
}

SimCapture::Display captureDisplay(const json& written, const std::string& where) {
  allowOnly(written, {"id", "frame", "scale", "content"}, where);
  SimCapture::Display parsed;
  parsed.display.displayID = identifier(written, where);
  if (!written.contains("frame")) fail(where, "needs a frame");
  parsed.display.frame = rect(written["frame"], where + ".frame");
  // The pixel scale is not applied here: width and height are the frame's own, cut to whole
  // numbers, so a frame 1440 wide with scale 2 still gives 1440.
  parsed.display.width = static_cast<int>(parsed.display.frame.width);
  parsed.display.height = static_cast<int>(parsed.display.frame.height);
  if (written.contains("scale")) parsed.scale = static_cast<float>(number(written["scale"], where + ".scale"));
  parsed.content = pictureContent(written, where);
  return parsed;
}

SimCapture::Window captureWindow(const json& written, const std::string& where) {
  allowOnly(written, {"id", "pid", "frame", "layer", "onScreen", "title", "content"}, where);
  SimCapture::Window parsed;
  parsed.window.windowID = identifier(written, where);
  if (written.contains("pid")) parsed.pid = processId(written["pid"], where + ".pid");
  if (!written.contains("frame")) fail(where, "needs a frame");
  parsed.window.frame = rect(written["frame"], where + ".frame");
  if (written.contains("layer")) parsed.window.windowLayer = static_cast<int>(number(written["layer"], where + ".layer"));
  // A window counts as on screen unless the file says otherwise; reading the flag alone would not
  // tell a missing key from a false one.
  parsed.window.isOnScreen = !written.contains("onScreen") || boolean(written, "onScreen", where);
  parsed.window.title = optionalText(written, "title", where);
  parsed.content = pictureContent(written, where);
  return parsed;
}

// Listing the content and taking the picture have separate delay, error and never-answers
// settings. They are stored as given, and no combination is rejected, such as an error together
// with never answering.
SimCapture capture(const json& written) {
  allowOnly(written, {"displays", "windows", "contentDelay", "contentError", "contentNeverAnswers", "pictureDelay",
                      "pictureError", "pictureNeverAnswers"},
            "capture");
  SimCapture parsed;
  parsed.displays = list(written, "displays", captureDisplay);
  parsed.windows = list(written, "windows", captureWindow);
  if (written.contains("contentDelay")) parsed.contentDelay = number(written["contentDelay"], "capture.contentDelay");
  parsed.contentError = optionalText(written, "contentError", "capture");
  parsed.contentNeverAnswers = boolean(written, "contentNeverAnswers", "capture");
  if (written.contains("pictureDelay")) parsed.pictureDelay = number(written["pictureDelay"], "capture.pictureDelay");
  parsed.pictureError = optionalText(written, "pictureError", "capture");
  parsed.pictureNeverAnswers = boolean(written, "pictureNeverAnswers", "capture");
  return parsed;
}

SimTrigger trigger(const json& written, const std::string& where) {
  allowOnly(written, {"afterChunks", "lockScreen", "focus"}, where);
  // A count written as 3.0 fails too, since the JSON library holds it as a floating-point number.
  if (!written.contains("afterChunks") || !written["afterChunks"].is_number_integer()) fail(where, "needs afterChunks");
  // The braces fill SimTrigger by position, so this order must follow that of its fields. The
  // focus id is not looked up in any app's tree here.
  return {written["afterChunks"].get<int>(), boolean(written, "lockScreen", where), optionalText(written, "focus", where)};
}

Screen screen(const json& written, const std::string& where) {
  allowOnly(written, {"frame", "visibleFrame"}, where);
  if (!written.contains("frame")) fail(where, "needs a frame");
  Rect frame = rect(written["frame"], where + ".frame");
  // Without a "visibleFrame" the whole frame is visible, as on a screen with no menu bar or dock.
  return {frame, written.contains("visibleFrame") ? rect(written["visibleFrame"], where + ".visibleFrame") : frame};
}

}  // namespace

// Converts JSON to a property-list value by recursion, with two tags for what JSON lacks:
// {"$data": "00ff"} is the two bytes 0 and 255, and {"$entries": [[1, "a"]]} is a dictionary with
// a number as key.
CFValue propertyValue(const json& written) {
  switch (written.type()) {
    case json::value_t::boolean:
      return {written.get<bool>()};
    case json::value_t::number_integer:
    case json::value_t::number_unsigned:
    case json::value_t::number_float:
      // The three number kinds of the JSON library all become double, so whole numbers stay exact
      // up to 2 to the power of 53.
      return {written.get<double>()};
    case json::value_t::string:
      return {written.get<std::string>()};
    case json::value_t::array: {
      CFArray array;
      for (const json& item : written) array.push_back(propertyValue(item));
      return {std::move(array)};
    }
    case json::value_t::object: {
      // A tag counts only as the sole key; with a second key beside it, "$data" is an ordinary
      // dictionary key.
      if (written.size() == 1 && written.contains("$data")) return {bytes(written["$data"])};
      if (written.size() == 1 && written.contains("$entries")) return {entries(written["$entries"])};
      CFDictionary dictionary;
      for (const auto& item : written.items()) dictionary.push_back({CFValue{item.key()}, propertyValue(item.value())});
      return {std::move(dictionary)};
    }
    default:
      // A null nested in a session, info or signing value ends here, while a null in place of the
      // whole value is caught earlier by the callers and means none.
      fail("value", "null has no property-list form");
  }
}

// Can be called on a document that came from no file, in which case messages carry the path inside
// the document alone. An empty object is accepted and gives a world of defaults.
World parseWorld(const json& document) {
  allowOnly(document,
            {"os", "permissions", "session", "parentProcess", "apps", "bundles", "screens", "clockOffset", "frontApp",
             "secureInput", "keyboardLacks", "userIdle", "pointer", "triggers", "capture"},
            "world");
  World world;
  if (document.contains("os")) world.os = version(document["os"]);
  if (document.contains("permissions")) {
    const json& permissions = document["permissions"];
    allowOnly(permissions, {"accessibility", "screenRecording"}, "permissions");
    // Each permission is read by itself, so a world may set one and leave the other at its
    // default.
    if (permissions.contains("accessibility")) {
      world.accessibility = permission(permissions["accessibility"], "permissions.accessibility");
    }
    if (permissions.contains("screenRecording")) {
      world.screenRecording = permission(permissions["screenRecording"], "permissions.screenRecording");
    }
  }
  if (document.contains("session") && !document["session"].is_null()) {
    world.session = propertyValue(document["session"]);
  }
  // Left unset when the key is missing, which makes parentProcess() fall back to the real parent.
  if (document.contains("parentProcess")) world.parentProcess = processId(document["parentProcess"], "parentProcess");
  world.apps = list(document, "apps", app);
  world.bundles = list(document, "bundles", bundle);
  world.screens = list(document, "screens", screen);
  if (document.contains("clockOffset")) world.clockOffset = number(document["clockOffset"], "clockOffset");
  if (document.contains("frontApp")) world.frontApp = processId(document["frontApp"], "frontApp");
  world.secureInput = boolean(document, "secureInput", "world");
  if (document.contains("keyboardLacks")) {
    if (!document["keyboardLacks"].is_string()) fail("keyboardLacks", "must be a text");
    world.keyboardLacks = document["keyboardLacks"].get<std::string>();
  }
  if (document.contains("userIdle")) world.userIdle = number(document["userIdle"], "userIdle");
  if (document.contains("pointer")) {
    const json& pointer = document["pointer"];
    if (!pointer.is_array() || pointer.size() != 2) fail("pointer", "must be [x, y]");
    world.pointer = {number(pointer[0], "pointer"), number(pointer[1], "pointer")};
  }
  world.triggers = list(document, "triggers", trigger);
  if (document.contains("capture")) world.capture = capture(document["capture"]);
  // Compares each app with those before it, because lookups by pid stop at the first match and a
  // second app with the same pid could not be reached. If apps[0] and apps[2] both have pid 501,
  // the message blames apps[2].pid and names apps[0] as the holder.
  for (std::size_t i = 0; i < world.apps.size(); ++i) {
    for (std::size_t j = 0; j < i; ++j) {
      if (world.apps[i].running.processIdentifier == world.apps[j].running.processIdentifier) {
        fail("apps[" + std::to_string(i) + "].pid", "is already taken by apps[" + std::to_string(j) + "]");
      }
    }
  }
  return world;
}

World readWorld(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  if (!file) throw WorldError("world " + path + ": cannot be read");
  // The last argument turns the parser's exceptions off, so malformed text, an empty file
  // included, comes back as a discarded value and is reported as a WorldError like the other
  // failures.
  json document = json::parse(file, nullptr, false);
  if (document.is_discarded()) throw WorldError("world " + path + ": not JSON");
  try {
    return parseWorld(document);
  } catch (const WorldError& error) {
    // The SimPlatform constructor lets this error through to its caller, while current() prints it
    // and ends the process, so the text must make sense by itself.
    throw WorldError("world " + path + ": " + error.what());
  }
}

}  // namespace kelvo::platform
