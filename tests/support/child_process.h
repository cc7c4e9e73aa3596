#pragma once
// Runs a helper binary as a child process with pipes on its standard input,
// output and error, the way the desktop app and the browser drive them.

#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <sys/types.h>

namespace kelvo::test {

class ChildProcess {
 public:
  // `environment` entries are added to (or replace) the test's own.
  ChildProcess(const std::string& path, const std::vector<std::string>& arguments = {},
               const std::map<std::string, std::string>& environment = {});
  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  // Writes all bytes to the child's standard input; false once the child stopped reading.
  bool write(std::string_view bytes);
  void closeInput();
  void closeOutput();

  // The next line of standard output without its line feed, or nothing when
  // the output ends or `timeout` passes first.
  std::optional<std::string> readLine(std::chrono::milliseconds timeout = std::chrono::seconds(10));
  // Exactly `count` bytes of standard output, or nothing.
  std::optional<std::string> readBytes(std::size_t count, std::chrono::milliseconds timeout = std::chrono::seconds(10));
  // Everything left on standard output until it closes.
  std::string readRest(std::chrono::milliseconds timeout = std::chrono::seconds(10));

  // The exit status, or -signal when a signal ended it; waits at most `timeout`
  // and answers nothing if the child is still running then.
  std::optional<int> wait(std::chrono::milliseconds timeout = std::chrono::seconds(10));
  bool running();
  int pid() const { return pid_; }
  std::string errorOutput();  // standard error, after the child has ended

 private:
  bool fill(std::chrono::steady_clock::time_point deadline);

  pid_t pid_ = -1;
  int input_ = -1;
  int output_ = -1;
  int error_ = -1;
  std::string pending_;
  bool outputEnded_ = false;
  std::optional<int> status_;
};

// A fresh directory under the system's temporary directory, removed with its contents.
class TemporaryDirectory {
 public:
  TemporaryDirectory();
  ~TemporaryDirectory();
  TemporaryDirectory(const TemporaryDirectory&) = delete;
  TemporaryDirectory& operator=(const TemporaryDirectory&) = delete;
  const std::string& path() const { return path_; }
  std::string file(const std::string& name) const { return path_ + "/" + name; }
  // Writes a file whole: a reader sees the old or the new content, never a mix.
  void write(const std::string& name, std::string_view content) const;

 private:
  std::string path_;
};

}  // namespace kelvo::test
