/*
 * Identifies a process by the SHA-256 of its executable, combined with that of its main script
 * when the executable is an interpreter. The calls form a chain: a pid is wrapped as a code
 * object, static code is read from it through /proc, and the digest is handed out from that. The
 * validity check starts again from the process instead of using an earlier reading. An executable
 * that cannot be read gives no static code. File digests are kept in a cache shared by all
 * threads.
 */
#include "computer/platform/linux/linux_security.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <fstream>
#include <map>
#include <mutex>
#include <string>
#include <tuple>

#include <openssl/evp.h>

namespace kelvo::platform {
namespace {

using Digest = std::vector<std::uint8_t>;

// Interpreters whose apps are told apart by their main script.
constexpr std::array<std::string_view, 7> interpreters = {"python", "gjs", "node", "nodejs", "perl", "ruby", "lua"};

// Carries the pid alone; nothing about the process is read until copyStaticCode.
struct ProcessCode final : CodeObject {
  explicit ProcessCode(std::int32_t process) : pid(process) {}
  std::int32_t pid;
};

struct ExecutableCode final : CodeObject {
  Digest digest;
  bool replaced = false;  // the file on disk is no longer the one running
};

std::string procPath(std::int32_t pid, const char* leaf) { return "/proc/" + std::to_string(pid) + "/" + leaf; }

std::optional<std::string> linkTarget(const std::string& path) {
  char target[4096];
  // readlink adds no terminating zero, so the returned length has to bound the string.
  ssize_t length = ::readlink(path.c_str(), target, sizeof target - 1);
  if (length < 0) return std::nullopt;
  return std::string(target, static_cast<std::size_t>(length));
}

std::optional<Digest> sha256(int fd) {
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(), EVP_MD_CTX_free);
  if (!context || EVP_DigestInit_ex(context.get(), EVP_sha256(), nullptr) != 1) return std::nullopt;
  std::vector<char> buffer(1 << 16);
  for (;;) {
    ssize_t count = ::read(fd, buffer.data(), buffer.size());
    // An interrupted read is tried again. Any other error gives up, so the digest of a half-read
    // file is never returned.
    if (count < 0 && errno == EINTR) continue;
    if (count < 0) return std::nullopt;
    if (count == 0) break;
    EVP_DigestUpdate(context.get(), buffer.data(), static_cast<std::size_t>(count));
  }
  // Sized for the longest digest OpenSSL knows, then cut to the length actually written, 32 bytes
  // for SHA-256.
  Digest digest(EVP_MAX_MD_SIZE);
  unsigned int length = 0;
  EVP_DigestFinal_ex(context.get(), digest.data(), &length);
  digest.resize(length);
  return digest;
}

Digest sha256(std::string_view bytes) {
  Digest digest(EVP_MAX_MD_SIZE);
  unsigned int length = 0;
  EVP_Digest(bytes.data(), bytes.size(), digest.data(), &length, EVP_sha256(), nullptr);
  digest.resize(length);
  return digest;
}

// The file's digest, from the cache while its device, inode, size and modification time stay the same.
std::optional<Digest> fileDigest(const std::string& path) {
  using Key = std::tuple<dev_t, ino_t, off_t, std::int64_t>;
  static std::mutex lock;
  static std::map<Key, Digest> cache;
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  struct stat info {};
  std::optional<Digest> digest;
  // Asked of the open descriptor, not of the path, so key and contents belong to one file even if
  // the path is replaced meanwhile. Anything but a regular file gets no digest.
  if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode)) {
    Key key{info.st_dev, info.st_ino, info.st_size, info.st_mtim.tv_sec * 1000000000LL + info.st_mtim.tv_nsec};
    {
      std::lock_guard guard(lock);
      if (auto found = cache.find(key); found != cache.end()) digest = found->second;
    }
    // Hashing runs outside the lock so that a large file does not hold up other threads. Two of
    // them may hash the same file at once, which costs only time.
    if (!digest && (digest = sha256(fd))) {
      std::lock_guard guard(lock);
      cache[key] = *digest;
    }
  }
  ::close(fd);
  return digest;
}

std::vector<std::string> commandLine(std::int32_t pid) {
  std::ifstream in(procPath(pid, "cmdline"), std::ios::binary);
  std::vector<std::string> arguments;
  // The kernel ends each argument with a zero byte, so empty arguments are kept as well. An
  // unreadable file gives an empty list.
  for (std::string argument; std::getline(in, argument, '\0');) arguments.push_back(argument);
  return arguments;
}

bool interpreted(const std::string& executable) {
  // Without a slash, rfind gives npos, and adding 1 wraps to 0, which keeps the whole name. The
  // prefix test then lets "python3.11" match "python", but also "luajit" match "lua".
  std::string_view base = std::string_view(executable).substr(executable.rfind('/') + 1);
  for (std::string_view name : interpreters) {
    if (base.starts_with(name)) return true;
  }
  return false;
}

// What an interpreter runs: its first argument that is not an option (a file,
// read through the process's own working directory), or the module after "-m".
Digest mainScript(std::int32_t pid) {
  std::vector<std::string> arguments = commandLine(pid);
  for (std::size_t i = 1; i < arguments.size(); ++i) {
    const std::string& argument = arguments[i];
    // A module is known by its name, not its contents. The "module:" prefix keeps it from sharing
    // a digest with a plain argument of the same text.
    if (argument == "-m" && i + 1 < arguments.size()) return sha256("module:" + arguments[i + 1]);
    if (argument.starts_with('-')) continue;
    std::string path = argument.starts_with('/') ? argument : procPath(pid, "cwd") + "/" + argument;
    if (std::optional<Digest> digest = fileDigest(path)) return *digest;
    // If the argument names no readable regular file, its own text is hashed in place of the
    // contents.
    return sha256("argument:" + argument);
  }
  // Reached when there are only options or no arguments, so all such runs of an interpreter share
  // this digest.
  return sha256("no script");
}

}  // namespace

Code LinuxSecurity::copyGuestWithPid(std::int32_t pid) {
  // kill reads 0 and negative numbers as process groups, hence the first test. EPERM still proves
  // that the process exists.
  if (pid <= 0 || (::kill(pid, 0) != 0 && errno != EPERM)) return nullptr;
  return std::make_shared<ProcessCode>(pid);
}

StaticCode LinuxSecurity::copyStaticCode(const Code& code) {
  const auto* process = dynamic_cast<const ProcessCode*>(code.get());
  if (process == nullptr) return nullptr;
  std::string exe = procPath(process->pid, "exe");
  std::optional<std::string> target = linkTarget(exe);
  // Opening the exe link reaches the file that is really running, even after its path was deleted
  // or given to a newer one.
  std::optional<Digest> digest = fileDigest(exe);
  if (!target || !digest) return nullptr;
  auto found = std::make_shared<ExecutableCode>();
  // The kernel appends this suffix once the running file has been unlinked, as happens when an
  // update replaces it.
  found->replaced = target->ends_with(" (deleted)");
  if (interpreted(*target)) {
    Digest script = mainScript(process->pid);
    // The two digests are joined, 32 + 32 bytes, and hashed again, so a change in either the
    // interpreter or the script changes the identity. The interpreter's digest alone would be the
    // same for every script it runs.
    std::string both(digest->begin(), digest->end());
    both.append(script.begin(), script.end());
    found->digest = sha256(both);
  } else {
    found->digest = *digest;
  }
  return found;
}

std::optional<CFValue> LinuxSecurity::copySigningInformation(const StaticCode& code) {
  const auto* executable = dynamic_cast<const ExecutableCode*>(code.get());
  if (executable == nullptr) return std::nullopt;
  return CFValue{CFDictionary{{CFValue{std::string(codeInfoUnique)}, CFValue{CFData{executable->digest}}}}};
}

bool LinuxSecurity::checkValidity(const Code& code, const Requirement& requirement) {
  // No requirement can be evaluated here, so one that is present fails the check.
  if (requirement) return false;
  // Read afresh, so a file replaced after an earlier copyStaticCode is noticed.
  StaticCode onDisk = copyStaticCode(code);
  const auto* executable = dynamic_cast<const ExecutableCode*>(onDisk.get());
  return executable != nullptr && !executable->replaced;
}

Requirement LinuxSecurity::createRequirement(std::string_view) { return nullptr; }

}  // namespace kelvo::platform
