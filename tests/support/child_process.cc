/*
 * Starts a program with its three standard streams on pipes and talks to it under deadlines.
 * Output is gathered by fill() into one buffer, from which the reading methods take lines, byte
 * counts or the rest, so they can be mixed freely. The exit status is collected once and kept. A
 * child that reads to the end of its input needs closeInput() before its output can end, and
 * standard error is read after the child has ended. Temporary directories give tests a place for
 * files that goes away with the object.
 */
#include "tests/support/child_process.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <thread>
#include <utility>

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace kelvo::test {
namespace {

// Close-on-exec keeps the pipe ends out of the started program, except the copies that dup2 puts
// on its standard streams. If it inherited the write end of its own input, it would not see that
// input end.
void makePipe(int ends[2]) {
  if (::pipe2(ends, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
}

// The split is at the first equals sign, so A=b=c gives the name A and the value b=c. Going
// through a map leaves one entry for each name, with `extra` winning.
std::vector<std::string> mergedEnvironment(const std::map<std::string, std::string>& extra) {
  std::map<std::string, std::string> merged;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    std::string text(*entry);
    auto equals = text.find('=');
    if (equals != std::string::npos) merged[text.substr(0, equals)] = text.substr(equals + 1);
  }
  for (const auto& [name, value] : extra) merged[name] = value;
  std::vector<std::string> flat;
  for (const auto& [name, value] : merged) flat.push_back(name + "=" + value);
  return flat;
}

// The result points into `texts`, which must stay alive and unchanged until the spawn is done. The
// null at the end is how posix_spawn finds the end of the list.
std::vector<char*> pointers(std::vector<std::string>& texts) {
  std::vector<char*> result;
  for (auto& text : texts) result.push_back(text.data());
  result.push_back(nullptr);
  return result;
}

// Clamped at zero because poll takes a negative timeout as no limit at all.
int millisecondsUntil(std::chrono::steady_clock::time_point deadline) {
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
  return static_cast<int>(std::max<long long>(0, left.count()));
}

}  // namespace

ChildProcess::ChildProcess(const std::string& path, const std::vector<std::string>& arguments,
                           const std::map<std::string, std::string>& environment) {
  // Without this, writing to a child that has stopped reading would kill the test process; now
  // write() gets an error and returns false. The setting holds for the whole process.
  std::signal(SIGPIPE, SIG_IGN);
  int in[2], out[2], err[2];
  makePipe(in);
  makePipe(out);
  makePipe(err);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, in[0], STDIN_FILENO);
  posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&actions, err[1], STDERR_FILENO);
  std::vector<std::string> argv{path};
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  std::vector<std::string> envp = mergedEnvironment(environment);
  auto argvPointers = pointers(argv);
  auto envPointers = pointers(envp);
  int failed = posix_spawn(&pid_, path.c_str(), &actions, nullptr, argvPointers.data(), envPointers.data());
  // The parent's copies of the child's ends are closed next: while it held out[1] open, reading
  // output_ would not reach an end.
  posix_spawn_file_actions_destroy(&actions);
  ::close(in[0]);
  ::close(out[1]);
  ::close(err[1]);
  input_ = in[1];
  output_ = out[0];
  error_ = err[0];
  if (failed != 0) throw std::runtime_error("cannot start " + path);
}

// The end of input lets a well-behaved child finish by itself within five seconds; otherwise it is
// killed, and the second wait reaps it.
ChildProcess::~ChildProcess() {
  closeInput();
  if (!status_ && !wait(std::chrono::seconds(5))) {
    ::kill(pid_, SIGKILL);
    wait(std::chrono::seconds(5));
  }
  closeOutput();
  if (error_ >= 0) ::close(error_);
}

bool ChildProcess::write(std::string_view bytes) {
  while (!bytes.empty()) {
    // A pipe may take only part of the bytes, so the loop goes on with what is left.
    ssize_t count = ::write(input_, bytes.data(), bytes.size());
    if (count < 0 && errno == EINTR) continue;
    if (count <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(count));
  }
  return true;
}

void ChildProcess::closeInput() {
  if (input_ >= 0) ::close(input_);
  // The -1 makes a second call harmless, which the destructor relies on.
  input_ = -1;
}

void ChildProcess::closeOutput() {
  if (output_ >= 0) ::close(output_);
  output_ = -1;
}

// Does at most one read and returns true only if bytes were added. False can mean a timeout or the
// end, but only the end sets outputEnded_.
bool ChildProcess::fill(std::chrono::steady_clock::time_point deadline) {
  if (outputEnded_ || output_ < 0) return false;
  pollfd ready{output_, POLLIN, 0};
  if (::poll(&ready, 1, millisecondsUntil(deadline)) <= 0) return false;
  char chunk[65536];
  ssize_t count = ::read(output_, chunk, sizeof chunk);
  if (count <= 0) {
    outputEnded_ = true;
    return false;
  }
  pending_.append(chunk, static_cast<std::size_t>(count));
  return true;
}

// With "a\nbc" pending this returns "a" and keeps "bc". A partial line stays pending after a
// timeout, and readRest() can still fetch it.
std::optional<std::string> ChildProcess::readLine(std::chrono::milliseconds timeout) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    auto end = pending_.find('\n');
    if (end != std::string::npos) {
      std::string line = pending_.substr(0, end);
      pending_.erase(0, end + 1);
      return line;
    }
    if (!fill(deadline)) return std::nullopt;
  }
}

std::optional<std::string> ChildProcess::readBytes(std::size_t count, std::chrono::milliseconds timeout) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  while (pending_.size() < count) {
    if (!fill(deadline)) return std::nullopt;
  }
  std::string bytes = pending_.substr(0, count);
  pending_.erase(0, count);
  return bytes;
}

std::string ChildProcess::readRest(std::chrono::milliseconds timeout) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  // Stops at the deadline too, so the result may be incomplete if the child keeps its output open.
  while (fill(deadline)) {
  }
  return std::exchange(pending_, {});
}

std::optional<int> ChildProcess::wait(std::chrono::milliseconds timeout) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!status_) {
    int raw = 0;
    // Polled without blocking, so that the timeout can be kept. A child can be reaped only once,
    // hence the stored status_. Exit code 3 gives 3, and SIGKILL gives -9.
    pid_t done = ::waitpid(pid_, &raw, WNOHANG);
    if (done == pid_) {
      status_ = WIFEXITED(raw) ? WEXITSTATUS(raw) : -WTERMSIG(raw);
    } else if (std::chrono::steady_clock::now() >= deadline) {
      return std::nullopt;
    } else {
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
  }
  return status_;
}

bool ChildProcess::running() { return !wait(std::chrono::milliseconds(0)); }

// Blocks until every write end of the pipe is closed, and has no timeout.
std::string ChildProcess::errorOutput() {
  std::string text;
  char chunk[4096];
  ssize_t count;
  while ((count = ::read(error_, chunk, sizeof chunk)) > 0) text.append(chunk, static_cast<std::size_t>(count));
  return text;
}

TemporaryDirectory::TemporaryDirectory() {
  std::string pattern = (std::filesystem::temp_directory_path() / "kelvo-test-XXXXXX").string();
  // mkdtemp replaces the X's in place, so `pattern` then holds the real name.
  if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
}

TemporaryDirectory::~TemporaryDirectory() {
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

void TemporaryDirectory::write(const std::string& name, std::string_view content) const {
  // The staging file sits in the same directory because rename replaces a file in one step only
  // within a file system. The unnamed stream is closed at the end of its statement, so the content
  // is written out before the rename.
  std::string staging = file("." + name + ".new");
  std::ofstream(staging, std::ios::binary) << content;
  std::filesystem::rename(staging, file(name));
}

}  // namespace kelvo::test
