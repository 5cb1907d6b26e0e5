// SPDX-License-Identifier: MIT
#include "tests/support/child_process.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <string_view>
#include <system_error>
#include <thread>

// Environment copies the test's own variables from here.
extern char** environ;

namespace kt7150::test {
namespace {

// Undone whatever way the start goes.
struct SpawnSetup {
  // The constructor initialises both objects and the destructor destroys them, so they are freed
  // even when posix_spawnp fails and the ChildProcess constructor throws. Copying is deleted so
  // that no object is destroyed twice.
  SpawnSetup() {
    ::posix_spawn_file_actions_init(&actions);
    ::posix_spawnattr_init(&attributes);
  }
  ~SpawnSetup() {
    ::posix_spawnattr_destroy(&attributes);
    ::posix_spawn_file_actions_destroy(&actions);
  }
  SpawnSetup(const SpawnSetup&) = delete;
  SpawnSetup& operator=(const SpawnSetup&) = delete;
  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attributes;
};

void Redirect(SpawnSetup& setup, const ChildOptions& options) {
  // Files are created or emptied with mode 0644, less the umask.
  constexpr int kWrite = O_WRONLY | O_CREAT | O_TRUNC;
  // When both outFile and outFd are given, outFile wins.
  if (!options.outFile.empty())
    ::posix_spawn_file_actions_addopen(&setup.actions, STDOUT_FILENO, options.outFile.c_str(), kWrite, 0644);
  else if (options.outFd >= 0)
    ::posix_spawn_file_actions_adddup2(&setup.actions, options.outFd, STDOUT_FILENO);
  // When errFile names the same file as outFile, stderr becomes a copy of the stdout that was
  // already opened. The two then share one offset instead of two opens writing over each other.
  // File actions run in order, so the open comes before this dup.
  if (!options.errFile.empty() && options.errFile == options.outFile)
    ::posix_spawn_file_actions_adddup2(&setup.actions, STDOUT_FILENO, STDERR_FILENO);
  else if (!options.errFile.empty())
    ::posix_spawn_file_actions_addopen(&setup.actions, STDERR_FILENO, options.errFile.c_str(), kWrite, 0644);
}

// An empty list sets no flag, so the child keeps the test's dispositions. Otherwise the listed
// signals start at their default action in the child, even when the test ignores them.
void DefaultSignals(SpawnSetup& setup, const std::vector<int>& signals) {
  if (signals.empty()) return;
  sigset_t defaults;
  sigemptyset(&defaults);
  for (int signal : signals) sigaddset(&defaults, signal);
  ::posix_spawnattr_setsigdefault(&setup.attributes, &defaults);
  ::posix_spawnattr_setflags(&setup.attributes, POSIX_SPAWN_SETSIGDEF);
}

// The test's environment with `over` set on top.
std::vector<std::string> Environment(const std::map<std::string, std::string>& over) {
  std::vector<std::string> entries;
  for (char** e = environ; *e; ++e) {
    const std::string_view entry = *e;
    // The name is the text before the first '='. Names found in over are dropped here and added
    // once below, so PATH given in over replaces the test's PATH.
    if (!over.contains(std::string(entry.substr(0, entry.find('='))))) entries.emplace_back(entry);
  }
  for (const auto& [name, value] : over) entries.push_back(name + "=" + value);
  return entries;
}

// The pointers point into strings, so strings must outlive them and must not grow. The trailing
// nullptr ends argv and envp.
std::vector<char*> Pointers(std::vector<std::string>& strings) {
  std::vector<char*> pointers;
  for (std::string& s : strings) pointers.push_back(s.data());
  pointers.push_back(nullptr);
  return pointers;
}

}  // namespace

ChildProcess::ChildProcess(std::vector<std::string> args, const ChildOptions& options) {
  SpawnSetup setup;
  Redirect(setup, options);
  DefaultSignals(setup, options.defaultSignals);
  std::vector<std::string> environment = Environment(options.environment);
  const std::vector<char*> argv = Pointers(args);
  const std::vector<char*> envp = Pointers(environment);
  // posix_spawnp searches PATH when argv[0] has no slash, and it returns an error number instead
  // of setting errno.
  const int failed =
      ::posix_spawnp(&pid_, argv[0], &setup.actions, &setup.attributes, argv.data(), envp.data());
  if (failed != 0) throw std::system_error(failed, std::generic_category(), "cannot start " + args[0]);
}

// The parent returns with the pid. The child runs body and leaves through _exit, so no atexit
// handlers or static destructors run in the copy; a throw leaves the status at 125.
ChildProcess::ChildProcess(const std::function<int()>& body) {
  pid_ = ::fork();
  if (pid_ < 0) throw std::system_error(errno, std::generic_category(), "cannot fork");
  if (pid_ > 0) return;
  int status = 125;
  try {
    status = body();
  } catch (...) {
  }
  ::_exit(status);
}

// A child not yet reaped is killed and waited for, so it neither keeps running nor stays a zombie.
ChildProcess::~ChildProcess() {
  if (status_) return;
  Signal(SIGKILL);
  Wait();
}

// No signal is sent once the child has been reaped, because its pid may by then belong to another
// process.
void ChildProcess::Signal(int signal) const {
  if (!status_) ::kill(pid_, signal);
}

int ChildProcess::Wait() {
  int status = 0;
  // An interrupted waitpid is retried. Any other failure stores -1, which ends the loop and is
  // returned in place of a wait status.
  while (!status_) {
    if (::waitpid(pid_, &status, 0) == pid_)
      status_ = status;
    else if (errno != EINTR)
      status_ = -1;
  }
  return *status_;
}

std::optional<int> ChildProcess::WaitFor(std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  int status = 0;
  while (!status_) {
    // WNOHANG returns 0 while the child still runs. The loop checks every 5 ms until the deadline
    // and then gives nullopt without a status.
    const pid_t ended = ::waitpid(pid_, &status, WNOHANG);
    if (ended == pid_)
      status_ = status;
    else if (ended < 0 && errno != EINTR)
      status_ = -1;
    else if (std::chrono::steady_clock::now() > deadline)
      return std::nullopt;
    else
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  // Once status_ is set, later calls return it at once.
  return status_;
}

}  // namespace kt7150::test
