#include "computer/platform/sim/sim_platform.h"

#include <cstdio>
#include <cstdlib>

namespace kelvo::platform {
std::optional<SimPlatform::FileStamp> SimPlatform::stampOf(const std::string& path) {
  struct stat status {};
  if (::stat(path.c_str(), &status) != 0) return std::nullopt;
  return FileStamp{status.st_ino, status.st_size, status.st_mtim};
}

bool SimPlatform::FileStamp::operator==(const FileStamp& other) const {
  return inode == other.inode && size == other.size && modified.tv_sec == other.modified.tv_sec &&
         modified.tv_nsec == other.modified.tv_nsec;
}

SimPlatform::SimPlatform(std::string worldPath) : path_(std::move(worldPath)) {
  stamp_ = stampOf(path_).value_or(FileStamp{});
  world_ = readWorld(path_);
}

World& SimPlatform::current() {
  std::optional<FileStamp> now = stampOf(path_);
  if (now && !(*now == stamp_)) {
    try {
      world_ = readWorld(path_);
      stamp_ = *now;
    } catch (const WorldError& error) {
      std::fprintf(stderr, "kelvo-computer: %s\n", error.what());
      std::_Exit(1);
    }
  }
  return world_;
}

bool SimPlatform::prompt(SimPermission& permission) {
  bool before = permission.granted;
  if (permission.grantedOnPrompt) permission.granted = true;  // seen by later checks
  return before;
}

OperatingSystemVersion SimPlatform::operatingSystemVersion() {
  std::lock_guard guard(lock_);
  return current().os;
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
