/*
 * Answers questions about permissions, applications, bundles and code signing from one world held
 * in memory. A query that needs the world takes `lock_` and then calls current(), which stats the
 * world file and swaps in a freshly read world when the stamp differs. Pointers and references
 * into the world therefore hold only under that lock and until the next current(), so the public
 * methods return copies. Code handles and compiled requirements stand apart from the world, and
 * the signing checks work on them without lock or file.
 */
#include "computer/platform/sim/sim_platform.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>

#include <unistd.h>

namespace kelvo::platform {
namespace {

// Running code and its code on disk: a copy of the process's signing facts
// taken when the handle was made, as the system's handles pin the code.
struct SimCodeObject final : CodeObject {
  explicit SimCodeObject(SimCode facts) : code(std::move(facts)) {}
  SimCode code;
};

struct SimRequirement final : CompiledRequirement {
  explicit SimRequirement(RequirementTest compiled) : test(std::move(compiled)) {}
  RequirementTest test;
};

// Each byte goes in as unsigned char because std::tolower is undefined for negative values, which
// a plain char above 0x7F can be.
std::string lowercaseAscii(std::string_view text) {
  std::string lowered(text);
  std::transform(lowered.begin(), lowered.end(), lowered.begin(),
                 [](unsigned char byte) { return static_cast<char>(std::tolower(byte)); });
  return lowered;
}

}  // namespace
std::optional<SimPlatform::FileStamp> SimPlatform::stampOf(const std::string& path) {
  struct stat status {};
  if (::stat(path.c_str(), &status) != 0) return std::nullopt;
  return FileStamp{status.st_ino, status.st_size, status.st_mtim};
}

// A file renamed over the old one shows in the inode even when size and time agree; one rewritten
// in place shows in its size or its modification time.
bool SimPlatform::FileStamp::operator==(const FileStamp& other) const {
  return inode == other.inode && size == other.size && modified.tv_sec == other.modified.tv_sec &&
         modified.tv_nsec == other.modified.tv_nsec;
}

SimPlatform::SimPlatform(std::string worldPath) : path_(std::move(worldPath)) {
  if (const char* journal = std::getenv("KELVO_JOURNAL")) journalPath_ = journal;
  // The stamp is taken before the read: if the file is replaced in between, the old stamp no
  // longer matches and the next current() reads again. The other order could pair the old world
  // with the new stamp and miss the change.
  stamp_ = stampOf(path_).value_or(FileStamp{});
  world_ = readWorld(path_);
}

World& SimPlatform::current() {
  if (path_.empty()) return world_;
  std::optional<FileStamp> now = stampOf(path_);
  // A failed stat, as when the file is missing for a moment, keeps the last world.
  if (now && !(*now == stamp_)) {
    try {
      world_ = readWorld(path_);
      stamp_ = *now;
      loadedAt_ = std::chrono::steady_clock::now();
      lastInput_.reset();  // the new world's userIdle says when the last input was
      chunksTyped_ = 0;
      ++generation_;
      // Handles are cached by element index, and the same index may mean a different element in
      // the new tree.
      handles_.clear();
    } catch (const WorldError& error) {
      std::fprintf(stderr, "kelvo-computer: %s\n", error.what());
      // Ends the process at once, without destructors or exit handlers, which other threads could
      // still depend on.
      std::_Exit(1);
    }
  }
  return world_;
}

// Takes no lock, so other threads can go on querying during the sleep.
void SimPlatform::sleepMicroseconds(std::uint32_t microseconds) { ::usleep(microseconds); }

// Returns the state from before the prompt: with `granted` false and `grantedOnPrompt` true, the
// first call answers false and the next one true. The grant lives in the loaded world, so reading
// a new world replaces it with what that file says.
bool SimPlatform::prompt(SimPermission& permission) {
  bool before = permission.granted;
  if (permission.grantedOnPrompt) permission.granted = true;  // seen by later checks
  return before;
}

std::optional<std::string> SimPlatform::screenCaptureUnavailable() {
  std::lock_guard guard(lock_);
  if (current().os.atLeast(14, 0)) return std::nullopt;
  return captureNeedsNewerSystem;
}

std::chrono::system_clock::time_point SimPlatform::now() {
  std::lock_guard guard(lock_);
  // The offset counts seconds and may be fractional; the cast brings it to the clock's own tick so
  // that the sum fits the return type. An offset of 3600 puts the desktop one hour ahead.
  return std::chrono::system_clock::now() +
         std::chrono::duration_cast<std::chrono::system_clock::duration>(std::chrono::duration<double>(current().clockOffset));
}

bool SimPlatform::isProcessTrusted() {
  std::lock_guard guard(lock_);
  return current().accessibility.granted;
}

bool SimPlatform::isProcessTrustedWithPrompt() {
  std::lock_guard guard(lock_);
  return prompt(current().accessibility);
}

void SimPlatform::setMessagingTimeout(double seconds) {
  std::lock_guard guard(lock_);
  messagingTimeout_ = seconds;
}

bool SimPlatform::preflightScreenCaptureAccess() {
  std::lock_guard guard(lock_);
  return current().screenRecording.granted;
}

bool SimPlatform::requestScreenCaptureAccess() {
  std::lock_guard guard(lock_);
  return prompt(current().screenRecording);
}

std::optional<CFValue> SimPlatform::sessionDictionary() {
  std::lock_guard guard(lock_);
  return current().session;
}

}  // namespace kelvo::platform

namespace kelvo::platform {

std::vector<RunningApplication> SimPlatform::runningApplicationsWithBundleIdentifier(std::string_view bundle) {
  std::lock_guard guard(lock_);
  std::vector<RunningApplication> found;
  for (const SimApp& app : current().apps) {
    if (app.running.bundleIdentifier == bundle) found.push_back(app.running);
  }
  return found;
}

std::optional<RunningApplication> SimPlatform::runningApplicationWithProcessIdentifier(std::int32_t pid) {
  std::lock_guard guard(lock_);
  for (const SimApp& app : current().apps) {
    if (app.running.processIdentifier == pid) return app.running;
  }
  return std::nullopt;
}

std::vector<std::string> SimPlatform::applicationsToOpenURL(std::string_view url) {
  auto colon = url.find(':');
  // Without a colon, or with nothing before it, there is no scheme and so no application. Schemes
  // compare without regard to case, so "MAILTO:" finds a bundle that lists "mailto".
  if (colon == std::string_view::npos || colon == 0) return {};
  std::string scheme = lowercaseAscii(url.substr(0, colon));
  std::lock_guard guard(lock_);
  std::vector<std::string> paths;
  for (const SimBundle& bundle : current().bundles) {
    for (const std::string& opened : bundle.opensLinks) {
      if (lowercaseAscii(opened) == scheme) paths.push_back(bundle.path);
    }
  }
  return paths;
}

// Paths compare byte for byte, so a trailing slash makes a different path.
const SimBundle* SimPlatform::bundleAt(std::string_view path) {
  for (const SimBundle& bundle : current().bundles) {
    if (bundle.path == path) return &bundle;
  }
  return nullptr;
}

std::optional<std::string> SimPlatform::bundleIdentifier(std::string_view bundlePath) {
  std::lock_guard guard(lock_);
  const SimBundle* bundle = bundleAt(bundlePath);
  if (bundle == nullptr || !bundle->info) return std::nullopt;
  const CFDictionary* info = stringKeyedDictionary(*bundle->info);
  const std::string* identifier = info ? as<std::string>(entry(*info, "CFBundleIdentifier")) : nullptr;
  return identifier ? std::optional<std::string>(*identifier) : std::nullopt;
}

std::optional<CFValue> SimPlatform::bundleInfoDictionary(std::string_view bundlePath) {
  std::lock_guard guard(lock_);
  const SimBundle* bundle = bundleAt(bundlePath);
  return bundle ? bundle->info : std::nullopt;
}

Code SimPlatform::copyGuestWithPid(std::int32_t pid) {
  std::lock_guard guard(lock_);
  for (const SimApp& app : current().apps) {
    // An app written without code gives the same null as an unknown pid.
    if (app.running.processIdentifier == pid && app.code) return std::make_shared<SimCodeObject>(*app.code);
  }
  return nullptr;
}

StaticCode SimPlatform::copyStaticCode(const Code& code) { return code; }

std::optional<CFValue> SimPlatform::copySigningInformation(const StaticCode& code) {
  // A dynamic_cast of a null pointer gives null, so an empty handle ends here as having no
  // information.
  const auto* object = dynamic_cast<const SimCodeObject*>(code.get());
  return object ? object->code.signingInformation : std::nullopt;
}

bool SimPlatform::checkValidity(const Code& code, const Requirement& requirement) {
  const auto* object = dynamic_cast<const SimCodeObject*>(code.get());
  // Code marked invalid fails before the requirement is looked at; with no requirement, the mark
  // alone decides.
  if (object == nullptr || !object->code.valid) return false;
  if (!requirement) return true;
  const auto* compiled = dynamic_cast<const SimRequirement*>(requirement.get());
  return compiled != nullptr && compiled->test(object->code.facts);
}

Requirement SimPlatform::createRequirement(std::string_view text) {
  std::optional<RequirementTest> compiled = compileRequirement(text);
  return compiled ? std::make_shared<SimRequirement>(std::move(*compiled)) : nullptr;
}

std::vector<Screen> SimPlatform::screens() {
  std::lock_guard guard(lock_);
  return current().screens;
}

std::int32_t SimPlatform::parentProcess() {
  std::lock_guard guard(lock_);
  // A world that names no parent process gets the real one.
  return current().parentProcess.value_or(::getppid());
}

}  // namespace kelvo::platform
