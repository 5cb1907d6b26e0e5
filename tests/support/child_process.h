// SPDX-License-Identifier: MIT
#pragma once
// A program a test starts, or a copy of the test that runs a function, owned
// until it has ended: killed and waited for when it goes, so that no test
// leaves one running.

#include <sys/types.h>

#include <chrono>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace kt7150::test {

// Every member has its default written out, so that designated initializers
// may leave any of them out.
struct ChildOptions {
  // Standard output into a file (made or emptied), or onto a descriptor of
  // the test's; the test's own when neither is given.
  std::string outFile = "";
  int outFd = -1;
  // Standard error into a file; the same name as outFile shares its file.
  std::string errFile = "";
  // Set over the test's own environment.
  std::map<std::string, std::string> environment = {};
  // Signals the program starts with at their default action, whatever the
  // test ignores.
  std::vector<int> defaultSignals = {};
};

class ChildProcess {
 public:
  // `args` starts with a path, or a name found on PATH; throws
  // std::system_error naming the program when it cannot start.
  explicit ChildProcess(std::vector<std::string> args, const ChildOptions& options = {});
  // Runs `body` in a forked copy of the test, which ends with the status
  // `body` returns, or 125 when it throws.
  explicit ChildProcess(const std::function<int()>& body);
  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  pid_t Pid() const { return pid_; }
  void Signal(int signal) const;
  // The wait status once it has ended.
  int Wait();
  // The same, or nullopt when it has not ended within `limit`.
  std::optional<int> WaitFor(std::chrono::milliseconds limit);

 private:
  pid_t pid_ = -1;
  std::optional<int> status_;
};

}  // namespace kt7150::test
